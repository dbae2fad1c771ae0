"""The repair plan listing: filters and role rules, paging, the sort table, the
display form of listed plans and the regrouping of finished pages, over seeded
rows on a real database."""
import pytest

from helpers.operators import keep_alive, log_in_operator
from helpers.plans import seed_plan
from helpers.server import BACKENDS, running_server

OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"


def record(repair_id, **fields):
    plan = {"repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "p_serial": "S-1", "repairer": "甲",
            "rs": "维修中", "if_repair": "维修", "regional_head": "王", "ms": "", "customer": "客户",
            "ccd": "2024-05-06", "station": "一站", "mcn": "HT"}
    plan.update(fields)
    return plan


def listing(srv, op, **request):
    body = {**op, "index": 1, "count": 50, "if_done": False}
    body.update(request)
    return srv.call("/u_zu/get_zu_plan", body)


def listed_ids(reply):
    return [plan["repair_id"] for plan in reply["data"] or []]


def refreshed(srv, ops):
    """The service and its operators, their sessions refreshed: a service shared
    by many cases outlives a session's few seconds."""
    for op in ops.values():
        keep_alive(srv, op)
    return srv, ops


# ---- filters and role rules ---------------------------------------------------------

@pytest.fixture(scope="module", params=BACKENDS)
def filter_rows(request, tmp_path_factory):
    """Plans open and finished on both teams, and an operator of each kind."""
    with running_server(tmp_path_factory, request.param) as srv:
        seed_filter_rows(srv.db)
        ops = {
            "admin": log_in_operator(srv, "管理甲", "管理员", 1, ""),
            "other_role": log_in_operator(srv, "组长甲", "组长", 3, ON_SITE),
            "on_site_user": log_in_operator(srv, "现场甲", "普通用户", 2, ON_SITE),
            "own_team_user": log_in_operator(srv, "本队甲", "普通用户", 2, ""),
            "no_row": log_in_operator(srv, "离职甲", "普通用户", 2, OWN_TEAM),
        }
        srv.db.execute('DELETE FROM "user" WHERE username = ?', ("离职甲",))
        yield srv, ops


@pytest.fixture
def filtering(filter_rows):
    return refreshed(*filter_rows)


def seed_filter_rows(db):
    seed_plan(db, record("O1", repairer="甲", rs="维修中", regional_head="王", ms="缺轴承", p_id="P-100",
                         p_name="水泵", station="一站"))
    seed_plan(db, record("O2", repairer="乙", rs="确认维修", regional_head="李", p_id="P-200", p_name="风机",
                         station="二站"), location=ON_SITE)
    seed_plan(db, record("O3", repairer="丙", rs="待料", regional_head="张", ms="缺电机", p_id="P-300",
                         p_name="电机", station="三站"))
    seed_plan(db, record("F1", rs="维修完成", acd="2024/05/03"))
    seed_plan(db, record("F2", if_repair="不维修", acd="2024/05/02"))
    seed_plan(db, record("F3", rs="维修完成", acd="2024/05/01"), location=ON_SITE)


FILTER_CASES = [
    # operator, request fields, expected repair ids (in page order)
    ("admin", {}, ["O3", "O2", "O1"]),
    ("admin", {"if_done": True}, ["F1", "F2", "F3"]),
    ("admin", {"location": "现场"}, ["O2"]),
    ("admin", {"if_done": True, "location": OWN_TEAM}, ["F1", "F2"]),
    ("other_role", {"location": ON_SITE}, ["O2"]),
    ("other_role", {}, ["O3", "O2", "O1"]),
    ("on_site_user", {"location": OWN_TEAM}, ["O2"]),
    ("own_team_user", {"location": ON_SITE}, ["O3", "O1"]),
    ("own_team_user", {"rid": "O1"}, ["O1"]),
    ("admin", {"repairer": "乙"}, ["O2"]),
    ("admin", {"rs": "待"}, ["O3"]),
    ("admin", {"regional_head": "张"}, ["O3"]),
    ("admin", {"ms": "缺"}, ["O3", "O1"]),
    ("admin", {"pid": "P-2"}, ["O2"]),
    ("admin", {"pname": "泵"}, ["O1"]),
    ("admin", {"station": "三"}, ["O3"]),
    ("admin", {"ms": "缺", "station": "一"}, ["O1"]),
    ("admin", {"rid": "O'1"}, []),
    ("admin", {"rid": "%"}, ["O3", "O2", "O1"]),
    ("no_row", {}, []),
    ("no_row", {"location": OWN_TEAM}, []),
]


