"""The process fee workbook, the process line workbook and the repair plan
workbook, read back with openpyxl through the download request."""
import json
import os
import re
import time

import pytest

from helpers.operators import log_in_operator
from helpers.plans import seed_plan
from helpers.server import BACKENDS, make_server
from helpers.workbooks import assert_common_style, download_workbook, sheet_values

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"
APPROVED = "已审核"
TRACKER = "http://tracker.example:3000"

FEE_HEADINGS = ["维修单号", "产品编号", "序列号", "维修方案", "工序", "工时", "次数", "工时费", "维保人员", "完成日期",
                "审核状态"]
LINE_HEADINGS = ["维修单号", "产品编号", "序列号", "工序", "工时", "维保人员", "完成日期", "审核状态"]
PLAN_HEADINGS = ["维保位置", "接收日期", "下发日期", "维修单号", "维修合同号", "报告编号", "客户名称", "负责人",
                 "产品编号", "产品名称", "序列号", "维修人员", "维修方案", "承诺维修日期", "维修报价日期", "维修状态",
                 "确认维修日期", "是否维修", "承诺完成日期", "实际完成日期", "超期", "报价耗时(天)", "缺料情况",
                 "承诺到料", "物料任务", "总工时"]


@pytest.fixture(params=BACKENDS)
def tracked_server(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param, f"tracker_url = {TRACKER}\n").start()
    yield srv
    srv.stop()


def record(repair_id, **fields):
    plan = {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "rp": "换轴承",
            "repairer": "甲", "rs": "维修完成", "if_repair": "维修", "regional_head": "王", "ms": "",
            "customer": "客户", "ccd": "2024-05-06", "station": "一站", "mcn": "HT", "state": APPROVED}
    plan.update(fields)
    return plan


def line(id, user, hours, times, state=APPROVED, name="清洗"):
    return {"id": id, "produce_plan": name, "produce_plan_use_t": hours, "produce_user": user,
            "p_actual_finished_t": f"2024-05-0{id}", "state": state, "times": times}


def export(srv, path, op, **request):
    status, _, body = srv.request(path, json.dumps({**op, **request}, ensure_ascii=False))
    assert status == 200
    return body


def exported(srv, path, op, **request):
    """Exports and returns the workbook's only sheet, checking the reply and the style."""
    started = time.time_ns()
    body = export(srv, path, op, **request)
    file_id = json.loads(body)["fileId"]
    assert re.fullmatch(r"\d{19}\.xlsx", file_id), file_id
    assert started <= int(file_id[:-5]) <= time.time_ns()
    workbook = download_workbook(srv, file_id)
    assert workbook.sheetnames == ["sheet1"]
    sheet = workbook["sheet1"]
    assert_common_style(sheet)
    return sheet_values(sheet)


def export_files(srv):
    return sorted(os.listdir(os.path.join(srv.root, "file")))


# ---- process fee workbook --------------------------------------------------------------

def seed_fee_plans(db):
    seed_plan(db, record("R1", acd="2024/05/10", plan_data=[
        line(1, "甲", "1.5", 1), line(2, "乙", "1", 1, state=""), line(3, "甲", "0.5", 1),
        line(4, "", "abc", 3), line(5, "丙", "", 2)]), state=APPROVED, produce_user="甲,乙,丙")
    seed_plan(db, record("R2", p_id="P-2", rp="清洗", acd="2024/06/01", plan_data=[line(1, "乙", "1.5", 2)]),
              state=APPROVED, produce_user="乙")
    seed_plan(db, record("R3", acd="2024/05/20", plan_data=[line(1, "甲", "9", 1)]))  # not approved
    seed_plan(db, record("R4", acd="2024/05/20", plan_data=[line(1, "甲", "9", 1)]), state=APPROVED,
              location=ON_SITE, produce_user="甲")
    seed_plan(db, record("R5", acd="2024/05/20"), state=APPROVED)  # approved, no lines


def fee_row(rid, pid, rp, entry, fee):
    return [rid, pid, "S-1", rp, entry["produce_plan"], entry["produce_plan_use_t"], str(entry["times"]), fee,
            entry["produce_user"], entry["p_actual_finished_t"], entry["state"]]


