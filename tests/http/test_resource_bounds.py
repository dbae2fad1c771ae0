"""What an anonymous client can make the service hold: each route reads a body
no larger than its kind needs, request bodies held at once are capped, and
the export store keeps a bounded number of files and bytes."""
import json
import os
import socket
import time

import pytest

from helpers.operators import log_in_operator
from helpers.server import BACKENDS, make_server
from helpers.waiting import wait_for

SMALL, RECORD = 2048, 8192
BOUNDS = f"http_small_body_limit = {SMALL}\nhttp_record_body_limit = {RECORD}\nhttp_body_limit = 65536\n" \
         "http_body_total_limit = 100000\n"


@pytest.fixture(scope="module", params=BACKENDS)
def bounded(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param, BOUNDS).start()
    yield srv
    srv.stop()


def padded(size):
    """A JSON body of exactly `size` bytes that every handler reads as empty."""
    body = json.dumps({"pad": ""})
    return json.dumps({"pad": "x" * (size - len(body))}).encode()


BODY_CASES = [
    # path, body size, status
    ("/u_zu/login", SMALL, 200),
    ("/u_zu/login", SMALL + 1, 413),
    ("/u_zu/get_zu_plan", SMALL + 1, 413),
    ("/u_zu/refreshUser", SMALL + 1, 413),
    ("/u_zu/update_zu_plan_ex", RECORD, 200),
    ("/u_zu/update_zu_plan_ex", RECORD + 1, 413),
    ("/u_zu/update_zu_temp_plan", SMALL + 1, 200),
    ("/u_zu/import_zu_plan", 65536, 200),
    ("/u_zu/import_zu_plan", 65537, 413),
    ("/u_zu/del_p", RECORD + 1, 200),
    ("/nowhere", SMALL + 1, 413),
]


@pytest.mark.parametrize("path,size,status", BODY_CASES)
def test_each_route_takes_a_body_its_kind_needs(bounded, path, size, status):
    got, _, body = bounded.request(path, padded(size))
    assert got == status, body[:80]
    if status == 413:
        assert body == b"request body too large\n"


def test_bodies_held_at_once_are_capped_and_nothing_else_is_disturbed(bounded):
    # a client that announces 60,000 bytes and sends them slowly holds its share
    holder = socket.create_connection(("127.0.0.1", bounded.port), timeout=10)
    holder.sendall(b"POST /u_zu/import_p HTTP/1.1\r\nHost: t\r\nContent-Length: 60000\r\n\r\n" + b"{" * 10)
    try:
        time.sleep(0.2)
        status, _, body = bounded.request("/u_zu/import_zu_plan", padded(50000))
        assert (status, body) == (503, b"too many request bodies in progress, try again later\n")
        assert bounded.request("/test", method="GET")[2] == b"3"
        assert bounded.request("/u_zu/login", padded(1000))[0] == 200
    finally:
        holder.close()
    # the share came back with the connection
    assert wait_for(lambda: bounded.request("/u_zu/import_zu_plan", padded(50000))[0] == 200)


# ---- the export store --------------------------------------------------------------

@pytest.mark.parametrize("backend", BACKENDS)
def test_exports_beyond_the_store_bound_are_refused(tmp_path_factory, backend):
    srv = make_server(tmp_path_factory, backend, "export_max_files = 3\n").start()
    try:
        op = log_in_operator(srv, "导出甲")
        names = []
        for _ in range(3):
            status, _, body = srv.request("/u_zu/export_sap", "{}")  # no session: still a file
            names.append(json.loads(body)["fileId"])
        export_dir = os.path.join(srv.root, "file")
        assert sorted(os.listdir(export_dir)) == sorted(names)
        time.sleep(1.1)  # the store's usage is read again
        # the CSV export answers nothing, the workbook exports the name of no file
        assert srv.request("/u_zu/export_sap", json.dumps(op))[2] == b""
        reply = srv.call("/u_zu/export_base_processes", op)
        assert not os.path.exists(os.path.join(export_dir, reply["fileId"]))
        assert srv.request("/u_zu/export_zu_plan", json.dumps({**op, "index": 1, "count": 10}))[0] == 200
        assert sorted(os.listdir(export_dir)) == sorted(names)
        log = srv.log()
        assert "export_sap create file err: export store full: 3 files" in log
        assert "xlsx save err: export store full" in log
        assert srv.request("/test", method="GET")[2] == b"3"
    finally:
        srv.stop()


def test_the_store_bound_counts_bytes_too(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "export_max_bytes = 2048\n").start()
    try:
        with open(os.path.join(srv.root, "file", "1.csv"), "wb") as f:
            f.write(b"x" * 2048)
        assert srv.request("/u_zu/export_sap", "{}")[2] == b""
        assert "export store full: 1 files, 2048 bytes" in srv.log()
    finally:
        srv.stop()