def case_id(who, request):
    """The operator and the fields sent, with their values where they read in any terminal."""
    return " ".join([who] + [f"{name}={value}" if str(value).isascii() else name for name, value in request.items()])


@pytest.mark.parametrize("who,request_fields,expected", FILTER_CASES,
                         ids=[case_id(who, request) for who, request, _ in FILTER_CASES])
def test_filters_and_role_rules(filtering, who, request_fields, expected):
    server, ops = filtering
    reply = listing(server, ops[who], **request_fields)
    assert listed_ids(reply) == expected
    assert reply["total"] == len(expected)
    if not expected:
        assert reply["data"] is None


def test_the_id_filter_matches_the_decimal_text_of_the_rows_id(filtering):
    server, ops = filtering
    o2 = server.db.rows("SELECT \"ID\" FROM zu_plan WHERE repair_id = 'O2'")[0][0]
    reply = listing(server, ops["admin"], id=str(o2))
    assert "O2" in listed_ids(reply) and all(str(o2) in str(p["id"]) for p in reply["data"])


def test_refused_operator_gets_no_rows(server):
    seed_plan(server.db, record("O1"))
    op = log_in_operator(server, "管理甲", "管理员", 1)
    assert listing(server, {**op, "opuser_uuid": "x"}) == {"data": None, "total": 0}
    status, _, body = server.request("/u_zu/get_zu_plan", "not json")
    assert (status, body) == (200, b'{"data":null,"total":0}')


# ---- paging ---------------------------------------------------------------------------

