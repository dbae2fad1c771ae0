"""Stopping the service with SIGTERM or SIGINT: requests in progress finish
and their replies say the connection closes, idle connections are closed,
and the process exits 0; past the grace period, or at a second signal, it
exits at once and leaves no request half-done."""
import os
import signal
import socket
import sqlite3
import threading
import time

import openpyxl
import pytest

from helpers.database import WriteLock
from helpers.operations import metric, post_raw
from helpers.operators import keep_alive, log_in_operator
from helpers.server import make_server
from helpers.sockets import read_reply
from helpers.waiting import wait_for

PLANS = 10_000


def import_body(op, first, count):
    return {**op, "plan": [{"repair_id": f"S{first + i:06d}", "p_id": "P-1", "p_name": "主轴电机",
                            "location": "澄屿维保"} for i in range(count)]}


def plan_count(srv):
    return srv.db.rows("SELECT COUNT(*) FROM zu_plan")[0][0]


def assert_sound(srv):
    """Whatever the stop cut, the embedded database is whole."""
    if srv.backend == "sqlite":
        with sqlite3.connect(os.path.join(srv.root, "zu.db")) as conn:
            assert conn.execute("PRAGMA integrity_check").fetchone()[0] == "ok"


class InBackground:
    """A request sent on a thread of its own; `.reply` once it is answered."""

    def __init__(self, srv, path, payload):
        self.reply = None
        self.thread = threading.Thread(target=lambda: setattr(self, "reply", post_raw(srv.port, path, payload)))
        self.thread.start()

    def wait(self, timeout=120):
        self.thread.join(timeout)
        assert not self.thread.is_alive()
        return self.reply


def start_when_in_flight(srv, path, payload):
    """Sends the request and returns once the service holds it in progress."""
    request = InBackground(srv, path, payload)
    assert wait_for(lambda: metric(srv, "zu_http_requests_in_flight") >= 1 or request.reply, timeout=30)
    return request


@pytest.fixture(params=["sqlite", "postgresql"])
def service(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param).start()
    yield srv
    srv.stop()


def test_a_stop_during_an_import_finishes_it_and_says_the_connection_closes(service):
    op = log_in_operator(service, "导入员", "管理员", 1)
    request = start_when_in_flight(service, "/u_zu/import_zu_plan", import_body(op, 0, PLANS))
    service.process.send_signal(signal.SIGTERM)
    status, headers, body = request.wait()
    assert (status, body) == (200, b'{"r":0,"context":""}')
    assert headers["connection"] == "close"
    assert service.process.wait(timeout=30) == 0
    assert plan_count(service) == PLANS
    assert_sound(service)
    assert "shutdown: done" in service.log()


def test_a_stop_during_an_export_finishes_the_workbook(service):
    op = log_in_operator(service, "导出员", "管理员", 1)
    assert service.call("/u_zu/import_zu_plan", import_body(op, 0, PLANS))["r"] == 0
    keep_alive(service, op)  # an instrumented build's import can outlast an unrefreshed session
    request = start_when_in_flight(service, "/u_zu/export_zu_plan", {**op, "if_done": False})
    service.process.send_signal(signal.SIGINT)
    status, _, body = request.wait()
    assert status == 200 and b"fileId" in body, body
    assert service.process.wait(timeout=30) == 0
    file_id = body.decode().split('"fileId":"')[1].split('"')[0]
    sheet = openpyxl.load_workbook(os.path.join(service.root, "file", file_id)).active
    assert sheet.max_row == PLANS + 1


def test_a_stop_closes_idle_kept_alive_connections_and_refuses_new_ones(sqlite_server):
    idle = []
    for _ in range(3):
        sock = socket.create_connection(("127.0.0.1", sqlite_server.port), timeout=10)
        sock.sendall(b"GET /test HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_reply(sock)[0] == 200
        idle.append(sock)
    sqlite_server.process.send_signal(signal.SIGTERM)
    assert sqlite_server.process.wait(timeout=10) == 0
    for sock in idle:
        assert sock.recv(100) == b""  # closed by the service, no stray reply
        sock.close()
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", sqlite_server.port), timeout=2)
    assert "recv test req" in sqlite_server.output()  # buffered lines are written at the end


# With a grace of 30 s, an exit within 10 s can only come from the second signal.
@pytest.mark.parametrize("cut, grace, bound", [("second signal", 30, 10), ("grace period over", 1, 20)])
def test_a_stop_that_cannot_wait_leaves_nothing_of_the_import(tmp_path_factory, cut, grace, bound):
    srv = make_server(tmp_path_factory, "sqlite", extra_settings=f"shutdown_grace_seconds = {grace}\n").start()
    try:
        op = log_in_operator(srv, "导入员", "管理员", 1)
        lock = WriteLock(srv.db, "zu_plan")  # the import waits for it, holding its transaction open
        try:
            request = start_when_in_flight(srv, "/u_zu/import_zu_plan", import_body(op, 0, 50))
            srv.process.send_signal(signal.SIGTERM)
            if cut == "second signal":
                time.sleep(0.3)  # two signals sent at once may arrive as one
                srv.process.send_signal(signal.SIGTERM)
            assert srv.process.wait(timeout=bound) == 1
            assert request.wait()[0] == 0  # no reply: the process is gone
        finally:
            lock.release()
        assert plan_count(srv) == 0
        assert_sound(srv)
    finally:
        srv.stop()
