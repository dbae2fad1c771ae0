"""`zu-server --help` and `--version`, checked against the sources they
describe: every option main.cpp accepts and every setting config.cpp reads
is listed, each setting with its default, and the version is the project's."""
import os
import re
import subprocess

from helpers.server import SERVER_BINARY

SOURCE = os.path.join(os.path.dirname(__file__), "../..")


def source(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def run(*args):
    done = subprocess.run([SERVER_BINARY, *args], capture_output=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode()


def settings_read_by_the_code():
    code = source("src/app/config.cpp")
    keys = re.findall(r'settings\.get\("(\w+)"\)', code) + re.findall(r'read_\w+\(settings, "(\w+)"', code)
    assert len(keys) > 10
    return set(keys)


def test_help_lists_every_option():
    options = set(re.findall(r'arg == "(--[\w-]+)"', source("src/app/main.cpp")))
    assert "--holidays-import" in options
    text = run("--help")
    assert not [o for o in options if o not in text]


def test_help_lists_every_setting_with_its_default():
    text = run("--help")
    settings = text[text.index("Settings"):]
    # A setting's entry runs from its name at the line start to the next name;
    # its default closes it in parentheses.
    entries = dict(re.findall(r"^  (\w+)\s+(.*?)(?=^  \w|\Z)", settings, re.M | re.S))
    missing = settings_read_by_the_code() - set(entries)
    assert not missing
    without_default = [key for key, entry in entries.items() if not re.search(r"\([^()]*\)\s*$", entry)]
    assert not without_default


def test_version_is_the_project_version():
    version = re.search(r"project\(zu_server VERSION ([\d.]+)", source("CMakeLists.txt")).group(1)
    assert run("--version").strip() == "zu-server " + version