def test_process_fee_workbook(server):
    seed_fee_plans(server.db)
    op = log_in_operator(server)
    rows = exported(server, "/u_zu/export_processes", op)
    r1 = [line(1, "甲", "1.5", 1), line(2, "乙", "1", 1, state=""), line(3, "甲", "0.5", 1), line(4, "", "abc", 3),
          line(5, "丙", "", 2)]
    lines = [fee_row("R2", "P-2", "清洗", line(1, "乙", "1.5", 2), "75.00")] + [
        fee_row("R1", "P-1", "换轴承", entry, fee) for entry, fee in zip(r1, ["37.50", "25.00", "12.50", "0.00", "0.00"])]
    # (The reader drops trailing empty cells, so a line without a state ends one cell early.)
    assert rows[0] == FEE_HEADINGS
    assert rows[1:7] == [row[:-1] if row[-1] == "" else row for row in lines]
    assert rows[7:10] == [[], [], []]
    assert rows[10] == ["维修人员", "工时费"]
    assert sorted(rows[11:]) == sorted([["乙", "100.00"], ["甲", "50.00"], ["", "0.00"], ["丙", "0.00"]])
    assert len(rows) == 15

    # Filters: rid, pid, the acd range and the person (column produce_user).
    def repair_ids(**request):
        found = exported(server, "/u_zu/export_processes", op, **request)
        return [row[0] for row in found[1:found.index([])]]
    assert repair_ids(rid="R1") == ["R1"] * 5
    assert repair_ids(pid="P-2") == ["R2"]
    assert repair_ids(bt="2024/06/01") == ["R2"]
    assert repair_ids(et="2024/05/31") == ["R1"] * 5
    assert repair_ids(bt="2024/05/10", et="2024/05/10") == ["R1"] * 5
    assert repair_ids(repairer="丙") == ["R1"] * 5
    assert repair_ids(repairer="乙") == ["R2"] + ["R1"] * 5
    # Fields the fee workbook doesn't use change nothing.
    assert repair_ids(if_done=True, rs="nothing", station="nothing", location=ON_SITE, index=5, count=1) == \
        ["R2"] + ["R1"] * 5
    log = server.log()
    assert "export_processes recv req begin" in log and "export_processes recv req end, use time:" in log


def test_fee_workbook_without_lines(server):
    op = log_in_operator(server)
    assert exported(server, "/u_zu/export_processes", op) == [FEE_HEADINGS, [], [], [], ["维修人员", "工时费"]]


def test_person_filter_follows_the_lines_through_import_edit_and_approval(server):
    op = log_in_operator(server, "管理甲", "管理员", 1)
    plan = record("R1", state="", acd="2024/05/10", plan_data=[line(1, "甲", "1", 1), line(2, "乙", "1", 1),
                                                                line(3, "甲", "1", 1)])
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [plan]})["r"] == 0
    column = lambda: server.db.rows("SELECT produce_user FROM zu_plan WHERE repair_id = 'R1'")[0][0]
    assert column() == "甲,乙"
    plan_id = server.db.rows("SELECT \"ID\" FROM zu_plan WHERE repair_id = 'R1'")[0][0]
    edited = {**plan, "id": plan_id, "plan_data": [line(1, "丙", "1", 1), line(2, "", "1", 1)]}
    assert server.call("/u_zu/update_zu_plan_ex", {**op, "data": edited})["r"] == 0
    assert column() == "丙"
    approved = {**edited, "plan_data": [line(1, "丙", "2", 1), line(2, "丁", "1", 1)]}
    assert server.call("/u_zu/update_zu_plan_ex1", {**op, "data": approved})["r"] == 0
    assert column() == "丙,丁"

    rows = exported(server, "/u_zu/export_processes", op, repairer="丁")
    assert [row[0] for row in rows[1:3]] == ["R1", "R1"] and rows[3] == []
    # Every line of the plan is written, with the fees of every person in it.
    assert rows[-2:] == [["丙", "50.00"], ["丁", "25.00"]]
    assert exported(server, "/u_zu/export_processes", op, repairer="甲") == \
        [FEE_HEADINGS, [], [], [], ["维修人员", "工时费"]]


# ---- process line workbook ---------------------------------------------------------------

def seed_line_plans(db):
    seed_plan(db, record("L1", rs="维修中", station="一站", plan_data=[line(1, "甲", "1", 1, state=""),
                                                                      line(2, "乙", "2.5", 3)]))
    seed_plan(db, record("L2", rs="维修中", p_id="P-2", plan_data=[line(1, "丙", "1", 1)]), location=ON_SITE)
    seed_plan(db, record("L3", rs="维修中"))  # no lines
    seed_plan(db, record("L4", rs="维修完成", plan_data=[line(1, "丁", "1", 1)]))


def line_row(rid, pid, entry):
    row = [rid, pid, "S-1", entry["produce_plan"], entry["produce_plan_use_t"], entry["produce_user"],
           entry["p_actual_finished_t"], entry["state"]]
    return row[:-1] if row[-1] == "" else row


