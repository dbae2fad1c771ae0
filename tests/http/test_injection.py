"""Injection and traversal: text that means something to SQL, to LIKE or to a
file system is taken as plain text (pattern filters keep only the meaning of
"%" and "_"), changes nothing it should not, and never reads outside the
export directory. Passwords appear nowhere but as hashes in their column."""
import json
import os
import re
import urllib.parse

import pytest

from helpers.operators import keep_alive, log_in_operator

# Quotes, comments, statement breakers, LIKE and bracket wildcards, escapes,
# placeholders, format directives, blanks. Lower-case only: SQLite's LIKE folds
# ASCII case, PostgreSQL's does not, and case is not what this is about.
HOSTILE = [
    "'", "''", "a'b", "'; drop table sap; --", "' or '1'='1", "') or ('1'='1", "1' union select 1 --",
    '"', '" or ""="', "--", "-- x", "#", "/*", "*/", "/* c */", ";", "; delete from sap",
    "%", "%%", "_", "a%", "%a", "a_b", "\\", "a\\b", "\\%", "\\_", "\\\\", "[a]", "[%]", "[^a]", "[_]",
    "?", "$1", ":name", "@p", "%s%n", "{}", "{fn now()}", "\u3000", "用'户", "＇", "\t", "\n", "\r\n", "é'",
]
CONTROL = ["plain", "abc", "a-b"]
# Accounts cost a password hash each: a few of every kind.
USER_NAMES = ["'", "' or '1'='1", '"', "--", "/*", ";", "%", "_", "a_b", "\\", "a\\b", "[a]", "用'户", "plain"]


def like(value, pattern):
    """SQL's contains-match "%" + pattern + "%" where only "%" and "_" are special."""
    regex = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch(".*" + regex + ".*", value, re.S) is not None


def snapshot(srv):
    tables = ["user", "sap", "process", "rs", "holiday", "zu_plan", "processes"]
    return {t: sorted(map(repr, srv.db.rows(f'SELECT * FROM "{t}"'))) for t in tables}


def values_of(reply, key):
    return sorted(row[key] for row in reply["data"] or [])


# ---- pattern filters and exact keys of the reference data and users ------------------

def seed_through_the_service(srv, op, admin):
    """Every hostile text goes in through the handlers that store it."""
    products = [{"p_id": h, "p_name": "n" + h} for h in HOSTILE + CONTROL]
    assert srv.call("/u_zu/import_p", {**op, "data": products}) == {"r": 0}
    processes = [{"p_id": h, "p_name": "n" + h, "process_name": "s" + h, "process_t": "1"} for h in HOSTILE + CONTROL]
    assert srv.call("/u_zu/import_process", {**op, "data": processes}) == {"r": 0}
    for h in HOSTILE + CONTROL:
        assert srv.call("/u_zu/postRs", {**op, "oper_type": 1, "rs": h}) == {"r": 0, "context": ""}
    for h in USER_NAMES:
        keep_alive(srv, op)  # each account's password hash takes a while
        keep_alive(srv, admin)
        reply = srv.call("/u_zu/postUser", {**admin, "oper_type": 1, "username": "u" + h, "password": "password" + h,
                                            "role": "普通用户", "department": h, "location": h})
        assert reply == {"r": 0}, h
    # stored byte for byte, one row each
    assert sorted(srv.db.rows("SELECT p_id, p_name FROM sap")) == sorted((p["p_id"], p["p_name"]) for p in products)
    assert sorted(r[0] for r in srv.db.rows("SELECT process_name FROM process")) == sorted("s" + h for h in HOSTILE + CONTROL)
    assert sorted(r[0] for r in srv.db.rows("SELECT rs FROM rs")) == sorted(HOSTILE + CONTROL)
    stored_users = srv.db.rows('SELECT username, department, location FROM "user" WHERE role_id = 2')
    assert sorted(u for u in stored_users if u[0] != op["opuser"]) == sorted(("u" + h, h, h) for h in USER_NAMES)


