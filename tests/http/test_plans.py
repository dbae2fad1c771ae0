"""Repair plans: import and removal, edit and approval, the completion date
request and the warning pass at start, against a real database."""
import itertools
import json
import threading

import pytest

from helpers.database import refuse_writes
from helpers.operators import keep_alive, log_in_operator
from helpers.server import BACKENDS, running_server
from helpers.waiting import check_second_import_turned_away, wait_for

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"


def plan(repair_id, **fields):
    record = {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "rp": "换轴承",
              "station": "一站", "mcn": "HT-1"}
    record.update(fields)
    return record


def line(id, user, hours="1", times=1, state=""):
    return {"id": id, "produce_plan": "清洗", "produce_plan_use_t": hours, "produce_user": user,
            "p_actual_finished_t": "", "state": state, "times": times}


def import_plans(srv, op, plans):
    return srv.call("/u_zu/import_zu_plan", {**op, "plan": plans})


def plan_row(srv, repair_id):
    rows = srv.db.rows('SELECT "ID", data, location, if_warn, acd, state, station, mcn, ccd '
                       "FROM zu_plan WHERE repair_id = ?", (repair_id,))
    assert len(rows) == 1, rows
    names = ("id", "data", "location", "if_warn", "acd", "state", "station", "mcn", "ccd")
    row = dict(zip(names, rows[0]))
    row["record"] = json.loads(row["data"])
    return row


def plan_id(srv, repair_id):
    return plan_row(srv, repair_id)["id"]


def process_rows(srv):
    return srv.db.rows('SELECT repair_id, serial_id, produce_user, state, times FROM processes ORDER BY "ID"')


def edit(srv, op, record):
    return srv.call("/u_zu/update_zu_plan_ex", {**op, "data": record})["r"]


def approve(srv, op, record):
    return srv.call("/u_zu/update_zu_plan_ex1", {**op, "data": record})["r"]


# Repair numbers of plans that cases import into a service they share.
PLAN_NUMBERS = (f"P{n}" for n in itertools.count(1))


@pytest.fixture(scope="module", params=BACKENDS)
def shared_server(request, tmp_path_factory):
    """One service with an administrator and an ordinary operator, shared by cases
    that only ask or that each import a plan of their own."""
    with running_server(tmp_path_factory, request.param) as srv:
        yield srv, {"admin": log_in_operator(srv, "管理者", role_name="管理员", role_id=1),
                    "user": log_in_operator(srv)}


def imported(srv, op, repair_id, **fields):
    """Imports one plan and returns the record as a client would edit it."""
    assert import_plans(srv, op, [plan(repair_id, **fields)])["r"] == 0
    return {**plan(repair_id, **fields), "id": plan_id(srv, repair_id)}


# ---- import ---------------------------------------------------------------------


IMPORT_DATES = [
    ("2023-5-1", "2023/05/01"), ("2023/5/1", "2023/05/01"), ("2023-05", "2023/05"),
    ("20230501", "20230501"), ("2023-5-1 8:00", "2023/05/00"), ("", ""), ("2023/12/31", "2023/12/31"),
]


@pytest.fixture(scope="module")
def dates_imported(tmp_path_factory):
    """One batch with a plan for each sent date, R0, R1... in the order of IMPORT_DATES."""
    with running_server(tmp_path_factory, "sqlite") as srv:
        op = log_in_operator(srv)
        batch = [plan(f"R{i}", recv_date=sent, dispath_date=sent) for i, (sent, _) in enumerate(IMPORT_DATES)]
        assert import_plans(srv, op, batch) == {"r": 0, "context": ""}
        yield srv


@pytest.mark.parametrize("i,stored", [(i, stored) for i, (_, stored) in enumerate(IMPORT_DATES)],
                         ids=[sent or "empty" for sent, _ in IMPORT_DATES])
def test_import_normalises_both_dates(dates_imported, i, stored):
    record = plan_row(dates_imported, f"R{i}")["record"]
    assert (record["recv_date"], record["dispath_date"]) == (stored, stored)


