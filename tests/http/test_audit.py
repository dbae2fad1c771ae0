"""The audit trail: every change of the reference data and every account and
calendar change made from the command line leaves its rows, in the change's
own transaction, chained by hashes that --audit-verify checks."""
import json
import subprocess
import threading

import pytest

from helpers.operators import log_in_operator

COLUMNS = '"operator", "action", "entity", "entity_id", "entity_key", "before", "after"'


def last_id(srv):
    return srv.db.rows('SELECT MAX("ID") FROM "audit"')[0][0] or 0


def audit_rows(srv, after_id):
    """The rows after `after_id`, oldest first, with their records decoded."""
    out = []
    for operator, action, entity, entity_id, key, before, after in srv.db.rows(
            f'SELECT {COLUMNS} FROM "audit" WHERE "ID" > ? ORDER BY "ID"', (after_id,)):
        out.append({"operator": operator, "action": action, "entity": entity, "entity_id": entity_id,
                    "entity_key": key, "before": json.loads(before) if before else None,
                    "after": json.loads(after) if after else None})
    return out


def run_tool(srv, *args, stdin=None):
    return subprocess.run([srv.binary, *args], cwd=srv.root, input=stdin, capture_output=True, text=True,
                          timeout=120)


def product_id(srv, number):
    return srv.db.rows('SELECT "ID" FROM "sap" WHERE "p_id" = ?', (number,))[0][0]


def process_id(srv, name):
    return srv.db.rows('SELECT "ID" FROM "process" WHERE "process_name" = ?', (name,))[0][0]


def state_id(srv, text):
    return srv.db.rows('SELECT "ID" FROM "rs" WHERE "rs" = ?', (text,))[0][0]


@pytest.fixture
def admin_server(server):
    op = log_in_operator(server, "审计员", "管理员", 1)
    assert server.call("/u_zu/import_p", {**op, "data": [{"p_id": "P1", "p_name": "泵"}]})["r"] == 0
    assert server.call("/u_zu/import_process", {**op, "data": [
        {"p_id": "P1", "p_name": "泵", "process_name": "拆机", "process_t": "1.5"}]})["r"] == 0
    assert server.call("/u_zu/postRs", {**op, "oper_type": 1, "rs": "维修中"})["r"] == 0
    return server, op


# Each change: the request, and the rows it must leave (operator filled in).
CASES = {
    "add a product": (
        lambda s: ("/u_zu/post_p", {"oper_type": 1, "p_id": "P2", "p_name": "阀"}),
        lambda s: [("post_p", "sap", "P2", None, {"p_id": "P2", "p_name": "阀"})]),
    "edit a product": (
        lambda s: ("/u_zu/post_p", {"oper_type": 2, "id": product_id(s, "P1"), "p_id": "P1", "p_name": "水泵"}),
        lambda s: [("post_p", "sap", "P1", {"p_id": "P1", "p_name": "泵"}, {"p_id": "P1", "p_name": "水泵"})]),
    "delete a product": (
        lambda s: ("/u_zu/del_p", {"ids": [{"id": product_id(s, "P1")}]}),
        lambda s: [("del_p", "sap", "P1", {"p_id": "P1", "p_name": "泵"}, None)]),
    "import a new and a known product": (
        lambda s: ("/u_zu/import_p", {"data": [{"p_id": "P3", "p_name": "电机"}, {"p_id": "P1", "p_name": "泵2"}]}),
        lambda s: [("import_p", "sap", "P3", None, {"p_id": "P3", "p_name": "电机"}),
                   ("import_p", "sap", "P1", {"p_id": "P1", "p_name": "泵"}, {"p_id": "P1", "p_name": "泵2"})]),
    "import an unchanged product": (
        lambda s: ("/u_zu/import_p", {"data": [{"p_id": "P1", "p_name": "泵"}]}),
        lambda s: []),
    "edit a process": (
        lambda s: ("/u_zu/update_process", {"data": {"id": process_id(s, "拆机"), "process_name": "拆检",
                                                      "process_t": "2"}}),
        lambda s: [("update_process", "process", "P1", {"process_name": "拆机", "process_t": "1.5"},
                    {"process_name": "拆检", "process_t": "2"})]),
    "delete a process": (
        lambda s: ("/u_zu/del_process", {"ids": [{"id": process_id(s, "拆机")}]}),
        lambda s: [("del_process", "process", "P1", {"process_name": "拆机"}, None)]),
    "rename a repair state": (
        lambda s: ("/u_zu/postRs", {"oper_type": 2, "id": state_id(s, "维修中"), "rs": "维修完"}),
        lambda s: [("postRs", "rs", "维修完", {"rs": "维修中"}, {"rs": "维修完"})]),
    "delete a repair state": (
        lambda s: ("/u_zu/postRs", {"oper_type": 3, "id": state_id(s, "维修中")}),
        lambda s: [("postRs", "rs", "维修中", {"rs": "维修中"}, None)]),
}


def contains(record, expected):
    return expected is None and record is None or (
        record is not None and expected is not None and all(record.get(k) == v for k, v in expected.items()))


