"""The standard process catalogue (get_process, import_process,
update_process, del_process, the three form look-ups and
export_base_processes) against a real database."""
import io
import json
import os
import threading
import urllib.parse

import openpyxl

from helpers.database import WriteLock, refuse_writes
from helpers.operators import keep_alive, log_in_operator
from helpers.waiting import wait_for

REFUSED = {"opuser": "nobody", "opuser_uuid": "00000000-0000-4000-8000-000000000000"}


def add_processes(server, *rows):
    for p_id, p_name, process_name, hours in rows:
        server.db.execute("INSERT INTO process (p_id, p_name, process_name, process_t) VALUES (?, ?, ?, ?)",
                          (p_id, p_name, process_name, hours))


def processes(server):
    return server.db.rows('SELECT "ID", p_id, p_name, process_name, process_t FROM process ORDER BY "ID"')


def test_pages_count_down_from_the_newest_row(server):
    op = log_in_operator(server)
    add_processes(server, *[(f"P{i % 3}", f"产品{i % 3}", f"工序{i}", f"{i}.5") for i in range(1, 16)])
    ids = [row[0] for row in processes(server)]
    page = server.call("/u_zu/get_process", dict(op, index=2, count=10))
    assert page["total"] == 15
    assert [p["id"] for p in page["data"]] == ids[4::-1]
    assert page["data"][-1] == {"id": ids[0], "p_id": "P1", "p_name": "产品1", "process_name": "工序1",
                                "process_t": "1.5"}
    assert server.call("/u_zu/get_process", dict(op, index=1, count=0)) == {"data": None, "total": 15}
    assert server.call("/u_zu/get_process", dict(op, index=0, count=10)) == {"data": None, "total": 15}
    assert "get_process Query err:" in server.log()
    assert server.output().count("SELECT COUNT([ID]) FROM [process]") == 3


def test_the_three_filters_match_inside_their_columns_with_pattern_characters(server):
    op = log_in_operator(server)
    add_processes(server, ("AX1", "泵", "拆解", "1"), ("A_1", "泵", "清洗", "2"), ("B1", "阀", "拆解", "3"),
                  ("A%1", "泵", "拆解检查", "4"))

    def found(**filters):
        reply = server.call("/u_zu/get_process", dict(op, index=1, count=10, **filters))
        return reply["total"], [p["p_id"] for p in reply["data"] or []]

    assert found(p_id="A", p_name="泵", process_name="拆解") == (2, ["A%1", "AX1"])
    assert found(p_id="A_1") == (3, ["A%1", "A_1", "AX1"])  # "_" stands for any one character
    assert found(p_name="阀") == (1, ["B1"])
    assert found(process_name="检查", p_id="B") == (0, [])


def test_import_matches_product_and_process_updates_the_row_read_last_and_stops_at_a_failure(server):
    op = log_in_operator(server)
    add_processes(server, ("P1", "旧名", "拆解", "1"), ("P1", "旧名", "拆解", "2"), ("P1", "旧名", "清洗", "3"))
    refuse_writes(server.db, "process", "process_name", "坏")
    data = [{"p_id": "P1", "p_name": "新名", "process_name": "拆解", "process_t": "9"},
            {"p_id": "P2", "p_name": "二", "process_name": "拆解", "process_t": "1"},
            {"p_id": "P2", "p_name": "二", "process_name": "坏", "process_t": "1"},
            {"p_id": "P3", "p_name": "三", "process_name": "装配", "process_t": "1"}]
    assert server.call("/u_zu/import_process", dict(op, data=data)) == {"r": -1}
    assert [row[1:] for row in processes(server)] == [
        ("P1", "旧名", "拆解", "1"), ("P1", "新名", "拆解", "9"), ("P1", "旧名", "清洗", "3"), ("P2", "二", "拆解", "1")]
    assert "import_process Exec Error:" in server.log()
    assert server.call("/u_zu/import_process", dict(REFUSED, data=data[3:])) == {"r": -1}
    assert server.call("/u_zu/import_process", dict(op, data=data[3:])) == {"r": 0}
    assert len(processes(server)) == 5