# (path, request fields for a value, key of the reply's rows, the stored values it filters, pattern or exact)
def filters(srv):
    stored = HOSTILE + CONTROL
    page = {"index": 1, "count": 1000}
    return [
        ("/u_zu/get_p", lambda v: {"p_id": v, **page}, "p_id", stored, like),
        ("/u_zu/get_p", lambda v: {"p_name": v, **page}, "p_name", ["n" + h for h in stored], like),
        ("/u_zu/get_process", lambda v: {"p_id": v, **page}, "p_id", stored, like),
        ("/u_zu/get_process", lambda v: {"p_name": v, **page}, "p_name", ["n" + h for h in stored], like),
        ("/u_zu/get_process", lambda v: {"process_name": v, **page}, "process_name", ["s" + h for h in stored], like),
        ("/u_zu/get_rs", lambda v: {"state": v}, "rs", stored, like),
        ("/u_zu/get_p_process_options", lambda v: {"pid": v}, "p_id", stored, lambda s, v: s == v),
    ]


def test_hostile_text_in_every_filter_matches_as_text_and_changes_nothing(server):
    op = log_in_operator(server)
    admin = log_in_operator(server, "管理员", "管理员", 1)
    seed_through_the_service(server, op, admin)
    before = snapshot(server)
    for path, request, key, stored, matches in filters(server):
        keep_alive(server, op)
        for value in HOSTILE:
            reply = server.call(path, {**op, **request(value)})
            expected = sorted(s for s in stored if matches(s, value))
            assert values_of(reply, key) == expected, (path, value)
            if "total" in reply:
                assert reply["total"] == len(expected)
    for value in HOSTILE:
        keep_alive(server, op)
        keep_alive(server, admin)
        options = server.call("/u_zu/get_p_id_options", {**op, "p_like_id": value})["data"] or []
        assert sorted(options) == sorted(s for s in HOSTILE + CONTROL if like(s, value)), value
        assert server.call("/u_zu/get_p_name", {**op, "p_id": value}) == {"p_name": "n" + value}
        users = server.call("/u_zu/getUsers", {**admin, "id": value, "index": 1, "count": 1000})
        names = [row[0] for row in server.db.rows('SELECT username FROM "user"')]
        assert values_of(users, "username") == sorted(n for n in names if like(n, value)), value
    assert snapshot(server) == before


def test_a_nul_byte_in_a_filter_is_refused_or_matched_and_changes_nothing(server):
    op = log_in_operator(server)
    server.call("/u_zu/import_p", {**op, "data": [{"p_id": "a", "p_name": "x"}, {"p_id": "b", "p_name": "y"}]})
    before = snapshot(server)
    reply = server.call("/u_zu/get_p", {**op, "p_id": "a\u0000b", "index": 1, "count": 10})
    assert reply == {"data": None, "total": 0}
    reply = server.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": "a\u0000", "p_name": "z"})
    assert reply["r"] in (0, -1)
    after = snapshot(server)
    if reply["r"] == -1:
        assert after == before
    else:  # stored whole, NUL included, as a row of its own
        assert ("a\u0000", "z") in server.db.rows("SELECT p_id, p_name FROM sap")
        assert len(after["sap"]) == len(before["sap"]) + 1


def test_exact_keys_find_only_their_own_row(server):
    op = log_in_operator(server)
    for h in HOSTILE:
        assert server.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": h, "p_name": "first"}) == {"r": 0}, h
    keep_alive(server, op)  # an instrumented build on PostgreSQL outlasts a session's window here
    before = snapshot(server)
    for h in HOSTILE:  # a second product under the same number is refused, under no other
        assert server.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": h, "p_name": "again"}) == {"r": 1}, h
    assert snapshot(server) == before
    keep_alive(server, op)
    # an import updates the row of exactly its number
    assert server.call("/u_zu/import_p", {**op, "data": [{"p_id": h, "p_name": "new" + h} for h in HOSTILE]}) == {"r": 0}
    assert sorted(server.db.rows("SELECT p_id, p_name FROM sap")) == sorted((h, "new" + h) for h in HOSTILE)
    # repair order numbers: each is refused only by itself
    keep_alive(server, op)
    plans = [{"repair_id": h, "p_id": "p", "p_name": "n"} for h in HOSTILE]
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": plans}) == {"r": 0, "context": ""}
    for h in ("%", "_", "'", "\\"):
        reply = server.call("/u_zu/import_zu_plan", {**op, "plan": [{"repair_id": h}]})
        assert reply == {"r": 2, "context": f"维修订单号（{h}）已存在"}
    stored = server.db.rows("SELECT repair_id, data FROM zu_plan")
    assert sorted(r[0] for r in stored) == sorted(HOSTILE)
    assert all(json.loads(data)["repair_id"] == rid for rid, data in stored)


