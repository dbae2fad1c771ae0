"""The product catalogue (get_p, post_p, del_p, import_p, export_sap) against
a real database."""
import json
import os
import threading
import urllib.parse

import pytest

from helpers.database import WriteLock, refuse_writes
from helpers.operators import keep_alive, log_in_operator
from helpers.server import BACKENDS, running_server
from helpers.waiting import wait_for

REFUSED = {"opuser": "nobody", "opuser_uuid": "00000000-0000-4000-8000-000000000000"}


def add_products(server, *pairs):
    for p_id, p_name in pairs:
        server.db.execute("INSERT INTO sap (p_id, p_name) VALUES (?, ?)", (p_id, p_name))


def products(server):
    return server.db.rows('SELECT "ID", p_id, p_name FROM sap ORDER BY "ID"')


def listing(server, op, **filters):
    return server.call("/u_zu/get_p", dict(op, **filters))


@pytest.fixture(scope="module", params=BACKENDS)
def catalogue(request, tmp_path_factory):
    """Fifteen products, P01 to P15, listed by cases that only read."""
    with running_server(tmp_path_factory, request.param) as srv:
        add_products(srv, *[(f"P{i:02}", f"名称{i}") for i in range(1, 16)])
        yield srv, log_in_operator(srv)


@pytest.fixture
def reader(catalogue):
    server, op = catalogue
    keep_alive(server, op)  # the cases together outlast a session's few seconds
    return server, op


PAGES = [  # index, count, which stored products are listed, by position (None: the reply lists nothing)
    (2, 10, slice(4, None, -1)),
    (1, 10, slice(None, 4, -1)),
    (3, 10, None),
    (1, 0, None),
    (0, 10, None),
]


@pytest.mark.parametrize("index,count,listed", PAGES, ids=[f"page {i} of {n}" for i, n, _ in PAGES])
def test_pages_count_down_from_the_newest_product(reader, index, count, listed):
    server, op = reader
    ids = [row[0] for row in products(server)]
    refused = server.log().count("get_p Query err:")
    page = listing(server, op, index=index, count=count)
    if listed is None:
        assert page == {"data": None, "total": 15}
    else:
        assert page["total"] == 15
        assert [p["id"] for p in page["data"]] == ids[listed]
    if index == 0:  # the page statement is refused
        assert server.log().count("get_p Query err:") > refused


def test_a_listed_product(reader):
    server, op = reader
    ids = [row[0] for row in products(server)]
    assert listing(server, op, index=2, count=10)["data"][0] == {"id": ids[4], "p_id": "P05", "p_name": "名称5"}


@pytest.fixture(scope="module", params=BACKENDS)
def awkward_names(request, tmp_path_factory):
    with running_server(tmp_path_factory, request.param) as srv:
        add_products(srv, ("A-100", "泵 100%"), ("A-200", "阀"), ("B-100", "泵 O'Neil"), ("C-1", "泵"))
        yield srv, log_in_operator(srv)


FILTERS = [  # case, filters, (p_id, p_name) listed newest first
    ("number and name together", {"p_id": "100", "p_name": "泵"}, [("B-100", "泵 O'Neil"), ("A-100", "泵 100%")]),
    ("a quote", {"p_name": "O'Neil"}, [("B-100", "泵 O'Neil")]),
    ("a percent sign", {"p_name": "100%"}, [("A-100", "泵 100%")]),
    ("no match", {"p_id": "Z"}, []),
]


@pytest.mark.parametrize("filters,expected", [case[1:] for case in FILTERS], ids=[case[0] for case in FILTERS])
def test_filters_match_inside_number_and_name_together(awkward_names, filters, expected):
    server, op = awkward_names
    keep_alive(server, op)
    found = listing(server, op, index=1, count=10, **filters)
    assert [(p["p_id"], p["p_name"]) for p in found["data"] or []] == expected
    assert found["total"] == len(expected)
    if not expected:
        assert found["data"] is None


REFUSED_REQUESTS = [  # case, path, request fields given the stored product's ID, reply
    ("listing", "/u_zu/get_p", lambda id: {"index": 1, "count": 10}, {"data": None, "total": 0}),
    ("new product", "/u_zu/post_p", lambda id: {"oper_type": 1, "p_id": "P2", "p_name": "two"}, {"r": -1}),
    ("removal", "/u_zu/del_p", lambda id: {"ids": [{"id": id}]}, {"r": -1}),
    ("import", "/u_zu/import_p", lambda id: {"data": [{"p_id": "P3", "p_name": "x"}]}, {"r": -1}),
]