def test_one_process_import_at_a_time(server):
    op = log_in_operator(server)
    lock = WriteLock(server.db, "process")
    replies = {}
    first = threading.Thread(target=lambda: replies.update(
        first=server.call("/u_zu/import_process", dict(op, data=[{"p_id": "A", "process_name": "x"}]))))
    try:
        first.start()
        assert wait_for(lambda: "import_process recv req begin" in server.log())
        assert server.call("/u_zu/import_process", dict(op, data=[{"p_id": "B", "process_name": "y"}])) == {"r": 1}
    finally:
        lock.release()
    first.join()
    assert replies == {"first": {"r": 0}}
    keep_alive(server, op)
    assert server.call("/u_zu/import_process", dict(op, data=[{"p_id": "C", "process_name": "z"}])) == {"r": 0}
    assert [row[1] for row in processes(server)] == ["A", "C"]


def test_update_changes_process_and_hours_only(server):
    op = log_in_operator(server)
    add_processes(server, ("P1", "泵", "拆解", "1"))
    pid = processes(server)[0][0]
    edit = {"id": pid, "p_id": "OTHER", "p_name": "其他", "process_name": "清洗", "process_t": "2.5"}
    assert server.call("/u_zu/update_process", dict(op, data=edit)) == {"r": 0}
    assert processes(server)[0][1:] == ("P1", "泵", "清洗", "2.5")
    assert server.call("/u_zu/update_process", dict(op, data=dict(edit, id=0))) == {"r": -1}
    assert "update_process sap req id ==0" in server.log()
    assert server.call("/u_zu/update_process", dict(op, data=dict(edit, id=98765))) == {"r": 0}
    assert server.call("/u_zu/update_process", dict(REFUSED, data=dict(edit, process_t="7"))) == {"r": -1}
    refuse_writes(server.db, "process", "process_name", "坏")
    assert server.call("/u_zu/update_process", dict(op, data=dict(edit, process_name="坏"))) == {"r": -1}
    assert "update_process Exec Error:" in server.log()
    assert processes(server)[0][1:] == ("P1", "泵", "清洗", "2.5")


def test_delete_goes_in_order_and_stops_at_a_failure(server):
    op = log_in_operator(server)
    add_processes(server, ("P1", "a", "x", "1"), ("P2", "b", "坏", "1"), ("P3", "c", "y", "1"))
    ids = [row[0] for row in processes(server)]
    refuse_writes(server.db, "process", "process_name", "坏")
    assert server.call("/u_zu/del_process", dict(op, ids=[])) == {"r": 0}
    assert server.call("/u_zu/del_process", dict(op, ids=[{"id": i} for i in ids])) == {"r": -1}
    assert [row[1] for row in processes(server)] == ["P2", "P3"]
    assert server.call("/u_zu/del_process", dict(op, ids=[{"id": ids[2]}, {"id": 555}])) == {"r": 0}
    assert server.call("/u_zu/del_process", dict(REFUSED, ids=[{"id": ids[1]}])) == {"r": -1}
    assert [row[1] for row in processes(server)] == ["P2"]
    assert "del_process Exec Error:" in server.log()