HOSTILE_LOGINS = [
    ("' or '1'='1", "x"), ("admin'--", "x"), ("admin", "' or '1'='1"), ("%", "%"), ("_", "_"),
    ("admin\u0000", "pw-admin"), ("admin ", "pw-admin"), ("ADMIN", "pw-admin"), ("a\\dmin", "pw-admin"),
]


def test_logins_with_hostile_names_or_passwords_are_refused(server):
    server.db.add_user("admin", "pw-admin", "管理员", 1)
    before = snapshot(server)
    for username, password in HOSTILE_LOGINS:
        assert server.login(username, password)["r"] == -1, username
    assert snapshot(server) == before
    assert server.login("admin", "pw-admin")["r"] == 0


# ---- the download ----------------------------------------------------------------

TRAVERSAL = [
    "../secret.txt", "..%2Fsecret.txt", "..%2fsecret.txt", "%2E%2E%2Fsecret.txt", "%2e%2e/secret.txt",
    "..%5Csecret.txt", "..\\secret.txt", "....//secret.txt", "..%252Fsecret.txt", "%252e%252e%252fsecret.txt",
    "file/../secret.txt", "./../secret.txt", "sub/../../secret.txt", "..%c0%afsecret.txt", "%c0%ae%c0%ae/secret.txt",
    "%uff0e%uff0e/secret.txt", "．．／secret.txt",
    "/etc/passwd", "%2Fetc%2Fpasswd", "//etc/passwd", "\\etc\\passwd", "SECRET_ABS",
    "ok.xlsx%00", "ok.xlsx%00.txt", "%00", "ok.xlsx\u0000", "..", ".", "...", "sub", "sub/", "sub%2F",
    "sub%2Finner.xlsx", "", "%", "%zz", "+", "id", "etc", "etc%2Fpasswd", "link.xlsx",
]


def download(srv, name, how):
    """The download with id=`name` (already URL-encoded where it says so), sent by query or by form body."""
    if how == "query":
        return srv.request("/u_zu/download_file?id=" + name, method="GET")
    return srv.request("/u_zu/download_file", body="id=" + name,
                       headers={"Content-Type": "application/x-www-form-urlencoded"})


