"""Temporary work workbooks, read back with openpyxl: the task list (filters of the
listing, shortened dates, tracker links) and the fee statement (return-to-stock
lines on sheet1, day work on sheet2, fees at 25 per hour, per-person totals),
against a real database."""
import json
import os

import pytest

from helpers.operators import keep_alive, log_in_operator
from helpers.server import BACKENDS, make_server, running_server
from helpers.tempwork import seed_temp_task as seed
from helpers.workbooks import assert_common_style, download_workbook, sheet_values

TRACKER = "http://tracker.example:3000"

TASK_LIST_HEADINGS = ["接收日期", "退库任务", "负责人", "产品编号", "产品名称", "序列号", "维修人员", "维修类型", "工作内容",
                      "初检分析", "维修方案", "完成日期", "自检记录", "缺料情况", "物料任务", "转入E1库", "转储单号"]
RETURN_HEADINGS = ["退货任务", "产品编号", "序列号", "维修方案", "工序", "工时", "次数", "工时费", "维保人员", "完成日期",
                   "审核状态"]
DAY_HEADINGS = ["负责人", "产品编号", "序列号", "天工内容", "天工工时", "工费", "维保人员", "完成日期", "审核状态"]
SUMMARY = ["维修人员", "工时费"]


@pytest.fixture(params=BACKENDS)
def tracked(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param, f"tracker_url = {TRACKER}\n").start()
    yield srv
    srv.stop()


def export(srv, path, op, **fields):
    """The reply's file name, or None when the body is empty."""
    status, _, body = srv.request(path, json.dumps({**op, **fields}, ensure_ascii=False))
    assert status == 200
    return json.loads(body)["fileId"] if body else None


def export_files(srv):
    return sorted(os.listdir(os.path.join(srv.root, "file")))


def line(id, user, hours, times, state="已审核", finished="2023/05/02"):
    return {"id": id, "produce_plan": f"工序{id}", "produce_plan_use_t": hours, "produce_user": user,
            "p_actual_finished_t": finished, "state": state, "times": times}


# ---- the task list ----------------------------------------------------------------


def test_task_list(tracked):
    op = log_in_operator(tracked)
    seed(tracked, "1234", recv_date="2023/05/01", head="头", p_id="P-1", p_name="泵", p_serial="S-1",
         repairer="amy", rt="退库", work="拆", ia="初检", rp="换", acd="2023/05/09", link="55", ms="缺",
         mt="77", if_e1=1, odd_num="Z1", work_h="9", state="已审核", total_work_time="3.00")
    seed(tracked, "", recv_date="2023/04/01", repairer="", acd="2023/05/10")
    seed(tracked, "999", if_do=1, repairer="bob")  # done: not in the open list
    name = export(tracked, "/u_zu/export_zu_temp_plan", op, index=3, count=1)  # paging is overridden
    assert name and name.endswith(".xlsx") and name[:-5].isdigit()
    book = download_workbook(tracked, name)
    assert book.sheetnames == ["sheet1"]
    sheet = book["sheet1"]
    assert_common_style(sheet)
    rows = sheet_values(sheet)
    assert rows[0] == TASK_LIST_HEADINGS
    assert rows[1] == ["23/04/01", "", "负责人甲", "P-1", "泵", "S-1", "", "退库", "", "", "", "23/05/10", "", "", "",
                       "否"]
    assert rows[2] == ["23/05/01", f"{TRACKER}/redmine/issues/1234", "头", "P-1", "泵", "S-1", "amy", "退库", "拆",
                       "初检", "换", "23/05/09", f"{TRACKER}/redmine/issues/55", "缺",
                       f"{TRACKER}/redmine/issues/77", "是", "Z1"]
    assert len(rows) == 3
    assert "export_zu_plan recv req begin" in tracked.log()
    assert "export_zu_plan tasks: 2 of 2" in tracked.output()


@pytest.fixture(scope="module", params=BACKENDS)
def listed_tasks(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param, f"tracker_url = {TRACKER}\n") as srv:
        op = log_in_operator(srv)
        seed(srv, "A", repairer="", if_e1=1)
        seed(srv, "B", repairer="amy")
        seed(srv, "C", if_do=1, repairer="空军", acd="2023/05/01")
        yield srv, op


TASK_LIST_FILTERS = [  # case, request fields, return tasks listed
    ("none", {}, ["A", "B"]),
    ("no repairer", {"repairer": "空"}, ["A"]),
    ("to the E1 store", {"if_e1": True}, ["A"]),
    ("done", {"if_done": True}, ["C"]),
    ("done without a repairer", {"if_done": True, "repairer": "空"}, []),
    ("return task", {"rid": "B"}, ["B"]),
]


