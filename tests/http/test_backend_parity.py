"""What must come out alike on every database: where rows without a date land
in each listing's order, contains-filters that ignore letter case, and exact
look-ups that don't."""
import subprocess

import pytest

from helpers.operators import log_in_operator
from helpers.plans import seed_plan
from helpers.server import make_server
from helpers.tempwork import seed_temp_task

OWN_TEAM = "澄屿维保"
APPROVED = "已审核"


def record(repair_id, **fields):
    plan = {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "repairer": repair_id,
            "rs": "维修完成", "if_repair": "维修", "regional_head": "王", "ms": "", "customer": "客户",
            "ccd": "2024-05-06", "station": "一站", "mcn": "HT", "state": ""}
    plan.update(fields)
    return plan


def page_ids(srv, path, op, index, count, key="repair_id", **request):
    reply = srv.call(path, {**op, "index": index, "count": count, **request})
    return [row[key] for row in reply["data"] or []]


# ---- rows without a completion date come last in every listing ordered by it ----------

def seed_dated_and_undated_plans(db):
    """Two finished plans of the own team with a completion date, two without
    (acd NULL, as an import leaves it), approved as a whole or not."""
    for state in (APPROVED, None):
        tag = "A" if state else "N"
        seed_plan(db, record(f"{tag}-dated-1", acd="2024/05/01"), state=state)
        seed_plan(db, record(f"{tag}-undated-1"), acd=None, state=state)
        seed_plan(db, record(f"{tag}-dated-2", acd="2024/05/02"), state=state)
        seed_plan(db, record(f"{tag}-undated-2"), acd=None, state=state)


LISTING_CASES = [
    # path, request, first page of two, second page of two
    ("/u_zu/get_zu_plan", {"if_done": True}, {"A-dated-2", "N-dated-2"}, {"A-dated-1", "N-dated-1"}),
    ("/u_zu/get_processes", {"if_done": True}, {"A-dated-2", "A-dated-1"}, {"A-undated-2", "A-undated-1"}),
    ("/u_zu/get_processes", {"if_done": False}, {"N-dated-2", "N-dated-1"}, {"N-undated-2", "N-undated-1"}),
]


@pytest.mark.parametrize("path,request_fields,first,second", LISTING_CASES,
                         ids=["plans-finished", "processes-approved", "processes-not-approved"])
def test_plans_without_a_completion_date_come_last(server, path, request_fields, first, second):
    seed_dated_and_undated_plans(server.db)
    op = log_in_operator(server, "管理甲", "管理员", 1)
    assert set(page_ids(server, path, op, 1, 2, **request_fields)) == first
    assert set(page_ids(server, path, op, 2, 2, **request_fields)) == second


def test_sort_labels_put_empty_columns_last(server):
    db = server.db
    seed_plan(db, record("C-none", rs="维修中"), customer=None)
    seed_plan(db, record("C-b", rs="维修中", customer="客户乙"))
    seed_plan(db, record("C-a", rs="维修中", customer="客户甲"))
    op = log_in_operator(server, "管理甲", "管理员", 1)
    ids = page_ids(server, "/u_zu/get_zu_plan", op, 1, 10, if_done=False, sort_field="客户名称")
    assert ids[-1] == "C-none"


@pytest.mark.parametrize("path,request_fields", [("/u_zu/get_zu_temp_plan", {"if_done": True}),
                                                 ("/u_zu/get_zu_temp_plan_fin", {})])
def test_tasks_without_a_completion_date_come_last(server, path, request_fields):
    for task, acd in (("T-undated", None), ("T-dated-1", "2023/05/01"), ("T-dated-2", "2023/05/02")):
        seed_temp_task(server, task, if_do=1, acd=acd)
    op = log_in_operator(server)
    assert page_ids(server, path, op, 1, 2, key="return_task", **request_fields) == ["T-dated-2", "T-dated-1"]
    assert page_ids(server, path, op, 2, 2, key="return_task", **request_fields) == ["T-undated"]


# ---- contains-filters ignore letter case; exact look-ups don't --------------------------

