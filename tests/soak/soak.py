#!/usr/bin/python3
"""Soak test (not part of CI): mixed load for a long while at about 80% of the
highest rate this machine reaches, on 127.0.0.1 only.

    tests/soak/soak.py                     ten minutes on SQLite (after a build: build/zu-server)
    tests/soak/soak.py --pg                the same on a throw-away PostgreSQL server (scripts/pg, as root)
    tests/soak/soak.py --duration 120      shorter; --load 0.8, --warmup 60, --clients 16 ...

It starts a copy of the service in a temporary directory with a small log size
limit (so that the log rotates many times), fills it with accounts, products,
processes, repair states, plans and temporary tasks, measures the highest rate
of the request mix with every client sending as fast as it can, then runs the
mix at the chosen share of that rate. The mix: listings and look-ups, product
additions, plan edits and line approvals, completion dates, temporary task
updates, CSV exports and their downloads, refreshes and the probe.
The database is seeded beyond the page caches of the connections, so that
they fill (as they do in service) during the warm-up.

It passes when no request failed (every reply is the handler's success
reply), resident memory grew less than 5% from the minute after the warm-up
to the last (each minute's level: the median of its samples, one a second;
the highest sample of each is printed beside it), the open
descriptors came back to their level, and the log was rotated. Every wait is
bounded: the whole run stops by itself after duration + 10 minutes.
"""
import argparse
import http.client
import json
import multiprocessing
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HOST = "127.0.0.1"
OPERATOR_PASSWORD = "soak-pw"
SAMPLE_S = 1  # seconds between memory samples


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def say(text):
    print(f"soak: {text}", flush=True)


# ---- the service --------------------------------------------------------------

