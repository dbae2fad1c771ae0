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


def test_account_administration_is_recorded_without_passwords(admin_server):
    srv, op = admin_server
    secret, other = "first-secret-1", "second-secret-2"
    mark = last_id(srv)
    add = {"oper_type": 1, "username": "新员工", "password": secret, "role": "普通用户", "department": "维修部",
           "location": ""}
    assert srv.call("/u_zu/postUser", {**op, **add})["r"] == 0
    uid = srv.db.rows('SELECT "ID" FROM "user" WHERE "username" = ?', ("新员工",))[0][0]
    edits = [{**add, "oper_type": 2, "id": uid, "password": "", "role": "管理员"},  # keeps the password
             {**add, "oper_type": 2, "id": uid, "password": other, "role": "管理员"},  # sets one, nothing else
             {**add, "oper_type": 2, "id": uid, "password": "", "role": "管理员"},  # changes nothing
             {"oper_type": 3, "id": uid}]
    for body in edits:
        assert srv.call("/u_zu/postUser", {**op, **body})["r"] == 0
    rows = audit_rows(srv, mark)
    assert [(r["operator"], r["action"], r["entity"], r["entity_id"], r["entity_key"]) for r in rows] == \
        [(op["opuser"], "postUser", "user", str(uid), "新员工")] * 4
    added, role, password, deleted = rows
    assert added["before"] is None and added["after"]["password_changed"] is True
    assert (role["before"]["rolename"], role["after"]["rolename"], role["after"]["password_changed"]) == \
        ("普通用户", "管理员", False)
    assert password["after"]["password_changed"] is True and password["after"]["rolename"] == "管理员"
    assert deleted["after"] is None and deleted["before"]["username"] == "新员工"
    texts = [t for row in srv.db.rows('SELECT "before", "after" FROM "audit"') for t in row if t]
    assert texts and not any(s in t for t in texts for s in (secret, other, "$argon2", '"password"'))


# ---- repair plans and temporary work ------------------------------------------------

def plan_record(repair_id, **fields):
    return {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "plan_data": [
        {"id": 1, "produce_plan": "清洗", "produce_plan_use_t": "1", "produce_user": "审计员", "times": 1}],
            **fields}


def plan_id(srv, repair_id):
    return srv.db.rows('SELECT "ID" FROM "zu_plan" WHERE "repair_id" = ?', (repair_id,))[0][0]


@pytest.fixture
def plan_server(server):
    op = log_in_operator(server, "审计员", "管理员", 1, location="澄屿维保")
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [plan_record("R1"), plan_record("R2")]})["r"] == 0
    # an edit writes the own team's process rows, which line approval works on
    record = {**plan_record("R1"), "id": plan_id(server, "R1")}
    assert server.call("/u_zu/update_zu_plan_ex", {**op, "data": record})["r"] == 0
    return server, op


def process_row(srv, repair_id):
    return srv.db.rows('SELECT "ID" FROM "processes" WHERE "repair_id" = ?', (repair_id,))[0][0]


PLAN_CASES = {
    "edit": lambda s, op: ("/u_zu/update_zu_plan_ex",
                           {"data": {**plan_record("R1", customer="新客户"), "id": plan_id(s, "R1")}}),
    "approve the plan": lambda s, op: ("/u_zu/update_zu_plan_ex1", {"data": {**plan_record("R1"), "id": plan_id(s, "R1")}}),
    "approve a line": lambda s, op: ("/u_zu/approval_provesses",
                                     {"id": process_row(s, "R1"), "rid": "R1", "serial_id": 1, "undo": False}),
    "take a line's approval back": lambda s, op: ("/u_zu/approval_provesses",
                                                  {"id": process_row(s, "R1"), "rid": "R1", "serial_id": 1,
                                                   "undo": True}),
    "remove": lambda s, op: ("/u_zu/remove_zu_plan", {"id": plan_id(s, "R1")}),
}


def test_an_import_records_each_plan_created(plan_server):
    srv, op = plan_server
    rows = [r for r in audit_rows(srv, 0) if r["action"] == "import_zu_plan"]
    assert [(r["action"], r["entity_key"], r["before"]) for r in rows] == [("import_zu_plan", "R1", None),
                                                                           ("import_zu_plan", "R2", None)]
    assert [r["entity_id"] for r in rows] == [str(plan_id(srv, "R1")), str(plan_id(srv, "R2"))]
    assert rows[0]["after"]["repair_id"] == "R1" and rows[0]["after"]["plan_data"][0]["produce_user"] == "审计员"


