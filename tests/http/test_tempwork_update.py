"""Temporary work edit, approval and removal: permissions judged on the stored
task, the "已审核" lock, the day-work approval on save, the approval replacing
only the lines, removal by administrators, the per-task lock and records that
no longer decode, against a real database."""
import threading
import time

import pytest

from helpers.database import WriteLock, refuse_writes
from helpers.operators import log_in_operator
from helpers.tempwork import import_temp_tasks, temp_task, temp_task_rows


def line(id, user, hours="1", times=1, state=""):
    return {"id": id, "produce_plan": "清洗", "produce_plan_use_t": hours, "produce_user": user,
            "p_actual_finished_t": "2023/05/02", "state": state, "times": times}


def edit(srv, op, record):
    return srv.call("/u_zu/update_zu_temp_plan", {**op, "data": record})["r"]


def approve(srv, op, record):
    return srv.call("/u_zu/update_zu_temp_ex", {**op, "data": record})["r"]


def remove(srv, op, id):
    return srv.call("/u_zu/remove_zu_temp_plan", {**op, "id": id})["r"]


def stored(srv, id):
    [row] = temp_task_rows(srv, '"ID" = ?', (id,))
    return row


@pytest.fixture
def people(server):
    names = {"admin": ("管理者", "管理员", 1), "amy": ("amy", "普通用户", 2), "bob": ("bob", "普通用户", 2),
             "cat": ("cat", "其他", 3), "dan": ("dan", "普通用户", 2), "importer": ("用户丁", "普通用户", 2)}
    return {key: log_in_operator(server, name, role_name=role, role_id=role_id)
            for key, (name, role, role_id) in names.items()}


def imported(srv, people, return_task, **fields):
    """Imports one task and returns it as a client would edit it."""
    assert import_temp_tasks(srv, people["importer"], [temp_task(return_task, **fields)])["r"] == 0
    id = temp_task_rows(srv, "return_task = ?", (return_task,))[-1]["id"]
    return {**temp_task(return_task, **fields), "id": id}


EDITS = [  # case, who, fields changed, reply
    ("repairer", "amy", {"ms": "amy"}, 0),
    ("named on one line", "bob", {"ms": "bob"}, 0),
    # Naming yourself in the new record gives no right.
    ("named only in what was sent", "cat", {"repairer": "cat", "ms": "cat"}, 1),
    ("named nowhere", "dan", {"ms": "dan"}, 1),
]


@pytest.mark.parametrize("who,change,reply", [case[1:] for case in EDITS], ids=[case[0] for case in EDITS])
def test_edit_permissions_are_judged_on_the_stored_task(server, people, who, change, reply):
    task = imported(server, people, "T1", repairer="amy", plan_data=[line(1, "bob")])
    assert edit(server, people[who], {**task, **change}) == reply
    assert stored(server, task["id"])["record"]["ms"] == (change["ms"] if reply == 0 else "")
    if reply == 1:
        assert "普通用户不可修改不是自己的计划" in server.log()


def test_the_next_edit_is_judged_on_the_record_just_written(server, people):
    task = imported(server, people, "T1", repairer="amy", plan_data=[line(1, "bob")])
    assert edit(server, people["amy"], {**task, "repairer": "dan", "plan_data": []}) == 0
    assert edit(server, people["amy"], {**task, "ms": "again"}) == 1
    assert edit(server, people["bob"], {**task, "ms": "again"}) == 1
    assert edit(server, people["dan"], {**task, "repairer": "dan", "ms": "dan"}) == 0

    # Once approved only administrators change it.
    assert approve(server, people["cat"], {**task, "plan_data": []}) == 0
    assert edit(server, people["dan"], {**task, "repairer": "dan", "state": ""}) == 1
    assert stored(server, task["id"])["state"] == "已审核"
    assert edit(server, people["admin"], {**task, "repairer": "dan", "ms": "admin"}) == 0
    assert stored(server, task["id"])["record"]["ms"] == "admin"