class Service:
    def __init__(self, binary, pg_port, log_max_size, wrap=(), settings=()):
        self.wrap = list(wrap)
        self.root = tempfile.mkdtemp(prefix="zu-soak-")
        self.port = free_port()
        self.binary = os.path.join(self.root, "zu-server")
        shutil.copy(binary, self.binary)
        os.makedirs(os.path.join(self.root, "file"))
        os.makedirs(os.path.join(self.root, "conf"))
        if pg_port:
            db = ("driver = PostgreSQL Unicode\nserver = 127.0.0.1\n"
                  f"db_port = {pg_port}\nuser = zu\npassword = zu\ndatabase = zu\n")
        else:
            db = "driver = sqlite\ndatabase = zu.db\n"
        with open(os.path.join(self.root, "conf", "app.conf"), "w") as f:
            f.write(db + f"port = {self.port}\nops_port = {free_port()}\nlisten_address = 127.0.0.1\n"
                    f"log_max_size = {log_max_size}\n")
            f.writelines(f"{key.strip()} = {value.strip()}\n" for key, value in settings)
        self.pg = bool(pg_port)
        self.process = None

    def start(self):
        if self.pg:
            subprocess.run([self.binary, "--init-db"], cwd=self.root, check=True, capture_output=True, timeout=60)
        self.out = open(os.path.join(self.root, "stdout.txt"), "wb")
        self.process = subprocess.Popen(self.wrap + [self.binary], cwd=self.root, stdout=self.out,
                                        stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                with socket.create_connection((HOST, self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the service did not listen")

    def add_user(self, name, role):
        done = subprocess.run([self.binary, "--add-user", name, "--role", role], cwd=self.root,
                              input=OPERATOR_PASSWORD + "\n", text=True, capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr

    def server_pid(self):
        """The service's own process: the one started, or under --wrap the
        descendant running the copied binary."""
        if not self.wrap:
            return self.process.pid
        for name in os.listdir("/proc"):
            try:
                if name.isdigit() and os.readlink(f"/proc/{name}/exe") == self.binary:
                    return int(name)
            except OSError:
                continue
        return self.process.pid

    def figures(self):
        pid = self.server_pid()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        rss = 0
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return rss, fds

    def file_size(self, name):
        path = os.path.join(self.root, name)
        return os.path.getsize(path) if os.path.exists(path) else 0

    def rotated_logs(self):
        return sorted(n for n in os.listdir(os.path.join(self.root, "logs"))
                      if re.fullmatch(r"zu\.\d{4}-\d\d-\d\d\.\d{3}\.log", n))

    def stop(self):
        if self.process and self.process.poll() is None:
            if self.wrap:
                # the wrapper (a profiler, say) writes its results once the service has ended
                os.kill(self.server_pid(), signal.SIGTERM)
                try:
                    self.process.wait(timeout=120)
                except subprocess.TimeoutExpired:
                    pass
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


# ---- one client ------------------------------------------------------------------

class Client:
    """One keep-alive connection and one operator session."""

    def __init__(self, port, name):
        self.port, self.name = port, name
        self.conn = http.client.HTTPConnection(HOST, port, timeout=60)
        reply = self.call("/u_zu/login", {"username": name, "password": OPERATOR_PASSWORD})
        assert reply["r"] == 0, reply
        self.op = {"opuser": name, "opuser_uuid": reply["uuid"]}
        self.refreshed = time.monotonic()

    def raw(self, method, path, body=b"", headers=None):
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=headers or {})
                response = self.conn.getresponse()
                return response.status, response.read()
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # a keep-alive connection the server closed while idle: once more on a new one
                self.conn.close()
                self.conn = http.client.HTTPConnection(HOST, self.port, timeout=60)
                if attempt:
                    raise

    def call(self, path, payload):
        status, body = self.raw("POST", path, json.dumps(payload, ensure_ascii=False).encode())
        if status != 200:
            raise AssertionError(f"{path}: status {status}")
        return json.loads(body)

    def keep_session(self):
        if time.monotonic() - self.refreshed > 2:
            reply = self.call("/u_zu/refreshUser", {"username": self.name, "uuid": self.op["opuser_uuid"]})
            if reply["r"] != 0:
                raise AssertionError(f"refreshUser: {reply}")
            self.refreshed = time.monotonic()


def mix(client, rng, world, n):
    """One request of the mix; raises when the reply is not the success reply."""
    op = client.op
    kind = rng.choices(world["kinds"], world["weights"])[0]
    if kind == "get_p":
        reply = client.call("/u_zu/get_p", {**op, "p_name": rng.choice(["", "泵", "阀"]), "index": 1 + n % 3,
                                            "count": 20})
        ok = reply["total"] > 0
    elif kind == "post_p":
        reply = client.call("/u_zu/post_p", {**op, "oper_type": 1, "p_id": f"{client.name}-{n}", "p_name": "泵"})
        ok = reply == {"r": 0}
    elif kind == "get_process":
        reply = client.call("/u_zu/get_process", {**op, "p_id": "P-1", "index": 1, "count": 10})
        ok = reply["total"] > 0
    elif kind == "get_rs":
        ok = client.call("/u_zu/get_rs", op)["data"] is not None
    elif kind == "get_zu_plan":
        reply = client.call("/u_zu/get_zu_plan", {**op, "index": 1 + n % 5, "count": 20})
        ok = reply.get("total", 0) > 0
    elif kind == "edit":
        plan_id, repair_id = rng.choice(world["plans"])
        record = {"id": plan_id, "repair_id": repair_id, "p_id": "P-1", "p_name": "泵", "repairer": client.name,
                  "dispath_date": "2024/03/01", "rqd": "2024/03/08", "ms": f"{client.name}-{n}",
                  "plan_data": [{"id": j, "produce_plan": "清洗", "produce_plan_use_t": "1.5",
                                 "produce_user": client.name, "p_actual_finished_t": "", "state": "", "times": 1}
                                for j in range(1, 4)]}
        ok = client.call("/u_zu/update_zu_plan_ex", {**op, "data": record}) == {"r": 0, "context": ""}
    elif kind == "cal_completion_date":
        reply = client.call("/u_zu/cal_completion_date", {**op, "bt": "2024-05-06", "days": str(1 + n % 30)})
        ok = reply["completion_date"] != ""
    elif kind == "get_zu_temp_plan":
        reply = client.call("/u_zu/get_zu_temp_plan", {**op, "index": 1, "count": 20})
        ok = reply.get("total", 0) > 0
    elif kind == "temp_update":
        task_id, key = rng.choice(world["tasks"])
        record = {"id": task_id, "return_task": key, "head": "甲", "p_id": "P-1", "p_name": "泵",
                  "p_serial": key, "repairer": client.name, "rt": "退库", "ms": f"{client.name}-{n}"}
        ok = client.call("/u_zu/update_zu_temp_plan", {**op, "data": record}) == {"r": 0, "context": ""}
    elif kind == "export":
        file_id = client.call("/u_zu/export_sap", {**op, "p_id": "P-1"})["fileId"]
        status, body = client.raw("GET", "/u_zu/download_file?id=" + file_id)
        ok = status == 200 and body.startswith(b"\xef\xbb\xbf")
    else:
        status, body = client.raw("GET", "/test")
        ok = (status, body) == (200, b"3")
    if not ok:
        raise AssertionError(f"{kind}: unexpected reply")
    return kind


MIX = {"get_p": 12, "post_p": 4, "get_process": 8, "get_rs": 6, "get_zu_plan": 12, "edit": 8,
       "cal_completion_date": 8, "get_zu_temp_plan": 8, "temp_update": 6, "export": 2, "probe": 6}
KINDS, WEIGHTS = list(MIX), list(MIX.values())


def client_process(index, port, name, world, rate, start_at, stop_at, results):
    """Sends the mix from start_at to stop_at, `rate` requests a second (0: as
    fast as it can), and reports (requests, failures, the first failures)."""
    rng = random.Random(index)
    done, failures, examples = 0, 0, []
    try:
        client = Client(port, name)
    except Exception as e:  # noqa: BLE001 - reported as a failure of the run
        results.put((0, 1, [f"login of {name}: {e!r}"]))
        return
    while time.time() < start_at:
        time.sleep(0.01)
    next_send = time.monotonic()
    while time.time() < stop_at:
        if rate:
            pause = next_send - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            next_send += 1 / rate
        try:
            client.keep_session()
            mix(client, rng, world, done)
        except Exception as e:  # noqa: BLE001 - counted and reported
            failures += 1
            if len(examples) < 3:
                examples.append(repr(e))
        done += 1
    results.put((done, failures, examples))


def run_clients(port, names, world, rate_each, seconds):
    results = multiprocessing.Queue()
    start_at = time.time() + 3  # every client logged in before the clock starts
    stop_at = start_at + seconds
    procs = [multiprocessing.Process(target=client_process,
                                     args=(i, port, name, world, rate_each, start_at, stop_at, results))
             for i, name in enumerate(names)]
    for p in procs:
        p.start()
    outcome = [results.get(timeout=seconds + 120) for _ in procs]
    for p in procs:
        p.join(timeout=30)
    return (sum(o[0] for o in outcome), sum(o[1] for o in outcome), [e for o in outcome for e in o[2]])


# ---- data ----------------------------------------------------------------------

SEED_PRODUCTS, SEED_PLANS = 30000, 20000


def seed_world(service, names):
    """Accounts for every client and the data; the plans and tasks to edit."""
    for name in ["seeder"] + names:
        service.add_user(name, "管理员")
    first = Client(service.port, "seeder")
    op = first.op
    # A database well beyond the connections' page caches (db_cache_kib each), as
    # in service: the caches fill during the warm-up, before the baseline. It goes
    # in parts with the session refreshed before each request: an operator counts
    # as online for 6 s after a refresh, and a part of 2,000 products can take
    # longer on PostgreSQL or under a profiler.
    for start in range(0, SEED_PRODUCTS, 2000):
        first.keep_session()
        products = [{"p_id": f"P-{i}", "p_name": ["泵", "阀", "轴"][i % 3]} for i in range(start, start + 2000)]
        assert first.call("/u_zu/import_p", {**op, "data": products}) == {"r": 0}
    processes = [{"p_id": "P-1", "p_name": "泵", "process_name": f"工序{i}", "process_t": "1.5"} for i in range(40)]
    first.keep_session()
    assert first.call("/u_zu/import_process", {**op, "data": processes}) == {"r": 0}
    for state in ("维修中", "维修完成", "待料"):
        first.keep_session()
        assert first.call("/u_zu/postRs", {**op, "oper_type": 1, "rs": state})["r"] == 0
    for start in range(0, SEED_PLANS, 2000):
        first.keep_session()
        plans = [{"repair_id": f"S-{i}", "p_id": "P-1", "p_name": "泵", "repairer": "seeder",
                  "dispath_date": "2024/03/01"} for i in range(start, start + 2000)]
        assert first.call("/u_zu/import_zu_plan", {**op, "plan": plans}) == {"r": 0, "context": ""}
    service.add_user("用户丁", "普通用户")  # one of the built-in importers of temporary work
    importer = Client(service.port, "用户丁")
    tasks = [{"return_task": f"T-{i}", "head": "甲", "p_id": "P-1", "p_name": "泵", "p_serial": f"T-{i}",
              "repairer": "seeder", "rt": "退库"} for i in range(500)]
    assert importer.call("/u_zu/import_zu_temp_plan", {**importer.op, "plan": tasks})["r"] == 0
    first.keep_session()
    listing = first.call("/u_zu/get_zu_plan", {**op, "index": 1, "count": SEED_PLANS})
    tasks_listing = first.call("/u_zu/get_zu_temp_plan", {**op, "index": 1, "count": 500})
    return {"plans": [(p["id"], p["repair_id"]) for p in listing["data"]],
            "tasks": [(t["id"], t["return_task"]) for t in tasks_listing["data"]]}


# ---- the run ---------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--duration", type=int, default=600, help="seconds of load at the chosen share (600)")
    parser.add_argument("--warmup", type=int, default=60, help="seconds before the memory baseline (60)")
    parser.add_argument("--load", type=float, default=0.8, help="share of the measured maximum (0.8)")
    parser.add_argument("--clients", type=int, default=16, help="client processes, one connection each (16)")
    parser.add_argument("--measure", type=int, default=20, help="seconds of the maximum-rate run (20)")
    parser.add_argument("--log-max-size", type=int, default=1024 * 1024, help="log rotation size in bytes (1 MiB)")
    parser.add_argument("--server", default=os.path.join(REPO, "build", "zu-server"))
    parser.add_argument("--only", default="", help="comma-separated kinds of the mix to send, e.g. export,probe "
                        f"(all: {','.join(KINDS)})")
    parser.add_argument("--wrap", default="", help="command line the service runs under, e.g. "
                        "'heaptrack -o /tmp/zu' (split on blanks)")
    parser.add_argument("--setting", action="append", default=[], metavar="KEY=VALUE",
                        help="a further line of the service's app.conf, e.g. db_max_idle=10 (repeatable)")
    parser.add_argument("--pg", action="store_true", help="on a throw-away PostgreSQL server (scripts/pg)")
    args = parser.parse_args()
    if not os.path.exists(args.server):
        sys.exit(f"soak: no {args.server}; build first (cmake --build build)")
    # Whatever happens, the run ends.
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("soak: took too long, stopped"))
    signal.alarm(args.duration + args.measure + 600)

    pg_dir = pg_port = None
    if args.pg:
        pg_port = free_port()
        pg_dir = f"/tmp/zu-soak-pg-{os.getpid()}"
        subprocess.run([os.path.join(REPO, "scripts", "pg"), "start", pg_dir, str(pg_port)], check=True)
    only = [k for k in args.only.split(",") if k]
    unknown = set(only) - set(KINDS)
    if unknown:
        sys.exit(f"soak: unknown kinds {sorted(unknown)}; known: {','.join(KINDS)}")
    settings = [s.split("=", 1) for s in args.setting]
    if any(len(s) != 2 for s in settings):
        sys.exit("soak: --setting takes KEY=VALUE")
    service = Service(args.server, pg_port, args.log_max_size, args.wrap.split(), settings)
    failed = True
    try:
        service.start()
        # a session can't be taken over while it is live: each phase has its own accounts
        measurers = [f"max{i:02d}" for i in range(args.clients)]
        names = [f"soak{i:02d}" for i in range(args.clients)]
        say(f"service on {HOST}:{service.port} in {service.root}; filling it")
        world = seed_world(service, measurers + names)
        kinds = only or KINDS
        world["kinds"], world["weights"] = kinds, [MIX[k] for k in kinds]

        total, failures, examples = run_clients(service.port, measurers, world, 0, args.measure)
        maximum = total / args.measure
        say(f"highest rate of the mix: {maximum:.0f} requests/s ({failures} failed)")
        for e in examples[:3]:
            say(f"  failure: {e}")
        rate = maximum * args.load
        say(f"soak: {args.duration} s at {rate:.0f} requests/s ({args.load:.0%})")

        samples = []
        results = multiprocessing.Queue()
        start_at = time.time() + 3
        stop_at = start_at + args.duration
        procs = [multiprocessing.Process(target=client_process, args=(
            i, service.port, name, world, rate / len(names), start_at, stop_at, results))
            for i, name in enumerate(names)]
        for p in procs:
            p.start()
        while time.time() < stop_at:
            time.sleep(SAMPLE_S)
            samples.append((time.time() - start_at, *service.figures()))
        outcome = [results.get(timeout=180) for _ in procs]
        for p in procs:
            p.join(timeout=30)
        sent = sum(o[0] for o in outcome)
        soak_failures = sum(o[1] for o in outcome)
        examples = [e for o in outcome for e in o[2]]

        time.sleep(5)  # idle connections and finished requests settle
        rss_end, fds_end = service.figures()
        after_warmup = [s for s in samples if s[0] >= args.warmup]
        # Requests in flight lift single samples by a few megabytes above the
        # level (allocations of the requests running at that moment, kept by the
        # allocator for a while), in both minutes alike: a minute's level is the
        # median of its samples. Growth compares the minute after the warm-up with the last.
        per_minute = 60 // SAMPLE_S
        first_minute = [s[1] for s in after_warmup[:per_minute]] or [samples[0][1]]
        last_minute = [s[1] for s in after_warmup[-per_minute:]] or [rss_end]
        baseline_rss, level_late = statistics.median(first_minute), statistics.median(last_minute)
        baseline_fds = min(s[2] for s in samples)
        growth = (level_late - baseline_rss) / baseline_rss
        rotated = service.rotated_logs()

        say(f"sent {sent} requests ({sent / args.duration:.0f}/s), {soak_failures} failed")
        for e in examples[:5]:
            say(f"  failure: {e}")
        say(f"resident memory, median of the minute after warm-up {baseline_rss:.0f} KiB (highest {max(first_minute)}), "
            f"of the last minute {level_late:.0f} KiB (highest {max(last_minute)}): {growth:+.1%}; at the end {rss_end} KiB")
        series = " ".join(f"{s[1] // 1024}" for s in samples[::per_minute])
        say(f"resident memory each minute, MiB: {series}")
        say(f"descriptors: lowest during the run {baseline_fds}, at the end {fds_end}")
        say(f"log files rotated: {len(rotated)}")
        if not args.pg:
            say(f"database file {service.file_size('zu.db') // 1024} KiB, "
                f"its write-ahead log {service.file_size('zu.db-wal') // 1024} KiB")
        checks = {
            "no failed request": soak_failures == 0 and failures == 0,
            "memory growth under 5% after warm-up": growth < 0.05,
            "no descriptor leak": fds_end <= baseline_fds + 2,
            "log rotated": len(rotated) > 0,
            "service alive": service.process.poll() is None,
        }
        for name, ok in checks.items():
            say(f"{'PASS' if ok else 'FAIL'}  {name}")
        failed = not all(checks.values())
    finally:
        service.stop()
        if failed:
            say(f"kept {service.root} for a look")
        else:
            service.remove()
        if pg_dir:
            subprocess.run([os.path.join(REPO, "scripts", "pg"), "stop", pg_dir], check=False)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