@pytest.mark.parametrize("case", list(PLAN_CASES))
def test_each_plan_change_records_the_stored_record_before_and_after(plan_server, case):
    srv, op = plan_server
    if case == "take a line's approval back":
        srv.call("/u_zu/approval_provesses", {**op, "id": process_row(srv, "R1"), "rid": "R1", "serial_id": 1})
    path, body = PLAN_CASES[case](srv, op)
    stored = json.loads(srv.db.rows('SELECT "data" FROM "zu_plan" WHERE "repair_id" = ?', ("R1",))[0][0])
    pid, mark = plan_id(srv, "R1"), last_id(srv)
    assert srv.call(path, {**op, **body})["r"] == 0
    (row,) = audit_rows(srv, mark)
    assert (row["operator"], row["action"], row["entity"], row["entity_id"], row["entity_key"]) == \
        (op["opuser"], path.rsplit("/", 1)[1], "zu_plan", str(pid), "R1")
    assert row["before"] == stored
    now = srv.db.rows('SELECT "data" FROM "zu_plan" WHERE "ID" = ?', (pid,))
    assert row["after"] == (json.loads(now[0][0]) if now else None)


def test_concurrent_edits_of_one_plan_chain_their_befores_and_afters(plan_server):
    srv, op = plan_server
    pid, mark = plan_id(srv, "R1"), last_id(srv)
    replies = []

    def edit(n):
        record = {**plan_record("R1", customer=f"客户{n}"), "id": pid}
        replies.append(srv.call("/u_zu/update_zu_plan_ex", {**op, "data": record})["r"])

    threads = [threading.Thread(target=edit, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert replies == [0] * 8
    rows = audit_rows(srv, mark)
    assert len(rows) == 8
    for earlier, later in zip(rows, rows[1:]):
        assert later["before"] == earlier["after"]


def test_temporary_work_changes_are_recorded(server):
    op = log_in_operator(server, "用户丁", "管理员", 1)
    task = {"return_task": "T1", "head": "负责人甲", "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "rt": "退库",
            "plan_data": [{"id": 1, "produce_plan": "拆", "produce_plan_use_t": "1", "times": 1}]}
    mark = last_id(server)
    assert server.call("/u_zu/import_zu_temp_plan", {**op, "plan": [task]})["r"] == 0
    tid = server.db.rows('SELECT "ID" FROM "zu_temp_plan"')[0][0]
    for path, body in [("/u_zu/update_zu_temp_plan", {"data": {**task, "id": tid, "head": "负责人乙"}}),
                       ("/u_zu/update_zu_temp_ex", {"data": {**task, "id": tid}}),
                       ("/u_zu/remove_zu_temp_plan", {"id": tid})]:
        assert server.call(path, {**op, **body})["r"] == 0, path
    rows = audit_rows(server, mark)
    assert [(r["action"], r["entity"], r["entity_id"], r["entity_key"]) for r in rows] == [
        (a, "zu_temp_plan", str(tid), "T1")
        for a in ("import_zu_temp_plan", "update_zu_temp_plan", "update_zu_temp_ex", "remove_zu_temp_plan")]
    assert rows[0]["before"] is None and rows[-1]["after"] is None
    assert rows[1]["before"]["head"] == "负责人甲" and rows[1]["after"]["head"] == "负责人乙"
    for earlier, later in zip(rows, rows[1:]):
        assert later["before"] == earlier["after"]


def test_a_killed_import_leaves_audit_rows_for_exactly_the_plans_committed(server):
    op = log_in_operator(server, "导入员", "管理员", 1)
    plans = [{"repair_id": f"K{n:05d}", "p_id": "P-1"} for n in range(10_000)]
    body = json.dumps({**op, "plan": plans}, ensure_ascii=False).encode()
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
    conn.request("POST", "/u_zu/import_zu_plan", body)
    import time
    time.sleep(0.3)  # the import is under way, or done
    server.process.kill()
    server.process.wait(30)
    conn.close()
    plans_stored = server.db.rows('SELECT COUNT(*) FROM "zu_plan"')[0][0]
    recorded = server.db.rows('SELECT COUNT(*) FROM "audit" WHERE "action" = ?', ("import_zu_plan",))[0][0]
    assert plans_stored in (0, 10_000) and recorded == plans_stored
    assert run_tool(server, "--audit-verify").returncode == 0


@pytest.mark.parametrize("path, filters", [
    ("/u_zu/export_sap", {"p_id": "P1", "p_name": ""}),  # a CSV file
    ("/u_zu/export_zu_plan", {"if_done": False, "pid": "P-1"}),  # a workbook
])
def test_every_export_records_its_route_filters_and_file(admin_server, path, filters):
    srv, op = admin_server
    mark = last_id(srv)
    file_id = srv.call(path, {**op, **filters})["fileId"]
    (row,) = audit_rows(srv, mark)
    assert (row["operator"], row["action"], row["entity"], row["entity_id"], row["entity_key"], row["before"]) == \
        (op["opuser"], path.rsplit("/", 1)[1], "export", file_id, path, None)
    assert row["after"]["route"] == path and row["after"]["file"] == file_id
    assert all(row["after"]["filters"][k] == v for k, v in filters.items())
    assert row["after"]["filters"]["opuser"] == op["opuser"] and "opuser_uuid" not in row["after"]["filters"]
    assert op["opuser_uuid"] not in json.dumps(row, ensure_ascii=False)
    # a refused operator's export holds no data and leaves no row
    mark = last_id(srv)
    srv.request(path, json.dumps({**filters, "opuser": op["opuser"], "opuser_uuid": "not-the-session"}))
    assert audit_rows(srv, mark) == []