def test_import_stores_the_record_with_the_operators_location(server):
    op = log_in_operator(server, "现场员", location=ON_SITE)
    sent = plan("R1", Location=OWN_TEAM, if_warn=1, state="已审核", rs="维修中", ccd="2023/06/01",
                plan_data=[line(1, "amy")])
    assert import_plans(server, op, [sent, plan("R2")]) == {"r": 0, "context": ""}

    row = plan_row(server, "R1")
    assert (row["location"], row["if_warn"], row["acd"], row["state"]) == (ON_SITE, 0, None, None)
    assert (row["station"], row["mcn"], row["ccd"]) == ("一站", "HT-1", "2023/06/01")
    record = row["record"]
    assert (record["Location"], record["if_warn"], record["state"], record["id"]) == (OWN_TEAM, 1, "已审核", 0)
    assert record["plan_data"] == [line(1, "amy")]
    assert plan_row(server, "R2")["record"]["plan_data"] is None
    assert list(record)[:3] == ["id", "recv_date", "dispath_date"] and len(record) == 35

    own = log_in_operator(server, "本部员", location="")
    assert import_plans(server, own, [plan("R3")])["r"] == 0
    assert plan_row(server, "R3")["location"] == OWN_TEAM


def test_long_names_and_states_are_stored_and_listed(server):
    # Text that doesn't compress, well past what a database would accept in
    # one index row, in every copied column a listing filters on.
    def long_text(seed):
        return "".join(chr(0x4E00 + (seed * 7919 + i * 104729) % 20000) for i in range(1500))
    op = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    fields = dict(p_name=long_text(1), customer=long_text(2), repairer=long_text(3), regional_head=long_text(4),
                  ms=long_text(5), rs=long_text(6), station=long_text(7))
    assert import_plans(server, op, [plan("R-LONG", **fields)]) == {"r": 0, "context": ""}
    record = {**plan("R-LONG", **fields), "id": plan_id(server, "R-LONG")}
    assert edit(server, op, {**record, "customer": long_text(8)}) == 0
    listed = server.call("/u_zu/get_zu_plan", {**op, "index": 1, "count": 20, "if_done": False,
                                               "repairer": long_text(3)[100:200]})
    assert listed["total"] == 1 and listed["data"][0]["repair_id"] == "R-LONG"


def test_import_stops_at_the_first_repair_id_that_exists(server):
    op = log_in_operator(server)
    assert import_plans(server, op, [plan("R1")])["r"] == 0
    reply = import_plans(server, op, [plan("A"), plan("B"), plan("R1"), plan("C")])
    assert reply == {"r": 2, "context": "维修订单号（R1）已存在"}
    assert sorted(r[0] for r in server.db.rows("SELECT repair_id FROM zu_plan")) == ["A", "B", "R1"]

    # A number twice in one batch is refused at its second occurrence.
    assert import_plans(server, op, [plan("D"), plan("D"), plan("E")])["context"] == "维修订单号（D）已存在"
    assert server.db.rows("SELECT COUNT(*) FROM zu_plan WHERE repair_id IN ('D', 'E')")[0][0] == 1
    # The flag was cleared: the next import runs.
    assert import_plans(server, op, [plan("F")]) == {"r": 0, "context": ""}


def test_a_second_import_is_turned_away_while_one_runs(server):
    op = log_in_operator(server)
    assert import_plans(server, {**op, "opuser_uuid": "wrong"}, [plan("X")]) == {"r": -1, "context": ""}
    assert import_plans(server, op, []) == {"r": 0, "context": ""}  # neither left the flag set

    check_second_import_turned_away(server.db, "zu_plan", lambda: import_plans(server, op, [plan("SLOW")]),
                                    lambda: import_plans(server, op, []))
    assert import_plans(server, op, [plan("AFTER")])["r"] == 0


def test_a_statement_failing_mid_batch_keeps_the_records_before_it(server):
    # A repair order number with a NUL character is refused by the database layer.
    op = log_in_operator(server)
    reply = import_plans(server, op, [plan("K1"), plan("K2"), plan("K3\u0000x"), plan("K4")])
    assert reply == {"r": -1, "context": ""}
    assert sorted(r[0] for r in server.db.rows("SELECT repair_id FROM zu_plan")) == ["K1", "K2"]
    assert import_plans(server, op, [plan("K4")]) == {"r": 0, "context": ""}