def test_the_edit_stores_the_sent_record_with_its_derived_fields(server, people):
    task = imported(server, people, "T1", repairer="amy", rt="退库")
    lines = [line(1, "amy", "1.5", 2), line(2, "bob", "0.25", 1), line(3, "bob", "abc", 3)]
    sent = {**task, "plan_data": lines, "acd": "2023/05/09", "state": "x", "if_do": 0, "if_e1": False,
            "if_e1_str": "是", "head": "新头", "total_work_time": "99"}
    assert edit(server, people["amy"], sent) == 0
    row = stored(server, task["id"])
    assert (row["if_do"], row["state"], row["acd"], row["if_e1"], row["head"]) == (1, "x", "2023/05/09", 0, "新头")
    record = row["record"]
    assert (record["total_work_time"], record["if_do"], record["state"]) == ("3.25", 1, "x")
    assert record["id"] == task["id"] and record["if_e1_str"] == "是"

    # Without a completion date the done flag and state stay as sent.
    assert edit(server, people["amy"], {**sent, "acd": "", "if_do": 0, "if_e1": True}) == 0
    row = stored(server, task["id"])
    assert (row["if_do"], row["state"], row["acd"], row["if_e1"]) == (0, "x", "", 1)


DAY_WORK_SAVES = [  # case, rt, state after the save
    ("day work", "天工", "已审核"),
    ("return to stock", "退库", ""),
    ("day work and a blank", "天工 ", ""),
]


@pytest.mark.parametrize("rt,state", [case[1:] for case in DAY_WORK_SAVES], ids=[case[0] for case in DAY_WORK_SAVES])
def test_saving_day_work_with_a_completion_date_approves_it(server, people, rt, state):
    task = imported(server, people, f"T-{rt}", repairer="amy", rt=rt)
    assert edit(server, people["amy"], {**task, "acd": "2023/05/09"}) == 0
    row = stored(server, task["id"])
    assert (row["if_do"], row["state"], row["record"]["state"], row["record"]["if_do"]) == (1, state, state, 1)
    if state:
        # The day work approved by its save is now locked for its worker.
        assert edit(server, people["amy"], {**row["record"], "id": row["id"]}) == 1


def test_edit_without_an_identifier_or_task(server, people):
    imported(server, people, "T1", repairer="amy")
    sent = temp_task("T1", ms="changed")
    assert edit(server, people["amy"], sent) == -1
    assert "update_zu_temp_plan sap req id ==0" in server.log()
    assert edit(server, people["amy"], {**sent, "id": 999}) == 0  # nothing to write
    assert edit(server, {**people["amy"], "opuser_uuid": "wrong"}, {**sent, "id": 1}) == -1
    assert [row["record"]["ms"] for row in temp_task_rows(server)] == [""]


def test_approval_replaces_only_the_lines(server, people):
    task = imported(server, people, "T1", repairer="amy", ms="原", if_e1_str="是")
    assert edit(server, people["amy"], {**task, "acd": "2023/05/09", "if_e1": True}) == 0
    lines = [line(1, "amy", "1.5", 2), line(2, "bob", "0.25", 1, state="x")]
    sent = {**task, "plan_data": lines, "ms": "改", "acd": "", "if_e1": False, "repairer": "zed"}
    assert approve(server, people["cat"], sent) == 0  # any operator may approve
    row = stored(server, task["id"])
    record = row["record"]
    assert [l["state"] for l in record["plan_data"]] == ["已审核", "已审核"]
    assert [l["produce_user"] for l in record["plan_data"]] == ["amy", "bob"]
    assert (record["total_work_time"], record["state"], record["ms"], record["repairer"]) == ("3.25", "已审核", "原", "amy")
    assert (row["state"], row["if_do"], row["acd"], row["if_e1"], row["repairer"]) == ("已审核", 1, "2023/05/09", 1, "amy")

    # An empty line list leaves no lines; approval can be repeated.
    assert approve(server, people["amy"], {**task, "plan_data": []}) == 0
    record = stored(server, task["id"])["record"]
    assert (record["plan_data"], record["total_work_time"]) == ([], "0.00")
    assert approve(server, people["amy"], {**task, "plan_data": None}) == 0
    assert stored(server, task["id"])["record"]["plan_data"] == []


