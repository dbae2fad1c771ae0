"""Database outage on PostgreSQL: a server of the test's own (scripts/pg) is
stopped while requests run and started again; every request is answered with
its handler's failure reply in bounded time, and afterwards the same service
process serves again. A saturated pool beside the warning pass makes progress."""
import json
import subprocess
import threading
import time

import pytest

from helpers.cluster import cluster  # noqa: F401 (a fixture)
from helpers.figures import SANITIZED, process_figures
from helpers.operators import keep_alive, log_in_operator
from helpers.server import server_on_postgres
from helpers.waiting import wait_for

# A request is answered within this, whatever the database does (the pool's
# login timeout is 10 s; an instrumented build is slower).
ANSWER_BOUND = 30 if SANITIZED else 15


@pytest.fixture
def service(cluster, tmp_path_factory):
    srv = server_on_postgres(tmp_path_factory, cluster.port)
    srv.db.reset()
    srv.start()
    yield srv
    srv.stop()


# Each kind of request: path, body maker (operator, admin, serial number), and
# how its success and its failure reply look.
def request_kinds(op, admin):
    listing_failed = {"data": None, "total": 0}
    return {
        "get_p": ("/u_zu/get_p", lambda n: {**op, "index": 1, "count": 5},
                  lambda r: r["total"] > 0, lambda r: r == listing_failed),
        "post_p": ("/u_zu/post_p", lambda n: {**op, "oper_type": 1, "p_id": f"o-{n}", "p_name": "x"},
                   lambda r: r == {"r": 0}, lambda r: r == {"r": -1}),
        "get_rs": ("/u_zu/get_rs", lambda n: {**op},
                   lambda r: r["data"] is not None, lambda r: r == {"data": None}),
        "getUsers": ("/u_zu/getUsers", lambda n: {**admin, "index": 1, "count": 5},
                     lambda r: r["total"] > 0, lambda r: r == listing_failed),
        "cal_completion_date": ("/u_zu/cal_completion_date", lambda n: {**op, "bt": "2024-05-06", "days": "3"},
                                lambda r: r["completion_date"] != "", lambda r: r == {"completion_date": ""}),
        "import_zu_plan": ("/u_zu/import_zu_plan", lambda n: {**op, "plan": [{"repair_id": f"r-{n}"}]},
                           lambda r: r == {"r": 0, "context": ""}, lambda r: r == {"r": -1, "context": ""}),
        "get_p_name": ("/u_zu/get_p_name", lambda n: {**op, "p_id": "seed"},
                       lambda r: r == {"p_name": "seed-name"}, lambda r: r == {"p_name": ""}),
    }


def seed(srv, op):
    assert srv.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": "seed", "p_name": "n"}) == {"r": 0}
    assert srv.call("/u_zu/import_process", {**op, "data": [{"p_id": "seed", "p_name": "seed-name",
                                                             "process_name": "p", "process_t": "1"}]}) == {"r": 0}
    assert srv.call("/u_zu/postRs", {**op, "oper_type": 1, "rs": "state"})["r"] == 0


class Load:
    """Threads that send every kind of request in turn until stopped, noting
    when each was sent, when it was answered and the reply."""

    def __init__(self, srv, kinds, threads=6):
        self.srv, self.kinds = srv, kinds
        self.records, self.lock = [], threading.Lock()
        self.stopping = threading.Event()
        self.serial = iter(range(10**9))
        self.threads = [threading.Thread(target=self._run, args=(i,)) for i in range(threads)]

    def _run(self, index):
        names = list(self.kinds)
        i = index
        while not self.stopping.is_set():
            name = names[i % len(names)]
            i += 1
            if name == "import_zu_plan" and index != 0:
                continue  # one importer: a second would be told the import is busy
            with self.lock:
                n = next(self.serial)
            path, body, _, _ = self.kinds[name]
            sent = time.monotonic()
            try:
                status, _, raw = self.srv.request(path, json.dumps(body(n), ensure_ascii=False))
                reply = json.loads(raw) if status == 200 else ("status", status)
            except Exception as e:  # noqa: BLE001 - a hang or a dropped connection is the finding
                reply = ("error", repr(e))
            with self.lock:
                self.records.append((name, sent, time.monotonic(), reply))

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        for t in self.threads:
            t.join(timeout=ANSWER_BOUND * 2)
            assert not t.is_alive(), "a request never came back"


class SessionKeeper(threading.Thread):
    """Refreshes sessions every second (refreshes need no database)."""

    def __init__(self, srv, ops):
        super().__init__(daemon=True)
        self.srv, self.ops, self.stopping = srv, ops, threading.Event()

    def run(self):
        while not self.stopping.wait(1):
            for op in self.ops:
                keep_alive(self.srv, op)


