"""Several instances of the service on one database (one SQLite file, or one
PostgreSQL database): changes sent to both at once lose nothing and leave one
audit chain, imports take turns across the instances, the warning pass runs
on one of them and each notice goes out once, sessions kept in the database
are valid on both, an export made on one downloads from the other, and a
rolling restart behind a proxy fails no request."""
import contextlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import threading
import time

import pytest

from helpers.operations import ops_request, post_raw
from helpers.operators import keep_alive, log_in_operator
from helpers.plans import lines, lines_token, seed_plan
from helpers.receivers import WebhookReceiver
from helpers.server import BACKENDS, free_port, make_server
from helpers.tempwork import temp_task
from helpers.waiting import check_second_import_turned_away, wait_for

APPROVED = "已审核"
ADMIN = "管理者"
IMPORTER = "用户丁"  # among the default temp_work_importers
PASS_DONE = "check_zu_plan_warn pass done"
PASS_SKIPPED = "check_zu_plan_warn pass skipped: another instance has its turn"


def make_pair(tmp_path_factory, backend, extra=""):
    """Two services (not started) on one database, each with its own port,
    operations port and name."""
    a = make_server(tmp_path_factory, backend, f"instance_name = zu-a\n{extra}")
    b = make_server(tmp_path_factory, backend, f"instance_name = zu-b\n{extra}", database_of=a)
    return a, b


@contextlib.contextmanager
def running_pair(tmp_path_factory, backend, extra=""):
    a, b = make_pair(tmp_path_factory, backend, extra)
    try:
        a.start()
        b.start()
        yield a, b
    finally:
        b.stop()
        a.stop()


@pytest.fixture(params=BACKENDS)
def pair(request, tmp_path_factory):
    """Two started services on one database, sessions kept in it, one export directory."""
    exports = tmp_path_factory.mktemp("shared-exports")
    with running_pair(tmp_path_factory, request.param,
                      f"session_store = database\nexport_dir = {exports}\n") as (a, b):
        a.exports = b.exports = str(exports)
        yield a, b


def start_together(*servers):
    """Starts the services at the same moment, on tables made beforehand by one
    --init-db (two at once on PostgreSQL can collide replacing the triggers)."""
    failures = []

    def start(srv):
        try:
            srv.start(init_db=False)
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    threads = [threading.Thread(target=start, args=(srv,)) for srv in servers]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=90)
    assert not failures and not any(t.is_alive() for t in threads), failures


def stop_gracefully(srv):
    srv.process.send_signal(signal.SIGTERM)
    assert srv.process.wait(timeout=60) == 0, srv.output()[-3000:]
    srv.stop()


