"""User administration (getUsers, postUser) and the staff-name lookup
(get_zu_username) against a real database."""
import pytest

from helpers.operators import log_in_operator


@pytest.fixture
def server(server):
    # a new embedded database starts with an administrator of its own
    server.db.execute('DELETE FROM "user"')
    return server


@pytest.fixture
def sqlite_server(sqlite_server):
    sqlite_server.db.execute('DELETE FROM "user"')
    return sqlite_server


def account(server, user_id):
    rows = server.db.rows('SELECT username, password, role_name, role_id, department, department_id, state, location '
                          'FROM "user" WHERE "ID" = ?', (user_id,))
    return rows[0] if rows else None


def user_id(server, name):
    return server.db.rows('SELECT "ID" FROM "user" WHERE username = ?', (name,))[0][0]


REFUSED_OPERATORS = [  # case, the operator fields made of the administrator's and a clerk's
    ("ordinary user", lambda admin, clerk: clerk),
    ("another user's session", lambda admin, clerk: dict(admin, opuser_uuid=clerk["opuser_uuid"])),
    ("no session", lambda admin, clerk: {"opuser": "", "opuser_uuid": ""}),
]


@pytest.mark.parametrize("operator", [case[1] for case in REFUSED_OPERATORS],
                         ids=[case[0] for case in REFUSED_OPERATORS])
def test_only_an_online_administrator_may_list_or_write_accounts(server, operator):
    admin = log_in_operator(server, "管理", "管理员", 1)
    clerk = log_in_operator(server, "职员", "普通用户", 2)
    op = operator(admin, clerk)
    new_user = {"oper_type": 1, "username": "新人", "password": "x-password", "role": "普通用户"}
    assert server.call("/u_zu/getUsers", dict(op, index=1, count=10)) == {"data": None, "total": 0}
    assert server.call("/u_zu/postUser", dict(op, **new_user)) == {"r": -1}
    assert server.db.rows('SELECT COUNT(*) FROM "user"')[0][0] == 2
    assert server.call("/u_zu/postUser", dict(admin, **new_user)) == {"r": 0}


def test_the_account_list_pages_by_identifier_without_passwords(server):
    admin = log_in_operator(server, "管理", "管理员", 1)
    for i in range(2, 26):
        server.db.add_user(f"user{i:02}", "secret", "普通用户", 2, "现场维保")
    server.db.execute('UPDATE "user" SET department = ?, department_id = 9, state = ? WHERE username = ?',
                      ("二部", "on", "user12"))

    page = server.call("/u_zu/getUsers", dict(admin, id="", index=2, count=10))
    assert page["total"] == 25
    assert [u["username"] for u in page["data"]] == [f"user{i:02}" for i in range(11, 21)]
    assert [u["userid"] for u in page["data"]] == sorted(u["userid"] for u in page["data"])
    assert all(u["password"] == "" and u["departmentid"] == 0 for u in page["data"])
    assert page["data"][1] == {"userid": user_id(server, "user12"), "username": "user12", "password": "",
                               "rolename": "普通用户", "roleid": 2, "department": "二部", "departmentid": 0,
                               "state": "on", "location": "现场维保"}

    filtered = server.call("/u_zu/getUsers", dict(admin, id="er1", index=1, count=100))
    assert (filtered["total"], len(filtered["data"])) == (10, 10)
    assert server.call("/u_zu/getUsers", dict(admin, id="nobody", index=1, count=10)) == {"data": None, "total": 0}
    assert server.call("/u_zu/getUsers", dict(admin, index=1, count=0)) == {"data": None, "total": 25}
    assert server.call("/u_zu/getUsers", dict(admin, index=0, count=10)) == {"data": None, "total": 25}
    assert 'SELECT COUNT("ID") FROM "user"' in server.output() or "SELECT COUNT([ID]) FROM [user]" in server.output()


# (request, reply) in order, each on the state the earlier ones left
POST_USER_CASES = [
    ({"oper_type": 1, "username": "甲", "password": "pw-alpha-1", "role": "管理员", "department": "一部",
      "state": "ignored", "location": "现场维保"}, 0),
    ({"oper_type": 1, "username": "乙", "password": "pw-beta-12", "role": "维修工"}, 0),
    ({"oper_type": 1, "username": "甲", "password": "other-pass", "role": "普通用户"}, 1),
    ({"oper_type": 2, "id": 0, "username": "x"}, -1),
    ({"oper_type": 3, "id": 0}, -1),
    ({"oper_type": 4, "id": 1, "username": "x"}, -1),
    ({"oper_type": 0, "username": "丁", "password": "p"}, -1),
]


def test_post_user_adds_and_refuses_by_operation(server):
    admin = log_in_operator(server, "管理", "管理员", 1)
    for request, expected in POST_USER_CASES:
        assert server.call("/u_zu/postUser", dict(admin, **request)) == {"r": expected}, request
    a = account(server, user_id(server, "甲"))
    assert a[0] == "甲" and a[1].startswith("$argon2id$") and "pw-alpha-1" not in a[1]
    assert a[2:] == ("管理员", 1, "一部", 0, "", "现场维保")
    assert account(server, user_id(server, "乙"))[2:4] == ("维修工", 3)
    assert server.db.rows('SELECT COUNT(*) FROM "user"')[0][0] == 3
    assert server.log().count("update userinfo req id ==0") == 2
    assert server.login("甲", "pw-alpha-1")["roleid"] == 1


