"""Start-up: settings file, console lines, log file, listening failures."""
import os
import re
import subprocess

import pytest

from helpers.server import make_server


def run_once(server, *args, stdin=None, cwd=None):
    return subprocess.run([server.binary, *args], cwd=cwd or server.root, capture_output=True,
                          input=stdin, timeout=60)


def test_start_up_lines_and_the_log_line_form(sqlite_server):
    out = sqlite_server.output()
    assert f"modelePath: {sqlite_server.root}\n" in out
    assert "driver={SQLite3};Database=" in out
    assert "listen server ...\n" in out
    assert re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \[I\] \[\S+:\d+\]  connect success!$",
                     sqlite_server.log(), re.M)


def test_the_password_is_masked_on_standard_output(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite")
    with open(os.path.join(srv.root, "conf", "app.conf"), "w") as f:
        f.write(f"port = {srv.port}\nserver = 127.0.0.1,1\nuser = sa\npassword = ${{ZU_TEST_SECRET||fallback-secret}}\n"
                "database = zu\n")
    result = subprocess.run([srv.binary, "--init-db"], cwd=srv.root, capture_output=True, timeout=60,
                            env={**os.environ, "ZU_TEST_SECRET": "s3cret-value"})
    out = result.stderr.decode()  # a command keeps its start-up lines off standard output
    assert "driver={SQL Server};SERVER=127.0.0.1,1;UID=sa;PWD=******;DATABASE=zu" in out
    assert "s3cret-value" not in out + result.stdout.decode()


def test_sql_server_driver_is_registered_and_fails_with_a_connection_error(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite")
    with open(os.path.join(srv.root, "conf", "app.conf"), "w") as f:
        f.write("server = 127.0.0.1,1\nuser = sa\npassword = x\ndatabase = zu\n")
    result = run_once(srv, "--init-db")
    out = result.stderr.decode()
    assert result.returncode == 1
    assert "create tables: [08" in out and "[FreeTDS]" in out and "Unable to connect" in out, out
    assert "Can't open lib" not in out and "[IM002]" not in out


def test_the_run_mode_section_wins_over_the_top_level(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite")
    conf = os.path.join(srv.root, "conf", "app.conf")
    with open(conf) as f:
        top = f.read().replace(f"port = {srv.port}\n", "port = 1\n")
    with open(conf, "w") as f:
        f.write(top + f"\n[prod]\nPORT = {srv.port}\ndriver =\n")
    srv.start()
    try:
        assert srv.request("/test")[2] == b"3"
    finally:
        srv.stop()


def test_a_settings_file_that_does_not_parse_ends_the_process(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite")
    with open(os.path.join(srv.root, "conf", "app.conf"), "a") as f:
        f.write("this line has no equals sign\n")
    result = run_once(srv)
    assert result.returncode != 0
    assert b"line" in result.stderr


def test_settings_beside_the_executable_are_used_when_the_working_directory_has_none(tmp_path_factory, tmp_path):
    srv = make_server(tmp_path_factory, "sqlite")
    result = run_once(srv, "--init-db", cwd=str(tmp_path))
    assert result.returncode == 0
    assert b"driver={SQLite3}" in result.stderr and result.stdout == b"tables ready\n"


def test_without_a_settings_file_the_service_still_starts(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite")
    os.remove(os.path.join(srv.root, "conf", "app.conf"))
    proc = subprocess.Popen([srv.binary], cwd=srv.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        first_lines = [proc.stdout.readline() for _ in range(3)]
        assert first_lines[1] == b"driver={SQL Server};SERVER=;UID=;PWD=******;DATABASE=\n"
    finally:
        proc.kill()
        proc.wait()


def test_a_second_instance_on_the_same_port_prints_the_server_error_and_exits_0(sqlite_server):
    result = run_once(sqlite_server)
    assert result.returncode == 0
    assert result.stdout.decode().endswith("listen server ...\n服务器错误\n")


def test_a_new_embedded_installation_gets_an_administrator_with_a_private_password_file(sqlite_server):
    path = os.path.join(sqlite_server.root, "zu.db.admin-password")
    assert f"its password is in {path}" in sqlite_server.output()
    assert os.stat(path).st_mode & 0o777 == 0o600
    name, password = open(path).read().split()
    assert password not in sqlite_server.output()
    reply = sqlite_server.login(name, password)
    assert (reply["r"], reply["roleid"]) == (0, 1)


def test_add_user_reads_the_password_from_standard_input(sqlite_server):
    result = run_once(sqlite_server, "--add-user", "boss", "--role", "管理员", "--location", "现场维保",
                      stdin=b"long-password\n")
    assert result.returncode == 0, result.stderr
    reply = sqlite_server.login("boss", "long-password")
    assert (reply["r"], reply["roleid"], reply["loc"]) == (0, 1, "现场维保")


def test_what_the_service_creates_is_its_users_alone(server):
    op = {"opuser": "", "opuser_uuid": ""}
    exported = server.call("/u_zu/export_sap", op)["fileId"]
    root = server.root
    expected = {
        os.path.join(root, "logs"): 0o700,
        os.path.join(root, "logs", "zu.log"): 0o600,
        os.path.join(root, "file", exported): 0o600,
    }
    if server.backend == "sqlite":
        for name in ("zu.db", "zu.db-wal", "zu.db-shm", "zu.db.admin-password"):
            expected[os.path.join(root, name)] = 0o600
    modes = {path: os.stat(path).st_mode & 0o777 for path in expected}
    assert modes == expected


def test_add_user_refuses_a_short_password(sqlite_server):
    result = run_once(sqlite_server, "--add-user", "shorty", "--role", "普通用户", stdin=b"seven77\n")
    assert result.returncode == 1 and b"too short" in result.stderr
    assert sqlite_server.db.rows('SELECT COUNT(*) FROM "user" WHERE username = ?', ("shorty",)) == [(0,)]