@pytest.fixture(scope="module", params=BACKENDS)
def paged_rows(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        for i in range(25):
            seed_plan(srv.db, record(f"R{i + 1:02d}"))
        yield srv, {"admin": log_in_operator(srv, "管理甲", "管理员", 1)}


PAGES = [  # index, count, repair ids of 25 listed
    (1, 10, [f"R{n:02d}" for n in range(25, 15, -1)]),
    (2, 10, [f"R{n:02d}" for n in range(15, 5, -1)]),
    (3, 10, [f"R{n:02d}" for n in range(5, 0, -1)]),
    (4, 10, []),
    (0, 10, []),
    (-1, 10, []),
    (1, 0, []),
    (2, 20, [f"R{n:02d}" for n in range(5, 0, -1)]),
]


@pytest.mark.parametrize("index,count,expected", PAGES, ids=[f"page {i} of {n}" for i, n, _ in PAGES])
def test_paging(paged_rows, index, count, expected):
    server, ops = refreshed(*paged_rows)
    refused = server.log().count("get_zu_plan Query err:")
    reply = listing(server, ops["admin"], index=index, count=count)
    assert reply["total"] == 25
    assert listed_ids(reply) == expected
    if not expected:
        assert reply["data"] is None
    if index <= 0:  # the page statement is refused
        assert server.log().count("get_zu_plan Query err:") > refused
    output = server.output()
    assert "SELECT COUNT" in output and "LIMIT" in output


# ---- order ----------------------------------------------------------------------------

SORT_ROWS = [
    # repair id, customer, regional_head, repairer, rs, ccd
    ("S1", "乙", "c", "2", "b", "2024-05-03"),
    ("S2", "甲", "a", "3", "c", "2024-05-01"),
    ("S3", "丙", "b", "1", "a", "2024-05-02"),
]

SORT_CASES = [  # case, label sent, repair ids in page order
    ("customer", "客户名称", ["S2", "S1", "S3"]),     # customer descending in byte order: 甲 > 乙 > 丙
    ("regional head", "负责人", ["S1", "S3", "S2"]),
    ("repairer", "维修人员", ["S2", "S1", "S3"]),
    ("repair state", "维修状态", ["S2", "S1", "S3"]),
    ("committed date", "承诺完成日期", ["S1", "S3", "S2"]),
    ("other label", "其他", ["S3", "S2", "S1"]),
    ("no label", "", ["S3", "S2", "S1"]),
]


@pytest.fixture(scope="module", params=BACKENDS)
def sort_rows(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        for rid, customer, head, repairer, rs, ccd in SORT_ROWS:
            seed_plan(srv.db, record(rid, customer=customer, regional_head=head, repairer=repairer,
                                     rs="确认维修" + rs, ccd=ccd))
        yield srv, {"admin": log_in_operator(srv, "管理甲", "管理员", 1)}


@pytest.mark.parametrize("label,expected", [case[1:] for case in SORT_CASES], ids=[case[0] for case in SORT_CASES])
def test_sort_table(sort_rows, label, expected):
    server, ops = refreshed(*sort_rows)
    assert listed_ids(listing(server, ops["admin"], sort_field=label)) == expected


def test_confirmed_repair_orders_by_committed_date(server):
    seed_plan(server.db, record("C1", rs="确认维修", ccd="2024-05-03"))
    seed_plan(server.db, record("C2", rs="确认维修", ccd="2024-05-01"))
    seed_plan(server.db, record("C3", rs="确认维修", ccd="2024-05-02"))
    seed_plan(server.db, record("X1", rs="已确认维修", ccd="2024-05-09"))
    seed_plan(server.db, record("X2", rs="已确认维修", ccd="2024-05-08"))
    seed_plan(server.db, record("N1", rs="维修中", ccd="2024-04-01"))
    op = log_in_operator(server, "管理甲", "管理员", 1)
    # Exactly "确认维修": the filter keeps every rs containing it, by ccd ascending.
    assert listed_ids(listing(server, op, rs="确认维修")) == ["C2", "C3", "C1", "X2", "X1"]
    # More text around it: ID descending.
    assert listed_ids(listing(server, op, rs="已确认维修")) == ["X2", "X1"]
    # A sort label wins over the rule.
    assert listed_ids(listing(server, op, rs="确认维修", sort_field="其他")) == ["X2", "X1", "C3", "C2", "C1"]
    # The finished listing orders by acd descending whatever the label.
    seed_plan(server.db, record("F1", rs="维修完成", acd="2024/05/01", customer="甲"))
    seed_plan(server.db, record("F2", rs="维修完成", acd="2024/05/03", customer="乙"))
    seed_plan(server.db, record("F3", rs="维修完成", acd="2024/05/02", customer="丙"))
    assert listed_ids(listing(server, op, if_done=True, sort_field="客户名称", rs="确认维修")) == []
    assert listed_ids(listing(server, op, if_done=True, sort_field="客户名称")) == ["F2", "F3", "F1"]


# ---- display form ---------------------------------------------------------------------

def test_display_form_of_listed_plans(server):
    line = {"id": 1, "produce_plan": "清洗", "produce_plan_use_t": "1", "produce_user": "甲",
            "p_actual_finished_t": "2024-05-01", "state": "", "times": 1}
    full = record("D1", recv_date="2024-05-01", dispath_date="2024-05-02", rqd="2024-05-03", rod="2024-05-04",
                  ccd="2024-05-06 00:00:00", acd="2024/05/07", mcd="2024-05-08", doi="2024-05-09",
                  rc="2024-05-10", overdue="否", id=0, mcn="from data", if_warn=0, plan_data=[line])
    d1 = seed_plan(server.db, full, mcn="from column", if_warn=1)
    seed_plan(server.db, record("D2", ccd="2024-", acd="", recv_date="2", dispath_date="20", plan_data=None))
    seed_plan(server.db, record("D3", ccd="2024-05-06", acd="2024-05-07", plan_data=[]))
    seed_plan(server.db, record("D4", ccd="abc", acd="2024/05/05"))
    op = log_in_operator(server, "管理甲", "管理员", 1)
    plans = {p["repair_id"]: p for p in listing(server, op)["data"]}

    d = plans["D1"]
    assert (d["id"], d["mcn"], d["if_warn"]) == (d1, "from column", 1)
    assert (d["recv_date"], d["dispath_date"], d["rqd"], d["rod"]) == ("24-05-01", "24-05-02", "24-05-03", "24-05-04")
    assert (d["ccd"], d["acd"], d["mcd"], d["doi"], d["rc"]) == ("24/05/06", "24/05/07", "24-05-08", "24-05-09",
                                                                  "2024-05-10")
    assert d["overdue"] == "是"
    assert d["plan_data"] == [line]
    d2 = plans["D2"]
    assert (d2["ccd"], d2["acd"], d2["overdue"], d2["recv_date"], d2["dispath_date"]) == ("24/", "", "", "2", "20")
    assert d2["plan_data"] == []
    # An actual date written with "-" compares with the committed date by its date.
    assert (plans["D3"]["acd"], plans["D3"]["ccd"], plans["D3"]["overdue"]) == ("24-05-07", "24/05/06", "是")
    assert plans["D3"]["plan_data"] == []
    # A committed date of 3 to 9 bytes is listed from its third byte.
    assert (plans["D4"]["ccd"], plans["D4"]["overdue"]) == ("c", "否")
    # Every key of the record form is present, in its order.
    assert list(d)[:4] == ["id", "recv_date", "dispath_date", "repair_id"] and len(d) == 35

    # The finished listing shows if_warn 0 whatever the column holds.
    seed_plan(server.db, record("F1", rs="维修完成", acd="2024/05/07"), if_warn=1)
    finished = listing(server, op, if_done=True)["data"]
    assert [(p["repair_id"], p["if_warn"]) for p in finished] == [("F1", 0)]


def test_unreadable_rows_are_skipped_but_counted(server):
    seed_plan(server.db, record("U1"))
    seed_plan(server.db, record("U2"), mcn=None)
    seed_plan(server.db, record("U3"), if_warn=None)
    seed_plan(server.db, record("U4"), data=None)
    seed_plan(server.db, record("U5"), data='{"repair_id": "broken", "p_id": 5')
    op = log_in_operator(server, "管理甲", "管理员", 1)
    reply = listing(server, op)
    assert reply["total"] == 5
    # The row whose data is not JSON is listed with what the columns give.
    assert [(p["repair_id"], p["mcn"]) for p in reply["data"]] == [("", "HT"), ("U1", "HT")]
    assert server.log().count("get_zu_plan scan Error") == 3


# ---- regrouping of the finished page -------------------------------------------------

def test_finished_page_regroups_runs_of_one_repairer(server):
    # Page order by acd descending: A, A, B, A.
    seed_plan(server.db, record("A1", repairer="A", rs="维修完成", acd="2024/05/04", ccd="2024-04-01"))
    seed_plan(server.db, record("A2", repairer="A", rs="维修完成", acd="2024/05/03", ccd="2024-04-09"))
    seed_plan(server.db, record("B1", repairer="B", rs="维修完成", acd="2024/05/02", ccd="2024-04-05"))
    seed_plan(server.db, record("A3", repairer="A", rs="维修完成", acd="2024/05/01", ccd="2024-04-30"))
    op = log_in_operator(server, "管理甲", "管理员", 1)
    reply = listing(server, op, if_done=True)
    assert listed_ids(reply) == ["A2", "A1", "B1", "A3"]
    assert reply["total"] == 4
    # Runs are taken within the page only.
    assert listed_ids(listing(server, op, if_done=True, index=1, count=1)) == ["A1"]
    assert listed_ids(listing(server, op, if_done=True, index=2, count=2)) == ["B1", "A3"]