@pytest.mark.parametrize("how", ["query", "form"])
def test_download_reads_nothing_outside_the_export_directory(sqlite_server, how):
    srv = sqlite_server
    secret = b"SECRET-CONTENT-42"
    for path in ("secret.txt", "conf/secret.txt", "logs/secret.txt"):
        with open(os.path.join(srv.root, path), "wb") as f:
            f.write(secret)
    os.makedirs(os.path.join(srv.root, "file", "sub"))
    with open(os.path.join(srv.root, "file", "sub", "inner.xlsx"), "wb") as f:
        f.write(secret)
    with open(os.path.join(srv.root, "file", "ok.xlsx"), "wb") as f:
        f.write(b"ok")
    os.symlink("/etc", os.path.join(srv.root, "file", "etc"))
    os.symlink(os.path.join(srv.root, "secret.txt"), os.path.join(srv.root, "file", "link.xlsx"))
    for name in TRAVERSAL:
        encoded = urllib.parse.quote(os.path.join(srv.root, "secret.txt"), safe="") if name == "SECRET_ABS" else \
            name.replace("\u0000", "%00").replace(" ", "+")
        encoded = "".join(c if ord(c) < 128 else urllib.parse.quote(c) for c in encoded)
        status, headers, body = download(srv, encoded, how)
        assert status == 200, name
        assert secret not in body and b"root:" not in body, name
        decoded = urllib.parse.unquote_plus(encoded)
        if decoded in ("ok.xlsx",):
            assert body == b"ok"
        elif "/" in decoded or "\\" in decoded or ".." in decoded or "\u0000" in decoded or decoded in ("", ".", "sub"):
            assert (body, "Content-Type" in headers) == (b"", False), name
        else:  # a plain name that isn't there
            assert body == b"", name
    # the legitimate name still works, by both ways
    assert download(srv, "ok.xlsx", how)[2] == b"ok"
    # every path it went to open is a plain name inside the export directory
    export_dir = os.path.join(srv.root, "file") + "/"
    opened = [line for line in srv.output().splitlines() if line.startswith(srv.root)]
    assert opened and all(line.startswith(export_dir) for line in opened)
    assert not any("/" in line[len(export_dir):] or ".." in line for line in opened)


def test_a_download_id_given_twice_or_in_both_places_takes_one_plain_name(sqlite_server):
    srv = sqlite_server
    with open(os.path.join(srv.root, "file", "ok.xlsx"), "wb") as f:
        f.write(b"ok")
    assert srv.request("/u_zu/download_file?id=ok.xlsx&id=../conf/app.conf", method="GET")[2] == b"ok"
    assert srv.request("/u_zu/download_file?id=../conf/app.conf&id=ok.xlsx", method="GET")[2] == b""
    status, _, body = srv.request("/u_zu/download_file?id=ok.xlsx", body="id=../conf/app.conf",
                                  headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert body == b""  # the body's value comes first, and it is refused
    assert srv.request("/u_zu/download_file?id=ok.xlsx;id=x", method="GET")[2] == b""


# ---- passwords -----------------------------------------------------------------

def test_passwords_never_appear_in_the_log_on_standard_output_or_in_a_reply(server):
    plain_secret, new_secret, wrong_secret = "Pl41n-Secret-7", "N3w-Secret-9", "Wr0ng-Secret-3"
    server.db.add_user("legacy", plain_secret, "管理员", 1)
    replies = [server.login("legacy", wrong_secret), server.login("legacy", plain_secret)]
    admin = {"opuser": "legacy", "opuser_uuid": replies[-1]["uuid"]}
    stored = server.db.rows('SELECT password FROM "user" WHERE username = ?', ("legacy",))[0][0]
    assert stored != plain_secret and plain_secret not in stored  # replaced by its hash at the login
    replies.append(server.call("/u_zu/postUser", {**admin, "oper_type": 1, "username": "fresh",
                                                  "password": new_secret, "role": "普通用户"}))
    fresh_id = server.db.rows('SELECT "ID" FROM "user" WHERE username = ?', ("fresh",))[0][0]
    replies.append(server.call("/u_zu/postUser", {**admin, "oper_type": 2, "id": fresh_id, "username": "fresh",
                                                  "password": new_secret + "x", "role": "普通用户"}))
    replies.append(server.login("fresh", new_secret + "x"))
    replies.append(server.call("/u_zu/getUsers", {**admin, "id": "", "index": 1, "count": 100}))
    replies.append(server.call("/u_zu/getMenu", {"username": "legacy", "uuid": admin["opuser_uuid"]}))
    hashes = [row[0] for row in server.db.rows('SELECT password FROM "user"')]
    assert not any(s in h for h in hashes for s in (plain_secret, new_secret))
    texts = [server.log(), server.output()] + [json.dumps(r, ensure_ascii=False) for r in replies]
    for text in texts:
        for secret in (plain_secret, new_secret, wrong_secret) + tuple(hashes):
            assert secret not in text
    assert all(u["password"] == "" for u in replies[-2]["data"])
