"""Routing, the diagnostic request and the reply conventions."""
import json
import socket
import time

import pytest

from helpers.server import make_server


@pytest.mark.parametrize("method", ["GET", "POST", "PUT", "DELETE"])
def test_test_answers_3_with_its_headers_for_every_method(sqlite_server, method):
    status, headers, body = sqlite_server.request("/test", body="ignored", method=method)
    assert (status, body) == (200, b"3")
    assert headers["Access-Control-Allow-Origin"] == "*"
    assert headers["Access-Control-Allow-Headers"] == "Content-Type"
    assert headers["Content-Type"] == "application/json"
    # the line reaches the file within the flush interval (50 ms)
    deadline = time.monotonic() + 5
    while "recv test req" not in sqlite_server.output() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert "recv test req" in sqlite_server.output()


@pytest.mark.parametrize("path", ["/", "/nothing", "/u_zu/login/", "/u_zu/Login", "/test/", "/u_zu/postrs"])
def test_paths_outside_the_table_are_not_found(sqlite_server, path):
    status, headers, body = sqlite_server.request(path, body="{}")
    assert status == 404
    assert body == b"404 page not found\n"
    assert headers["Content-Type"] == "text/plain; charset=utf-8"


def test_json_replies_are_compact_plain_text_with_status_200(sqlite_server):
    status, headers, body = sqlite_server.request("/u_zu/loginOut", body='{"username": "x"}')
    assert status == 200
    assert headers["Content-Type"] == "text/plain; charset=utf-8"
    assert body == b'{"r":0,"context":""}'


@pytest.mark.parametrize("body", [b"not json", b"", b'{"username": ', b"[1,2,3]", b'{"username": "\xff\xfe"}'])
def test_bodies_that_do_not_decode_are_refused_not_failed(sqlite_server, body):
    status, _, raw = sqlite_server.request("/u_zu/login", body=body)
    assert status == 200
    assert json.loads(raw) == {"r": -1, "uuid": "", "roleid": 0, "url": "main.html", "did": 0, "loc": ""}


def raw_exchange(server, data, read_timeout=5):
    with socket.create_connection(("127.0.0.1", server.port), timeout=read_timeout) as s:
        s.sendall(data)
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        except socket.timeout:
            pass
        return b"".join(chunks)


def test_keep_alive_serves_several_requests_on_one_connection(sqlite_server):
    request = b"GET /test HTTP/1.1\r\nHost: x\r\n\r\n"
    reply = raw_exchange(sqlite_server, request * 3 + b"GET /test HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    assert reply.count(b"HTTP/1.1 200 OK") == 4


def test_requests_sent_after_a_large_body_in_one_write_are_answered_in_order(sqlite_server):
    # The body is read through a buffer that grows for it and shrinks after
    # it; the requests already read behind it must survive that.
    body = json.dumps({"opuser": "u" * 300_000, "opuser_uuid": "p"}).encode()
    login = b"POST /u_zu/import_p HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body) + body
    probe = b"GET /test HTTP/1.1\r\nHost: x\r\n\r\n"
    last = b"GET /test HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    reply = raw_exchange(sqlite_server, login + probe + last)
    assert reply.count(b"HTTP/1.1 200 OK") == 3
    first, rest = reply.split(b"\r\n\r\n", 1)
    assert json.loads(rest[:rest.index(b"}") + 1]) == {"r": -1}
    assert rest.endswith(b"3") and rest.count(b"\r\n\r\n3") == 2


def test_oversized_header_and_body_are_refused_and_the_service_goes_on(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "http_header_limit = 2048\nhttp_small_body_limit = 4096\n").start()
    try:
        big_header = b"GET /test HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 4096 + b"\r\n\r\n"
        assert raw_exchange(srv, big_header).startswith(b"HTTP/1.1 431")
        big_body = b"POST /u_zu/loginOut HTTP/1.1\r\nHost: x\r\nContent-Length: 10000\r\n\r\n" + b"{" * 10000
        assert raw_exchange(srv, big_body).startswith(b"HTTP/1.1 413")
        assert srv.request("/test")[2] == b"3"
    finally:
        srv.stop()


def test_a_silent_client_is_dropped_after_the_idle_timeout(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "http_idle_timeout = 1\n").start()
    try:
        with socket.create_connection(("127.0.0.1", srv.port), timeout=10) as s:
            s.sendall(b"GET /test HTTP/1.1\r\n")  # never finishes its header
            assert s.recv(100) == b""  # closed by the server
        assert srv.request("/test")[2] == b"3"
    finally:
        srv.stop()
