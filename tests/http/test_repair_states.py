"""The repair state list (get_rs, postRs) against a real database."""
from helpers.database import refuse_writes
from helpers.operators import log_in_operator

REFUSED = {"opuser": "nobody", "opuser_uuid": "00000000-0000-4000-8000-000000000000"}


def states(server):
    return server.db.rows('SELECT "ID", rs FROM rs ORDER BY "ID"')


def post(server, op, **request):
    return server.call("/u_zu/postRs", dict(op, **request))


def test_the_list_is_newest_first_and_filters_inside_the_text(server):
    op = log_in_operator(server)
    for text in ("待检测", "维修中", "报废", "维修完成"):
        assert post(server, op, oper_type=1, rs=text) == {"r": 0, "context": ""}
    ids = {text: i for i, text in states(server)}
    assert server.call("/u_zu/get_rs", dict(op, state="维修")) == {
        "data": [{"id": ids["维修完成"], "rs": "维修完成"}, {"id": ids["维修中"], "rs": "维修中"}]}
    assert [s["rs"] for s in server.call("/u_zu/get_rs", op)["data"]] == ["维修完成", "报废", "维修中", "待检测"]
    assert server.call("/u_zu/get_rs", dict(op, state="无")) == {"data": None}
    assert server.call("/u_zu/get_rs", dict(REFUSED, state="")) == {"data": None}


def test_post_rs_adds_renames_and_deletes(server):
    op = log_in_operator(server)
    post(server, op, oper_type=1, rs="同名")
    assert post(server, op, oper_type=1, rs="同名") == {"r": 0, "context": ""}
    first, second = [i for i, _ in states(server)]
    cases = [  # request, reply, states afterwards
        ({"oper_type": 2, "id": first, "rs": "改名"}, 0, ["改名", "同名"]),
        ({"oper_type": 2, "id": 0, "rs": "不会"}, 0, ["改名", "同名"]),
        ({"oper_type": 3, "id": second}, 0, ["改名"]),
        ({"oper_type": 3, "id": 4242}, 0, ["改名"]),
        ({"oper_type": 9, "id": first, "rs": "不会"}, 0, ["改名"]),
    ]
    for request, expected, after in cases:
        assert post(server, op, **request) == {"r": expected, "context": ""}, request
        assert [text for _, text in states(server)] == after, request


def test_post_rs_reports_a_refused_operator_and_a_failed_statement(server):
    op = log_in_operator(server)
    post(server, op, oper_type=1, rs="保留")
    (kept, _), = states(server)
    assert post(server, REFUSED, oper_type=1, rs="新") == {"r": -1, "context": ""}
    assert post(server, dict(op, opuser_uuid=op["opuser_uuid"][::-1]), oper_type=3, id=kept)["r"] == -1
    refuse_writes(server.db, "rs", "rs", "保留")
    for request in ({"oper_type": 1, "rs": "保留"}, {"oper_type": 2, "id": kept, "rs": "保留"},
                    {"oper_type": 3, "id": kept}):
        assert post(server, op, **request) == {"r": -1, "context": ""}, request
    assert states(server) == [(kept, "保留")]
    log = server.log()
    for message in ("post_rs insert err:", "post_rs update err:", "post_rs del err:"):
        assert message in log


def test_lines_go_to_standard_output(sqlite_server):
    op = log_in_operator(sqlite_server)
    post(sqlite_server, op, oper_type=1, rs="x")
    sqlite_server.call("/u_zu/get_rs", op)
    out = sqlite_server.output()
    for name in ("post_rs", "get_rs"):
        assert f"{name} recv req begin " in out and f"{name} recv req end, use time: " in out
        assert f"{name} recv req" not in sqlite_server.log()