@pytest.mark.parametrize("path,fields,reply", [case[1:] for case in REFUSED_REQUESTS],
                         ids=[case[0] for case in REFUSED_REQUESTS])
def test_a_refused_operator_changes_nothing(server, path, fields, reply):
    op = log_in_operator(server)
    add_products(server, ("P1", "one"))
    before = products(server)
    assert server.call(path, dict(REFUSED, **fields(before[0][0]))) == reply
    assert products(server) == before
    # a refused import leaves its busy flag idle
    assert server.call("/u_zu/import_p", dict(op, data=[{"p_id": "P3", "p_name": "x"}])) == {"r": 0}


def test_post_p_adds_new_numbers_and_edits_by_identifier(server):
    op = log_in_operator(server)
    add_products(server, ("P1", "one"), ("P2", "two"))
    p1, p2 = [row[0] for row in products(server)]
    cases = [  # request, reply
        ({"oper_type": 1, "p_id": "P3", "p_name": "three"}, 0),
        ({"oper_type": 1, "p_id": "P1", "p_name": "again"}, 1),
        ({"oper_type": 2, "id": 0, "p_id": "P9", "p_name": "x"}, -1),
        ({"oper_type": 3, "id": p1}, -1),
        ({"oper_type": 2, "id": p2, "p_id": "P1", "p_name": "second one"}, 0),  # no duplicate test on edit
        ({"oper_type": 1, "p_id": "P1", "p_name": "third"}, 1),
        ({"oper_type": 2, "id": 99999, "p_id": "P7", "p_name": "x"}, 0),
    ]
    for request, expected in cases:
        assert server.call("/u_zu/post_p", dict(op, **request)) == {"r": expected}, request
    rows = products(server)
    assert [row[1:] for row in rows] == [("P1", "one"), ("P1", "second one"), ("P3", "three")]
    assert listing(server, op, index=1, count=1)["data"][0]["p_id"] == "P3"
    assert "post_p sap req id ==0" in server.log()
    assert "INSERT INTO [sap]" in server.output() or 'INSERT INTO "sap"' in server.output()


def test_del_p_deletes_in_order_and_stops_at_a_failure(server):
    op = log_in_operator(server)
    add_products(server, ("P1", "a"), ("P2", "b"), ("KEEP", "c"), ("P4", "d"))
    ids = [row[0] for row in products(server)]
    assert server.call("/u_zu/del_p", dict(op, ids=[])) == {"r": 0}
    assert server.call("/u_zu/del_p", dict(op, ids=[{"id": 424242}])) == {"r": 0}
    refuse_writes(server.db, "sap", "p_id", "KEEP")
    assert server.call("/u_zu/del_p", dict(op, ids=[{"id": i} for i in ids])) == {"r": -1}
    assert [row[1] for row in products(server)] == ["KEEP", "P4"]
    assert "del_p Exec Error:" in server.log()
    assert f"{ids[0]}\n" in server.output()


def test_import_updates_the_row_read_last_inserts_new_numbers_and_stops_at_a_failure(server):
    op = log_in_operator(server)
    add_products(server, ("DUP", "old 1"), ("DUP", "old 2"), ("P1", "p1"))
    data = [{"p_id": "DUP", "p_name": "new"}, {"p_id": "N1", "p_name": "n1"}, {"p_id": "BAD", "p_name": "b"},
            {"p_id": "N2", "p_name": "n2"}]
    refuse_writes(server.db, "sap", "p_id", "BAD")
    assert server.call("/u_zu/import_p", dict(op, data=data)) == {"r": -1}
    assert [row[1:] for row in products(server)] == [("DUP", "old 1"), ("DUP", "new"), ("P1", "p1"), ("N1", "n1")]
    assert "import_p Exec Error:" in server.log()
    assert server.call("/u_zu/import_p", dict(op, data=[{"p_id": "P1", "p_name": "renamed"}])) == {"r": 0}
    assert products(server)[2][1:] == ("P1", "renamed")
    assert server.call("/u_zu/import_p", dict(op, data=[])) == {"r": 0}


