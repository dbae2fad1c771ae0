"""The reviewers' process listing and the approval of single process lines,
over seeded rows on a real database."""
import json
import threading

import pytest

from helpers.database import refuse_writes
from helpers.operators import keep_alive, log_in_operator
from helpers.plans import seed_plan, seed_process_row
from helpers.server import BACKENDS, running_server

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"
APPROVED = "已审核"


def record(repair_id, **fields):
    plan = {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "repairer": "甲",
            "rs": "维修完成", "if_repair": "维修", "regional_head": "王", "ms": "", "customer": "客户",
            "ccd": "2024-05-06", "station": "一站", "mcn": "HT", "state": ""}
    plan.update(fields)
    return plan


def line(id, user="甲", state=""):
    return {"id": id, "produce_plan": f"工序{id}", "produce_plan_use_t": "1.5", "produce_user": user,
            "p_actual_finished_t": "2024-05-01", "state": state, "times": 2}


def processes(srv, op, **request):
    body = {**op, "index": 1, "count": 50, "if_done": False}
    body.update(request)
    return srv.call("/u_zu/get_processes", body)


def summary(reply):
    return [(p["repair_id"], p["state"], p["if_warn"]) for p in reply["data"] or []]


# ---- listing ------------------------------------------------------------------------

@pytest.fixture(scope="module", params=BACKENDS)
def review_rows(request, tmp_path_factory):
    """One service with plans in each state the listings tell apart and a reviewer
    of the on-site team, shared by the cases that only read them."""
    with running_server(tmp_path_factory, request.param) as srv:
        db = srv.db
        seed_plan(db, record("A1", acd="2024/05/01", state=""), state=APPROVED, if_warn=1)
        seed_plan(db, record("A2", acd="2024/05/03", if_repair="不维修", rs="维修中", state="复核"), state=APPROVED)
        seed_plan(db, record("A3", acd="2024-06-01", p_id="P-9"), state=APPROVED)
        seed_plan(db, record("N1", acd="2024/05/02"), if_warn=1)
        seed_plan(db, record("N2", acd="2024/05/04", state="审核中", p_id="P-9", p_name="风机"), state="退回")
        seed_plan(db, record("N3", acd="2024/05/05", if_repair="不维修", rs="确认维修"))
        seed_plan(db, record("N4", acd="2024/05/06", if_repair="不维修", rs="确认维修"))
        seed_plan(db, record("X1", rs="维修中", acd="2024/05/09"), state=APPROVED)        # not finished
        seed_plan(db, record("X2", acd="2024/05/09"), location=ON_SITE, state=APPROVED)  # not the own team
        seed_plan(db, record("X3", acd="2024/05/09"), location=ON_SITE)
        yield srv, log_in_operator(srv, "审核甲", "普通用户", 2, ON_SITE)


@pytest.fixture
def reviewer(review_rows):
    srv, op = review_rows
    keep_alive(srv, op)  # the cases together outlast a session's few seconds
    return srv, op


NOT_APPROVED = [("N4", "未审核", 0), ("N3", "未审核", 0), ("N2", "审核中", 0), ("N1", "未审核", 1)]

LISTINGS = [  # case, request fields, (repair id, state, if_warn) in page order
    # By shortened acd descending: 24/05/03 > 24/05/01 > 24-06-01 in byte order.
    ("approved", {"if_done": True}, [("A2", "复核", 0), ("A1", APPROVED, 0), ("A3", APPROVED, 0)]),
    ("not approved", {}, NOT_APPROVED),
    ("product name", {"pname": "风机"}, [("N2", "审核中", 0)]),
    # "确认维修" has no order of its own here: acd descending still.
    ("confirmed repair", {"rs": "确认维修"}, NOT_APPROVED[:2]),
    ("sort label", {"sort_field": "其他"}, NOT_APPROVED),
    ("approved by repair id", {"if_done": True, "rid": "A1"}, [("A1", APPROVED, 0)]),
    ("repairer of none", {"repairer": "乙"}, []),
]


@pytest.mark.parametrize("fields,expected", [case[1:] for case in LISTINGS], ids=[case[0] for case in LISTINGS])
def test_process_listing_by_state_location_and_filters(reviewer, fields, expected):
    server, op = reviewer
    reply = processes(server, op, **fields)
    assert summary(reply) == expected
    assert reply["total"] == len(expected)
    if not expected:
        assert reply == {"data": None, "total": 0}
    assert "get_processes recv req begin" in server.log()