@pytest.mark.parametrize("fields,expected", [case[1:] for case in TASK_LIST_FILTERS],
                         ids=[case[0] for case in TASK_LIST_FILTERS])
def test_task_list_uses_the_listing_filters(listed_tasks, fields, expected):
    tracked, op = listed_tasks
    keep_alive(tracked, op)  # the cases together outlast a session's few seconds
    rows = sheet_values(download_workbook(tracked, export(tracked, "/u_zu/export_zu_temp_plan", op, **fields))
                        ["sheet1"])
    assert rows[0] == TASK_LIST_HEADINGS
    assert sorted(row[1].rsplit("/", 1)[-1] for row in rows[1:]) == expected


@pytest.mark.parametrize("path", ["/u_zu/export_zu_temp_plan", "/u_zu/export_zu_plan_processes"],
                         ids=["task list", "fee statement"])
def test_an_invalid_session_gets_no_body_and_no_file(server, path):
    op = log_in_operator(server)
    assert export(server, path, {**op, "opuser_uuid": "wrong"}) is None
    assert export_files(server) == []


# ---- the fee statement -----------------------------------------------------------


def seed_fee_tasks(srv):
    seed(srv, "R1", rt="退库", state="已审核", if_do=1, acd="2023/05/02", rp="换轴承", p_serial="S-1",
         plan_data=[line(1, "amy", "1.5", 2), line(2, "bob", "abc", 1, state=""), line(3, "", "1", 1)])
    seed(srv, "R2", rt="退库", state="已审核", acd="2023/05/03", p_id="P-2", rp="修",
         plan_data=[line(1, "amy", "1.5", 2, finished="")])
    seed(srv, "R3", rt="退库", state="已审核", acd="2023/05/03")  # no lines
    seed(srv, "D1", rt="天工", state="已审核", acd="2023/05/04", head="头一", work="搬", work_h="2.5", repairer="amy")
    seed(srv, "D2", rt="天工", state="已审核", acd="2023/05/05", head="头二", work="扫", work_h="x", repairer="cat",
         p_id="P-2")
    seed(srv, "O1", rt="其他", state="已审核", acd="2023/05/02", plan_data=[line(1, "amy", "1", 1)])
    seed(srv, "N1", rt="退库", state="", if_do=1, acd="2023/05/02", plan_data=[line(1, "amy", "1", 1)])
    seed(srv, "N2", rt="天工", state="未审核", if_do=1, work_h="1", repairer="amy")


def fee_statement(srv, op, **fields):
    book = download_workbook(srv, export(srv, "/u_zu/export_zu_plan_processes", op, **fields))
    assert book.sheetnames == ["sheet1", "sheet2"]
    for sheet in book.worksheets:
        assert_common_style(sheet)
    return [sheet_values(sheet) for sheet in book.worksheets]


def split(rows, headings):
    """(line rows, summary rows as a set) of one fee sheet, checking its frame."""
    assert rows[0] == headings
    at = rows.index(SUMMARY)
    assert rows[at - 3:at] == [[], [], []]
    return rows[1:at - 3], {tuple(row) for row in rows[at + 1:]}


def test_fee_statement(server):
    op = log_in_operator(server)
    seed_fee_tasks(server)
    returns, days = fee_statement(server, op)
    lines, totals = split(returns, RETURN_HEADINGS)
    assert lines == [  # tasks by ID descending, each task's lines in order
        ["R2", "P-2", "S-1", "修", "工序1", "1.5", "2", "75.00", "amy", "", "已审核"],
        ["R1", "P-1", "S-1", "换轴承", "工序1", "1.5", "2", "75.00", "amy", "2023/05/02", "已审核"],
        ["R1", "P-1", "S-1", "换轴承", "工序2", "abc", "1", "0.00", "bob", "2023/05/02"],
        ["R1", "P-1", "S-1", "换轴承", "工序3", "1", "1", "25.00", "", "2023/05/02", "已审核"],
    ]
    assert totals == {("amy", "150.00"), ("bob", "0.00"), ("", "25.00")}
    lines, totals = split(days, DAY_HEADINGS)
    assert lines == [
        ["头二", "P-2", "S-1", "扫", "x", "0.00", "cat", "2023/05/05", "已审核"],
        ["头一", "P-1", "S-1", "搬", "2.5", "62.50", "amy", "2023/05/04", "已审核"],
    ]
    assert totals == {("amy", "62.50"), ("cat", "0.00")}
    assert "SELECT" in server.output() and "zu_temp_plan" in server.output()
    assert "export_zu_plan_processes recv req begin" in server.log()


