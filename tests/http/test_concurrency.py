"""Concurrency invariants: many clients edit, approve and line-approve the same
repair plans at once (and update and approve the same temporary work tasks).
Afterwards no change acknowledged with r = 0 is lost, no record mixes the
fields of two writes, and no plan has a line twice in `processes`.

An edit or an update replaces the whole record, so "lost" is judged by time:
a write that was sent after another was acknowledged came after it, so the
earlier one cannot be the last. Line approvals of different lines commute and
must all survive."""
import json
import random
import threading
import time

from helpers.figures import SANITIZED
from helpers.operators import keep_alive, log_in_operator
from helpers.plans import lines, lines_token
from helpers.tempwork import import_temp_tasks, temp_task

APPROVED = "已审核"
CLIENTS = 8
SECONDS = 8 if SANITIZED else 5


class Journal:
    """Every request sent: record key, kind, token, when sent, when answered, r."""

    def __init__(self):
        self.entries, self.lock = [], threading.Lock()

    def send(self, srv, key, kind, token, path, payload):
        sent = time.monotonic()
        reply = srv.call(path, payload)
        acked = time.monotonic()
        with self.lock:
            self.entries.append({"key": key, "kind": kind, "token": token, "sent": sent, "acked": acked,
                                 "r": reply.get("r")})
        return reply

    def acknowledged(self, key, kind):
        return [e for e in self.entries if e["key"] == key and e["kind"] == kind and e["r"] == 0]


def run_clients(count, seconds, step, keepers):
    """`count` threads call step(client, n) until the time is up; a keeper
    thread keeps the sessions alive meanwhile."""
    stop = threading.Event()
    failures = []

    def client(c):
        n = 0
        try:
            while not stop.is_set():
                step(c, n)
                n += 1
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    def keeper():
        while not stop.wait(1):
            for srv, op in keepers:
                keep_alive(srv, op)

    threads = [threading.Thread(target=client, args=(c,)) for c in range(count)]
    threads.append(threading.Thread(target=keeper))
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a request never came back"
    assert not failures, failures[:3]


def check_last_write(journal, key, final_token, write_kind, approval_kind, final_approved, final_lines_token):
    """The final record was written by the acknowledged write `final_token`, no
    acknowledged write came wholly after it, and an approval that came wholly
    after it is in the record (and none is lost after that approval)."""
    writes = {e["token"]: e for e in journal.acknowledged(key, write_kind)}
    assert final_token in writes, (key, final_token)
    last = writes[final_token]
    later = [e["token"] for e in writes.values() if e["sent"] > last["acked"]]
    assert not later, (key, "acknowledged writes lost", later)
    approvals = journal.acknowledged(key, approval_kind)
    if final_approved:
        [approval] = [a for a in approvals if a["token"] == final_lines_token]
        assert approval["acked"] > last["sent"], (key, "an approval older than the last write")
        lost = [a["token"] for a in approvals + list(writes.values()) if a["sent"] > approval["acked"]]
        assert not lost, (key, "acknowledged changes after the approval lost", lost)
    else:
        assert final_lines_token == final_token
        lost = [a["token"] for a in approvals if a["sent"] > last["acked"]]
        assert not lost, (key, "acknowledged approvals lost", lost)


def line_count(token, least=2):
    """How many lines the write with this token ("c<client>n<number>") sent."""
    client, n = map(int, token[1:].split("n"))
    return least + (client + n) % 4


# ---- repair plans ---------------------------------------------------------------

def plan_records(srv):
    return {rid: (id, json.loads(data), state) for id, rid, data, state in
            srv.db.rows('SELECT "ID", repair_id, data, state FROM zu_plan')}


def process_lines(srv, repair_id):
    return sorted(srv.db.rows("SELECT serial_id, produce_plan, state FROM processes WHERE repair_id = ?",
                              (repair_id,)))


