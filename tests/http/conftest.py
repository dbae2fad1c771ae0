"""Black-box fixtures: the real zu-server, started in a temporary directory of
its own for each test and stopped after it, over a real SQLite file or a real
PostgreSQL database. The building blocks live in helpers/ by concern: the
service (helpers.server), its database (helpers.database), logged-in operators,
seeded plans and temporary work, workbooks, raw sockets and process figures.

Environment:
  ZU_SERVER      path of the built executable (set by CTest)
  ZU_PG_PORT     port of the test PostgreSQL server (set by scripts/test);
                 without it the PostgreSQL variants are skipped
  ZU_PG_DATABASE database of this test area on that server (set by CTest;
                 created when missing; default "zu")
"""
import pytest

from helpers.server import BACKENDS, make_server


@pytest.fixture(params=BACKENDS)
def server(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param).start()
    yield srv
    srv.stop()


@pytest.fixture
def sqlite_server(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite").start()
    yield srv
    srv.stop()
