"""Building blocks of the black-box tests, by concern; the pytest fixtures
themselves stay in conftest.py."""
