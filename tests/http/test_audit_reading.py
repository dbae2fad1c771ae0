"""Reading the audit trail: the administrators' listing and workbook with their
filters, and retention, which removes old rows and keeps the rest verifiable."""
import calendar
import hashlib
import json
import os
import subprocess
import time

import pytest

from helpers.operators import log_in_operator
from helpers.waiting import wait_for
from helpers.workbooks import assert_common_style, download_workbook, sheet_values


def run_verify(srv):
    return subprocess.run([srv.binary, "--audit-verify"], cwd=srv.root, capture_output=True, text=True, timeout=120)


def utc_at(local_text):
    """A local "YYYY-MM-DD HH:MM:SS" as the trail stores times: UTC ISO 8601 with milliseconds."""
    seconds = time.mktime(time.strptime(local_text, "%Y-%m-%d %H:%M:%S"))
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(seconds))


def chain_hash(previous, row):
    """The documented encoding: the previous hash, then each field as 0x1F and
    "N" for NULL or "T", its length in bytes, ":" and its bytes."""
    message = previous.encode()
    for field in row:
        message += b"\x1f" + (b"N" if field is None else b"T%d:%s" % (len(field.encode()), field.encode()))
    return hashlib.sha256(message).hexdigest()


CHAINED = '"at", "operator", "action", "entity", "entity_id", "entity_key", "before", "after"'


def rechain(srv, anchor=""):
    """Recomputes every hash and the head after rows were changed by hand, as a
    writer that knows the encoding could."""
    previous = anchor
    for row in srv.db.rows(f'SELECT "ID", {CHAINED} FROM "audit" ORDER BY "ID"'):
        previous = chain_hash(previous, row[1:])
        srv.db.execute('UPDATE "audit" SET "hash" = ? WHERE "ID" = ?', (previous, row[0]))
    srv.db.execute('UPDATE "audit_head" SET "last_hash" = ? WHERE "ID" = 1', (previous,))


@pytest.fixture
def trail(server):
    """Six changes by two administrators, dated by hand over five local days."""
    admin = log_in_operator(server, "审计员", "管理员", 1)
    other = log_in_operator(server, "主管", "管理员", 1)
    # the embedded database's first administrator, made at start, is recorded too
    server.db.execute('DELETE FROM "audit"')
    server.db.execute('UPDATE "audit_head" SET "last_hash" = ? WHERE "ID" = 1', ("",))
    changes = [
        (admin, "/u_zu/post_p", {"oper_type": 1, "p_id": "P1", "p_name": "泵"}),
        (admin, "/u_zu/post_p", {"oper_type": 1, "p_id": "P2", "p_name": "阀"}),
        (other, "/u_zu/postRs", {"oper_type": 1, "rs": "维修中"}),
        (admin, "/u_zu/post_p", {"oper_type": 2, "p_id": "P1", "p_name": "新泵"}),
        (other, "/u_zu/postRs", {"oper_type": 1, "rs": "已完成"}),
        (admin, "/u_zu/post_p", {"oper_type": 1, "p_id": "P3", "p_name": "阀"}),
    ]
    for op, path, body in changes:
        if body.get("oper_type") == 2:
            body["id"] = server.db.rows('SELECT "ID" FROM "sap" WHERE "p_id" = ?', (body["p_id"],))[0][0]
        assert server.call(path, {**op, **body})["r"] == 0, (path, body)
    ids = [r[0] for r in server.db.rows('SELECT "ID" FROM "audit" ORDER BY "ID"')]
    assert len(ids) == 6
    days = ["2026-03-01 09:00:00", "2026-03-02 23:59:59", "2026-03-03 00:00:00", "2026-03-03 12:30:00",
            "2026-03-04 08:00:00", "2026-03-05 18:00:00"]
    for row_id, day in zip(ids, days):
        server.db.execute('UPDATE "audit" SET "at" = ? WHERE "ID" = ?', (utc_at(day), row_id))
    rechain(server)
    return server, admin, other, ids