@pytest.mark.parametrize("case", list(CASES))
def test_each_change_leaves_its_rows_with_before_and_after(admin_server, case):
    srv, op = admin_server
    request, expected = CASES[case]
    path, body = request(srv)
    rows_expected = expected(srv)
    mark = last_id(srv)
    assert srv.call(path, {**op, **body})["r"] == 0
    rows = audit_rows(srv, mark)
    assert len(rows) == len(rows_expected), rows
    for row, (action, entity, key, before, after) in zip(rows, rows_expected):
        assert (row["operator"], row["action"], row["entity"], row["entity_key"]) == (op["opuser"], action, entity, key)
        assert contains(row["before"], before) and contains(row["after"], after), row
        assert row["entity_id"] == str((row["after"] or row["before"])["id"])
    assert run_tool(srv, "--audit-verify").returncode == 0


@pytest.mark.parametrize("path, body", [
    ("/u_zu/post_p", {"oper_type": 1, "p_id": "P1", "p_name": "同号"}),  # the number is taken: r = 1
    ("/u_zu/post_p", {"oper_type": 2, "id": 0, "p_id": "P9", "p_name": "x"}),  # no row named: r = -1
    ("/u_zu/postRs", {"oper_type": 9, "rs": "x"}),  # no such operation
])
def test_refused_and_failed_changes_leave_no_rows(admin_server, path, body):
    srv, op = admin_server
    mark = last_id(srv)
    srv.call(path, {**op, **body})
    srv.call(path, {"opuser": op["opuser"], "opuser_uuid": "not-the-session", **body})
    assert audit_rows(srv, mark) == []


def test_concurrent_edits_of_one_product_chain_their_befores_and_afters(admin_server):
    srv, op = admin_server
    pid, mark = product_id(srv, "P1"), last_id(srv)
    replies = []

    def edit(n):
        replies.append(srv.call("/u_zu/post_p", {**op, "oper_type": 2, "id": pid, "p_id": "P1", "p_name": f"泵{n}"}))

    threads = [threading.Thread(target=edit, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert replies == [{"r": 0}] * 8
    rows = audit_rows(srv, mark)
    assert len(rows) == 8
    for earlier, later in zip(rows, rows[1:]):
        assert later["before"] == earlier["after"]
    assert rows[-1]["after"]["p_name"] == srv.db.rows('SELECT "p_name" FROM "sap" WHERE "ID" = ?', (pid,))[0][0]


def test_command_line_changes_are_recorded_without_passwords(server, tmp_path):
    mark = last_id(server)
    secret = "s3cret-passw0rd"
    assert run_tool(server, "--add-user", "命令行用户", "--role", "管理员", stdin=secret + "\n").returncode == 0
    days = tmp_path / "days.csv"
    days.write_text("2031-01-01,1\n2031-01-02,2\n")
    assert run_tool(server, "--holidays-import", str(days)).returncode == 0
    days.write_text("2031-01-01,1\n2031-01-02,1\n")  # one day unchanged, one changed
    assert run_tool(server, "--holidays-import", str(days)).returncode == 0
    rows = audit_rows(server, mark)
    assert [(r["operator"], r["action"], r["entity"], r["entity_key"]) for r in rows] == [
        ("cli", "--add-user", "user", "命令行用户"),
        ("cli", "--holidays-import", "holiday", "2031-01-01"),
        ("cli", "--holidays-import", "holiday", "2031-01-02"),
        ("cli", "--holidays-import", "holiday", "2031-01-02")]
    account = rows[0]["after"]
    assert account["password_changed"] is True and "password" not in account and rows[0]["before"] is None
    assert (rows[3]["before"], rows[3]["after"]) == ({"day": "2031-01-02", "type": 2}, {"day": "2031-01-02", "type": 1})
    everything = server.db.rows('SELECT "before", "after" FROM "audit"')
    assert not any(secret in (text or "") or "$argon2" in (text or "") for row in everything for text in row)


def test_verify_finds_the_first_row_changed_by_hand_and_rows_removed(admin_server):
    srv, op = admin_server
    for n in range(3):
        assert srv.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": f"V{n}", "p_name": "x"})["r"] == 0
    ids = [r[0] for r in srv.db.rows('SELECT "ID" FROM "audit" ORDER BY "ID"')]
    result = run_tool(srv, "--audit-verify")
    assert (result.returncode, result.stdout) == (0, f"audit chain intact: {len(ids)} rows checked\n")

    srv.db.execute('UPDATE "audit" SET "after" = ? WHERE "ID" = ?', ('{"p_id":"V1","p_name":"改"}', ids[-2]))
    result = run_tool(srv, "--audit-verify")
    assert result.returncode == 1
    assert result.stdout.startswith(f"audit chain broken at row {ids[-2]}:"), result.stdout

    srv.db.execute('DELETE FROM "audit" WHERE "ID" >= ?', (ids[-2],))
    result = run_tool(srv, "--audit-verify")
    assert result.returncode == 1
    assert result.stdout.startswith(f"audit chain broken after row {ids[-3]}:"), result.stdout