def test_form_look_ups(server):
    op = log_in_operator(server)
    add_processes(server, ("P-1", "泵", "拆解", "1"), ("P-1", "泵", "清洗", "2"), ("P-2", "阀", "拆解", "1"),
                  ("Q-1", "泵", "拆解", "1"), ("P-2", "新阀", "装配", "1"))
    ids = [row[0] for row in processes(server)]

    options = server.call("/u_zu/get_p_process_options", dict(op, pid="P-1"))["data"]
    assert [p["id"] for p in options] == [ids[1], ids[0]]
    assert options[0] == {"id": ids[1], "p_id": "P-1", "p_name": "泵", "process_name": "清洗", "process_t": "2"}
    for pid in ("", "P-"):
        assert server.call("/u_zu/get_p_process_options", dict(op, pid=pid)) == {"data": None}

    assert sorted(server.call("/u_zu/get_p_id_options", dict(op, p_like_id="P-"))["data"]) == ["P-1", "P-2"]
    assert sorted(server.call("/u_zu/get_p_id_options", dict(op, p_like_id=""))["data"]) == ["P-1", "P-2", "Q-1"]
    assert server.call("/u_zu/get_p_id_options", dict(op, p_like_id="Z")) == {"data": None}

    assert server.call("/u_zu/get_p_name", dict(op, p_id="P-1")) == {"p_name": "泵"}
    assert server.call("/u_zu/get_p_name", dict(op, p_id="P-2"))["p_name"] in ("阀", "新阀")
    assert server.call("/u_zu/get_p_name", dict(op, p_id="")) == {"p_name": ""}
    assert server.call("/u_zu/get_p_name", dict(op, p_id="P")) == {"p_name": ""}

    assert server.call("/u_zu/get_p_process_options", dict(REFUSED, pid="P-1")) == {"data": None}
    assert server.call("/u_zu/get_p_id_options", dict(REFUSED)) == {"data": None}
    assert server.call("/u_zu/get_p_name", dict(REFUSED, p_id="P-1")) == {"p_name": ""}

    out, log = server.output(), server.log()
    for name in ("get_p_process_options", "get_p_id_options", "get_p_name"):
        assert out.count(f"{name} recv req begin ") == out.count(f"{name} recv req end, use time: ") >= 3
        assert name + " recv req" not in log


def read_workbook(server, file_id):
    status, _, body = server.request("/u_zu/download_file?id=" + urllib.parse.quote(file_id), method="GET")
    assert status == 200 and body[:2] == b"PK"
    return openpyxl.load_workbook(io.BytesIO(body))


def test_the_workbook_export_holds_the_filtered_catalogue_newest_first_as_text(server):
    op = log_in_operator(server)
    add_processes(server, ("P1", "泵", "拆解", "1.5"), ("P2", "阀", "清洗", "2"), ("P1", "泵", "装配", "0.25"))
    reply = server.call("/u_zu/export_base_processes", dict(op, p_id="P1", index=9, count=1))
    assert reply["fileId"].endswith(".xlsx") and reply["fileId"][:-5].isdigit()
    book = read_workbook(server, reply["fileId"])
    assert book.sheetnames == ["sheet1"]
    sheet = book["sheet1"]
    rows = [[cell.value for cell in row] for row in sheet.iter_rows()]
    assert rows == [["产品编号", "产品名称", "工序", "工时"], ["P1", "泵", "装配", "0.25"], ["P1", "泵", "拆解", "1.5"]]
    for row in sheet.iter_rows():
        for cell in row:
            assert cell.data_type == "s"
            assert (cell.font.name, cell.font.sz) == ("宋体", 11)
            assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", "center")
    assert "export_base_processes recv req end, use time: " in server.log()

    empty = server.call("/u_zu/export_base_processes", dict(op, p_name="无此产品"))["fileId"]
    assert [[c.value for c in r] for r in read_workbook(server, empty)["sheet1"].iter_rows()] == [
        ["产品编号", "产品名称", "工序", "工时"]]


def test_the_workbook_export_answers_nothing_to_a_refused_operator(server):
    log_in_operator(server)
    status, _, body = server.request("/u_zu/export_base_processes", json.dumps(REFUSED))
    assert (status, body) == (200, b"")
    assert os.listdir(os.path.join(server.root, "file")) == []
    assert "export_base_processes recv req begin" in server.log()
    assert "export_base_processes recv req end" not in server.log()
