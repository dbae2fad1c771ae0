"""Temporary work listings: both filter tables, the "空" repairer rule, counting
and paging by completion date, the display form of a row and the failures,
against a real database."""
import pytest

from helpers.operators import keep_alive, log_in_operator
from helpers.server import BACKENDS, running_server
from helpers.tempwork import seed_temp_task as seed


def listing(srv, op, path="/u_zu/get_zu_temp_plan", index=1, count=100, **fields):
    return srv.call(path, {**op, "index": index, "count": count, **fields})


def listed(srv, op, path="/u_zu/get_zu_temp_plan", **fields):
    reply = listing(srv, op, path, **fields)
    tasks = sorted(task["return_task"] for task in reply["data"] or [])
    assert reply["total"] == len(tasks)
    return tasks


@pytest.fixture(scope="module", params=BACKENDS)
def seeded_tasks(request, tmp_path_factory):
    """Tasks open, done and approved, listed by cases that only read."""
    with running_server(tmp_path_factory, request.param) as server:
        op = log_in_operator(server)
        seed(server, "T1", repairer="amy", head="张", p_id="P-1", p_name="泵", p_serial="S-1", rt="退库", if_e1=1)
        seed(server, "T2", repairer="", rt="天工")
        seed(server, "T3", repairer=None, p_id="PX1")
        seed(server, "T4", if_do=1, state="已审核", repairer="空军", acd="2023/05/04", if_e1=1)
        seed(server, "T5", if_do=1, state="", repairer="bob", acd="2023/05/05", p_name="阀")
        seed(server, "T6", if_do=0, state="已审核", repairer="amy")  # approved while still open
        seed(server, "U7", if_do=1, state="未审核", repairer="cat", rt="天工", acd="2023/05/06", if_e1=1)
        yield server, op


@pytest.fixture
def seeded(seeded_tasks):
    server, op = seeded_tasks
    keep_alive(server, op)  # the cases together outlast a session's few seconds
    return server, op


OPEN = "/u_zu/get_zu_temp_plan"
FIN = "/u_zu/get_zu_temp_plan_fin"

FILTERS = [
    (OPEN, {}, ["T1", "T2", "T3", "T6"]),
    (OPEN, {"if_done": True}, ["T4", "T5", "U7"]),
    (OPEN, {"if_e1": True}, ["T1"]),
    (OPEN, {"if_done": True, "if_e1": True}, ["T4", "U7"]),
    (OPEN, {"repairer": "空"}, ["T2", "T3"]),
    (OPEN, {"repairer": "am"}, ["T1", "T6"]),
    (OPEN, {"rid": "T"}, ["T1", "T2", "T3", "T6"]),
    (OPEN, {"rid": "1"}, ["T1"]),
    (OPEN, {"head": "张"}, ["T1"]),
    (OPEN, {"p_id": "P_1"}, ["T1", "T2", "T3", "T6"]),  # "_" keeps its pattern meaning
    (OPEN, {"p_id": "PX"}, ["T3"]),
    (OPEN, {"p_name": "泵"}, ["T1", "T2", "T3", "T6"]),
    (OPEN, {"p_serial": "S-1"}, ["T1", "T2", "T3", "T6"]),
    (OPEN, {"rt": "天工"}, ["T2"]),
    (OPEN, {"if_done": True, "rt": "天工", "rid": "U"}, ["U7"]),
    (OPEN, {"id": "T1"}, ["T1", "T2", "T3", "T6"]),  # accepted and ignored
    (FIN, {}, ["T5", "U7"]),
    (FIN, {"if_done": True}, ["T4"]),
    (FIN, {"if_e1": True}, ["T5", "U7"]),  # not a filter of this listing
    (FIN, {"if_done": True, "repairer": "空"}, ["T4"]),  # no special value here
    (FIN, {"repairer": "空"}, []),
    (FIN, {"p_name": "阀"}, ["T5"]),
    (FIN, {"rt": "天工"}, ["U7"]),
]


def case_id(path, fields):
    """The listing and the fields sent, with their values where they read in any terminal."""
    names = [f"{name}={value}" if str(value).isascii() else name for name, value in fields.items()]
    return " ".join(["finished" if path == FIN else "open"] + names)


@pytest.mark.parametrize("path,fields,expected", FILTERS, ids=[case_id(path, fields) for path, fields, _ in FILTERS])
def test_filters(seeded, path, fields, expected):
    server, op = seeded
    assert listed(server, op, path, **fields) == expected
    assert "SELECT COUNT" in server.output()


@pytest.mark.parametrize("path", [OPEN, FIN], ids=["open", "finished"])
def test_an_invalid_session_lists_nothing(seeded, path):
    server, op = seeded
    assert listing(server, {**op, "opuser_uuid": "wrong"}, path) == {"data": None, "total": 0}
    assert server.call(path, "not json") == {"data": None, "total": 0}