def test_process_line_workbook(server):
    seed_line_plans(server.db)
    admin = log_in_operator(server, "管理甲", "管理员", 1)
    lead = log_in_operator(server, "组长甲", "组长", 3, ON_SITE)
    user = log_in_operator(server, "用户甲", "普通用户", 2, "")
    gone = log_in_operator(server, "离职甲", "普通用户", 2, "")
    server.db.execute('DELETE FROM "user" WHERE username = ?', ("离职甲",))

    all_open = [line_row("L2", "P-2", line(1, "丙", "1", 1)), line_row("L1", "P-1", line(1, "甲", "1", 1, state="")),
                line_row("L1", "P-1", line(2, "乙", "2.5", 3))]
    assert exported(server, "/u_zu/export_plan_process", admin) == [LINE_HEADINGS] + all_open
    assert exported(server, "/u_zu/export_plan_process", admin, location="现场") == [LINE_HEADINGS] + all_open[:1]
    assert exported(server, "/u_zu/export_plan_process", admin, if_done=True) == \
        [LINE_HEADINGS, line_row("L4", "P-1", line(1, "丁", "1", 1))]
    # Role 3 is held to its own location, unlike in the listing.
    assert exported(server, "/u_zu/export_plan_process", lead, location=OWN_TEAM) == [LINE_HEADINGS] + all_open[:1]
    assert exported(server, "/u_zu/export_plan_process", user, location=ON_SITE) == [LINE_HEADINGS] + all_open[1:]
    assert exported(server, "/u_zu/export_plan_process", gone) == [LINE_HEADINGS]
    # The listing's filters, station and paging excepted.
    assert exported(server, "/u_zu/export_plan_process", admin, pid="P-2") == [LINE_HEADINGS] + all_open[:1]
    assert exported(server, "/u_zu/export_plan_process", admin, rid="L1", station="nothing", index=9, count=1) == \
        [LINE_HEADINGS] + all_open[1:]
    assert "export_plan_process recv req end, use time:" in server.log()


# ---- repair plan workbook ---------------------------------------------------------------------

FULL = dict(recv_date="2024-05-01", dispath_date="2024-05-02", repair_report_id="BG-1", customer="客户甲",
            regional_head="王", p_id="P-9", p_name="风机", p_serial="S-9", repairer="甲", rp="换轴承", rc="2024-05-20",
            rqd="2024-05-03", rs="维修中", rod="2024-05-04", if_repair="维修", ccd="2024-05-06 00:00:00",
            acd="2024/05/07", overdue="是", quotation="1", ms="缺轴承", mcd="2024-05-05", mt="1234",
            total_work_time="3.00", Location="客户现场", mcn="from data")


def test_repair_plan_workbook(tracked_server):
    srv = tracked_server
    seed_plan(srv.db, record("W1", **FULL), mcn="HT-9", location=OWN_TEAM)
    seed_plan(srv.db, record("W2", rs="维修中", mt="", acd="2024/06/01"), location=ON_SITE)
    seed_plan(srv.db, record("W3", rs="维修完成", acd="2024/05/15"))
    seed_plan(srv.db, record("W4", if_repair="不维修", rs="维修中", acd="2024/04/01"), location=ON_SITE)
    admin = log_in_operator(srv, "管理甲", "管理员", 1)
    lead = log_in_operator(srv, "组长甲", "组长", 3, ON_SITE)
    user = log_in_operator(srv, "用户甲", "普通用户", 2, "")

    rows = exported(srv, "/u_zu/export_zu_plan", admin)
    assert rows[0] == PLAN_HEADINGS
    assert [row[3] for row in rows[1:]] == ["W2", "W1"]
    assert rows[2] == [OWN_TEAM, "2024-05-01", "2024-05-02", "W1", "HT-9", "BG-1", "客户甲", "王", "P-9", "风机",
                       "S-9", "甲", "换轴承", "2024-05-20", "2024-05-03", "维修中", "2024-05-04", "维修", "2024-05-06 00:00:00",
                       "2024/05/07", "是", "1", "缺轴承", "2024-05-05", f"{TRACKER}/redmine/issues/1234", "3.00"]
    assert rows[1][24:] == [] or rows[1][24] == ""  # no mt: empty link cell
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", admin, if_done=True)[1:]] == ["W4", "W3"]
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", admin, location=ON_SITE)[1:]] == ["W2"]
    # Every role but the administrator sees its own location only.
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", lead, location=OWN_TEAM)[1:]] == ["W2"]
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", user, location=ON_SITE)[1:]] == ["W1"]
    # The acd range compares text.
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", admin, bt="2024/05/07", et="2024/05/31")[1:]] == \
        ["W1"]
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", admin, if_done=True, et="2024/05/01")[1:]] == \
        ["W4"]
    # Listing filters apply; station and paging don't.
    w1 = srv.db.rows("SELECT \"ID\" FROM zu_plan WHERE repair_id = 'W1'")[0][0]
    assert [row[3] for row in exported(srv, "/u_zu/export_zu_plan", admin, id=str(w1), station="none", count=1,
                                       index=3, repairer="甲", pname="风机", pid="P-9", ms="缺", rs="维修中",
                                       regional_head="王", rid="W")[1:]] == ["W1"]
    assert exported(srv, "/u_zu/export_zu_plan", admin, rid="nothing") == [PLAN_HEADINGS]
    log = srv.log()
    assert "export_zu_plan recv req begin" in log and "export_zu_plan recv req end, use time:" in log