def test_the_approved_listing_ignores_the_other_filters(reviewer):
    server, op = reviewer
    # pid, pname, location and sort_field don't apply to the approved listing.
    assert processes(server, op, if_done=True, pid="nothing", pname="nothing", location=ON_SITE,
                     sort_field="客户名称") == processes(server, op, if_done=True)


def test_a_filtered_process_listing_lists_the_same_entries(reviewer):
    server, op = reviewer
    not_approved = processes(server, op)
    assert processes(server, op, pid="P-9") == {**not_approved, "data": not_approved["data"][2:3], "total": 1}


def test_listed_processes_take_the_display_form_of_the_plan_listing(reviewer):
    server, op = reviewer
    n1 = processes(server, op)["data"][3]
    assert (n1["acd"], n1["ccd"], n1["overdue"], n1["plan_data"]) == ("24/05/02", "24/05/06", "否", [])


def test_a_refused_reviewer_lists_nothing(reviewer):
    server, op = reviewer
    assert processes(server, {**op, "opuser_uuid": "wrong"}) == {"data": None, "total": 0}


@pytest.fixture(scope="module", params=BACKENDS)
def paged_rows(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        for i in range(12):
            seed_plan(srv.db, record(f"R{i:02d}", acd=f"2024/05/{i + 1:02d}"))
        yield srv, log_in_operator(srv)


PAGES = [  # index, count, repair ids of 12 listed (None: the reply lists nothing)
    (1, 5, ["R11", "R10", "R09", "R08", "R07"]),
    (3, 5, ["R01", "R00"]),
    (4, 5, None),
    (0, 5, None),
]


@pytest.mark.parametrize("index,count,expected", PAGES, ids=[f"page {i} of {n}" for i, n, _ in PAGES])
def test_process_listing_paging(paged_rows, index, count, expected):
    server, op = paged_rows
    keep_alive(server, op)
    reply = processes(server, op, index=index, count=count)
    if expected is None:
        assert reply == {"data": None, "total": 12}
    else:
        assert [p["repair_id"] for p in reply["data"]] == expected


# ---- line approval --------------------------------------------------------------------

def approve(srv, op, rid, row_id, serial_id, undo=False):
    return srv.call("/u_zu/approval_provesses",
                    {**op, "id": row_id, "rid": rid, "serial_id": serial_id, "undo": undo})


def stored(srv, rid):
    return [json.loads(data) for (data,) in srv.db.rows("SELECT data FROM zu_plan WHERE repair_id = ?", (rid,))]


def row_state(srv, row_id):
    return srv.db.rows('SELECT state FROM processes WHERE "ID" = ?', (row_id,))[0][0]


def line_states(plan):
    return [(entry["id"], entry["state"]) for entry in plan["plan_data"]]


def test_approving_and_taking_back_one_line(server):
    plan = {**record("R1"), "extra_key": "dropped", "plan_data": [line(1, state=APPROVED), line(2), line(3)]}
    seed_plan(server.db, plan)
    rows = [seed_process_row(server.db, "R1", n) for n in (1, 2, 3)]
    op = log_in_operator(server)

    assert approve(server, op, "R1", rows[2], 3) == {"r": 0, "context": ""}
    (after,) = stored(server, "R1")
    assert line_states(after) == [(1, APPROVED), (2, ""), (3, APPROVED)]
    assert [row_state(server, r) for r in rows] == ["", "", APPROVED]
    # The whole record form is written back: unknown keys are gone, every field is present.
    assert "extra_key" not in after and len(after) == 35 and after["state"] == ""
    assert server.db.rows("SELECT state FROM zu_plan WHERE repair_id = 'R1'")[0][0] is None

    assert approve(server, op, "R1", rows[2], 3) == {"r": 0, "context": ""}  # twice: the same values
    assert line_states(stored(server, "R1")[0]) == [(1, APPROVED), (2, ""), (3, APPROVED)]

    assert approve(server, op, "R1", rows[2], 3, undo=True)["r"] == 0
    assert line_states(stored(server, "R1")[0]) == [(1, APPROVED), (2, ""), (3, "")]
    assert row_state(server, rows[2]) == "未审核"
    assert approve(server, op, "R1", rows[2], 3, undo=True)["r"] == 0
    assert row_state(server, rows[2]) == "未审核"

    # No line with that id: the record is written back unchanged and the row is still marked.
    assert approve(server, op, "R1", rows[1], 9)["r"] == 0
    assert line_states(stored(server, "R1")[0]) == [(1, APPROVED), (2, ""), (3, "")]
    assert row_state(server, rows[1]) == APPROVED


def test_duplicate_line_ids_and_plans_sharing_a_number(server):
    seed_plan(server.db, record("R1", plan_data=[line(1), line(2), line(2)]))
    row = seed_process_row(server.db, "R1", 2)
    op = log_in_operator(server)
    assert approve(server, op, "R1", row, 2)["r"] == 0
    assert line_states(stored(server, "R1")[0]) == [(1, ""), (2, APPROVED), (2, APPROVED)]

    # Two plans with one number: the fields of the row read last prevail, and both get that record.
    seed_plan(server.db, record("R2", customer="甲", plan_data=[line(1)]))
    seed_plan(server.db, {"repair_id": "R2", "customer": "乙", "plan_data": [line(1), line(2)]})
    assert approve(server, op, "R2", row, 2)["r"] == 0
    first, second = stored(server, "R2")
    assert first == second
    assert first["customer"] == "乙" and first["p_id"] == "P-1"
    assert line_states(first) == [(1, ""), (2, APPROVED)]


NO_ROW = "update_zu_plan_ex sap req id ==0"
UNDECODED = "update_zu_plan_ex stored data does not decode"

REFUSALS = [  # case, request fields (row: the processes row's ID), reply code, what the log says
    ("no processes row named", {"id": 0, "rid": "R1"}, -1, NO_ROW),
    ("no such order", {"rid": "NONE"}, 0, None),  # nothing to do
    ("stored data not JSON", {"rid": "BAD"}, -1, UNDECODED),
    ("stored data of the wrong kind", {"rid": "KIND"}, -1, UNDECODED),
    ("refused operator", {"rid": "R1", "opuser_uuid": "wrong"}, -1, None),
]


@pytest.mark.parametrize("fields,code,logged", [case[1:] for case in REFUSALS], ids=[case[0] for case in REFUSALS])
def test_refusals_change_nothing(server, fields, code, logged):
    seed_plan(server.db, record("R1", plan_data=[line(1)]))
    seed_plan(server.db, record("BAD"), data='{"repair_id": "BAD", "plan_data": [{"id": 1, "state": ""}')
    seed_plan(server.db, record("KIND"), data='{"repair_id": "KIND", "times": "x", "if_warn": "one"}')
    row = seed_process_row(server.db, "R1", 1, state="原状")
    before = server.db.rows('SELECT "ID", data, state FROM zu_plan ORDER BY "ID"')
    op = log_in_operator(server)

    sent = {**op, "id": row, "serial_id": 1, **fields}
    assert server.call("/u_zu/approval_provesses", sent) == {"r": code, "context": ""}
    assert server.db.rows('SELECT "ID", data, state FROM zu_plan ORDER BY "ID"') == before
    assert row_state(server, row) == "原状"
    log = server.log()
    if logged:
        assert logged in log
    assert log.count(UNDECODED) == (1 if logged == UNDECODED else 0)


def test_failing_updates_answer_minus_one(server):
    seed_plan(server.db, record("R1", plan_data=[line(1)]))
    seed_plan(server.db, record("R2", plan_data=[line(1)]))
    refuse_writes(server.db, "zu_plan", "repair_id", "R1")
    refused_row = seed_process_row(server.db, "R2", 1, state="原状", produce_user="拒绝")
    refuse_writes(server.db, "processes", "produce_user", "拒绝")
    op = log_in_operator(server)
    assert approve(server, op, "R1", refused_row, 1)["r"] == -1
    assert line_states(stored(server, "R1")[0]) == [(1, "")]
    # The record and the row are written together or not at all.
    assert approve(server, op, "R2", refused_row, 1)["r"] == -1
    assert line_states(stored(server, "R2")[0]) == [(1, "")]
    assert row_state(server, refused_row) == "原状"
    assert server.log().count("update_zu_plan_ex Exec Error:") == 2


def test_concurrent_line_approvals_keep_every_change(server):
    lines = list(range(1, 9))
    seed_plan(server.db, record("R1", plan_data=[line(n) for n in lines]))
    rows = {n: seed_process_row(server.db, "R1", n) for n in lines}
    op = log_in_operator(server)
    results = []

    def approve_line(n):
        for _ in range(3):
            results.append(approve(server, op, "R1", rows[n], n, undo=True)["r"])
            results.append(approve(server, op, "R1", rows[n], n)["r"])

    threads = [threading.Thread(target=approve_line, args=(n,)) for n in lines]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [0] * len(results)
    assert line_states(stored(server, "R1")[0]) == [(n, APPROVED) for n in lines]