def test_an_edit_keeps_the_hash_for_an_empty_password_and_clears_state(server):
    admin = log_in_operator(server, "管理", "管理员", 1)
    server.call("/u_zu/postUser", dict(admin, oper_type=1, username="丙丙", password="first-pass", role="普通用户"))
    uid = user_id(server, "丙丙")
    server.db.execute('UPDATE "user" SET state = ?, department_id = 7 WHERE "ID" = ?', ("locked", uid))
    stored_hash = account(server, uid)[1]

    edit = dict(admin, oper_type=2, id=uid, username="丙丙", password="", role="管理员", department="二部",
                state="active", location="澄屿维保")
    assert server.call("/u_zu/postUser", edit) == {"r": 0}
    assert account(server, uid) == ("丙丙", stored_hash, "管理员", 1, "二部", 0, "", "澄屿维保")

    assert server.call("/u_zu/postUser", dict(edit, password="second-pass")) == {"r": 0}
    new_hash = account(server, uid)[1]
    assert new_hash != stored_hash and new_hash.startswith("$argon2id$")
    assert server.login("丙丙", "second-pass")["r"] == 0


def test_an_edit_may_not_take_another_accounts_name_and_a_delete_removes_the_row(server):
    admin = log_in_operator(server, "管理", "管理员", 1)
    for name in ("one", "two"):
        server.call("/u_zu/postUser", dict(admin, oper_type=1, username=name, password="p-password", role="普通用户"))
    two = user_id(server, "two")
    assert server.call("/u_zu/postUser", dict(admin, oper_type=2, id=two, username="one", role="普通用户")) == {"r": 1}
    assert account(server, two)[0] == "two"
    assert server.call("/u_zu/postUser", dict(admin, oper_type=2, id=two, username="2", role="普通用户")) == {"r": 0}
    assert server.call("/u_zu/postUser", dict(admin, oper_type=2, id=9999, username="x", role="")) == {"r": 0}
    assert server.call("/u_zu/postUser", dict(admin, oper_type=3, id=two)) == {"r": 0}
    assert account(server, two) is None
    assert server.call("/u_zu/postUser", dict(admin, oper_type=3, id=two)) == {"r": 0}


STAFF = [  # name, role id, location
    ("onsite", 2, "现场维保"),
    ("own", 2, "澄屿维保"),
    ("blank", 1, ""),
    ("elsewhere", 2, "北区"),
    ("guest", 3, "现场维保"),
    ("用户甲", 2, "现场维保"),
    ("用户戊", 1, ""),
]


@pytest.mark.parametrize("location, names", [
    ("", ["blank", "elsewhere", "onsite", "own"]),
    ("现场维保", ["onsite"]),
    ("澄屿维保", ["blank", "own"]),
    ("北区", None),
])
def test_staff_names_of_a_location(sqlite_server, location, names):
    # the operator is a built-in account, so it never lists itself
    op = log_in_operator(sqlite_server, "用户乙", "普通用户", 2)
    for name, role_id, where in STAFF:
        sqlite_server.db.add_user(name, "p", "x", role_id, where)
    data = sqlite_server.call("/u_zu/get_zu_username", dict(op, location=location))["data"]
    assert (sorted(data) if data else data) == names


def test_staff_names_on_both_databases_with_their_lines_on_standard_output(server):
    op = log_in_operator(server, "用户乙", "普通用户", 2)
    for name, role_id, where in STAFF:
        server.db.add_user(name, "p", "x", role_id, where)
    assert sorted(server.call("/u_zu/get_zu_username", dict(op, location="澄屿维保"))["data"]) == ["blank", "own"]
    assert server.call("/u_zu/get_zu_username", dict(op, opuser_uuid="bad", location="")) == {"data": None}
    out = server.output()
    assert "get_zu_username recv req begin " in out and "get_zu_username recv req end, use time: " in out
    assert "get_zu_username recv req" not in server.log()


def test_new_passwords_need_the_minimum_length_and_stored_ones_still_log_in(server):
    admin = log_in_operator(server, "管理", "管理员", 1)
    server.db.add_user("old", "abc")  # stored before the rule
    cases = [
        # request, reply
        ({"oper_type": 1, "username": "新甲", "password": "seven77", "role": "普通用户"}, -1),
        ({"oper_type": 1, "username": "新甲", "password": "八个字的密码啊", "role": "普通用户"}, -1),  # 7 characters
        ({"oper_type": 1, "username": "新甲", "password": "eight888", "role": "普通用户"}, 0),
        ({"oper_type": 2, "username": "old", "password": "abc", "role": "普通用户"}, -1),
        ({"oper_type": 2, "username": "old", "password": "", "role": "普通用户"}, 0),
    ]
    for request, expected in cases:
        if request["oper_type"] == 2:
            request = {**request, "id": user_id(server, "old")}
        assert server.call("/u_zu/postUser", dict(admin, **request)) == {"r": expected}, request
    assert server.login("old", "abc")["r"] == 0
    assert "postUser password too short for user 新甲" in server.log()
    assert "seven77" not in server.log() + server.output()