def audit_verify(srv):
    result = subprocess.run([srv.binary, "--audit-verify"], cwd=srv.root, capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr


# ---- changes sent to both instances at once -----------------------------------------------

SECONDS = 10


class Journal:
    """Every change sent: record key, kind, token, when sent, when answered, reply."""

    def __init__(self):
        self.entries, self.lock = [], threading.Lock()

    def send(self, srv, key, kind, token, path, payload):
        sent = time.monotonic()
        reply = srv.call(path, payload)
        entry = {"key": key, "kind": kind, "token": token, "sent": sent, "acked": time.monotonic(), "reply": reply}
        with self.lock:
            self.entries.append(entry)
        return reply

    def acknowledged(self, key, *kinds):
        return [e for e in self.entries if e["key"] == key and e["kind"] in kinds and e["reply"].get("r") == 0]


def line_count(token):
    return 1 + sum(map(ord, token)) % 4


def last_kept(writes, final_token, key):
    """The write that left the final state is an acknowledged one, and no
    acknowledged write was sent after it was answered (that one came wholly
    after it, and would be lost)."""
    [final] = [w for w in writes if w["token"] == final_token] or [None]
    assert final is not None, (key, "the final state is no acknowledged write", final_token)
    lost = [(w["kind"], w["token"]) for w in writes if w["sent"] > final["acked"]]
    assert not lost, (key, "acknowledged writes lost after", final_token, lost)
    return final


# Plans and temporary work tasks, each changed by the same kinds of request.
# An edit writes its token into each of the `marked` fields.
KINDS = {
    "plan": {"table": "zu_plan", "key": "repair_id", "marked": ("ms", "customer", "rc"),
             "edit": "/u_zu/update_zu_plan_ex", "approve": "/u_zu/update_zu_plan_ex1", "remove": "/u_zu/remove_zu_plan"},
    "task": {"table": "zu_temp_plan", "key": "return_task", "marked": ("ms", "work", "link"),
             "edit": "/u_zu/update_zu_temp_plan", "approve": "/u_zu/update_zu_temp_ex",
             "remove": "/u_zu/remove_zu_temp_plan"},
}


def base_record(kind, key):
    if kind == "plan":
        return {"repair_id": key, "p_id": "P-1", "p_name": "泵", "repairer": ADMIN}
    return temp_task(key, p_serial="S-" + key, repairer=ADMIN)


def stored(srv, kind):
    """key -> (ID, record) of every stored row of the kind."""
    k = KINDS[kind]
    return {key: (id, json.loads(data)) for id, key, data in
            srv.db.rows(f'SELECT "ID", {k["key"]}, data FROM {k["table"]}')}


def run_actors(actors, seconds, keepers):
    """Each actor is called with 0, 1, 2, ... until the time is up (or it
    answers False); a keeper thread keeps the sessions alive meanwhile."""
    stop = threading.Event()
    failures = []

    def loop(actor):
        n = 0
        try:
            while not stop.is_set() and actor(n, stop) is not False:
                n += 1
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    def keeper():
        n = 0
        while not stop.wait(1):
            for srv, op in keepers:
                keep_alive(srv[n % 2], op)
            n += 1

    threads = [threading.Thread(target=loop, args=(actor,)) for actor in actors]
    threads.append(threading.Thread(target=keeper))
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a request never came back"
    assert not failures, failures[:3]


def audit_chains(srv, entity):
    """entity_id -> its audit rows (before, after decoded), oldest first."""
    chains = {}
    for entity_id, before, after in srv.db.rows(
            'SELECT "entity_id", "before", "after" FROM "audit" WHERE "entity" = ? ORDER BY "ID"', (entity,)):
        chains.setdefault(entity_id, []).append((json.loads(before) if before else None,
                                                 json.loads(after) if after else None))
    return chains


def test_changes_sent_to_both_instances_at_once_lose_nothing_and_chain_their_audit_rows(pair):
    a, b = pair
    servers = (a, b)
    admin = log_in_operator(a, ADMIN, role_name="管理员", role_id=1)
    importer = log_in_operator(b, IMPORTER)  # one session, valid on both
    kept = {"plan": ["E-1", "E-2", "E-3"], "task": ["T-1", "T-2", "T-3"]}
    doomed = {"plan": ["R-1", "R-2", "R-3"], "task": ["U-1", "U-2", "U-3"]}
    assert a.call("/u_zu/import_zu_plan", {**admin, "plan": [
        base_record("plan", key) for key in kept["plan"] + doomed["plan"] + ["L-1"]]})["r"] == 0
    assert b.call("/u_zu/import_zu_temp_plan", {**importer, "plan": [
        base_record("task", key) for key in kept["task"] + doomed["task"]]})["r"] == 0
    ids = {kind: {key: id for key, (id, _) in stored(a, kind).items()} for kind in KINDS}
    # the plan whose lines are approved one by one, with a process row per line
    line_plan = {**base_record("plan", "L-1"), "id": ids["plan"]["L-1"], "ms": "kept",
                 "plan_data": lines("line", 4, ADMIN)}
    assert b.call("/u_zu/update_zu_plan_ex", {**admin, "data": line_plan})["r"] == 0
    row_ids = dict(a.db.rows('SELECT serial_id, "ID" FROM processes WHERE repair_id = ?', ("L-1",)))
    assert sorted(row_ids) == [1, 2, 3, 4]

    journal = Journal()
    last_line = {}  # line -> the last acknowledged operation: True approve, False take back
    removed = {"plan": set(), "task": set()}
    imports = []  # (batch, reply)

    def editor(kind, keys, offset):
        """Edits its keys in turn, one request at a time, to A and B alternately:
        no other thread edits them, so "the last acknowledged edit" is well defined."""
        def act(n, stop):
            key = keys[n % len(keys)]
            token = f"{kind[0]}e{offset}n{n}"
            record = {**base_record(kind, key), "id": ids[kind][key],
                      "plan_data": lines(token, line_count(token), ADMIN),
                      **{field: token for field in KINDS[kind]["marked"]}}
            reply = journal.send(servers[(n + offset) % 2], key, "edit", token, KINDS[kind]["edit"],
                                 {**admin, "data": record})
            assert reply["r"] == 0, (kind, key, reply)
        return act

    def approver(kind, seed):
        rng = random.Random(seed)
        who = admin if kind == "plan" else importer

        def act(n, stop):
            key = rng.choice(kept[kind])
            token = f"{kind[0]}a{n}"
            record = {**base_record(kind, key), "id": ids[kind][key], "plan_data": lines(token, line_count(token), ADMIN)}
            reply = journal.send(servers[n % 2], key, "approve", token, KINDS[kind]["approve"], {**who, "data": record})
            assert reply["r"] == 0, (kind, key, reply)
        return act

    def remover(kind):
        """Removes the doomed records one by one over the run, on A and B in
        turn, while their editor goes on editing them."""
        def act(n, stop):
            if n >= len(doomed[kind]) or stop.wait(SECONDS / (len(doomed[kind]) + 1)):
                return False
            key = doomed[kind][n]
            reply = servers[n % 2].call(KINDS[kind]["remove"], {**admin, "id": ids[kind][key]})
            assert reply == {"r": 0, "context": ""}, (kind, key, reply)
            removed[kind].add(key)
        return act

    def line_approver(serial):
        """This line alone, one request at a time; the other lines of the plan
        go at the same moment from other threads, to both instances."""
        rng = random.Random(serial)

        def act(n, stop):
            undo = rng.random() < 0.5
            reply = servers[(n + serial) % 2].call("/u_zu/approval_provesses", {
                **admin, "id": row_ids[serial], "rid": "L-1", "serial_id": serial, "undo": undo})
            assert reply == {"r": 0, "context": ""}, (serial, reply)
            last_line[serial] = not undo
        return act

    def plan_importer(which):
        """Both instances import the same overlapping batches at the same time."""
        def act(n, stop):
            if n >= 100:
                return False
            batch = [f"I-{i:03}" for i in range(4 * n, 4 * n + 8)]
            reply = servers[which].call("/u_zu/import_zu_plan", {**admin, "plan": [base_record("plan", key)
                                                                                  for key in batch]})
            with journal.lock:
                imports.append((batch, reply))
        return act

    actors = [editor(kind, [key], i) for kind in KINDS for i, key in enumerate(kept[kind])]
    actors += [editor(kind, doomed[kind], 3) for kind in KINDS]
    actors += [approver(kind, seed) for seed, kind in enumerate(KINDS)] + [remover(kind) for kind in KINDS]
    actors += [line_approver(serial) for serial in row_ids] + [plan_importer(0), plan_importer(1)]
    run_actors(actors, SECONDS, [(servers, admin), (servers, importer)])

    # Whole edits and approvals: the last acknowledged edit of each record
    # holds, and its lines are those of the last write that no acknowledged
    # write came wholly after.
    for kind in KINDS:
        rows = stored(a, kind)
        for key in kept[kind]:
            _, record = rows[key]
            edits = journal.acknowledged(key, "edit")
            assert edits, (kind, key, "never edited")
            token = record["ms"]
            assert token == edits[-1]["token"], (kind, key, "the last acknowledged edit lost", token)
            assert {record[field] for field in KINDS[kind]["marked"]} == {token}, (kind, key, "two edits mixed")
            writer = last_kept(journal.acknowledged(key, "edit", "approve"), lines_token(record), key)
            assert (record.get("state") == APPROVED) == (writer["kind"] == "approve"), (kind, key, record)
            if kind == "plan":  # the process rows are the last edit's lines, each once
                assert sorted(a.db.rows("SELECT serial_id, produce_plan FROM processes WHERE repair_id = ?",
                                        (key,))) == [(j, f"{token}-{j}") for j in range(1, line_count(token) + 1)]
        for key in doomed[kind]:
            edits = journal.acknowledged(key, "edit")
            if key in removed[kind]:
                assert key not in rows, (kind, key, "an acknowledged removal lost")
            elif edits:
                assert rows[key][1]["ms"] == edits[-1]["token"], (kind, key, "the last acknowledged edit lost")

    # Line approvals of one plan sent to both instances at once all count.
    record = stored(a, "plan")["L-1"][1]
    assert record["ms"] == "kept" and lines_token(record) == "line"
    for line in record["plan_data"]:
        assert line["state"] == (APPROVED if last_line[line["id"]] else ""), (line, last_line[line["id"]])
    assert sorted(a.db.rows("SELECT serial_id, state FROM processes WHERE repair_id = ?", ("L-1",))) == \
        [(serial, APPROVED if last_line[serial] else "未审核") for serial in sorted(row_ids)]

    # Imports of the same numbers on both: each number stored once; what an
    # answer says was stored is there.
    stored_numbers = [r[0] for r in a.db.rows("SELECT repair_id FROM zu_plan")]
    assert len(stored_numbers) == len(set(stored_numbers)), "a repair order number stored twice"
    assert {reply["r"] for _, reply in imports} <= {0, 1, 2}, imports
    for batch, reply in imports:
        if reply["r"] == 0:
            assert set(batch) <= set(stored_numbers), (batch, reply)
        elif reply["r"] == 2:
            [existing] = re.findall(r"（(.*)）", reply["context"])
            assert set(batch[:batch.index(existing)] + [existing]) <= set(stored_numbers), (batch, reply)
    assert any(reply["r"] == 0 for _, reply in imports) and any(reply["r"] == 2 for _, reply in imports)

    assert a.db.rows("SELECT repair_id, serial_id FROM processes GROUP BY repair_id, serial_id "
                     "HAVING COUNT(*) > 1") == []
    audit_verify(b)
    # One audit chain per record: each row's before is the row before's
    # after, from the import (nothing before) to what is stored (or nothing).
    for kind, entity in (("plan", "zu_plan"), ("task", "zu_temp_plan")):
        now = {str(id): record for id, record in stored(a, kind).values()}
        chains = audit_chains(a, entity)
        for key, id in ids[kind].items():
            chain = chains[str(id)]
            assert chain[0][0] is None, (key, "the first row is not the import")
            for n, ((_, earlier), (later, _)) in enumerate(zip(chain, chain[1:]), 1):
                assert later == earlier, (key, f"row {n} of {len(chain)} does not follow the one before")
            assert chain[-1][1] == now.get(str(id)), (key, "the last row is not what is stored")
    # both instances took part
    for srv in servers:
        assert srv.log().count("update_zu_plan_ex recv req begin") > 5


# ---- imports take turns across the instances ----------------------------------------------

IMPORTS = {  # route, field, table written, a record by its number, what a busy import answers
    "plans": ("/u_zu/import_zu_plan", "plan", "zu_plan", lambda n: {"repair_id": n}, {"r": 1, "context": ""}),
    "temporary work": ("/u_zu/import_zu_temp_plan", "plan", "zu_temp_plan", temp_task, {"r": 1, "context": ""}),
    "products": ("/u_zu/import_p", "data", "sap", lambda n: {"p_id": n, "p_name": "泵"}, {"r": 1}),
    "processes": ("/u_zu/import_process", "data", "process",
                  lambda n: {"p_id": n, "p_name": "泵", "process_name": "拆", "process_t": "1"}, {"r": 1}),
}


# PostgreSQL only: a SQLite write holds the whole file, so an import held
# mid-way would hold the other instance's look at the turns as well.
@pytest.mark.parametrize("pair", ["postgresql"], indirect=True)
@pytest.mark.parametrize("kind", list(IMPORTS))
def test_an_import_running_on_one_instance_turns_the_same_import_away_on_the_other(pair, kind):
    a, b = pair
    path, field, table, record, busy = IMPORTS[kind]
    op = log_in_operator(a, IMPORTER)
    check_second_import_turned_away(a.db, table, lambda: a.call(path, {**op, field: [record("SLOW")]}),
                                    lambda: b.call(path, {**op, field: []}), busy=busy)
    # the turn was given back: the other instance imports next
    assert b.call(path, {**op, field: [record("AFTER")]}) == {**busy, "r": 0}


# ---- the warning pass and its notices -----------------------------------------------------

SECRET = "hook-secret-instances"
QUIET = {"dispath_date": "2020/01/06", "rqd": "2020/01/07", "rod": "2020/01/08"}
OVERDUE = {**QUIET, "ccd": "2020/02/01"}  # committed long ago, not completed: the pass raises the flag
PASS_LINE = re.compile(r"check_zu_plan_warn pass done: (\d+) plans read, (\d+) flags written")


def warning_plan(repair_id, **fields):
    return {"repair_id": repair_id, "p_id": "P-7", "p_name": "主轴电机", "repairer": "张工", **QUIET, **fields}


@pytest.mark.parametrize("backend", BACKENDS)
def test_warning_passes_due_together_run_once_and_each_raised_flag_is_told_once(tmp_path_factory, backend):
    with WebhookReceiver(SECRET) as hook:
        a, b = make_pair(tmp_path_factory, backend, f"webhook_secret = {SECRET}\n"
                                                    "notify_retry_seconds = 1\nnotify_poll_seconds = 1\n")
        try:
            subprocess.run([a.binary, "--init-db"], cwd=a.root, check=True, capture_output=True)
            a.db.execute('INSERT INTO "subscription" ("location", "channel", "target", "created_by", "created_at") '
                         "VALUES ('', 'webhook', ?, 'test', '2026-01-01T00:00:00Z')", (hook.url,))
            overdue = [seed_plan(a.db, warning_plan(f"W-{n}", **OVERDUE)) for n in range(4)]
            quiet = [seed_plan(a.db, warning_plan(f"Q-{n}")) for n in range(2)]
            start_together(a, b)

            logs = a.log() + b.log()
            assert logs.count(PASS_DONE) == 1 and logs.count(PASS_SKIPPED) == 1, logs[-3000:]
            [(read, written)] = PASS_LINE.findall(logs)
            assert (int(read), int(written)) == (6, 4)
            flags = dict(a.db.rows('SELECT "ID", if_warn FROM zu_plan'))
            assert [flags[id] for id in overdue + quiet] == [1, 1, 1, 1, 0, 0]
            # whichever ran it, the pass counts for both
            for srv in (a, b):
                status, _, body = ops_request(srv, "/readyz")
                assert (status, body) == (200, "ready"), srv.port

            # an edit on each instance raises one more flag each
            for srv, id, n in ((a, quiet[0], 0), (b, quiet[1], 1)):
                op = log_in_operator(srv, f"管理者{n}", role_name="管理员", role_id=1)
                record = {**warning_plan(f"Q-{n}", **OVERDUE), "id": id}
                assert srv.call("/u_zu/update_zu_plan_ex", {**op, "data": record})["r"] == 0

            raised = overdue + quiet
            assert hook.wait_for(len(raised), timeout=60)
            assert wait_for(lambda: {r[0] for r in a.db.rows('SELECT "state" FROM "notification"')} == {"sent"},
                            timeout=60)
            # a few polls of both delivery tasks later, still one notice per raised flag
            assert not wait_for(lambda: len(hook.requests) > len(raised), timeout=4)
            assert sorted(r.json["plan_id"] for r in hook.requests) == sorted(raised)
            assert len({r.headers["X-Zu-Delivery"] for r in hook.requests}) == len(raised)
            assert all(r.signature_valid for r in hook.requests)
            assert a.db.rows('SELECT COUNT(*) FROM "notification"')[0][0] == len(raised)
        finally:
            b.stop()
            a.stop()


# ---- sessions kept in the database --------------------------------------------------------

def accepted(srv, op):
    """Whether the operator check passes: a listing of the one product, or nothing."""
    reply = srv.call("/u_zu/get_p", {**op, "index": 1, "count": 5})
    assert reply["total"] in (0, 1), reply
    return reply["total"] == 1


def refresh(srv, op):
    return srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["r"]


def age_session(srv, username, seconds):
    """As if `seconds` passed since the last refresh: the windows are measured on
    the database's clock from the row's times, so moving them back stands in
    for waiting up to the 25 s expiry."""
    srv.db.execute("UPDATE session SET refresh_ms = refresh_ms - ?, expire_ms = expire_ms - ? WHERE username = ?",
                   (seconds * 1000, seconds * 1000, username))


def test_a_session_kept_in_the_database_is_one_session_on_both_instances(pair):
    a, b = pair
    a.db.execute("INSERT INTO sap (p_id, p_name) VALUES ('P-1', '泵')")
    op = log_in_operator(a, "巡检员")
    assert accepted(b, op) and accepted(a, op)
    # still logged in, on either instance
    for srv in (b, a):
        assert srv.login("巡检员", "pw-巡检员")["r"] == 1

    # refreshed on B only, it stays online on A past the online window
    started = time.monotonic()
    while time.monotonic() - started < 8:
        assert refresh(b, op) == 0
        assert accepted(a, op)
        time.sleep(2)
    assert accepted(a, op) and accepted(b, op)

    # unrefreshed past the online window: refused on both, until a refresh on either
    age_session(a, "巡检员", 8)
    assert not accepted(a, op) and not accepted(b, op)
    assert refresh(a, op) == 0
    assert accepted(b, op)
    # 20 s unrefreshed is not expired yet; 26 s is, on both
    age_session(a, "巡检员", 20)
    assert refresh(b, op) == 0 and accepted(a, op)
    age_session(a, "巡检员", 26)
    assert (refresh(a, op), refresh(b, op)) == (-1, -1)
    assert not accepted(a, op) and not accepted(b, op)

    # a new login on B replaces the session on A too
    again = b.login("巡检员", "pw-巡检员")
    assert again["r"] == 0 and again["uuid"] != op["opuser_uuid"]
    new = {**op, "opuser_uuid": again["uuid"]}
    assert accepted(a, new) and not accepted(a, op)
    assert (refresh(a, op), refresh(a, new)) == (-1, 0)


# ---- one export directory -----------------------------------------------------------------

def test_an_export_made_on_one_instance_downloads_from_the_other(pair):
    a, b = pair
    op = log_in_operator(a, "导出员")
    assert a.call("/u_zu/import_p", {**op, "data": [{"p_id": "P-9", "p_name": "阀门"}]})["r"] == 0
    for made_on, other in ((a, b), (b, a)):
        file_id = made_on.call("/u_zu/export_sap", {**op, "p_id": "P-9", "p_name": ""})["fileId"]
        with open(os.path.join(a.exports, file_id), "rb") as f:
            written = f.read()
        assert b"P-9" in written
        assert other.request("/u_zu/download_file?id=" + file_id, method="GET")[::2] == (200, written)


# ---- a rolling restart behind a proxy -----------------------------------------------------

class Proxy:
    """The test's own nginx on a loopback port, in front of the instances;
    `down` takes one out of its rotation."""

    def __init__(self, directory, servers):
        self.dir, self.servers = str(directory), servers
        self.port = free_port()
        self.conf = os.path.join(self.dir, "nginx.conf")
        self._write(down=None)
        self.log = open(os.path.join(self.dir, "nginx.out"), "wb")
        self.process = subprocess.Popen(["nginx", "-c", self.conf, "-p", self.dir], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        assert wait_for(lambda: self.process.poll() is None and self.workers(), timeout=10), self._errors()

    def _write(self, down):
        upstream = "".join(f"    server 127.0.0.1:{srv.port}{' down' if srv is down else ''};\n"
                           for srv in self.servers)
        temp = "".join(f"  {name}_temp_path {self.dir}/{name};\n"
                       for name in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(self.conf, "w") as f:
            f.write(f"daemon off;\nworker_processes 1;\npid {self.dir}/nginx.pid;\n"
                    f"error_log {self.dir}/error.log warn;\nevents {{ worker_connections 256; }}\n"
                    f"http {{\n  access_log off;\n{temp}"
                    f"  upstream zu {{\n{upstream}  }}\n"
                    f"  server {{\n    listen 127.0.0.1:{self.port};\n"
                    "    location / {\n      proxy_pass http://zu;\n      proxy_next_upstream error timeout;\n"
                    "      proxy_connect_timeout 5s;\n    }\n  }\n}\n")

    def workers(self):
        """The master's children."""
        children = set()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        stat = f.read()
                except OSError:
                    continue  # gone meanwhile
                if int(stat.rsplit(")", 1)[1].split()[1]) == self.process.pid:
                    children.add(int(entry))
        return children

    def reload(self, down=None):
        """Rewrites the upstream and reloads; returns once every worker of the
        old configuration has finished its requests and gone."""
        old = self.workers()
        self._write(down)
        self.process.send_signal(signal.SIGHUP)
        assert wait_for(lambda: (lambda now: now and not now & old)(self.workers()), timeout=30), self._errors()

    def _errors(self):
        path = os.path.join(self.dir, "error.log")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()[-3000:]

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


@pytest.mark.skipif(not shutil.which("nginx"), reason="nginx not installed")
def test_a_rolling_restart_behind_a_proxy_fails_no_request(tmp_path_factory, tmp_path):
    with running_pair(tmp_path_factory, "postgresql", "session_store = database\n") as (a, b):
        a.db.execute("INSERT INTO sap (p_id, p_name) VALUES ('P-1', '泵')")
        a.db.add_user("值班员", "pw-值班员")
        proxy = Proxy(tmp_path, (a, b))
        try:
            status, _, body = post_raw(proxy.port, "/u_zu/login", {"username": "值班员", "password": "pw-值班员"})
            assert status == 200 and json.loads(body)["r"] == 0, body
            op = {"opuser": "值班员", "opuser_uuid": json.loads(body)["uuid"]}
            # refresh, list, log in again (refused: the session is live on whichever instance answers)
            steps = [("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]}, {"r": 0}),
                     ("/u_zu/get_p", {**op, "index": 1, "count": 5}, {"total": 1}),
                     ("/u_zu/login", {"username": "值班员", "password": "pw-值班员"}, {"r": 1})]
            stage = ["both up"]
            failures, sent, stop = [], [0], threading.Event()

            def client():
                n = 0
                while not stop.is_set():
                    path, payload, expected = steps[n % len(steps)]
                    status, _, body = post_raw(proxy.port, path, payload, timeout=60)
                    reply = json.loads(body) if status == 200 else None
                    if reply is None or any(reply.get(k) != v for k, v in expected.items()):
                        failures.append((stage[0], path, status, body[:200]))
                    n += 1
                    sent[0] = n

            thread = threading.Thread(target=client)
            thread.start()
            try:
                for srv in (a, b):
                    name = "A" if srv is a else "B"
                    stage[0] = f"{name} drained"
                    proxy.reload(down=srv)
                    stop_gracefully(srv)
                    stage[0] = f"{name} stopped"
                    srv.start()
                    served = srv.log().count("get_p recv req begin")
                    stage[0] = f"{name} back"
                    proxy.reload()
                    # back in the rotation
                    assert wait_for(lambda: srv.log().count("get_p recv req begin") > served, timeout=30)
            finally:
                stop.set()
                thread.join(timeout=90)
            assert not thread.is_alive()
            assert not failures, (len(failures), failures[:5], a.log()[-2000:], b.log()[-2000:])
            assert sent[0] > 50
        finally:
            proxy.stop()
