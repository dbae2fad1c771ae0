"""Crash safety: the service is killed with SIGKILL in the middle of a
10,000-plan import and in the middle of edits. After a restart the database
passes its integrity check, every plan is whole or absent (no half-written
row, no process rows ahead of their plan's write, no line twice), and the
service serves."""
import json
import threading
import time

from helpers.operators import keep_alive, log_in_operator
from helpers.waiting import wait_for

PLANS = 10_000


def plan(repair_id, n):
    return {"repair_id": repair_id, "p_id": f"P-{n % 97}", "p_name": "泵" * (1 + n % 5), "p_serial": f"S-{n}",
            "recv_date": "2023-5-1", "dispath_date": "2023/5/2", "customer": f"客户{n}", "ms": f"m{n}",
            "repairer": "管理者",
            "plan_data": [{"id": j, "produce_plan": f"{repair_id}-{j}", "produce_plan_use_t": "1.5",
                           "produce_user": "管理者", "p_actual_finished_t": "", "state": "", "times": 2}
                          for j in range(1, 4)]}


def restart(srv, name):
    """Kill -9 (the fixture's stop), start again on the same database, log in again."""
    srv.stop()
    srv.start()
    reply = srv.login(name, "pw-" + name)
    assert reply["r"] == 0, reply
    return {"opuser": name, "opuser_uuid": reply["uuid"]}


def assert_database_intact(srv):
    if srv.backend == "sqlite":
        assert srv.db.rows("PRAGMA integrity_check") == [("ok",)]
    for table in ("user", "sap", "process", "rs", "holiday", "zu_plan", "processes", "zu_temp_plan"):
        srv.db.rows(f'SELECT COUNT(*) FROM "{table}"')


def stored_plans(srv):
    return {rid: json.loads(data) for rid, data in srv.db.rows("SELECT repair_id, data FROM zu_plan")}


def assert_plan_whole(repair_id, record, sent):
    expected = dict(sent, recv_date="2023/05/01", dispath_date="2023/05/02")
    for key, value in expected.items():
        assert record[key] == value, (repair_id, key, record[key])


def test_a_kill_during_a_large_import_leaves_each_plan_whole_or_absent(server):
    name = "管理者"
    op = log_in_operator(server, name, role_name="管理员", role_id=1)
    landed = 0
    for attempt, delay in enumerate((0.4, 0.15, 0.05, 0.0)):
        prefix = f"K{attempt}-"
        batch = [plan(f"{prefix}{i}", i) for i in range(PLANS)]
        body = json.dumps({**op, "plan": batch}, ensure_ascii=False)
        outcome = {}

        def send():
            try:
                outcome["reply"] = server.request("/u_zu/import_zu_plan", body)
            except Exception as e:  # noqa: BLE001 - the kill cuts the connection
                outcome["error"] = repr(e)

        begun = server.log().count("import_zu_plan recv req begin")
        sender = threading.Thread(target=send)
        sender.start()
        assert wait_for(lambda: server.log().count("import_zu_plan recv req begin") > begun, timeout=30)
        time.sleep(delay)
        op = restart(server, name)
        sender.join(timeout=60)
        landed += "error" in outcome

        assert_database_intact(server)
        stored = stored_plans(server)
        sent = {p["repair_id"]: p for p in batch}
        mine = [rid for rid in stored if rid.startswith(prefix)]
        for rid in mine:
            assert_plan_whole(rid, stored[rid], sent[rid])
        # the import is no longer busy, and the service serves
        again = [plan(f"{prefix}after", 1)]
        assert server.call("/u_zu/import_zu_plan", {**op, "plan": again}) == {"r": 0, "context": ""}
        assert server.call("/u_zu/get_p", {**op, "index": 1, "count": 5}) == {"data": None, "total": 0}
        if landed >= 2:
            break
    assert landed >= 1, "every import finished before the kill"


def lines(token, count):
    return [{"id": j, "produce_plan": f"{token}-{j}", "produce_plan_use_t": "1", "produce_user": "管理者",
             "p_actual_finished_t": "", "state": "", "times": 1} for j in range(1, count + 1)]


def test_a_kill_during_edits_leaves_plans_and_their_process_rows_whole(server):
    name = "管理者"
    op = log_in_operator(server, name, role_name="管理员", role_id=1)
    repair_ids = [f"E-{i}" for i in range(12)]
    assert server.call("/u_zu/import_zu_plan", {**op, "plan": [plan(rid, i) for i, rid in enumerate(repair_ids)]})["r"] == 0
    ids = dict(server.db.rows('SELECT repair_id, "ID" FROM zu_plan'))
    sent, acknowledged, lock = {}, set(), threading.Lock()
    stop = threading.Event()

    def editor(client):
        n = 0
        while not stop.is_set():
            rid = repair_ids[(client * 7 + n) % len(repair_ids)]
            token = f"c{client}n{n}"
            count = 1 + (client + n) % 5
            record = {"id": ids[rid], "repair_id": rid, "repairer": name, "ms": token, "customer": token,
                      "plan_data": lines(token, count)}
            with lock:
                sent[token] = count
            try:
                if server.call("/u_zu/update_zu_plan_ex", {**op, "data": record})["r"] == 0:
                    with lock:
                        acknowledged.add(token)
            except Exception:  # noqa: BLE001 - the kill cuts the connection
                return
            n += 1

    editors = [threading.Thread(target=editor, args=(c,)) for c in range(6)]
    for t in editors:
        t.start()
    time.sleep(2)
    keep_alive(server, op)
    server.stop()  # kill -9 with edits in flight
    stop.set()
    for t in editors:
        t.join(timeout=60)
    op = restart(server, name)

    assert_database_intact(server)
    for rid, record in stored_plans(server).items():
        token = record["ms"]
        rows = sorted(server.db.rows("SELECT serial_id, produce_plan FROM processes WHERE repair_id = ?", (rid,)))
        if token not in sent:
            assert rows == [], (rid, rows)  # never edited: as imported, no rows yet
            continue
        assert record["customer"] == token, ("a half-written record", rid)
        assert [line["produce_plan"] for line in record["plan_data"]] == [f"{token}-{j}" for j in range(1, sent[token] + 1)]
        row_tokens = {name.rsplit("-", 1)[0] for _, name in rows}
        assert len(row_tokens) <= 1, ("process rows of two edits", rid, rows)
        if not rows:
            assert token not in acknowledged, ("an acknowledged edit without its process rows", rid)
            continue
        [row_token] = row_tokens
        assert row_token in sent, (rid, row_token)
        assert rows == [(j, f"{row_token}-{j}") for j in range(1, sent[row_token] + 1)], (rid, rows)  # each line once
        if row_token != token:
            # the plan was written and the kill came before its rows: only an edit still in flight
            assert token not in acknowledged, ("an acknowledged edit without its process rows", rid)

    # the service serves: an edit after the restart rebuilds the rows as usual
    rid = repair_ids[0]
    record = {"id": ids[rid], "repair_id": rid, "repairer": name, "ms": "after", "customer": "after",
              "plan_data": lines("after", 2)}
    assert server.call("/u_zu/update_zu_plan_ex", {**op, "data": record}) == {"r": 0, "context": ""}
    assert sorted(server.db.rows("SELECT serial_id, produce_plan FROM processes WHERE repair_id = ?", (rid,))) == \
        [(1, "after-1"), (2, "after-2")]