def test_one_product_import_at_a_time(server):
    op = log_in_operator(server)
    lock = WriteLock(server.db, "sap")
    replies = {}
    first = threading.Thread(target=lambda: replies.update(
        first=server.call("/u_zu/import_p", dict(op, data=[{"p_id": "A", "p_name": "a"}]))))
    other_kind = threading.Thread(target=lambda: replies.update(
        other=server.call("/u_zu/import_process", dict(op, data=[{"p_id": "A", "process_name": "x"}]))))
    try:
        first.start()
        assert wait_for(lambda: "import_p recv req begin" in server.log())
        other_kind.start()
        assert wait_for(lambda: "import_process recv req begin" in server.log())
        assert server.call("/u_zu/import_p", dict(op, data=[{"p_id": "B", "p_name": "b"}])) == {"r": 1}
    finally:
        lock.release()
    first.join()
    other_kind.join()
    assert replies == {"first": {"r": 0}, "other": {"r": 0}}
    keep_alive(server, op)
    assert server.call("/u_zu/import_p", dict(op, data=[{"p_id": "C", "p_name": "c"}])) == {"r": 0}
    assert [row[1] for row in products(server)] == ["A", "C"]


def download(server, name):
    status, headers, body = server.request("/u_zu/download_file?id=" + urllib.parse.quote(name), method="GET")
    assert status == 200
    return body


AWKWARD = [  # product name, as it must appear in the file
    ("plain", b"plain"),
    ("a,b", b'"a,b"'),
    ('say "hi"', b'"say ""hi"""'),
    ("two\nlines", b'"two\nlines"'),
    ("cr\rhere", b'"cr\rhere"'),
    (" leading", b'" leading"'),
    ("\u3000全角", '"\u3000全角"'.encode()),
    ("\\.", b'"\\."'),
    ("\\.x", b"\\.x"),
    ("", b""),
    ("100%", b"100%"),
    ("trailing ", b"trailing "),
]


def test_export_writes_the_catalogue_as_csv_oldest_first(server):
    op = log_in_operator(server)
    add_products(server, *[(f"N{i}", name) for i, (name, _) in enumerate(AWKWARD)])
    add_products(server, ("X1", "filtered out"))
    reply = server.call("/u_zu/export_sap", dict(op, p_id="N", index=5, count=1))
    assert reply["fileId"].endswith(".csv") and reply["fileId"][:-4].isdigit()
    expected = b"\xef\xbb\xbf" + "产品编号,产品名称\n".encode()
    expected += b"".join(f"N{i},".encode() + field + b"\n" for i, (_, field) in enumerate(AWKWARD))
    assert download(server, reply["fileId"]) == expected
    assert "export_sap recv req end, use time: " in server.log()


def test_export_of_nothing_or_for_a_refused_operator(server):
    op = log_in_operator(server)
    empty = server.call("/u_zu/export_sap", op)["fileId"]
    assert download(server, empty) == b"\xef\xbb\xbf" + "产品编号,产品名称\n".encode()
    add_products(server, ("P1", "one"))
    refused = server.call("/u_zu/export_sap", REFUSED)["fileId"]
    assert download(server, refused) == b"\xef\xbb\xbf"
    assert download(server, server.call("/u_zu/export_sap", {"bad json": 1})["fileId"]) == b"\xef\xbb\xbf"


def test_export_whose_select_fails_holds_only_the_byte_order_mark(sqlite_server):
    op = log_in_operator(sqlite_server)
    add_products(sqlite_server, ("P1", "one"))
    sqlite_server.db.execute("DROP TABLE sap")
    file_id = sqlite_server.call("/u_zu/export_sap", op)["fileId"]
    assert download(sqlite_server, file_id) == b"\xef\xbb\xbf"
    assert "export_sap Query err" in sqlite_server.log()


def test_export_without_an_export_directory_answers_nothing(sqlite_server):
    op = log_in_operator(sqlite_server)
    os.rmdir(os.path.join(sqlite_server.root, "file"))
    status, _, body = sqlite_server.request("/u_zu/export_sap", json.dumps(op))
    assert (status, body) == (200, b"")
    assert "export_sap recv req begin" in sqlite_server.log()
    assert "export_sap recv req end" not in sqlite_server.log()
    assert os.path.join(sqlite_server.root, "file") in sqlite_server.output()