def test_an_outage_gets_failure_replies_in_bounded_time_and_the_service_recovers(service, cluster):
    op = log_in_operator(service)
    admin = log_in_operator(service, "管理员", "管理员", 1)
    seed(service, op)
    kinds = request_kinds(op, admin)
    threads_before = process_figures(service)["threads"]
    keeper = SessionKeeper(service, [op, admin])
    keeper.start()
    try:
        with Load(service, kinds) as load:
            time.sleep(2)
            stopping = time.monotonic()
            cluster.stop()
            down = time.monotonic()
            time.sleep(4)
            restarting = time.monotonic()  # it may answer before pg_ctl says so
            cluster.start()
            up = time.monotonic()
            time.sleep(4)
    finally:
        keeper.stopping.set()

    records = load.records
    assert all(isinstance(reply, dict) for _, _, _, reply in records), \
        [r for r in records if not isinstance(r[3], dict)][:5]
    slowest = max(answered - sent for _, sent, answered, _ in records)
    assert slowest < ANSWER_BOUND
    for name, sent, answered, reply in records:
        _, _, succeeded, failed = kinds[name]
        assert succeeded(reply) or failed(reply), (name, reply)
        if sent > down + 0.5 and answered < restarting:
            assert failed(reply), (name, reply)  # nothing can succeed while the database is down
    before = [kinds[name][2](reply) for name, sent, answered, reply in records if answered < stopping]
    during = [r for r in records if r[1] > down + 0.5 and r[2] < restarting]
    after = [kinds[name][2](reply) for name, sent, answered, reply in records if sent > up]
    assert before and all(before)
    assert len(during) > 20
    assert after and all(after), [r for r in records if r[1] > up and not kinds[r[0]][2](r[3])][:5]

    # the same process serves, its background tasks are still there, and the
    # failures were logged with the database's text
    assert service.process.poll() is None
    assert process_figures(service)["threads"] == threads_before
    keep_alive(service, op)
    assert service.call("/u_zu/get_p", {**op, "index": 1, "count": 5})["total"] > 0
    assert "get_p Query err:" in service.log() or "get_p query" in service.log()


def test_after_a_quiet_outage_only_the_first_request_finds_the_connections_gone(service, cluster):
    op = log_in_operator(service)
    seed(service, op)
    held = [threading.Thread(target=service.call, args=("/u_zu/get_p", {**op, "index": 1, "count": 5}))
            for _ in range(8)]
    for t in held:  # several connections at once, so several stay idle
        t.start()
    for t in held:
        t.join()
    cluster.stop()
    time.sleep(1)
    cluster.start()
    keep_alive(service, op)
    replies = [service.call("/u_zu/get_p", {**op, "index": 1, "count": 5}) for _ in range(5)]
    # the first statement meets a connection the restart ended; the pool then
    # drops the other idle ones instead of failing a request on each
    assert replies[0]["total"] in (0, 1)
    assert all(r["total"] == 1 for r in replies[1:]), replies


def test_a_saturated_pool_beside_the_warning_pass_makes_progress(cluster, tmp_path_factory):
    srv = server_on_postgres(tmp_path_factory, cluster.port)
    srv.db.reset()
    subprocess.run([srv.binary, "--init-db"], cwd=srv.root, check=True, capture_output=True)
    plans = 3000
    srv.db.execute(f"INSERT INTO zu_plan (data, repair_id, if_warn) "
                   f"SELECT '{{}}', 'w-' || g, 0 FROM generate_series(1, {plans}) g")
    # every statement is slow: flag writes of the pass and product inserts
    srv.db.execute("CREATE FUNCTION slow_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "PERFORM pg_sleep(CASE TG_TABLE_NAME WHEN 'sap' THEN 1.5 ELSE 0.001 END); RETURN NEW; END $$")
    srv.db.execute('CREATE TRIGGER slow_plan BEFORE UPDATE ON zu_plan FOR EACH ROW EXECUTE FUNCTION slow_row()')
    srv.db.execute('CREATE TRIGGER slow_sap BEFORE INSERT ON sap FOR EACH ROW EXECUTE FUNCTION slow_row()')
    srv.start()  # the first warning pass starts now: its reader stays open while it writes
    try:
        op = log_in_operator(srv)
        keeper = SessionKeeper(srv, [op])
        keeper.start()
        replies = {}

        def add(n):
            replies[("post_p", n)] = srv.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": f"s{n}", "p_name": "x"})

        def states(n):
            replies[("get_rs", n)] = srv.call("/u_zu/get_rs", op)

        started = time.monotonic()
        workers = [threading.Thread(target=add, args=(n,)) for n in range(30)]
        workers += [threading.Thread(target=states, args=(n,)) for n in range(10)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(timeout=120)
        keeper.stopping.set()
        assert not any(w.is_alive() for w in workers), "requests stuck on the pool"
        assert time.monotonic() - started < 60
        assert all(replies[("post_p", n)] == {"r": 0} for n in range(30))
        assert all(replies[("get_rs", n)] == {"data": None} for n in range(10))
        assert srv.db.rows("SELECT COUNT(*) FROM sap") == [(30,)]
        # and the pass got through every plan
        assert wait_for(lambda: srv.db.rows("SELECT COUNT(*) FROM zu_plan WHERE if_warn = 1") == [(plans,)],
                        timeout=120)
    finally:
        srv.stop()
