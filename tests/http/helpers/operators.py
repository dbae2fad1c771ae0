"""Logged-in operators, as the handler tests put them into request bodies."""


def log_in_operator(srv, name="操作员", role_name="普通用户", role_id=2, location=""):
    """Adds a user, logs it in and returns the operator fields of a request body."""
    srv.db.add_user(name, "pw-" + name, role_name, role_id, location)
    reply = srv.login(name, "pw-" + name)
    assert reply["r"] == 0, reply
    return {"opuser": name, "opuser_uuid": reply["uuid"]}


def keep_alive(srv, op):
    """Refreshes an operator's session, for tests that run longer than a few seconds."""
    assert srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["r"] == 0
