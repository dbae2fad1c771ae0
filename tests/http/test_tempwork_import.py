"""Temporary work import: the importer list (and its setting), the duplicate key
with the day-work exception, the stored record and its columns, the busy flag
and failed statements, against a real database."""

import pytest

from helpers.database import refuse_writes
from helpers.operators import log_in_operator
from helpers.server import BACKENDS, running_server
from helpers.tempwork import import_temp_tasks, temp_task, temp_task_rows
from helpers.waiting import check_second_import_turned_away

IMPORTER = "用户丁"


@pytest.fixture
def importer(server):
    return log_in_operator(server, IMPORTER)


def return_tasks(srv):
    return [row["return_task"] for row in temp_task_rows(srv)]


IMPORTERS = [  # case, who imports, role name and id, a live session, reply
    ("first importer", "用户丁", "普通用户", 2, True, 0),
    ("second importer", "用户己", "普通用户", 2, True, 0),
    ("third importer", "用户戊", "普通用户", 2, True, 0),
    ("administrator", "管理者", "管理员", 1, True, -1),  # not even an administrator is on the list
    ("listed name without a live session", "用户丁", "普通用户", 2, False, -1),
]


@pytest.mark.parametrize("name,role_name,role_id,live,reply", [case[1:] for case in IMPORTERS],
                         ids=[case[0] for case in IMPORTERS])
def test_only_the_built_in_importers_may_import(server, name, role_name, role_id, live, reply):
    op = log_in_operator(server, name, role_name=role_name, role_id=role_id)
    sent = op if live else {**op, "opuser_uuid": "wrong"}
    assert import_temp_tasks(server, sent, [temp_task("T1")]) == {"r": reply, "context": ""}
    assert return_tasks(server) == (["T1"] if reply == 0 else [])
    # A refusal leaves the busy flag idle; an empty batch is done.
    importer = op if name == IMPORTER else log_in_operator(server, IMPORTER)
    assert import_temp_tasks(server, importer, []) == {"r": 0, "context": ""}


@pytest.fixture(scope="module")
def importer_setting(tmp_path_factory):
    with running_server(tmp_path_factory, "sqlite", "temp_work_importers = 甲 , 乙\n") as srv:
        yield srv


@pytest.mark.parametrize("name,expected", [("甲", 0), ("乙", 0), ("用户丁", -1)], ids=["first", "second", "built-in"])
def test_the_importer_list_is_a_setting(importer_setting, name, expected):
    op = log_in_operator(importer_setting, name)
    assert import_temp_tasks(importer_setting, op, [temp_task(name)])["r"] == expected
    assert return_tasks(importer_setting).count(name) == (1 if expected == 0 else 0)


def test_an_existing_key_stops_the_batch_except_for_day_work(server, importer):
    assert import_temp_tasks(server, importer, [temp_task("T1")])["r"] == 0
    reply = import_temp_tasks(server, importer, [temp_task("A"), temp_task("T1"), temp_task("C")])
    assert reply == {"r": 2, "context": "维修任务（T1,P-1,S-1）已存在"}
    assert return_tasks(server) == ["T1", "A"]  # A stays, C was never examined

    # The key is all three fields.
    batch = [temp_task("T1", p_serial="S-2"), temp_task("T1", p_id="P-2")]
    assert import_temp_tasks(server, importer, batch)["r"] == 0

    # A repeat inside one batch is caught at its second occurrence.
    reply = import_temp_tasks(server, importer, [temp_task("D"), temp_task("D"), temp_task("E")])
    assert reply["context"] == "维修任务（D,P-1,S-1）已存在"
    assert return_tasks(server).count("D") == 1 and "E" not in return_tasks(server)

    # Day work is stored whatever exists, in the table or earlier in the batch.
    day = [temp_task("T1", rt="天工"), temp_task("G", rt="天工"), temp_task("G", rt="天工")]
    assert import_temp_tasks(server, importer, day) == {"r": 0, "context": ""}
    assert return_tasks(server).count("G") == 2
    assert [row["rt"] for row in temp_task_rows(server, "return_task = ?", ("T1",))].count("天工") == 1
    # Only exactly "天工" is day work.
    assert import_temp_tasks(server, importer, [temp_task("G", rt="天工 ")])["r"] == 2


RECEIVED_DATES = [
    ("2023-5-1", "2023/05/01"), ("2023/5/1", "2023/05/01"), ("2023-05", "2023/05"),
    ("20230501", "20230501"), ("2023-5-1 8:00", "2023/05/00"), ("", ""), ("2023/12/31", "2023/12/31"),
    ("a-b-c", "a/00/00"),
]


@pytest.fixture(scope="module")
def dates_imported(tmp_path_factory):
    """One batch with a task for each sent date, in the order of RECEIVED_DATES."""
    with running_server(tmp_path_factory, "sqlite") as srv:
        op = log_in_operator(srv, IMPORTER)
        batch = [temp_task(f"R{i}", recv_date=sent, dispath_date=sent) for i, (sent, _) in enumerate(RECEIVED_DATES)]
        assert import_temp_tasks(srv, op, batch)["r"] == 0
        yield temp_task_rows(srv)


