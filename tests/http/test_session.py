"""Login, logout and refresh against the user table of a real database."""
import re
import time

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def stored_password(server, username):
    return server.db.rows('SELECT password FROM "user" WHERE username = ?', (username,))[0][0]


def test_login_hands_out_a_session_and_refuses_a_second_login_while_it_is_live(server):
    server.db.add_user("维修员", "pw1", role_name="普通用户", role_id=2, location="现场维保")
    reply = server.login("维修员", "pw1")
    assert reply["r"] == 0 and UUID.match(reply["uuid"])
    assert (reply["roleid"], reply["url"], reply["did"], reply["loc"]) == (2, "main.html", 0, "现场维保")

    again = server.login("维修员", "pw1")
    assert again == {"r": 1, "uuid": "", "roleid": 0, "url": "main.html", "did": 0, "loc": ""}
    assert server.call("/u_zu/refreshUser", {"username": "维修员", "uuid": reply["uuid"]})["r"] == 0


def test_wrong_password_or_unknown_user_is_refused(server):
    server.db.add_user("amy", "right")
    for name, password in [("amy", "wrong"), ("amy", ""), ("nobody", "right"), ("AMY", "right")]:
        reply = server.login(name, password)
        assert (reply["r"], reply["uuid"]) == (-1, ""), (name, password)


def test_an_empty_location_is_reported_as_the_own_maintenance_team(server):
    server.db.add_user("bob", "pw", location="")
    assert server.login("bob", "pw")["loc"] == "澄屿维保"


def test_a_plain_stored_password_is_replaced_by_its_hash_after_login(server):
    server.db.add_user("carol", "plain-pw")
    assert server.login("carol", "plain-pw")["r"] == 0
    stored = stored_password(server, "carol")
    assert stored.startswith("$argon2id$") and "plain-pw" not in stored
    assert "$m=8,t=1,p=1$" in stored  # the cost the settings give (helpers.server)
    # the hash now verifies the same password, once the first session has lapsed
    time.sleep(6.1)
    assert server.login("carol", "plain-pw")["r"] == 0
    assert server.login("carol", "other")["r"] in (-1, 1)


def test_refresh_needs_the_current_identifier(server):
    server.db.add_user("dave", "pw")
    first = server.login("dave", "pw")["uuid"]
    for name, uuid in [("dave", first.upper()), ("dave", ""), ("nobody", first), ("Dave", first)]:
        assert server.call("/u_zu/refreshUser", {"username": name, "uuid": uuid})["r"] == -1
    assert server.call("/u_zu/refreshUser", {"username": "dave", "uuid": first})["r"] == 0


def test_a_new_login_after_six_seconds_replaces_the_identifier(sqlite_server):
    sqlite_server.db.add_user("erin", "pw")
    first = sqlite_server.login("erin", "pw")["uuid"]
    time.sleep(6.1)
    second = sqlite_server.login("erin", "pw")
    assert second["r"] == 0 and second["uuid"] != first
    assert sqlite_server.call("/u_zu/refreshUser", {"username": "erin", "uuid": first})["r"] == -1
    assert sqlite_server.call("/u_zu/refreshUser", {"username": "erin", "uuid": second["uuid"]})["r"] == 0


def test_logout_answers_0_and_leaves_the_session(sqlite_server):
    sqlite_server.db.add_user("fay", "pw")
    uuid = sqlite_server.login("fay", "pw")["uuid"]
    assert sqlite_server.call("/u_zu/loginOut", {"username": "fay"}) == {"r": 0, "context": ""}
    assert sqlite_server.call("/u_zu/refreshUser", {"username": "fay", "uuid": uuid})["r"] == 0


def test_login_lines_go_to_the_log_and_the_password_nowhere(sqlite_server):
    sqlite_server.db.add_user("gus", "secret-password-1")
    sqlite_server.login("gus", "secret-password-1")
    sqlite_server.login("gus", "secret-password-1")
    log = sqlite_server.log()
    assert re.search(r"\[I\] \[\S+:\d+\]  Login recv req begin \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n", log)
    assert re.search(r"\[I\] \[\S+:\d+\]  Login recv req end, use time: \d+ ms\n", log)
    assert "refreshUser" not in log
    for text in (log, sqlite_server.output()):
        assert "secret-password-1" not in text
    assert '"username":"gus"' in sqlite_server.output()