# Large batches are inserted 100 records at a time: stops before, at and after
# the edges of those groups. (case, records sent, what stops it, records stored)
BATCH_STOPS = [
    ("all stored", 250, None, 250),
    ("refused mid-group", 250, ("refused", 150), 150),
    ("refused first of a group", 250, ("refused", 100), 100),
    ("refused last of a group", 250, ("refused", 199), 199),
    ("repeat inside a group", 250, ("repeat", 120, 199), 199),
    ("repeat across groups", 250, ("repeat", 99, 100), 100),
    ("stored before", 250, ("stored", 230), 230),
]


@pytest.mark.parametrize("case,sent,stop,stored", BATCH_STOPS, ids=[c[0] for c in BATCH_STOPS])
def test_a_large_batch_stops_where_a_small_one_would(server, case, sent, stop, stored):
    op = log_in_operator(server)
    numbers = [f"B{i:04d}" for i in range(sent)]
    expected = {"r": 0, "context": ""}
    if stop and stop[0] == "refused":
        refuse_writes(server.db, "zu_plan", "repair_id", numbers[stop[1]])
        expected = {"r": -1, "context": ""}
    elif stop and stop[0] == "repeat":
        numbers[stop[2]] = numbers[stop[1]]
        expected = {"r": 2, "context": f"维修订单号（{numbers[stop[1]]}）已存在"}
    elif stop and stop[0] == "stored":
        assert import_plans(server, op, [plan(numbers[stop[1]])])["r"] == 0
        expected = {"r": 2, "context": f"维修订单号（{numbers[stop[1]]}）已存在"}
    assert import_plans(server, op, [plan(n, recv_date="2026-3-5") for n in numbers]) == expected
    rows = server.db.rows("SELECT repair_id, data FROM zu_plan ORDER BY repair_id")
    imported_numbers = numbers[:stored] + ([numbers[stop[1]]] if stop and stop[0] == "stored" else [])
    assert [r[0] for r in rows] == sorted(set(imported_numbers))
    assert all(json.loads(r[1])["recv_date"] == "2026/03/05" for r in rows if r[0] in numbers[:stored])


def test_a_failed_duplicate_check_or_insert_answers_minus_1(sqlite_server):
    op = log_in_operator(sqlite_server)
    sqlite_server.db.execute("DROP TABLE zu_plan")
    assert import_plans(sqlite_server, op, [plan("R1")]) == {"r": -1, "context": ""}
    assert "err:" in sqlite_server.log()


# ---- removal --------------------------------------------------------------------


