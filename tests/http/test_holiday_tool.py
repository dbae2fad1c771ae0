"""The holiday calendar commands against the configured database."""
import os
import subprocess


def run_tool(server, *args):
    return subprocess.run([server.binary, *args], cwd=server.root, capture_output=True, timeout=60)


def write(server, name, text):
    path = os.path.join(server.root, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def declared(server):
    return sorted(server.db.rows("SELECT day, type FROM holiday"))


def test_import_adds_and_replaces_then_exports_the_same_form(server):
    server.db.execute("INSERT INTO holiday (day, type) VALUES (20240101, 2)")
    server.db.execute("INSERT INTO holiday (day, type) VALUES (20240102, 1)")
    path = write(server, "days.csv", "date,type\n2024-01-01,1\n2024/01/02,1\n\n2024-10-01,1\n2024-09-29,2\n")
    result = run_tool(server, "--holidays-import", path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"holidays: 2 added, 1 replaced, 1 unchanged\n"
    assert declared(server) == [(20240101, 1), (20240102, 1), (20240929, 2), (20241001, 1)]

    exported = run_tool(server, "--holidays-export")
    assert exported.stdout == b"2024-01-01,1\n2024-01-02,1\n2024-09-29,2\n2024-10-01,1\n"
    out_file = os.path.join(server.root, "back.csv")
    assert run_tool(server, "--holidays-export", out_file).returncode == 0
    # the exported file imports again without changing anything
    again = run_tool(server, "--holidays-import", out_file)
    assert again.stdout == b"holidays: 0 added, 0 replaced, 4 unchanged\n"


def test_bad_lines_are_reported_with_their_numbers_and_nothing_is_written(server):
    path = write(server, "bad.csv", "2024-05-01,1\n2024-13-01,1\n2024-05-02,3\nnot a line\n2024-5-3,1\n2024-05-01,2\n")
    result = run_tool(server, "--holidays-import", path)
    assert result.returncode == 1
    err = result.stderr.decode()
    for number in (2, 3, 4, 5, 6):
        assert f"line {number}:" in err, err
    assert "line 1:" not in err
    assert declared(server) == []
