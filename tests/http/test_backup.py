"""zu-server --backup: a consistent copy of the embedded database taken while
the service runs and writes, which a new service then serves from."""
import os
import shutil
import sqlite3
import subprocess
import threading

from helpers.operators import log_in_operator
from helpers.server import make_server


def count_plans(path):
    with sqlite3.connect(path) as conn:
        return conn.execute("SELECT COUNT(*) FROM zu_plan").fetchone()[0]


def backup(srv, target):
    return subprocess.run([srv.binary, "--backup", str(target)], cwd=srv.root, capture_output=True, text=True,
                          timeout=300)


def test_a_backup_under_write_load_is_whole_and_serves(sqlite_server, tmp_path_factory, tmp_path):
    srv = sqlite_server
    op = log_in_operator(srv, "备份员", "管理员", 1)
    database = os.path.join(srv.root, "zu.db")
    stop = threading.Event()
    imported = []

    def write_load():
        batch = 0
        while not stop.is_set() and batch < 2000:
            plans = [{"repair_id": f"B{batch:05d}-{i}", "p_id": "P-1"} for i in range(50)]
            assert srv.call("/u_zu/import_zu_plan", {**op, "plan": plans})["r"] == 0
            imported.append(batch)
            batch += 1

    writer = threading.Thread(target=write_load)
    writer.start()
    try:
        while len(imported) < 5:
            writer.join(0.05)
        before = count_plans(database)
        result = backup(srv, tmp_path / "copy.db")
        after = count_plans(database)
    finally:
        stop.set()
        writer.join(120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"backup written to {tmp_path / 'copy.db'}\n"
    assert oct(os.stat(tmp_path / "copy.db").st_mode & 0o777) == "0o600"
    with sqlite3.connect(tmp_path / "copy.db") as conn:
        assert conn.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    copied = count_plans(tmp_path / "copy.db")
    assert before <= copied <= after and copied % 50 == 0  # whole imports only

    restored = make_server(tmp_path_factory, "sqlite")
    shutil.copy(tmp_path / "copy.db", os.path.join(restored.root, "zu.db"))
    restored.start()
    try:
        assert restored.login("备份员", "pw-备份员")["r"] == 0
        assert restored.request("/test")[2] == b"3"
    finally:
        restored.stop()


def test_a_backup_never_overwrites_a_file(sqlite_server, tmp_path):
    target = tmp_path / "taken.db"
    target.write_bytes(b"keep me")
    result = backup(sqlite_server, target)
    assert result.returncode == 1
    assert "exists" in result.stderr
    assert target.read_bytes() == b"keep me"


def test_a_backup_of_a_database_server_points_to_its_own_tools(tmp_path_factory, tmp_path):
    server = make_server(tmp_path_factory, "postgresql")  # not started: the command needs no service
    subprocess.run([server.binary, "--init-db"], cwd=server.root, check=True, capture_output=True)
    result = backup(server, tmp_path / "copy.db")
    assert result.returncode == 1
    assert "back up a database server with its own tools" in result.stderr
    assert not (tmp_path / "copy.db").exists()
