"""The API reference docs/api/openapi.yaml against the running service.

The document's schemas come from the records, but which record a path
answers with is written in the generator's table: here every documented
path is called and its reply must have the documented media type and the
documented record's keys, in order, with their kinds.
"""
import json
import os
import urllib.parse

import pytest
import yaml

from helpers.operators import log_in_operator
from helpers.server import free_port

DOCUMENT = os.path.join(os.path.dirname(__file__), "../../docs/api/openapi.yaml")

with open(DOCUMENT, encoding="utf-8") as f:
    API = yaml.safe_load(f)

KINDS = {
    "string": lambda v: isinstance(v, str),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
    "array": lambda v: isinstance(v, list),
    "object": lambda v: isinstance(v, dict),
    "null": lambda v: v is None,
}


def resolve(schema, seen=None):
    while "$ref" in schema:
        name = schema["$ref"].rsplit("/", 1)[1]
        if seen is not None:
            seen.add(name)
        schema = API["components"]["schemas"][name]
    return schema


def check(value, schema, where, seen=None):
    """Fails unless `value` has the kinds, keys and key order `schema` documents;
    `seen` collects the records it met."""
    schema = resolve(schema, seen if value is not None else None)
    kinds = schema.get("type", "object")
    kinds = kinds if isinstance(kinds, list) else [kinds]
    assert any(KINDS[k](value) for k in kinds), f"{where}: {value!r} is not {kinds}"
    if "enum" in schema:
        assert value in schema["enum"], f"{where}: {value!r} not in {schema['enum']}"
    if "const" in schema:
        assert value == schema["const"], where
    if isinstance(value, dict) and "properties" not in schema:
        assert schema.get("additionalProperties") is True, f"{where}: an object without documented keys"
    elif isinstance(value, dict):
        properties = schema["properties"]
        if schema.get("additionalProperties") is False:
            assert list(value) == list(properties), f"{where}: keys {list(value)}"
        for key, item in value.items():
            assert key in properties, f"{where}: undocumented key {key}"
            check(item, properties[key], f"{where}.{key}", seen)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            check(item, schema["items"], f"{where}[{i}]", seen)


def operations():
    for path, item in API["paths"].items():
        for method, operation in item.items():
            yield path, method, operation


def json_operations():
    return [(p, o) for p, m, o in operations() if "requestBody" in o and "application/json" in o["requestBody"]["content"]]


def documented_reply(operation):
    (media_type, content), = operation["responses"]["200"]["content"].items()
    return media_type, content["schema"]


def media_type_of(headers):
    return headers.get("Content-Type")


# ---- a service with one row of everything ----------------------------------------------------

def seed(srv, op):
    calls = [
        ("/u_zu/import_p", {"data": [{"p_id": "P1", "p_name": "产品"}]}),
        ("/u_zu/import_process", {"data": [{"p_id": "P1", "p_name": "产品", "process_name": "拆", "process_t": "1.5"}]}),
        ("/u_zu/postRs", {"oper_type": 1, "rs": "维修中"}),
        ("/u_zu/import_zu_plan", {"plan": [{
            "repair_id": "R1", "p_id": "P1", "repairer": op["opuser"], "rs": "维修中",
            "plan_data": [{"id": 1, "produce_plan": "拆", "produce_plan_use_t": "1.5",
                           "produce_user": op["opuser"], "times": 2}]}]}),
        ("/u_zu/import_zu_temp_plan", {"plan": [{
            "return_task": "T1", "p_id": "P1", "p_serial": "S1", "rt": "退库",
            "plan_data": [{"id": 1, "produce_plan": "拆", "produce_plan_use_t": "1", "times": 1}]}]}),
        # A subscription to a port nobody listens on, and a test notice to it for the delivery log.
        ("/u_zu/post_subscription", {"oper_type": 1, "location": "", "channel": "webhook",
                                     "target": f"http://127.0.0.1:{free_port()}/hook"}),
        ("/u_zu/test_notification", {"id": 1}),
    ]
    for path, body in calls:
        assert srv.call(path, {**op, **body})["r"] == 0, path