def test_contains_filters_ignore_letter_case(server):
    db = server.db
    db.execute("INSERT INTO sap (p_id, p_name) VALUES ('WX-1', 'Widget')")
    seed_plan(db, record("RO-Alpha", rs="维修中", repairer="Smith"))
    seed_temp_task(server, "Task-Beta", head="Jones")
    op = log_in_operator(server, "管理甲", "管理员", 1)
    cases = [
        ("/u_zu/get_p", {"p_name": "widget"}, "p_id", ["WX-1"]),
        ("/u_zu/get_p", {"p_id": "wx"}, "p_id", ["WX-1"]),
        ("/u_zu/get_zu_plan", {"rid": "ro-alpha"}, "repair_id", ["RO-Alpha"]),
        ("/u_zu/get_zu_plan", {"repairer": "SMITH"}, "repair_id", ["RO-Alpha"]),
        ("/u_zu/get_zu_temp_plan", {"head": "jONES"}, "return_task", ["Task-Beta"]),
        ("/u_zu/getUsers", {"id": "管理"}, "username", ["管理甲"]),
    ]
    for path, request_fields, key, expected in cases:
        assert page_ids(server, path, op, 1, 10, key=key, **request_fields) == expected, (path, request_fields)


def test_exact_look_ups_match_letter_case(server):
    db = server.db
    db.add_user("Carol", "pw-Carol")
    assert server.login("carol", "pw-Carol")["r"] == -1
    assert server.login("Carol", "pw-Carol")["r"] == 0

    op = log_in_operator(server, "管理甲", "管理员", 1)
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [record("RO-7")]})["r"] == 0
    # another number, not a duplicate
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [record("ro-7")]})["r"] == 0
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [record("RO-7")]})["r"] == 2

    assert server.call("/u_zu/import_p", {**op, "data": [{"p_id": "WX-2", "p_name": "upper"}]})["r"] == 0
    assert server.call("/u_zu/import_p", {**op, "data": [{"p_id": "wx-2", "p_name": "lower"}]})["r"] == 0
    assert sorted(db.rows("SELECT p_id, p_name FROM sap")) == [("WX-2", "upper"), ("wx-2", "lower")]


# ---- PostgreSQL's narrow copy of the listed columns --------------------------------------

def test_the_listing_copy_follows_every_change_and_init_db_fills_it(tmp_path_factory):
    srv = make_server(tmp_path_factory, "postgresql").start()
    try:
        db = srv.db
        op = log_in_operator(srv, "管理甲", "管理员", 1)
        seed_plan(db, record("P-kept", rs="维修中"))
        gone = seed_plan(db, record("P-gone", rs="维修中"))
        moved = seed_plan(db, record("P-moved", rs="维修中"))
        db.execute('UPDATE zu_plan SET rs = ? WHERE "ID" = ?', ("维修完成", moved))  # now finished
        db.execute('UPDATE zu_plan SET if_warn = 1 WHERE "ID" = ?', (moved,))  # not a listed column
        assert srv.call("/u_zu/remove_zu_plan", {**op, "id": gone})["r"] == 0
        assert page_ids(srv, "/u_zu/get_zu_plan", op, 1, 10, if_done=False) == ["P-kept"]
        assert page_ids(srv, "/u_zu/get_zu_plan", op, 1, 10, if_done=True) == ["P-moved"]
        assert db.rows('SELECT COUNT(*) FROM zu_plan_listing') == [(2,)]

        # a database from before the copy: --init-db fills it, and drops what has no plan
        db.execute('DELETE FROM zu_plan_listing WHERE repair_id = ?', ("P-kept",))
        db.execute('INSERT INTO zu_plan_listing ("ID", repair_id) VALUES (99999, ?)', ("orphan",))
        result = subprocess.run([srv.binary, "--init-db"], cwd=srv.root, capture_output=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert sorted(db.rows("SELECT repair_id FROM zu_plan_listing")) == [("P-kept",), ("P-moved",)]
    finally:
        srv.stop()