def test_unreadable_rows_are_left_out(server):
    seed_plan(server.db, record("U1", rs="维修中", plan_data=[line(1, "甲", "1", 1)]), state=APPROVED)
    seed_plan(server.db, record("U2", rs="维修中"), data=None, state=APPROVED)
    seed_plan(server.db, record("U3", rs="维修中"), mcn=None, state=APPROVED)
    seed_plan(server.db, record("U4", rs="维修中"), data='{"repair_id": "U4", "plan_data": 7}', state=APPROVED)
    op = log_in_operator(server, "管理甲", "管理员", 1)
    assert [row[3] for row in exported(server, "/u_zu/export_zu_plan", op)[1:]] == ["U4", "U1"]
    assert [row[0] for row in exported(server, "/u_zu/export_plan_process", op)[1:]] == ["U1"]
    assert [row[0] for row in exported(server, "/u_zu/export_processes", op)[1:2]] == ["U1"]
    assert server.log().count("export_zu_plan scan Error") == 2 + 1 + 1


# ---- refusals and failures ---------------------------------------------------------------------

EXPORTS = ["/u_zu/export_processes", "/u_zu/export_plan_process", "/u_zu/export_zu_plan"]


def test_refused_operator_and_failed_selection_write_nothing(server):
    op = log_in_operator(server, "管理甲", "管理员", 1)
    for path in EXPORTS:
        assert export(server, path, {**op, "opuser_uuid": "wrong"}) == b""
        status, _, body = server.request(path, "not json")
        assert (status, body) == (200, b"")
    server.db.execute("ALTER TABLE zu_plan RENAME TO zu_plan_moved")
    for path in EXPORTS:
        assert export(server, path, op) == b""
    assert export_files(server) == []
    log = server.log()
    assert log.count("export_zu_plan Query err:") == 3
    for path in EXPORTS:
        name = path.rsplit("/", 1)[1]
        assert f"{name} recv req begin" in log and f"{name} recv req end" not in log


def test_failing_save_still_names_the_file(server):
    op = log_in_operator(server, "管理甲", "管理员", 1)
    os.rmdir(os.path.join(server.root, "file"))
    for path in EXPORTS:
        reply = json.loads(export(server, path, op))
        assert re.fullmatch(r"\d{19}\.xlsx", reply["fileId"])
    assert server.log().count("xlsx save err:") == 3
    assert not os.path.exists(os.path.join(server.root, "file"))


def test_large_selection_is_read_in_chunks_without_gaps(server):
    # Three chunks of the selection (500 rows each).
    server.db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1201) "
        "INSERT INTO zu_plan (data, repair_id, rs, if_repair, location, mcn, if_warn, state) "
        "SELECT '{\"repair_id\": \"B' || i || '\", \"plan_data\": [{\"id\": 1, \"produce_user\": \"甲\", "
        "\"produce_plan_use_t\": \"1\", \"times\": 1}]}', 'B' || i, '维修完成', '维修', '澄屿维保', 'HT', 0, '已审核' "
        "FROM n")
    op = log_in_operator(server, "管理甲", "管理员", 1)
    expected = [f"B{i}" for i in range(1201, 0, -1)]
    assert [row[3] for row in exported(server, "/u_zu/export_zu_plan", op, if_done=True)[1:]] == expected
    fees = exported(server, "/u_zu/export_processes", op)
    assert [row[0] for row in fees[1:1202]] == expected
    assert fees[1202:] == [[], [], [], ["维修人员", "工时费"], ["甲", "30025.00"]]
    assert [row[0] for row in exported(server, "/u_zu/export_plan_process", op, if_done=True)[1:]] == expected
    assert server.output().count("[ID] < ?") == 3 * 2