def test_approval_without_an_identifier_or_task(server, people):
    imported(server, people, "T1")
    assert approve(server, people["amy"], temp_task("T1")) == -1
    assert approve(server, people["amy"], {**temp_task("T1"), "id": 999}) == 0
    assert approve(server, {**people["amy"], "opuser_uuid": "x"}, {**temp_task("T1"), "id": 1}) == -1
    assert temp_task_rows(server)[0]["state"] == ""


def test_a_stored_record_that_does_not_decode_is_never_written_back(server, people):
    task = imported(server, people, "T1", repairer="amy")
    broken = '{"return_task":"T1","repairer":"amy","plan_data":5}'
    server.db.execute('UPDATE zu_temp_plan SET data = ? WHERE "ID" = ?', (broken, task["id"]))
    assert approve(server, people["amy"], {**task, "plan_data": [line(1, "amy")]}) == -1
    assert edit(server, people["amy"], {**task, "ms": "amy"}) == -1
    assert stored(server, task["id"])["data"] == broken
    assert "update_zu_temp_ex stored data does not decode, task id: %d" % task["id"] in server.log()
    assert "update_zu_temp_plan stored data does not decode" in server.log()
    # An administrator's edit replaces the whole record, which repairs it.
    assert edit(server, people["admin"], {**task, "ms": "admin"}) == 0
    assert stored(server, task["id"])["record"]["ms"] == "admin"


def test_failed_reads_and_writes_answer_minus_1(server, people):
    task = imported(server, people, "T1", repairer="amy")
    refuse_writes(server.db, "zu_temp_plan", "return_task", "T1")
    assert edit(server, people["amy"], {**task, "ms": "x"}) == -1
    assert "update_zu_plan_ex Exec Error:" in server.log()
    assert approve(server, people["amy"], task) == -1
    assert "update_zu_temp_ex Exec Error:" in server.log()
    assert remove(server, people["admin"], task["id"]) == -1
    assert "remove_zu_temp_plan err:" in server.log()
    server.db.execute("DROP TABLE zu_temp_plan")
    assert edit(server, people["amy"], task) == -1
    assert approve(server, people["amy"], task) == -1
    assert "update_zu_temp_plan read task err:" in server.log()


def test_only_administrators_remove(server, people):
    first = imported(server, people, "T1")
    second = imported(server, people, "T2")
    for who in ("amy", "cat", "importer"):
        assert remove(server, people[who], first["id"]) == 1
    assert remove(server, people["amy"], 0) == 1  # the role is looked at first
    assert remove(server, people["admin"], 0) == -1
    assert "remove_zu_temp_plan req id ==0" in server.log()
    assert remove(server, {**people["admin"], "opuser_uuid": "x"}, first["id"]) == -1
    assert remove(server, people["admin"], first["id"]) == 0
    assert remove(server, people["admin"], 999) == 0
    assert [row["id"] for row in temp_task_rows(server)] == [second["id"]]


def test_an_approval_waits_for_an_edit_of_the_same_task(server, people):
    """The edit reads the task and then waits for the database; an approval of
    the same task arriving meanwhile must not write back what it read before
    the edit was written."""
    task = imported(server, people, "T1", repairer="amy", ms="old")
    lock = WriteLock(server.db, "zu_temp_plan")
    replies = []
    try:
        editing = threading.Thread(target=lambda: replies.append(
            ("edit", edit(server, people["admin"], {**task, "ms": "new"}))))
        editing.start()
        time.sleep(0.5)  # the edit holds the task and waits for the write lock
        approving = threading.Thread(target=lambda: replies.append(
            ("approve", approve(server, people["bob"], {**task, "plan_data": [line(1, "bob")]}))))
        approving.start()
        time.sleep(0.5)
    finally:
        lock.release()
    editing.join()
    approving.join()
    assert sorted(replies) == [("approve", 0), ("edit", 0)]
    record = stored(server, task["id"])["record"]
    assert record["ms"] == "new"