@pytest.fixture(scope="module", params=BACKENDS)
def dated_tasks(request, tmp_path_factory):
    """25 finished tasks, one a day, stored in a shuffled order."""
    with running_server(tmp_path_factory, request.param) as server:
        op = log_in_operator(server)
        for day in range(1, 26):
            seed(server, f"D{(day * 7) % 26:02d}", if_do=1, acd=f"2023/06/{(day * 7) % 26:02d}")
        yield server, op


NEWEST_FIRST = [f"23/06/{day:02d}" for day in range(25, 0, -1)]

PAGES = [  # index, count, acd of the tasks listed (None: the reply lists nothing)
    (1, 10, NEWEST_FIRST[:10]),
    (2, 10, NEWEST_FIRST[10:20]),
    (3, 10, NEWEST_FIRST[20:]),
    (4, 10, None),
    (0, 10, None),   # a negative skip is refused
    (-1, 10, None),
    (1, 0, None),
]


@pytest.mark.parametrize("index,count,expected", PAGES, ids=[f"page {i} of {n}" for i, n, _ in PAGES])
def test_paging_by_completion_date_newest_first(dated_tasks, index, count, expected):
    server, op = dated_tasks
    keep_alive(server, op)
    refused = server.log().count("get_zu_temp_plan Query err:")
    reply = listing(server, op, index=index, count=count, if_done=True)
    page = reply["total"], [task["acd"] for task in reply["data"] or []] if reply["data"] else None
    assert page == (25, expected)
    if index <= 0:
        assert server.log().count("get_zu_temp_plan Query err:") > refused


def test_tasks_without_a_completion_date_come_last_and_ties_split_cleanly(server):
    op = log_in_operator(server)
    for n in range(6):
        seed(server, f"N{n}")  # no acd column
    seed(server, "E", acd="")
    seed(server, "A", acd="2023/01/01")
    seed(server, "B", acd="2023/02/01")
    order = [task["return_task"] for task in listing(server, op)["data"]]
    assert order[:3] == ["B", "A", "E"]
    pages = [listing(server, op, index=i, count=3)["data"] or [] for i in (1, 2, 3, 4)]
    assert sorted(t["return_task"] for page in pages for t in page) == sorted(order)


def test_display_form_of_a_row(server):
    op = log_in_operator(server)
    ids = {
        "open": seed(server, "O", recv_date="2023/05/01", acd="2023/05/09", if_e1=1),
        "short": seed(server, "S", recv_date="23", if_e1=0),
        "lines": seed(server, "L", plan_data=[{"id": 1, "produce_user": "amy", "times": 1}]),
        "empty": seed(server, "M", plan_data=[]),
        "done": seed(server, "F", if_do=1, state="", recv_date="2023-05-01"),
        "approved": seed(server, "G", if_do=1, state="已审核"),
        "broken": seed(server, "X", data='{"return_task":"X","head":5}'),
    }
    open_rows = {t["id"]: t for t in listing(server, op)["data"]}
    o = open_rows[ids["open"]]
    assert (o["recv_date"], o["acd"], o["if_e1_str"], o["plan_data"]) == ("23/05/01", "23/05/09", "是", [])
    assert (open_rows[ids["short"]]["recv_date"], open_rows[ids["short"]]["if_e1_str"]) == ("23", "否")
    assert open_rows[ids["lines"]]["plan_data"][0]["produce_user"] == "amy"
    assert open_rows[ids["empty"]]["plan_data"] == []
    assert open_rows[ids["open"]]["state"] == ""  # the open listing leaves an empty state
    # Undecodable data is listed with what decoded and its identifier.
    broken = open_rows[ids["broken"]]
    assert (broken["return_task"], broken["head"], broken["if_e1_str"]) == ("X", "", "否")

    fin = {t["id"]: t for t in listing(server, op, FIN)["data"] + listing(server, op, FIN, if_done=True)["data"]}
    assert fin[ids["done"]]["state"] == "未审核" and fin[ids["done"]]["recv_date"] == "23-05-01"
    assert fin[ids["approved"]]["state"] == "已审核"
    assert fin[ids["done"]]["if_e1_str"] == ""  # left as stored in the finished listing
    # The identifier comes from the column, not from the stored record (0 here).
    assert all(t["id"] > 0 for t in fin.values())


@pytest.mark.parametrize("path", [OPEN, FIN], ids=["open", "finished"])
def test_a_failed_count_lists_nothing(server, path):
    op = log_in_operator(server)
    server.db.execute("DROP TABLE zu_temp_plan")
    assert listing(server, op, path) == {"data": None, "total": 0}
    assert "get_zu_temp_plan query SELECT COUNT" in server.log()