FEE_FILTERS = [  # case, request fields -> (return task of each sheet-1 line, of each sheet-2 line)
    ("return task", {"rid": "R1"}, ["R1", "R1", "R1"], []),
    ("return task of day work", {"rid": "D"}, [], ["头二", "头一"]),
    ("product", {"pid": "P-2"}, ["R2"], ["头二"]),
    ("from", {"bt": "2023/05/03"}, ["R2"], ["头二", "头一"]),
    ("until", {"et": "2023/05/03"}, ["R2", "R1", "R1", "R1"], []),
    ("from and until", {"bt": "2023/05/03", "et": "2023/05/04"}, ["R2"], ["头一"]),
    # Compared as text with the stored form: "/" sorts after "-".
    ("until, written with dashes", {"et": "2023-12-31"}, [], []),
    ("fields of other listings", {"repairer": "nobody", "if_done": True, "location": "x"}, ["R2", "R1", "R1", "R1"],
     ["头二", "头一"]),
]


@pytest.fixture(scope="module", params=BACKENDS)
def fee_tasks(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        op = log_in_operator(srv)
        seed_fee_tasks(srv)
        yield srv, op


@pytest.mark.parametrize("fields,returns_expected,days_expected", [case[1:] for case in FEE_FILTERS],
                         ids=[case[0] for case in FEE_FILTERS])
def test_fee_statement_filters(fee_tasks, fields, returns_expected, days_expected):
    server, op = fee_tasks
    keep_alive(server, op)
    returns, days = fee_statement(server, op, **fields)
    assert [row[0] for row in split(returns, RETURN_HEADINGS)[0]] == returns_expected
    assert [row[0] for row in split(days, DAY_HEADINGS)[0]] == days_expected


def test_an_empty_fee_statement_keeps_its_frame(server):
    op = log_in_operator(server)
    returns, days = fee_statement(server, op)
    assert returns == [RETURN_HEADINGS, [], [], [], SUMMARY]
    assert days == [DAY_HEADINGS, [], [], [], SUMMARY]


def test_a_failed_selection_gets_no_body_and_no_file(server):
    op = log_in_operator(server)
    server.db.execute("DROP TABLE zu_temp_plan")
    assert export(server, "/u_zu/export_zu_plan_processes", op) is None
    assert export_files(server) == []
    assert "export_zu_plan Query err:" in server.log()
    # The task list is written with what the listing gave: nothing.
    rows = sheet_values(download_workbook(server, export(server, "/u_zu/export_zu_temp_plan", op))["sheet1"])
    assert rows == [TASK_LIST_HEADINGS]


def seed_many(srv, rows):
    """Stores many tasks over one connection: (return_task, acd, rt, state, record fields) each."""
    conn = srv.db._connect()
    try:
        values = []
        for return_task, acd, rt, state, fields in rows:
            record = {"return_task": return_task, "rt": rt, "state": state, "acd": acd or "", **fields}
            values.append((return_task, rt, state, acd, json.dumps(record, ensure_ascii=False)))
        sql = "INSERT INTO zu_temp_plan (return_task, rt, if_do, state, if_e1, acd, data) VALUES (?, ?, 0, ?, 0, ?, ?)"
        conn.cursor().executemany(sql if srv.db.backend == "sqlite" else sql.replace("?", "%s"), values)
        conn.commit()
    finally:
        conn.close()


def test_large_workbooks_are_read_in_chunks_without_gaps(server):
    op = log_in_operator(server)
    # Undated tasks, and dated ones whose ties straddle the 500-row chunks.
    dated = [(str(n), f"2023/05/{n % 3 + 1:02d}") for n in range(1, 604)]
    undated = [(str(n), None) for n in range(604, 1204)]
    seed_many(server, [(task, acd, "退库", "已审核",
                        {"plan_data": [line(1, f"p{int(task) % 2}", "1", 1)]}) for task, acd in dated + undated])
    expected = [task for task, _ in sorted(dated, key=lambda t: (t[1], int(t[0])), reverse=True)]
    expected += [task for task, _ in sorted(undated, key=lambda t: int(t[0]), reverse=True)]

    rows = sheet_values(download_workbook(server, export(server, "/u_zu/export_zu_temp_plan", op))["sheet1"])
    assert [row[1].rsplit("/", 1)[-1] for row in rows[1:]] == expected
    assert "export_zu_plan tasks: 1203 of 1203" in server.output()

    returns, days = fee_statement(server, op)
    lines, totals = split(returns, RETURN_HEADINGS)
    assert [row[0] for row in lines] == [str(n) for n in range(1203, 0, -1)]
    assert totals == {("p0", "15025.00"), ("p1", "15050.00")}
    assert split(days, DAY_HEADINGS) == ([], set())
    if server.backend == "sqlite":  # its driver holds whole results: both workbooks went on after a chunk
        assert server.output().count("[ID] < ?") >= 2 + 2