def test_only_administrators_remove_and_process_rows_stay(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    user = log_in_operator(server, "用户甲")
    record = imported(server, admin, "R1", repairer="用户甲", plan_data=[line(1, "用户甲")])
    assert edit(server, admin, record) == 0
    assert len(process_rows(server)) == 1

    remove = lambda op, id: server.call("/u_zu/remove_zu_plan", {**op, "id": id})
    assert remove(user, record["id"]) == {"r": 1, "context": ""}
    assert remove(user, 0)["r"] == 1  # the role is tested before the id
    assert remove(admin, 0)["r"] == -1
    assert remove({**admin, "opuser_uuid": ""}, record["id"])["r"] == -1
    assert server.db.rows("SELECT COUNT(*) FROM zu_plan")[0][0] == 1
    assert remove(admin, record["id"]) == {"r": 0, "context": ""}
    assert remove(admin, record["id"] + 100)["r"] == 0
    assert server.db.rows("SELECT COUNT(*) FROM zu_plan")[0][0] == 0
    assert len(process_rows(server)) == 1
    assert "remove_zu_plan req id ==0" in server.log()


# ---- edit -----------------------------------------------------------------------

LINES = [line(1, "amy", "1.5", 3), line(2, "bob", "2", 1), line(3, "cat", "x", 4)]


DERIVED = [  # case, fields sent, then overdue, quotation and total_work_time stored
    ("finished late", {"acd": "2023/05/10", "ccd": "2023/05/08"}, "是", "未报价", "0.00"),
    ("finished early", {"acd": "2023/05/08", "ccd": "2023/05/10"}, "否", "未报价", "0.00"),
    ("finished on the day", {"acd": "2023/05/08", "ccd": "2023/05/08"}, "否", "未报价", "0.00"),
    ("not finished", {"acd": "", "ccd": "2023/05/08"}, "", "未报价", "0.00"),
    ("nothing committed", {"acd": "2023/05/08", "ccd": ""}, "", "未报价", "0.00"),
    ("quoted over a weekend", {"dispath_date": "2023/05/05", "rqd": "2023/05/08"}, "", "1", "0.00"),
    ("quoted a week later", {"dispath_date": "2023/05/08", "rqd": "2023-05-15"}, "", "5", "0.00"),
    ("quoted the same day", {"dispath_date": "2023/05/08", "rqd": "2023/05/08"}, "", "0", "0.00"),
    ("quoted before dispatch", {"dispath_date": "2023/05/09", "rqd": "2023/05/08"}, "", "0", "0.00"),
    ("dispatch date unpadded", {"dispath_date": "2023-5-8", "rqd": "2023/05/08"}, "", "527605", "0.00"),
    ("lines", {"plan_data": LINES}, "", "未报价", "6.50"),
    ("no lines", {"plan_data": []}, "", "未报价", "0.00"),
]

@pytest.mark.parametrize("fields,overdue,quotation,total", [case[1:] for case in DERIVED],
                         ids=[case[0] for case in DERIVED])
def test_edit_recomputes_the_derived_fields(shared_server, fields, overdue, quotation, total):
    server, ops = shared_server
    admin = ops["admin"]
    keep_alive(server, admin)
    repair_id = next(PLAN_NUMBERS)
    record = imported(server, admin, repair_id)
    sent = {**record, "overdue": "?", "quotation": "?", "total_work_time": "?", **fields}
    assert edit(server, admin, sent) == 0
    row = plan_row(server, repair_id)
    stored = row["record"]
    assert (stored["overdue"], stored["quotation"], stored["total_work_time"]) == (overdue, quotation, total)
    assert row["acd"] == fields.get("acd", "")
    assert row["if_warn"] == stored["if_warn"]


def test_edit_quotation_counts_declared_days_and_warns_by_the_rule(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    server.db.execute("INSERT INTO holiday (day, type) VALUES (?, ?), (?, ?)", (20230510, 1, 20230513, 2))
    record = imported(server, admin, "R1")
    assert edit(server, admin, {**record, "dispath_date": "2023/05/08", "rqd": "2023/05/15"}) == 0
    assert plan_row(server, "R1")["record"]["quotation"] == "5"  # 9, 11, 12, 13 and 15

    # Long dispatched without a quotation: warned. Quoted and confirmed: not.
    assert edit(server, admin, {**record, "dispath_date": "2020/01/01", "if_warn": 0}) == 0
    assert plan_row(server, "R1")["if_warn"] == 1
    assert edit(server, admin, {**record, "rqd": "2020/01/02", "rod": "2020/01/03", "if_warn": 1}) == 0
    row = plan_row(server, "R1")
    assert (row["if_warn"], row["record"]["if_warn"]) == (0, 0)


@pytest.fixture(scope="module", params=BACKENDS)
def team_server(request, tmp_path_factory):
    """One service with the people around a plan, shared by the permission cases."""
    with running_server(tmp_path_factory, request.param) as srv:
        yield srv, {"admin": log_in_operator(srv, "管理者", role_name="管理员", role_id=1),
                    "repairer": log_in_operator(srv, "用户甲"),
                    "worker": log_in_operator(srv, "用户乙"),
                    "stranger": log_in_operator(srv, "用户丁"),
                    "reviewer": log_in_operator(srv, "用户丙", role_name="质检")}


@pytest.fixture
def team_plan(team_server):
    """A plan of the case's own, repaired by 用户甲 with 用户乙 on its one line."""
    server, team = team_server
    for op in team.values():
        keep_alive(server, op)
    record = imported(server, team["admin"], next(PLAN_NUMBERS), repairer="用户甲", plan_data=[line(1, "用户乙")])
    return server, team, record


EDITS = [  # case, who, fields changed, reply
    ("repairer", "repairer", {"ms": "缺轴承"}, 0),
    ("person of a line", "worker", {"ms": "到料"}, 0),
    ("named only in what was sent", "stranger", {"repairer": "用户丁"}, 1),
]


@pytest.mark.parametrize("who,change,reply", [case[1:] for case in EDITS], ids=[case[0] for case in EDITS])
def test_who_may_edit_an_open_plan(team_plan, who, change, reply):
    server, team, record = team_plan
    before = plan_row(server, record["repair_id"])["record"]
    refusals = server.log().count("普通用户不可修改不是自己的计划")
    assert edit(server, team[who], {**record, **change}) == reply
    stored = plan_row(server, record["repair_id"])["record"]
    if reply == 0:
        assert stored["ms"] == change["ms"]
    else:
        assert stored == before
        assert server.log().count("普通用户不可修改不是自己的计划") > refusals


APPROVALS = [  # case, who, fields changed, reply
    ("stranger", "stranger", {}, 1),
    # Named only in what was sent: the approval, like the edit, looks at the stored plan.
    ("named only in what was sent", "stranger",
     {"repairer": "用户丁", "plan_data": [{**line(1, "用户丁"), "produce_plan_use_t": "40"}]}, 1),
    ("person of a line", "worker", {"plan_data": [line(1, "用户乙")]}, 0),
    ("reviewer", "reviewer", {"repairer": "", "plan_data": []}, 0),
    ("administrator", "admin", {}, 0),
]


@pytest.mark.parametrize("who,change,reply", [case[1:] for case in APPROVALS], ids=[case[0] for case in APPROVALS])
def test_who_may_approve_a_plan(team_plan, who, change, reply):
    server, team, record = team_plan
    assert approve(server, team[who], {**record, **change}) == reply
    stored = plan_row(server, record["repair_id"])
    if reply == 0:
        assert stored["state"] == "已审核"
    else:
        assert (stored["state"], stored["record"]["plan_data"][0]["produce_user"]) == (None, "用户乙")


def test_once_approved_only_administrators_edit(team_plan):
    server, team, record = team_plan
    assert approve(server, team["admin"], record) == 0
    assert edit(server, team["repairer"], record) == 1  # approved: ordinary users can no longer edit
    assert edit(server, team["admin"], {**record, "ms": "管理员改", "state": ""}) == 0
    row = plan_row(server, record["repair_id"])
    assert (row["state"], row["record"]["state"], row["record"]["ms"]) == ("已审核", "", "管理员改")


IDENTIFIERS = [  # case, identifier sent for the plan's own, a live session, reply
    ("identifier 0", lambda id: 0, True, -1),
    ("no such plan", lambda id: id + 100, True, 0),  # the shared service holds far fewer plans
    ("session not live", lambda id: id, False, -1),
]


@pytest.mark.parametrize("change", [edit, approve], ids=["edit", "approval"])
@pytest.mark.parametrize("sent_id,live,reply", [case[1:] for case in IDENTIFIERS],
                         ids=[case[0] for case in IDENTIFIERS])
def test_edit_and_approval_need_a_plan_and_a_live_session(team_plan, change, sent_id, live, reply):
    server, team, record = team_plan
    admin = team["admin"] if live else {**team["admin"], "opuser_uuid": "x"}
    refusals = server.log().count("update_zu_plan_ex sap req id ==0")
    assert change(server, admin, {**record, "id": sent_id(record["id"])}) == reply
    if sent_id(record["id"]) == 0:
        assert server.log().count("update_zu_plan_ex sap req id ==0") > refusals


def test_edit_rebuilds_process_rows_of_the_own_team_only(server):
    own = log_in_operator(server, "本部员", role_name="管理员", role_id=1, location=OWN_TEAM)
    on_site = log_in_operator(server, "现场员", role_name="管理员", role_id=1, location=ON_SITE)
    record = imported(server, own, "R1")
    lines = [line(1, "amy", "1.5", 2), line(2, "bob", state="已审核")]
    assert edit(server, own, {**record, "plan_data": lines}) == 0
    assert edit(server, own, {**record, "plan_data": lines}) == 0
    assert process_rows(server) == [("R1", 1, "amy", "", 2), ("R1", 2, "bob", "已审核", 1)]

    # A changed number gets the rows; those under the old number stay.
    assert edit(server, own, {**record, "repair_id": "R1-新", "plan_data": lines[:1]}) == 0
    assert process_rows(server)[2:] == [("R1-新", 1, "amy", "", 2)]
    assert len(process_rows(server)) == 3

    remote = imported(server, on_site, "R2")
    assert edit(server, on_site, {**remote, "plan_data": lines}) == 0
    assert plan_row(server, "R2")["record"]["plan_data"] == lines
    assert all(row[0] != "R2" for row in process_rows(server))


def test_concurrent_edits_of_one_plan_leave_each_line_once(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    record = imported(server, admin, "R1")
    for round in range(4):
        lines = [line(i, f"user{round}") for i in range(1, 6)]
        replies = []
        threads = [threading.Thread(target=lambda n=n: replies.append(
            edit(server, admin, {**record, "ms": str(n), "plan_data": lines}))) for n in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert replies == [0] * 8
        assert sorted(row[1:3] for row in process_rows(server)) == [(i, f"user{round}") for i in range(1, 6)]


def test_a_failed_rebuild_leaves_the_plan_and_its_rows_as_they_were(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    record = imported(server, admin, "R1")
    assert edit(server, admin, {**record, "plan_data": [line(1, "amy")]}) == 0
    server.db.execute("ALTER TABLE processes RENAME COLUMN times TO times_gone")
    assert edit(server, admin, {**record, "plan_data": [line(1, "bob"), line(2, "cat")]}) == -1
    assert server.db.rows("SELECT repair_id, serial_id, produce_user FROM processes") == [("R1", 1, "amy")]
    # the edit is one transaction: a reply of -1 leaves nothing of it behind
    assert plan_row(server, "R1")["record"]["plan_data"][0]["produce_user"] == "amy"
    assert "update_zu_plan_ex Exec Error:" in server.log()


def test_edit_refuses_when_the_plan_or_the_calendar_cant_be_read(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    record = imported(server, admin, "R1", ms="原")
    server.db.execute("DROP TABLE holiday")
    assert edit(server, admin, {**record, "ms": "新", "rqd": "2023/05/08"}) == -1
    assert edit(server, admin, {**record, "ms": "新"}) == -1
    assert plan_row(server, "R1")["record"]["ms"] == "原"
    assert "update_zu_plan_ex err:" in server.log()
    server.db.execute("DROP TABLE zu_plan")
    assert edit(server, admin, record) == -1
    assert approve(server, admin, record) == -1


# ---- approval -------------------------------------------------------------------


def test_approval_marks_the_sent_lines_and_keeps_the_rest_stored(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    record = imported(server, admin, "R1", repairer="amy", quotation="3", plan_data=[line(1, "amy")])
    assert edit(server, admin, {**record, "plan_data": [line(1, "amy")]}) == 0
    rows_before = process_rows(server)

    sent = {**record, "repairer": "别人", "ms": "忽略", "plan_data": [line(2, "bob", "1.5", 2), line(3, "amy", "1")]}
    assert approve(server, admin, sent) == 0
    row = plan_row(server, "R1")
    stored = row["record"]
    assert (row["state"], stored["state"], stored["repairer"], stored["ms"]) == ("已审核", "已审核", "amy", "")
    assert stored["plan_data"] == [line(2, "bob", "1.5", 2, "已审核"), line(3, "amy", "1", 1, "已审核")]
    assert stored["total_work_time"] == "4.00"
    assert process_rows(server) == rows_before

    assert approve(server, admin, {**record, "plan_data": None}) == 0
    stored = plan_row(server, "R1")["record"]
    assert (stored["plan_data"], stored["total_work_time"]) == ([], "0.00")


def test_approval_never_writes_back_a_record_that_did_not_decode(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    record = imported(server, admin, "R1")
    server.db.execute("UPDATE zu_plan SET data = ? WHERE repair_id = ?", ('{"repair_id":"R1","ms":', "R1"))
    assert approve(server, admin, record) == -1
    assert server.db.rows("SELECT data, state FROM zu_plan")[0] == ('{"repair_id":"R1","ms":', None)
    assert "does not decode" in server.log()


# ---- completion date ------------------------------------------------------------


COMPLETION_DATES = [  # with no calendar rows
    ("2023/05/05", "1", "2023/05/08"),
    ("2023-05-08", "5", "2023/05/15"),
    ("2023/05/05", "0", "2023/05/05"),
    ("2023/05/05", "-2", "2023/05/05"),
    ("2023/05/05", "abc", "2023/05/05"),
    ("2023-5-5", "0", "2023/5/5 00:00:00"),
    ("2023-5-5", "3", "0001/01/04"),
    ("2024/02/28", "1", "2024/02/29"),
    ("2023/12/29", "1", "2024/01/01"),
    ("9999/12/30", "1", "9999/12/31"),
    ("9999/12/31", "1", ""),
    ("2023/05/05", "4000000", ""),
    ("2023/05/05", "99999999999999999999999", ""),
    ("", "1", ""),
]


@pytest.mark.parametrize("bt,days,expected", COMPLETION_DATES,
                         ids=[f"{bt or 'no date'} plus {days}" for bt, days, _ in COMPLETION_DATES])
def test_completion_date(shared_server, bt, days, expected):
    server, ops = shared_server
    op = ops["user"]
    keep_alive(server, op)
    reply = server.call("/u_zu/cal_completion_date", {**op, "bt": bt, "days": days})
    assert reply == {"completion_date": expected}
    if not bt:
        assert "cal_completion_date req bt 为空" in server.log()


def test_completion_date_over_declared_days(server):
    op = log_in_operator(server)
    ask = lambda bt, days: server.call("/u_zu/cal_completion_date", {**op, "bt": bt, "days": days})["completion_date"]
    server.db.execute("INSERT INTO holiday (day, type) VALUES (?, ?), (?, ?)", (20230508, 1, 20230505, 1))
    assert ask("2023/05/05", "1") == "2023/05/09"  # the start day's own row has no effect
    server.db.execute("INSERT INTO holiday (day, type) VALUES (?, ?)", (20230506, 2))
    assert ask("2023/05/05", "1") == "2023/05/06"
    assert ask("2023/05/05", "2") == "2023/05/09"
    assert server.call("/u_zu/cal_completion_date", {**op, "opuser_uuid": "x", "bt": "2023/05/05", "days": "1"}) \
        == {"completion_date": ""}
    assert "May" in server.output()

    server.db.execute("DROP TABLE holiday")
    assert ask("2023/05/05", "1") == ""
    assert ask("2023/05/05", "0") == "2023/05/05"  # no calendar needed
    assert "cal_completion_date err:" in server.log()


# ---- warning pass ---------------------------------------------------------------


def test_the_warning_pass_at_start_sets_the_flags(server):
    def seed(repair_id, flag, **fields):
        server.db.execute("INSERT INTO zu_plan (repair_id, if_warn, data) VALUES (?, ?, ?)",
                          (repair_id, flag, json.dumps(plan(repair_id, **fields))))

    seed("LATE", 0, dispath_date="2020/01/06")
    seed("DONE", 1, dispath_date="2020/01/06", rqd="2020/01/07", rod="2020/01/08")
    seed("DUE", 0, rqd="2020/01/07", rod="2020/01/08", ccd="2020/02/01")
    seed("BROKEN", 0)
    server.db.execute("UPDATE zu_plan SET data = 'not json' WHERE repair_id = 'BROKEN'")
    server.stop()
    server.start()
    flags = lambda: dict(server.db.rows("SELECT repair_id, if_warn FROM zu_plan"))
    assert wait_for(lambda: flags() == {"LATE": 1, "DONE": 0, "DUE": 1, "BROKEN": 1}), flags()