def body_for(path, op, other_user):
    body = dict(op, index=1, count=10)
    extra = {
        "/u_zu/login": other_user,
        "/u_zu/loginOut": {"username": op["opuser"]},
        "/u_zu/refreshUser": {"username": op["opuser"], "uuid": op["opuser_uuid"]},
        "/u_zu/getMenu": {"username": op["opuser"], "uuid": op["opuser_uuid"]},
        "/u_zu/get_p_process_options": {"pid": "P1"},
        "/u_zu/get_p_name": {"p_id": "P1"},
        "/u_zu/cal_completion_date": {"bt": "2023/05/05", "days": "1"},
        "/u_zu/get_kpi": {"from": "2023-01", "to": "2023-12", "location": ""},
        "/u_zu/export_kpi": {"from": "2023-01", "to": "2023-12", "location": ""},
        "/u_zu/test_notification": {"id": 1},
    }
    body.update(extra.get(path, {}))
    return body


@pytest.fixture
def seeded(sqlite_server):
    op = log_in_operator(sqlite_server, "用户丁", "管理员", 1, "澄屿维保")
    sqlite_server.db.add_user("操作员乙", "pw-乙")
    seed(sqlite_server, op)
    return sqlite_server, op


def refresh(srv, op):
    srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})


def test_every_json_path_answers_its_documented_record(seeded):
    srv, op = seeded
    other_user = {"username": "操作员乙", "password": "pw-乙"}
    seen = set()
    for path, operation in json_operations():
        refresh(srv, op)
        status, headers, body = srv.request(path, json.dumps(body_for(path, op, other_user), ensure_ascii=False))
        assert status == 200, path
        media_type, schema = documented_reply(operation)
        assert media_type_of(headers) == media_type, path
        reply = json.loads(body)
        check(reply, schema, path, seen)
        if "fileId" in reply:
            status, headers, file = srv.request("/u_zu/download_file?id=" + urllib.parse.quote(reply["fileId"]),
                                                method="GET")
            assert (status, media_type_of(headers)) == (200, "application/octet-stream") and file, path
    # The seeded rows filled the listings, so their nested records were checked too.
    nested = {"useInfo", "GetMenuRespData", "menuItem", "Svg", "p_sap", "process_info", "Repair_state",
              "zu_plan", "plan_info", "zu_temp_plan", "audit_row",
              "kpi_month", "kpi_undated", "kpi_open", "subscription", "notification_row"}
    assert nested <= seen, nested - seen

def test_refused_replies_have_the_documented_shape(sqlite_server):
    """A body that names no operator gets the zero reply of the path's record,
    or an empty body from the exports that say so."""
    for path, operation in json_operations():
        status, headers, body = sqlite_server.request(path, "{}")
        assert status == 200, path
        media_type, schema = documented_reply(operation)
        if not body:
            assert "empty body" in operation["responses"]["200"]["description"], path
            assert media_type_of(headers) is None, path
            continue
        assert media_type_of(headers) == media_type, path
        check(json.loads(body), schema, path)


def test_probe_and_unknown_paths_answer_as_documented(sqlite_server):
    probe = API["paths"]["/test"]["get"]["responses"]["200"]
    (media_type, content), = probe["content"].items()
    for method in ("GET", "POST"):
        status, headers, body = sqlite_server.request("/test", method=method)
        assert (status, media_type_of(headers)) == (200, media_type)
        check(json.loads(body), content["schema"], "/test")
        for name, header in probe["headers"].items():
            assert headers.get(name) == header["schema"]["const"]

    not_found = API["components"]["responses"]["NotFound"]
    (media_type, content), = not_found["content"].items()
    for path in ("/u_zu/no_such_path", "/u_zu/login/"):
        status, headers, body = sqlite_server.request(path, "{}")
        assert status == 404 and media_type_of(headers) == media_type
        assert body.decode() == content["schema"]["const"]
        for name, header in not_found["headers"].items():
            assert headers.get(name) == header["schema"]["const"]


def test_download_takes_its_name_from_the_query_or_a_form_body(seeded):
    srv, op = seeded
    file_id = srv.call("/u_zu/export_sap", op)["fileId"]
    operations_of = API["paths"]["/u_zu/download_file"]
    assert operations_of["get"]["parameters"][0]["name"] == "id"
    form = "application/x-www-form-urlencoded"
    assert "id" in operations_of["post"]["requestBody"]["content"][form]["schema"]["properties"]
    answers = [
        srv.request("/u_zu/download_file?id=" + file_id, method="GET"),
        srv.request("/u_zu/download_file", "id=" + file_id, headers={"Content-Type": form}),
    ]
    for status, headers, body in answers:
        assert (status, media_type_of(headers)) == (200, "application/octet-stream")
        assert body.startswith(b"\xef\xbb\xbf")  # the CSV's byte-order mark
    status, headers, body = srv.request("/u_zu/download_file?id=..%2Fzu.db", method="GET")
    assert (status, media_type_of(headers), body) == (200, None, b"")