# filters -> positions (0-based, oldest first) of the rows listed, newest first
FILTER_CASES = {
    "none": ({}, [5, 4, 3, 2, 1, 0]),
    "entity": ({"entity": "rs"}, [4, 2]),
    "entity and key": ({"entity": "sap", "entity_key": "P1"}, [3, 0]),
    "key is exact, not contained": ({"entity_key": "P"}, []),
    "operator": ({"operator": "主管"}, [4, 2]),
    "from a date": ({"from": "2026-03-03"}, [5, 4, 3, 2]),
    "to a date takes its whole day": ({"to": "2026-03-02"}, [1, 0]),
    "one day": ({"from": "2026-03-03", "to": "2026-03-03"}, [3, 2]),
    "date-times are inclusive": ({"from": "2026-03-02 23:59:59", "to": "2026-03-03 12:30:00"}, [3, 2, 1]),
    "a second later": ({"from": "2026-03-03 00:00:01", "to": "2026-03-03 12:29:59"}, []),
    "every filter": ({"entity": "sap", "operator": "审计员", "from": "2026-03-02", "to": "2026-03-05"}, [5, 3, 1]),
}


def test_the_listing_filters_pages_and_sends_records_as_objects(trail):
    srv, admin, _, ids = trail
    for name, (filters, positions) in FILTER_CASES.items():
        reply = srv.call("/u_zu/get_audit", {**admin, **filters, "index": 1, "count": 10})
        assert [r["id"] for r in reply["data"] or []] == [ids[p] for p in positions], name
        assert reply["total"] == len(positions), name
    # pages of two, newest first
    pages = [srv.call("/u_zu/get_audit", {**admin, "index": i, "count": 2}) for i in (1, 2, 3, 4)]
    assert [[r["id"] for r in p["data"] or []] for p in pages] == [ids[5:3:-1], ids[3:1:-1], ids[1::-1], []]
    assert all(p["total"] == 6 for p in pages)
    # a row as listed: the stored columns, its records as JSON objects
    (edit,) = srv.call("/u_zu/get_audit", {**admin, "entity_key": "P1", "index": 1, "count": 1})["data"]
    product = srv.db.rows('SELECT "ID" FROM "sap" WHERE "p_id" = ?', ("P1",))[0][0]
    assert edit == {"id": ids[3], "at": utc_at("2026-03-03 12:30:00"), "operator": "审计员", "action": "post_p",
                    "entity": "sap", "entity_id": str(product), "entity_key": "P1",
                    "before": {"id": product, "p_id": "P1", "p_name": "泵"},
                    "after": {"id": product, "p_id": "P1", "p_name": "新泵"}}
    (created,) = srv.call("/u_zu/get_audit", {**admin, "entity_key": "P1", "index": 2, "count": 1})["data"]
    assert created["before"] is None and created["after"]["p_name"] == "泵"


@pytest.mark.parametrize("who, filters", [
    ("an ordinary user", {}),
    ("a stale session", {}),
    ("an administrator", {"from": "2026-3-1"}),
    ("an administrator", {"to": "2026-02-30"}),
    ("an administrator", {"from": "2026-03-01T00:00:00"}),
    ("an administrator", {"to": "yesterday"}),
])
def test_refused_operators_and_unreadable_times_get_nothing(trail, who, filters):
    srv, admin, _, _ = trail
    op = admin
    if who == "an ordinary user":
        op = log_in_operator(srv, "普通员工")
    elif who == "a stale session":
        op = {**admin, "opuser_uuid": "not-the-session"}
    assert srv.call("/u_zu/get_audit", {**op, **filters, "index": 1, "count": 10}) == {"data": None, "total": 0}
    status, _, body = srv.request("/u_zu/export_audit", json.dumps({**op, **filters}).encode())
    assert (status, body) == (200, b"")