@pytest.mark.parametrize("i,sent,stored", [(i, *case) for i, case in enumerate(RECEIVED_DATES)],
                         ids=[sent or "empty" for sent, _ in RECEIVED_DATES])
def test_import_normalises_the_received_date_only(dates_imported, i, sent, stored):
    record = dates_imported[i]["record"]
    assert (record["return_task"], record["recv_date"], record["dispath_date"]) == (f"R{i}", stored, sent)


IF_E1 = [  # case, (if_e1_str, if_e1 sent) -> (column, if_e1 stored)
    ("yes", "是", False, 1, True),
    ("no", "否", True, 0, True),
    ("empty", "", False, 0, False),
    ("yes and a blank", "是 ", False, 0, False),
    ("other text", "true", True, 0, True),
]


@pytest.fixture(scope="module", params=BACKENDS)
def if_e1_imported(request, tmp_path_factory):
    """One batch with a task for each case, in the order of IF_E1."""
    with running_server(tmp_path_factory, request.param) as srv:
        batch = [temp_task(f"E{i}", if_e1_str=text, if_e1=sent) for i, (_, text, sent, _, _) in enumerate(IF_E1)]
        assert import_temp_tasks(srv, log_in_operator(srv, IMPORTER), batch)["r"] == 0
        yield temp_task_rows(srv)


@pytest.mark.parametrize("i,text,column,stored", [(i, text, column, stored) for i, (_, text, _, column, stored)
                                                   in enumerate(IF_E1)], ids=[case[0] for case in IF_E1])
def test_if_e1_follows_the_text(if_e1_imported, i, text, column, stored):
    row = if_e1_imported[i]
    assert row["return_task"] == f"E{i}"
    assert (row["if_e1"], row["record"]["if_e1"], row["record"]["if_e1_str"]) == (column, stored, text)


def test_the_stored_record_and_its_columns(server, importer):
    sent = temp_task("T1", head="头", p_id="P-9", p_name="阀", p_serial="S-9", repairer="amy", rt="其他",
                     state="已审核", if_do=1, acd="2023/05/01", work="拆", work_h="2.5", odd_num="Z1",
                     plan_data=[{"id": 1, "produce_plan": "清洗", "produce_plan_use_t": "1.5",
                                 "produce_user": "amy", "p_actual_finished_t": "", "state": "", "times": 2}])
    assert import_temp_tasks(server, importer, [sent])["r"] == 0
    [row] = temp_task_rows(server)
    assert (row["return_task"], row["head"], row["p_id"], row["p_name"], row["p_serial"], row["repairer"],
            row["rt"]) == ("T1", "头", "P-9", "阀", "S-9", "amy", "其他")
    # The columns start the task afresh; the record keeps what the client sent.
    assert (row["if_do"], row["state"], row["acd"]) == (0, "", None)
    record = row["record"]
    assert (record["state"], record["if_do"], record["acd"], record["id"]) == ("已审核", 1, "2023/05/01", 0)
    assert (record["work_h"], record["odd_num"], record["total_work_time"]) == ("2.5", "Z1", "")
    assert record["plan_data"][0]["produce_user"] == "amy"
    # Every field of the record is stored, in its order.
    assert list(record) == ["id", "recv_date", "dispath_date", "return_task", "head", "p_id", "p_name",
                            "p_serial", "repairer", "rt", "work", "work_h", "ia", "rp", "acd", "link", "ms",
                            "mt", "total_work_time", "total_cost", "plan_data", "state", "if_do", "if_e1",
                            "if_e1_str", "odd_num"]
    assert import_temp_tasks(server, importer, [temp_task("T2")])["r"] == 0
    assert temp_task_rows(server)[1]["record"]["plan_data"] is None


def test_a_second_import_is_turned_away_while_one_runs(server, importer):
    check_second_import_turned_away(server.db, "zu_temp_plan",
                                    lambda: import_temp_tasks(server, importer, [temp_task("SLOW")]),
                                    lambda: import_temp_tasks(server, importer, []))
    assert import_temp_tasks(server, importer, [temp_task("AFTER")])["r"] == 0
    assert return_tasks(server) == ["SLOW", "AFTER"]


def test_failed_statements_answer_minus_1_and_keep_earlier_records(server, importer):
    refuse_writes(server.db, "zu_temp_plan", "p_serial", "BAD")
    batch = [temp_task("A"), temp_task("B", p_serial="BAD"), temp_task("C")]
    assert import_temp_tasks(server, importer, batch) == {"r": -1, "context": ""}
    assert return_tasks(server) == ["A"]
    assert "import_zu_temp_plan Exec Error:" in server.log()

    server.db.execute("DROP TABLE zu_temp_plan")
    assert import_temp_tasks(server, importer, [temp_task("D")]) == {"r": -1, "context": ""}
    assert "SELECT" in server.log() and " err:" in server.log()
    # The flag was cleared after each failure.
    assert import_temp_tasks(server, importer, []) == {"r": 0, "context": ""}
