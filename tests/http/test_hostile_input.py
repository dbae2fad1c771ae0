"""Hostile input over HTTP: every case gets a clear refusal or its normal reply,
the requests around it are served as usual, and the service's memory and
descriptors come back to where they were."""
import json
import os
import resource
import socket
import struct
import threading
import time

import pytest

from helpers.figures import SANITIZED, process_figures
from helpers.operators import log_in_operator
from helpers.server import make_server
from helpers.sockets import read_reply
from helpers.waiting import wait_for

LOGIN_REFUSED = {"r": -1, "uuid": "", "roleid": 0, "url": "main.html", "did": 0, "loc": ""}
LISTING_REFUSED = {"data": None, "total": 0}


def send_raw(srv, data, timeout=10):
    """One connection: sends `data`, returns the first reply (status 0 when the
    server closed without one)."""
    with socket.create_connection(("127.0.0.1", srv.port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before the whole body went out; the reply may still be there
        try:
            return read_reply(s)
        except ConnectionResetError:
            return 0, {}, b""


def post(path, body, extra_headers=b""):
    body = body.encode() if isinstance(body, str) else body
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: t\r\nContent-Length: " + str(len(body)).encode() +
            b"\r\n" + extra_headers + b"\r\n" + body)


def drop(sock):
    """Closes with a reset, as a client that vanishes does (and leaves no TIME_WAIT)."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def assert_still_serving(srv, op):
    assert srv.request("/test")[2] == b"3"
    assert srv.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": "still", "p_name": "alive"})["r"] == 0


def memory_settles(srv, baseline_kb, slack_kb):
    """True once resident memory is back within `slack_kb` of the baseline."""
    return SANITIZED or wait_for(lambda: process_figures(srv)["rss_kb"] <= baseline_kb + slack_kb, timeout=10)


# ---- logins arriving together --------------------------------------------------

@pytest.mark.skipif(SANITIZED, reason="the sanitizer keeps freed memory in quarantine")
def test_logins_arriving_together_hold_at_most_two_hashes_memory(tmp_path_factory):
    """Each argon2id hash or verification holds 64 MiB at the default cost; twelve
    logins at once must not hold twelve times that."""
    srv = make_server(tmp_path_factory, "sqlite", cheap_hashing=False).start()
    try:
        names = [f"together{i}" for i in range(12)]
        for name in names:
            srv.db.add_user(name, "pw-" + name)  # plain: each login verifies, then hashes
        before_kb = process_figures(srv)["peak_rss_kb"]
        replies = {}
        threads = [threading.Thread(target=lambda n=name: replies.update({n: srv.login(n, "pw-" + n)["r"]}))
                   for name in names]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        assert replies == {name: 0 for name in names}
        # two hashes of 64 MiB at once, and some room; twelve at once would be 768 MiB
        assert process_figures(srv)["peak_rss_kb"] - before_kb < 200 * 1024
    finally:
        srv.stop()


# ---- bodies that do not decode ----------------------------------------------------

def nested(depth, opener="[", closer="]", inner="1"):
    return opener * depth + inner + closer * depth


@pytest.fixture
def roomy_server(tmp_path_factory):
    """Every route takes bodies up to 4 MiB, for cases about what a body holds."""
    srv = make_server(tmp_path_factory, "sqlite",
                      "http_small_body_limit = 4194304\nhttp_record_body_limit = 4194304\n").start()
    yield srv
    srv.stop()


def test_json_nested_100000_levels_is_refused_by_every_kind_of_handler(roomy_server):
    sqlite_server = roomy_server
    op = log_in_operator(sqlite_server)
    op_json = json.dumps(op)[1:-1]
    bodies = [
        nested(100_000),
        nested(100_000, '{"a":', "}"),
        # the hostile part inside a body whose operator fields are right
        "{" + op_json + ',"p_id":' + nested(100_000) + "}",
        "{" + op_json + ',"data":' + nested(100_000, '[{"p_id":', "}]", '"x"') + "}",
    ]
    handlers = [  # path, what a body that does not decode is answered with
        ("/u_zu/login", LOGIN_REFUSED),
        ("/u_zu/get_p", LISTING_REFUSED),
        ("/u_zu/post_p", {"r": -1}),
        ("/u_zu/import_p", {"r": -1}),
        ("/u_zu/getUsers", LISTING_REFUSED),
        ("/u_zu/import_zu_plan", {"r": -1, "context": ""}),
        ("/u_zu/update_zu_plan_ex", {"r": -1, "context": ""}),
        ("/u_zu/refreshUser", {"r": -1, "context": ""}),
    ]
    before = process_figures(sqlite_server)
    for body in bodies:
        for path, refused in handlers:
            status, _, reply = sqlite_server.request(path, body)
            assert status == 200
            assert json.loads(reply) == refused, (path, body[:40])
    # the import flags were given back: a real import goes through
    assert sqlite_server.call("/u_zu/import_p", {**op, "data": [{"p_id": "n1", "p_name": "x"}]}) == {"r": 0}
    assert sqlite_server.db.rows("SELECT p_id FROM sap") == [("n1",)]
    assert memory_settles(sqlite_server, before["rss_kb"], 8 * 1024)


# ---- numbers --------------------------------------------------------------------

OUT_OF_RANGE = [
    "2147483648", "-2147483649", "4294967297", "9223372036854775808", "18446744073709551616",
    "1e400", "-1e400", "1.5", "1e2", "0x10", "NaN", "Infinity", "-0", "00", "1" * 400,
]


def test_numbers_out_of_range_never_reach_a_statement_as_other_numbers(sqlite_server):
    op = log_in_operator(sqlite_server)
    for p_id in ("p1", "p2"):
        assert sqlite_server.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": p_id, "p_name": "n"})["r"] == 0
    stored = sqlite_server.db.rows('SELECT "ID", p_id FROM sap ORDER BY "ID"')
    assert stored == [(1, "p1"), (2, "p2")]
    op_json = json.dumps(op)[1:-1]
    for literal in OUT_OF_RANGE:
        # 2^32 + 1 must not wrap to 1, nor any other literal land on a stored id
        status, _, reply = sqlite_server.request(
            "/u_zu/del_p", "{" + op_json + ',"ids":[{"id":' + literal + "}]}")
        assert status == 200 and json.loads(reply)["r"] in (0, -1), literal
        status, _, reply = sqlite_server.request(
            "/u_zu/post_p", "{" + op_json + ',"oper_type":2,"id":' + literal + ',"p_id":"hijack","p_name":"x"}')
        assert (status, json.loads(reply)["r"]) == (200, -1), literal  # id read as 0, or the body unreadable
        assert sqlite_server.db.rows('SELECT "ID", p_id FROM sap ORDER BY "ID"') == stored, literal

        # paging values out of range give the failure reply of the listing, never a page
        for field, other in (("index", "count"), ("count", "index")):
            status, _, reply = sqlite_server.request(
                "/u_zu/get_p", "{" + op_json + f',"{other}":10,"{field}":' + literal + "}")
            decoded = json.loads(reply)
            assert status == 200 and (decoded == LISTING_REFUSED or decoded["total"] == 2), (literal, decoded)
    assert_still_serving(sqlite_server, op)


# ---- text that is not UTF-8 ------------------------------------------------------

INVALID_UTF8 = [b"\xff\xfe", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"ab\x80", b"\xe4\xb8"]


def test_invalid_utf8_is_refused_whole_and_stores_nothing(sqlite_server):
    op = log_in_operator(sqlite_server)
    for raw in INVALID_UTF8:
        body = b'{"opuser":"' + op["opuser"].encode() + b'","opuser_uuid":"' + op["opuser_uuid"].encode() + \
            b'","oper_type":1,"p_id":"' + raw + b'","p_name":"x"}'
        status, _, reply = sqlite_server.request("/u_zu/post_p", body)
        assert (status, json.loads(reply)) == (200, {"r": -1}), raw
        status, _, reply = sqlite_server.request("/u_zu/login", b'{"username":"' + raw + b'","password":"x"}')
        assert json.loads(reply) == LOGIN_REFUSED, raw
    assert sqlite_server.db.rows("SELECT COUNT(*) FROM sap") == [(0,)]


def test_lone_surrogate_escapes_never_make_a_reply_that_is_not_utf8(sqlite_server):
    op = log_in_operator(sqlite_server)
    op_json = json.dumps(op)[1:-1]
    for n, escape in enumerate(["\\ud800", "\\udfff", "\\ud800\\u0041", "\\udc00\\ud800"]):
        status, _, reply = sqlite_server.request(
            "/u_zu/post_p", "{" + op_json + f',"oper_type":1,"p_id":"s{n}' + escape + '","p_name":"n' + escape + '"}')
        assert status == 200 and json.loads(reply)["r"] in (0, -1), escape
    _, _, listing = sqlite_server.request("/u_zu/get_p", json.dumps({**op, "index": 1, "count": 10}))
    listing.decode("utf-8")  # strict: every reply is valid UTF-8
    json.loads(listing)


# ---- limits of the request ------------------------------------------------------

def test_bodies_over_the_limit_are_refused_with_413_announced_or_chunked(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "http_body_limit = 1048576\n").start()
    try:
        before = process_figures(srv)
        announced = b"POST /u_zu/import_p HTTP/1.1\r\nHost: t\r\nContent-Length: 1048577\r\n\r\n" + b"{" * 1000
        assert send_raw(srv, announced)[0] == 413
        # the default limit refuses an announced 100 MB body before reading it
        huge = b"POST /u_zu/import_p HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000\r\n\r\n"
        assert send_raw(srv, huge)[0] == 413
        chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
        chunked = b"POST /u_zu/import_p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk * 20
        assert send_raw(srv, chunked)[0] == 413
        # exactly at the limit is an ordinary body
        empty = json.dumps({"opuser": "", "opuser_uuid": ""})
        at_limit = json.dumps({"opuser": "x" * (1048576 - len(empty)), "opuser_uuid": ""}).encode()
        assert len(at_limit) == 1048576
        status, _, reply = send_raw(srv, post("/u_zu/import_p", at_limit))
        assert (status, json.loads(reply)) == (200, {"r": -1})
        assert srv.request("/test")[2] == b"3"
        assert memory_settles(srv, before["rss_kb"], 16 * 1024)
    finally:
        srv.stop()


def test_a_body_in_chunks_is_read_whole(sqlite_server):
    op = log_in_operator(sqlite_server, role_name="管理员", role_id=1)
    body = json.dumps({**op, "oper_type": 1, "p_id": "分块", "p_name": "泵" * 3000}, ensure_ascii=False).encode()
    # chunk edges fall inside a multi-byte character and inside the session's key
    cuts = [0, body.index(b"opuser_uuid") + 3, body.index(b"\xe6\xb3\xb5") + 1, len(body) - 2, len(body)]
    chunks = b"".join(b"%x\r\n%s\r\n" % (b - a, body[a:b]) for a, b in zip(cuts, cuts[1:]))
    request = (b"POST /u_zu/post_p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks +
               b"0\r\n\r\n")
    status, _, reply = send_raw(sqlite_server, request)
    assert (status, json.loads(reply)) == (200, {"r": 0})
    listing = sqlite_server.call("/u_zu/get_p", {**op, "p_name": "", "index": 1, "count": 20})
    assert [p["p_name"] for p in listing["data"] if p["p_id"] == "分块"] == ["泵" * 3000]


def test_headers_over_the_limit_are_refused_with_431(sqlite_server):
    cases = [
        b"GET /test HTTP/1.1\r\nHost: t\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n",
        b"GET /test HTTP/1.1\r\nHost: t\r\n" + b"".join(b"X-%d: v\r\n" % i for i in range(3000)) + b"\r\n",
        b"GET /test?" + b"q" * 20000 + b" HTTP/1.1\r\nHost: t\r\n\r\n",
        b"GET /u_zu/download_file?id=" + b"%2e" * 7000 + b" HTTP/1.1\r\nHost: t\r\n\r\n",
    ]
    for case in cases:
        assert send_raw(sqlite_server, case)[0] == 431
    assert sqlite_server.request("/test")[2] == b"3"


MALFORMED = [
    b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + bytes(range(64)),  # a TLS hello
    b"GET / HTTP/9.9\r\n\r\n",
    b"POST /test HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
    b"POST /test HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcdefg",
    b"POST /test HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"\r\n\r\n\r\n",
    b"GET /te\x00st HTTP/1.1\r\n\r\n",
    b"GET /test HTTP/1.1\r\nHost: t\r\nX-Nul: a\x00b\r\n\r\n",
]


def test_malformed_requests_get_400_or_a_close(sqlite_server):
    for garbage in MALFORMED:
        status, _, _ = send_raw(sqlite_server, garbage, timeout=5)
        assert status in (0, 400), garbage
        assert sqlite_server.request("/test")[2] == b"3"


# ---- slow and stuck clients ------------------------------------------------------

def test_a_client_sending_one_byte_a_second_disturbs_no_one(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "http_idle_timeout = 4\nhttp_read_timeout = 4\n").start()
    try:
        request = b"GET /test HTTP/1.1\r\nHost: t\r\n\r\n"
        outcomes = {}

        def dribble(name, data, pause):
            started = time.monotonic()
            with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as s:
                try:
                    for byte in data:
                        s.sendall(bytes([byte]))
                        time.sleep(pause)
                    outcomes[name] = (read_reply(s)[0], time.monotonic() - started)
                except (BrokenPipeError, ConnectionResetError):
                    outcomes[name] = (0, time.monotonic() - started)

        # a header that would take 31 s, and a body at one byte a second
        slow = [threading.Thread(target=dribble, args=(f"header{i}", request, 1.0)) for i in range(20)]
        body = b"POST /u_zu/loginOut HTTP/1.1\r\nHost: t\r\nContent-Length: 20\r\n\r\n"
        with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as s:
            s.sendall(body)
            for t in slow:
                t.start()
            # meanwhile every other client is answered at once
            for _ in range(30):
                started = time.monotonic()
                assert srv.request("/test")[2] == b"3"
                assert time.monotonic() - started < 1
                time.sleep(0.1)
            for _ in range(4):
                try:
                    s.sendall(b"{")
                except (BrokenPipeError, ConnectionResetError):
                    break
                time.sleep(1)
            s.settimeout(10)
            try:
                assert read_reply(s)[0] == 0  # cut off at the read timeout
            except ConnectionResetError:
                pass
        for t in slow:
            t.join(timeout=40)
        for name, (status, elapsed) in outcomes.items():
            assert status == 0 and elapsed < 12, (name, status, elapsed)

        # a request whose last bytes come slowly but within the limits is answered normally
        with socket.create_connection(("127.0.0.1", srv.port), timeout=10) as s:
            s.sendall(request[:-3])
            for byte in request[-3:]:
                time.sleep(1)
                s.sendall(bytes([byte]))
            status, _, reply = read_reply(s)
            assert (status, reply) == (200, b"3")
    finally:
        srv.stop()


def test_clients_that_stop_reading_their_replies_are_dropped_at_the_write_timeout(tmp_path_factory):
    # A pipelining client whose replies all fit in the socket buffers leaves the
    # service waiting for its next request rather than writing: the idle timeout
    # drops that one.
    srv = make_server(tmp_path_factory, "sqlite", "http_write_timeout = 3\nhttp_idle_timeout = 3\n").start()
    try:
        with open(os.path.join(srv.root, "file", "1700000000000000000.xlsx"), "wb") as f:
            f.write(os.urandom(16 * 1024 * 1024))
        for _ in range(2):  # warm up the buffers a reply of this size needs
            assert len(srv.request("/u_zu/download_file?id=1700000000000000000.xlsx", method="GET")[2]) == 16 << 20
        before = process_figures(srv)
        stuck = []
        for _ in range(4):  # asks for 16 MB and never reads
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /u_zu/download_file?id=1700000000000000000.xlsx HTTP/1.1\r\nHost: t\r\n\r\n")
            stuck.append(s)
        pipelined = socket.create_connection(("127.0.0.1", srv.port))  # never reads either
        pipelined.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        pipelined.setblocking(False)
        sent = 0
        try:
            for _ in range(50_000):
                sent += pipelined.send(b"GET /test HTTP/1.1\r\nHost: t\r\n\r\n")
        except BlockingIOError:
            pass  # the server stopped reading: it does not queue replies without end
        assert sent > 0
        started = time.monotonic()
        for _ in range(20):
            assert srv.request("/test")[2] == b"3"
        assert time.monotonic() - started < 5
        # every stuck connection is closed by the server once its write times out
        assert wait_for(lambda: process_figures(srv)["sockets"] <= before["sockets"], timeout=20), \
            process_figures(srv)
        for s in stuck + [pipelined]:
            drop(s)
        assert memory_settles(srv, before["rss_kb"], 8 * 1024)
    finally:
        srv.stop()


# ---- many connections ------------------------------------------------------------

def open_and_use(port, count, op_body):
    """Opens `count` keep-alive connections, asks one request on each and
    returns them still open."""
    sockets = []
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        sockets.append(s)
        if i % 2:
            s.sendall(b"GET /test HTTP/1.1\r\nHost: t\r\n\r\n")
        else:
            s.sendall(post("/u_zu/get_rs", op_body))
        if len(sockets) % 500 == 0:  # collect the replies of the last batch
            for t in sockets[-500:]:
                assert read_reply(t)[0] == 200
    for t in sockets[len(sockets) - len(sockets) % 500:]:
        assert read_reply(t)[0] == 200
    return sockets


def raise_descriptor_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < needed:
        pytest.skip(f"needs {needed} open files, the hard limit is {hard}")
    if soft != resource.RLIM_INFINITY and soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))


@pytest.fixture
def many_files_server(tmp_path_factory):
    raise_descriptor_limit(10_500)  # before the start: the service inherits it
    srv = make_server(tmp_path_factory, "sqlite").start()
    yield srv
    srv.stop()


def test_ten_thousand_keep_alive_connections_opened_and_dropped(many_files_server):
    sqlite_server = many_files_server
    op = log_in_operator(sqlite_server)
    op_body = json.dumps(op)
    port = sqlite_server.port
    # the first round warms up what the service keeps (threads' buffers, the allocator)
    for s in open_and_use(port, 10_000, op_body):
        drop(s)
    assert wait_for(lambda: process_figures(sqlite_server)["sockets"] == 2, timeout=30)  # the two listeners
    time.sleep(0.5)
    before = process_figures(sqlite_server)

    sockets = open_and_use(port, 10_000, op_body)
    during = process_figures(sqlite_server)
    assert during["sockets"] == before["sockets"] + 10_000  # all of them are really open
    started = time.monotonic()
    assert sqlite_server.request("/test")[2] == b"3"  # and a new client still gets in
    assert time.monotonic() - started < 2
    for s in sockets:
        drop(s)
    assert wait_for(lambda: process_figures(sqlite_server)["sockets"] == before["sockets"], timeout=30)
    after = process_figures(sqlite_server)
    assert after["threads"] == before["threads"]
    assert memory_settles(sqlite_server, before["rss_kb"], max(4096, before["rss_kb"] // 20))


# ---- large bodies within the limit --------------------------------------------------

def test_memory_goes_back_after_large_bodies_within_the_limit(sqlite_server):
    op = log_in_operator(sqlite_server)
    small = json.dumps({**op, "data": [{"p_id": "w", "p_name": "x"}]})
    for _ in range(40):  # every worker thread has decoded a small body
        assert sqlite_server.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})
        sqlite_server.request("/u_zu/import_p", small)
    before = process_figures(sqlite_server)
    # 12 MB bodies that decode but are refused (wrong session), one after another,
    # each on whichever worker thread picks it up
    big = json.dumps({"opuser": "nobody", "opuser_uuid": "x",
                      "data": [{"p_id": "%06d" % i, "p_name": "n" * 40} for i in range(200_000)]})
    assert len(big) > 10_000_000
    for _ in range(4):
        status, _, reply = sqlite_server.request("/u_zu/import_p", big)
        assert (status, json.loads(reply)) == (200, {"r": -1})
    assert memory_settles(sqlite_server, before["rss_kb"], 32 * 1024), (before, process_figures(sqlite_server))