def test_the_workbook_lists_local_times_and_changed_fields(trail):
    srv, admin, _, ids = trail
    mark = ids[-1]
    file_id = srv.call("/u_zu/export_audit", {**admin, "entity": "sap", "from": "2026-03-02"})["fileId"]
    sheet = download_workbook(srv, file_id).active
    assert sheet.title == "sheet1"
    assert_common_style(sheet)
    product = str(srv.db.rows('SELECT "ID" FROM "sap" WHERE "p_id" = ?', ("P1",))[0][0])
    rows = sheet_values(sheet)
    assert rows[0] == ["编号", "时间", "操作人", "操作", "对象", "对象编号", "业务编号", "变更"]
    assert [r[:7] for r in rows[1:]] == [
        [str(ids[5]), "2026-03-05 18:00:00", "审计员", "post_p", "sap", rows[1][5], "P3"],
        [str(ids[3]), "2026-03-03 12:30:00", "审计员", "post_p", "sap", product, "P1"],
        [str(ids[1]), "2026-03-02 23:59:59", "审计员", "post_p", "sap", rows[3][5], "P2"]]
    assert rows[2][7] == "p_name: 泵 → 新泵"
    assert rows[1][7].split("\n") == [f"id:  → {rows[1][5]}", "p_id:  → P3", "p_name:  → 阀"]
    # the export itself is recorded, after what it read
    (row,) = srv.db.rows('SELECT "operator", "entity", "entity_id", "after" FROM "audit" WHERE "ID" > ?', (mark,))
    assert row[:3] == ("审计员", "export", file_id)
    assert json.loads(row[3])["filters"]["from"] == "2026-03-02"


def test_a_deletion_lists_the_fields_it_removed(server):
    admin = log_in_operator(server, "审计员", "管理员", 1)
    assert server.call("/u_zu/post_p", {**admin, "oper_type": 1, "p_id": "D1", "p_name": "旧"})["r"] == 0
    product = server.db.rows('SELECT "ID" FROM "sap" WHERE "p_id" = ?', ("D1",))[0][0]
    assert server.call("/u_zu/del_p", {**admin, "ids": [{"id": product}]})["r"] == 0
    file_id = server.call("/u_zu/export_audit", {**admin, "entity": "sap"})["fileId"]
    rows = sheet_values(download_workbook(server, file_id).active)
    assert rows[1][7].split("\n") == [f"id: {product} → ", "p_id: D1 → ", "p_name: 旧 → "]


def test_retention_removes_old_rows_and_the_rest_still_verifies(trail):
    srv, admin, _, ids = trail
    # rows 0-2 become older than 30 days, rows 3-5 recent
    now = time.time()
    for row_id, age_days in zip(ids, [400, 200, 31, 29, 1, 0]):
        at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(now - age_days * 86400))
        srv.db.execute('UPDATE "audit" SET "at" = ? WHERE "ID" = ?', (at, row_id))
    rechain(srv)
    assert run_verify(srv).returncode == 0
    removed_hash = srv.db.rows('SELECT "hash" FROM "audit" WHERE "ID" = ?', (ids[2],))[0][0]

    srv.stop()
    with open(os.path.join(srv.root, "conf", "app.conf"), "a") as f:
        f.write("audit_retention_days = 30\n")
    srv.start()
    assert wait_for(lambda: srv.db.rows('SELECT COUNT(*) FROM "audit" WHERE "action" = ?',
                                        ("audit_retention",))[0][0], timeout=30)
    kept = srv.db.rows('SELECT "ID", "operator", "entity", "entity_id", "before", "after" FROM "audit" ORDER BY "ID"')
    assert [r[0] for r in kept[:3]] == ids[3:]
    (_, operator, entity, entity_id, before, after) = kept[3]
    assert (operator, entity, entity_id, before) == ("system", "audit", str(ids[2]), None)
    note = json.loads(after)
    assert (note["removed"], note["through_id"], note["anchor"]) == (3, ids[2], removed_hash)
    assert srv.db.rows('SELECT "anchor" FROM "audit_head"') == [(removed_hash,)]
    result = run_verify(srv)
    assert (result.returncode, result.stdout) == (0, "audit chain intact: 4 rows checked\n")
    # the first row kept still proves its place: removing it is seen
    srv.db.execute('DELETE FROM "audit" WHERE "ID" = ?', (ids[3],))
    result = run_verify(srv)
    assert result.returncode == 1 and result.stdout.startswith(f"audit chain broken at row {ids[4]}:"), result.stdout