def test_edits_and_approvals_of_the_same_plans_lose_nothing(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    repair_ids = ["C-1", "C-2", "C-3"]
    plans = [{"repair_id": rid, "p_id": "P-1", "p_name": "泵", "repairer": "管理者"} for rid in repair_ids]
    assert server.call("/u_zu/import_zu_plan", {**admin, "plan": plans})["r"] == 0
    ids = {rid: id for rid, (id, _, _) in plan_records(server).items()}
    journal = Journal()
    rng = random.Random(7)

    def step(client, n):
        rid = rng.choice(repair_ids)
        token = f"c{client}n{n}"
        count = line_count(token)
        if rng.random() < 0.7:
            record = {"id": ids[rid], "repair_id": rid, "p_id": "P-1", "p_name": "泵", "repairer": "管理者",
                      "ms": token, "customer": token, "rc": token, "plan_data": lines(token, count, "管理者")}
            journal.send(server, rid, "edit", token, "/u_zu/update_zu_plan_ex", {**admin, "data": record})
        else:
            record = {"id": ids[rid], "repair_id": rid, "plan_data": lines(token, count, "管理者")}
            journal.send(server, rid, "approve", token, "/u_zu/update_zu_plan_ex1", {**admin, "data": record})

    run_clients(CLIENTS, SECONDS, step, [(server, admin)])
    assert all(e["r"] == 0 for e in journal.entries), [e for e in journal.entries if e["r"] != 0][:3]
    for rid, (_, record, column_state) in plan_records(server).items():
        if not journal.acknowledged(rid, "edit"):
            continue
        token = record["ms"]
        assert record["customer"] == token and record["rc"] == token, ("fields of two edits mixed", record)
        approved = record["state"] == APPROVED
        check_last_write(journal, rid, token, "edit", "approve", approved, lines_token(record))
        if approved:
            assert all(line["state"] == APPROVED for line in record["plan_data"])
        # the process rows are the last edit's lines, each once (an approval doesn't rebuild them)
        rows = process_lines(server, rid)
        assert [(r[0], r[1]) for r in rows] == [(j, f"{token}-{j}") for j in range(1, line_count(token) + 1)], rows


def test_concurrent_line_approvals_of_one_plan_all_survive(server):
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    assert server.call("/u_zu/import_zu_plan", {**admin, "plan": [{"repair_id": "L-1", "repairer": "管理者"}]})["r"] == 0
    [(plan_id, _, _)] = plan_records(server).values()
    base = {"id": plan_id, "repair_id": "L-1", "repairer": "管理者", "ms": "kept",
            "plan_data": lines("line", CLIENTS, "管理者")}
    assert server.call("/u_zu/update_zu_plan_ex", {**admin, "data": base})["r"] == 0
    row_ids = {serial: id for id, serial in server.db.rows(
        'SELECT "ID", serial_id FROM processes WHERE repair_id = ?', ("L-1",))}
    assert sorted(row_ids) == list(range(1, CLIENTS + 1))
    last = {}  # line -> the last acknowledged operation: True approve, False take back
    rng = random.Random(11)

    def step(client, n):
        serial = client + 1
        undo = n % 2 == 1 and rng.random() < 0.8
        reply = server.call("/u_zu/approval_provesses", {**admin, "id": row_ids[serial], "rid": "L-1",
                                                         "serial_id": serial, "undo": undo})
        assert reply == {"r": 0, "context": ""}, reply
        last[serial] = not undo  # this client alone touches this line, one request at a time

    run_clients(CLIENTS, SECONDS, step, [(server, admin)])
    record = plan_records(server)["L-1"][1]
    assert record["ms"] == "kept" and lines_token(record) == "line"
    for line in record["plan_data"]:
        assert line["state"] == (APPROVED if last[line["id"]] else ""), (line, last[line["id"]])
    rows = process_lines(server, "L-1")
    assert [r[0] for r in rows] == list(range(1, CLIENTS + 1))  # each line once
    for serial, _, state in rows:
        assert state == (APPROVED if last[serial] else "未审核"), (serial, state)


# ---- temporary work ----------------------------------------------------------------

def test_updates_and_approvals_of_the_same_tasks_lose_nothing(server):
    importer = log_in_operator(server, "用户丁")
    admin = log_in_operator(server, "管理者", role_name="管理员", role_id=1)
    tasks = [temp_task(f"T-{i}", p_serial=f"S-{i}", repairer="管理者") for i in range(3)]
    assert import_temp_tasks(server, importer, tasks)["r"] == 0
    ids = {rid: id for id, rid in server.db.rows('SELECT "ID", return_task FROM zu_temp_plan')}
    journal = Journal()
    rng = random.Random(13)

    def step(client, n):
        key = rng.choice(sorted(ids))
        token = f"c{client}n{n}"
        count = line_count(token, least=1)
        record = {**temp_task(key, p_serial="S-" + key[2:], repairer="管理者"), "id": ids[key],
                  "plan_data": lines(token, count, "管理者")}
        if rng.random() < 0.7:
            record.update(ms=token, work=token, link=token)
            journal.send(server, key, "update", token, "/u_zu/update_zu_temp_plan", {**admin, "data": record})
        else:
            journal.send(server, key, "approve", token, "/u_zu/update_zu_temp_ex", {**importer, "data": record})

    run_clients(CLIENTS, SECONDS, step, [(server, admin), (server, importer)])
    assert all(e["r"] == 0 for e in journal.entries), [e for e in journal.entries if e["r"] != 0][:3]
    for id, key, data, state in server.db.rows('SELECT "ID", return_task, data, state FROM zu_temp_plan'):
        record = json.loads(data)
        if not journal.acknowledged(key, "update"):
            continue
        token = record["ms"]
        assert record["work"] == token and record["link"] == token, ("fields of two updates mixed", record)
        approved = record["state"] == APPROVED
        assert (state == APPROVED) == approved  # the column follows the record
        check_last_write(journal, key, token, "update", "approve", approved, lines_token(record))
