"""HTTP framing and headers: replies to HEAD carry no body, transfer codings
the service can't frame are refused, and every reply tells browsers not to
guess its type (the login and downloads not to be stored)."""
import re
import socket

import pytest

from helpers.operators import log_in_operator
from helpers.server import BACKENDS, make_server


@pytest.fixture(scope="module", params=BACKENDS)
def srv(request, tmp_path_factory):
    server = make_server(tmp_path_factory, request.param).start()
    yield server
    server.stop()


def exchange(srv, data):
    """Sends raw bytes on one connection and reads until the service closes it."""
    with socket.create_connection(("127.0.0.1", srv.port), timeout=10) as s:
        s.sendall(data)
        received = b""
        while chunk := s.recv(65536):
            received += chunk
        return received


def statuses(received):
    return [int(status) for status in re.findall(rb"HTTP/1\.[01] (\d{3}) ", received)]


def test_a_reply_to_head_has_the_header_of_get_and_no_body(srv):
    head = b"HEAD /test HTTP/1.1\r\nHost: t\r\n\r\n"
    get = b"GET /test HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
    data = exchange(srv, head + get)
    # a body after the HEAD reply would be read as the start of the next reply
    head_reply, get_reply = data.split(b"HTTP/1.1 200 OK\r\n")[1:]
    assert head_reply.endswith(b"\r\n\r\n") and b"Content-Length: 1\r\n" in head_reply
    assert get_reply.endswith(b"\r\n\r\n3")


TRANSFER_CODINGS = [
    # Transfer-Encoding field(s), HTTP version, status, connection closed
    ([b"chunked, identity"], b"1.1", 400, True),
    ([b"gzip"], b"1.1", 400, True),
    ([b"chunked, chunked"], b"1.1", 400, True),
    ([b"chunked"], b"1.0", 400, True),
    ([b"gzip, chunked"], b"1.1", 501, True),
    ([b"gzip", b"chunked"], b"1.1", 501, True),
    ([b"chunked"], b"1.1", 200, False),
    ([b"Chunked"], b"1.1", 200, False),
]


@pytest.mark.parametrize("fields,version,status,closed", TRANSFER_CODINGS)
def test_transfer_codings_that_cannot_be_framed_are_refused(srv, fields, version, status, closed):
    header = b"POST /u_zu/loginOut HTTP/" + version + b"\r\nHost: t\r\n"
    header += b"".join(b"Transfer-Encoding: " + field + b"\r\n" for field in fields)
    body = b"2\r\n{}\r\n0\r\n\r\n"
    # the chunk bytes must never be answered as a request of their own
    probe = b"GET /test HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
    received = exchange(srv, header + b"\r\n" + body + probe)
    if closed:
        assert statuses(received) == [status]
    else:
        assert statuses(received) == [200, 200] and received.endswith(b"\r\n\r\n3")


def test_every_reply_carries_nosniff_and_the_private_ones_no_store(srv):
    op = log_in_operator(srv, "头部甲")
    status, headers, body = srv.request("/u_zu/export_sap", f'{{"opuser":"{op["opuser"]}",'
                                                            f'"opuser_uuid":"{op["opuser_uuid"]}"}}')
    import json
    file_id = json.loads(body)["fileId"]
    cases = [
        # path, method, body, status, no-store
        ("/test", "GET", b"", 200, False),
        ("/u_zu/get_p", "POST", b"{}", 200, False),
        ("/nowhere", "GET", b"", 404, False),
        ("/u_zu/login", "POST", b'{"username":"x","password":"y"}', 200, True),
        (f"/u_zu/download_file?id={file_id}", "GET", b"", 200, True),
        ("/u_zu/get_p", "POST", b"{" * 70000, 413, False),
    ]
    for path, method, data, expected_status, no_store in cases:
        status, headers, _ = srv.request(path, data, method=method)
        assert status == expected_status, path
        assert headers["X-Content-Type-Options"] == "nosniff", path
        assert (headers.get("Cache-Control") == "no-store") == no_store, path
