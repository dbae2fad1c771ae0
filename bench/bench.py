"""The benchmark harness behind bench/run (see bench/README.md).

Everything talks to 127.0.0.1 only. Every wait is bounded in time and every
loop in count. The paths measured are the rows of PATHS; a path whose handler
is not built yet (it refuses with r = -1, or the route is missing) is listed
as "not built" and skipped.
"""
import argparse
import atexit
import concurrent.futures
import datetime
import http.client
import json
import math
import os
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import gen_data
from gen_data import BENCH_PASSWORD, Users

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
BUILD = os.path.join(REPO, "build")
SERVER_BINARY = os.path.join(BUILD, "zu-server")
DBBENCH = os.path.join(BUILD, "bench", "dbbench")
LUA = os.path.join(BENCH_DIR, "lua", "bodies.lua")
HOST = "127.0.0.1"
CLK_TCK = os.sysconf("SC_CLK_TCK")
# The whole run stops by itself after this long, whatever happens.
RUN_DEADLINE = time.monotonic() + 3 * 3600


def say(*parts):
    print("bench:", *parts, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def check_deadline():
    if time.monotonic() > RUN_DEADLINE:
        raise SystemExit("bench: run deadline passed")


# ---- processes and /proc --------------------------------------------------------

def cpu_ticks(pids):
    """utime + stime of the processes, in clock ticks."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def server_cpu_ticks(postmaster):
    """The CPU of a database server's processes, in clock ticks: the
    postmaster's own and its exited children's (utime, stime, cutime,
    cstime), and each live child's (connections, the background writer...).
    Summed before and after a run, its difference is what the run cost the
    database, connections that closed meanwhile included."""
    try:
        with open(f"/proc/{postmaster}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return 0
    total = sum(int(x) for x in fields[11:15])
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                child = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if int(child[1]) == postmaster:
            total += int(child[11]) + int(child[12])
    return total


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def reset_peak_rss(pid):
    """Resets VmHWM to the current RSS, so the next reading is this window's peak."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        kids.append(int(entry))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
    return kids


def wait_until_quiet(pids, limit_s, quiet_s=1.0):
    """Waits until the processes use no CPU for quiet_s; returns the seconds waited."""
    start = time.monotonic()
    last, last_change = cpu_ticks(pids), time.monotonic()
    while time.monotonic() - start < limit_s:
        time.sleep(0.1)
        now = cpu_ticks(pids)
        if now != last:
            last, last_change = now, time.monotonic()
        elif time.monotonic() - last_change >= quiet_s:
            break
    return last_change - start


# ---- HTTP --------------------------------------------------------------------

class Client:
    """One keep-alive connection to the service."""

    def __init__(self, port, timeout=600):
        self.port = port
        self.timeout = timeout
        self.conn = None

    def post(self, path, payload):
        """Returns (status, body bytes); status 0 when the connection failed."""
        body = payload if isinstance(payload, (bytes, str)) else json.dumps(payload, ensure_ascii=False)
        body = body.encode() if isinstance(body, str) else body
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection(HOST, self.port, timeout=self.timeout)
                self.conn.request("POST", path, body, {"Content-Type": "application/json"})
                resp = self.conn.getresponse()
                return resp.status, resp.read()
            except (OSError, http.client.HTTPException):
                self.close()
                if attempt:
                    return 0, b""
        return 0, b""

    def call(self, path, payload):
        status, body = self.post(path, payload)
        if status != 200:
            return None
        try:
            return json.loads(body)
        except ValueError:
            return None

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def wait_for_port(port, process, limit_s):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection((HOST, port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.002)
    return False


# ---- the service ---------------------------------------------------------------

class Backend:
    """Where the service keeps its data: the embedded SQLite file or a
    throw-away PostgreSQL server started with scripts/pg."""

    def __init__(self, kind, workdir):
        self.kind = kind
        self.workdir = workdir
        self.pg_dir = None
        self.pg_port = None

    def start(self):
        if self.kind == "postgresql":
            self.pg_dir = tempfile.mkdtemp(prefix="zu-bench-pg-")
            os.rmdir(self.pg_dir)
            self.pg_port = free_port()
            subprocess.run([os.path.join(REPO, "scripts", "pg"), "start", self.pg_dir, str(self.pg_port)],
                           check=True, timeout=180)
            atexit.register(self.stop)

    def database_cpu_ticks(self):
        """The database server's CPU so far (None for the embedded database,
        whose work is the service's own)."""
        if self.kind != "postgresql" or not self.pg_dir:
            return None
        try:
            with open(os.path.join(self.pg_dir, "data", "postmaster.pid")) as f:
                return server_cpu_ticks(int(f.readline()))
        except (OSError, ValueError):
            return None

    def stop(self):
        if self.pg_dir and os.path.exists(self.pg_dir):
            subprocess.run([os.path.join(REPO, "scripts", "pg"), "stop", self.pg_dir], timeout=120)
        self.pg_dir = None

    def settings(self, db_file):
        if self.kind == "sqlite":
            return f"driver = sqlite\ndatabase = {db_file}\n"
        return (f"driver = PostgreSQL Unicode\nserver = {HOST}\ndb_port = {self.pg_port}\n"
                "user = zu\npassword = zu\ndatabase = zu\n")

    def tool_connection(self, db_path):
        if self.kind == "sqlite":
            return f"sqlite:{db_path}"
        return f"postgresql:{HOST}:{self.pg_port}:zu:zu:zu"

    def connect(self, db_path):
        if self.kind == "sqlite":
            return sqlite3.connect(db_path, timeout=60)
        import psycopg2
        return psycopg2.connect(host=HOST, port=self.pg_port, user="zu", password="zu", dbname="zu")

    def placeholder(self):
        return "?" if self.kind == "sqlite" else "%s"

    def reset(self):
        if self.kind == "postgresql":
            conn = self.connect(None)
            conn.cursor().execute("DROP SCHEMA public CASCADE; CREATE SCHEMA public")
            conn.commit()
            conn.close()


class Service:
    """A copy of build/zu-server in a directory of its own (conf/app.conf,
    file/, logs/), on a free loopback port."""

    def __init__(self, root, backend, db_file="zu.db", extra_settings=""):
        self.root = root
        self.backend = backend
        self.db_file = db_file
        self.port = free_port()
        self.process = None
        os.makedirs(os.path.join(root, "conf"), exist_ok=True)
        os.makedirs(os.path.join(root, "file"), exist_ok=True)
        self.binary = os.path.join(root, "zu-server")
        shutil.copy(SERVER_BINARY, self.binary)
        with open(os.path.join(root, "conf", "app.conf"), "w") as f:
            f.write(backend.settings(db_file) + f"port = {self.port}\nops_port = {free_port()}\n" + extra_settings)

    @property
    def db_path(self):
        return os.path.join(self.root, self.db_file)

    def run_tool(self, *args, stdin=None, timeout=600):
        return subprocess.run([self.binary, *args], cwd=self.root, input=stdin, capture_output=True,
                              text=True, timeout=timeout)

    def start(self, limit_s=60):
        """Starts and waits until /test answers; returns the seconds that took."""
        self.stdout = open(os.path.join(self.root, "stdout.txt"), "ab")
        started = time.monotonic()
        self.process = subprocess.Popen([self.binary], cwd=self.root, stdout=self.stdout,
                                        stderr=subprocess.STDOUT)
        atexit.register(self.stop)
        client = Client(self.port, timeout=5)
        while time.monotonic() - started < limit_s:
            if self.process.poll() is not None:
                raise SystemExit(f"bench: zu-server ended at start; see {self.root}/stdout.txt")
            status, body = client.post("/test", b"")
            if status == 200:
                client.close()
                return time.monotonic() - started
            time.sleep(0.002)
        raise SystemExit("bench: zu-server did not answer /test")

    @property
    def pid(self):
        return self.process.pid

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        if self.process:
            self.stdout.close()
        self.process = None


class Nginx:
    def __init__(self, root):
        self.root = root
        self.port = free_port()
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(BENCH_DIR, "nginx.conf.in")) as f:
            conf = f.read().replace("@DIR@", root).replace("@PORT@", str(self.port))
        self.conf = os.path.join(root, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.process = None

    def start(self):
        self.process = subprocess.Popen(["nginx", "-c", self.conf, "-p", self.root], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        atexit.register(self.stop)
        if not wait_for_port(self.port, self.process, 20):
            raise SystemExit("bench: nginx did not start; see " + os.path.join(self.root, "error.log"))
        deadline = time.monotonic() + 10
        self.pids = [self.process.pid]
        while time.monotonic() < deadline and len(self.pids) < 3:
            self.pids = [self.process.pid] + children_of(self.process.pid)
            time.sleep(0.05)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process = None


# ---- sessions -------------------------------------------------------------------

class Sessions:
    """Logged-in operators, the refreshUser population, and a thread that keeps
    the operators online (the check needs a refresh every 6 seconds)."""

    def __init__(self, port):
        self.port = port
        self.operators = {}      # name -> uuid
        self.population = {}     # name -> uuid (refreshUser)
        self.population_refreshed = 0.0
        self.stop_event = threading.Event()
        self.lock = threading.Lock()
        self.thread = None

    def login(self, client, name):
        for attempt in range(10):  # a user logged in less than 6 s ago answers 1
            reply = client.call("/u_zu/login", {"username": name, "password": BENCH_PASSWORD})
            if reply and reply.get("r") == 0:
                return reply["uuid"]
            if not reply or reply.get("r") != 1:
                raise SystemExit(f"bench: login of {name} failed: {reply}")
            time.sleep(1)
        raise SystemExit(f"bench: {name} stays logged in")

    def log_in_operators(self, names):
        client = Client(self.port)
        for name in names:
            self.operators[name] = self.login(client, name)
        client.close()
        self.thread = threading.Thread(target=self._keep_operators, daemon=True)
        self.thread.start()

    def op(self, name=Users.ADMIN):
        return {"opuser": name, "opuser_uuid": self.operators[name]}

    def _keep_operators(self):
        client = Client(self.port, timeout=10)
        while not self.stop_event.wait(2.0) and time.monotonic() < RUN_DEADLINE:
            with self.lock:
                for name, uuid in list(self.operators.items()):
                    reply = client.call("/u_zu/refreshUser", {"username": name, "uuid": uuid})
                    if not reply or reply.get("r") != 0:
                        say(f"operator {name} lost its session; logging in again")
                        self.operators[name] = self.login(client, name)
        client.close()

    def log_in_population(self, count, workers=4):
        """Logs in `count` users. Each login costs a password hash, so this
        takes longer than a session lives unrefreshed (25 s): the sessions
        opened so far are refreshed every 8 s meanwhile."""
        names = [Users.session_user(i) for i in range(count)]
        started = time.monotonic()
        done = threading.Event()

        def work(chunk):
            client = Client(self.port)
            for name in chunk:
                uuid = self.login(client, name)
                with self.lock:
                    self.population[name] = uuid
            client.close()

        def keep_alive():
            client = Client(self.port, timeout=10)
            while not done.wait(8.0) and time.monotonic() < RUN_DEADLINE:
                with self.lock:
                    opened = list(self.population.items())
                for name, uuid in opened:
                    client.call("/u_zu/refreshUser", {"username": name, "uuid": uuid})
            client.close()

        keeper = threading.Thread(target=keep_alive, daemon=True)
        keeper.start()
        try:
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                list(pool.map(work, [names[i::workers] for i in range(workers)]))
        finally:
            done.set()
            keeper.join(timeout=60)
        self.population_refreshed = 0.0
        self.refresh_population()
        return time.monotonic() - started

    def refresh_population(self, max_age_s=10.0):
        """Refreshes every session of the population unless that was done
        lately; sessions expire 25 seconds after their last refresh."""
        if not self.population or time.monotonic() - self.population_refreshed < max_age_s:
            return
        client = Client(self.port, timeout=10)
        lost = 0
        for name, uuid in self.population.items():
            reply = client.call("/u_zu/refreshUser", {"username": name, "uuid": uuid})
            if not reply or reply.get("r") != 0:
                lost += 1
        client.close()
        if lost:
            raise SystemExit(f"bench: {lost} sessions of the refreshUser population had expired")
        self.population_refreshed = time.monotonic()

    def stop(self):
        self.stop_event.set()
        if self.thread:
            self.thread.join(timeout=15)


# ---- the paths ----------------------------------------------------------------------

def plan_listing_body(op, **changes):
    body = {"index": 1, "count": 20, "id": "", "rid": "", "if_done": False, "repairer": "", "rs": "",
            "regional_head": "", "ms": "", "sort_field": "", "location": "", "pid": "", "pname": "",
            "station": "", "bt": "", "et": ""}
    body.update(changes)
    return {**op, **body}


def temp_listing_body(op, **changes):
    body = {"index": 1, "count": 20, "id": "", "rid": "", "head": "", "p_id": "", "p_name": "",
            "p_serial": "", "repairer": "", "rt": "", "if_done": False, "if_e1": False}
    body.update(changes)
    return {**op, **body}


def has_keys(*keys):
    return lambda reply: isinstance(reply, dict) and all(k in reply for k in keys)


def result_is(value):
    return lambda reply: isinstance(reply, dict) and reply.get("r") == value


@dataclass
class Path:
    name: str                        # as shown in the table
    route: str
    connections: int
    bodies: Callable                 # (run) -> list of JSON-able bodies; [] sends a bodiless GET
    answers: Callable = lambda reply: True   # the reply of a built handler
    statements: Optional[dict] = None        # the listing's count and page, for dbbench
    note: str = ""

    def label(self, size):
        return self.name.format(sessions=f"{size.sessions:,}", deep_index=f"{size.deep_index:,}")


PLAN_COLUMNS_OPEN = "[ID], [data], [if_warn], [mcn]"
FILTERED = {"pname": "伺服", "station": "华东站"}

# One row per measured path. Adding a path is adding a row.
PATHS = [
    Path("/test", "/test", 32, lambda run: [], lambda reply: reply == 3),
    Path("refreshUser ({sessions} sessions)", "/u_zu/refreshUser", 32,
         lambda run: [{"username": n, "uuid": u} for n, u in run.sessions.population.items()],
         result_is(0)),
    Path("login (argon2id)", "/u_zu/login", 2,
         lambda run: [{"username": Users.login_user(i), "password": BENCH_PASSWORD}
                      for i in range(run.size.logins)],
         has_keys("r", "uuid"), note="bounded by the password hash (argon2id, 64 MiB, 2 passes): CPU per login is the hash"),
    Path("get_zu_plan first page", "/u_zu/get_zu_plan", 8,
         lambda run: [plan_listing_body(run.sessions.op())], has_keys("data", "total"),
         statements=dict(kind="plan_open", table="zu_plan", columns=PLAN_COLUMNS_OPEN, order="[ID] DESC",
                         index=1, count=20)),
    Path("get_zu_plan deep page (index {deep_index})", "/u_zu/get_zu_plan", 8,
         lambda run: [plan_listing_body(run.sessions.op(), index=run.size.deep_index)], has_keys("data", "total"),
         statements=dict(kind="plan_open", table="zu_plan", columns=PLAN_COLUMNS_OPEN, order="[ID] DESC",
                         index="deep", count=20)),
    Path("get_zu_plan filtered", "/u_zu/get_zu_plan", 8,
         lambda run: [plan_listing_body(run.sessions.op(), **FILTERED)], has_keys("data", "total"),
         statements=dict(kind="plan_open", table="zu_plan", columns=PLAN_COLUMNS_OPEN, order="[ID] DESC",
                         index=1, count=20, contains=[["p_name", FILTERED["pname"]],
                                                      ["station", FILTERED["station"]]])),
    Path("get_processes", "/u_zu/get_processes", 8,
         lambda run: [plan_listing_body(run.sessions.op())], has_keys("data", "total"),
         statements=dict(kind="processes_not_done", table="zu_plan", columns=PLAN_COLUMNS_OPEN,
                         order="[acd] DESC, [ID] DESC", index=1, count=20, contains=[["location", "澄屿维保"]])),
    Path("get_zu_temp_plan", "/u_zu/get_zu_temp_plan", 8,
         lambda run: [temp_listing_body(run.sessions.op())], has_keys("data", "total"),
         statements=dict(kind="temp_open", table="zu_temp_plan", columns="[ID], [data]", order="[acd] DESC, [ID] DESC",
                         index=1, count=20)),
    Path("cal_completion_date (3,650 days)", "/u_zu/cal_completion_date", 8,
         lambda run: [{**run.sessions.op(), "bt": run.today.strftime("%Y/%m/%d"), "days": "3650"}],
         lambda reply: isinstance(reply, dict) and bool(reply.get("completion_date"))),
]


@dataclass
class Size:
    plans: int
    temps: int
    sessions: int
    logins: int
    deep_index: int
    duration_s: int
    rounds: int
    import_batches: int


FULL = Size(plans=100_000, temps=20_000, sessions=1000, logins=2000, deep_index=2000, duration_s=5, rounds=3,
            import_batches=20)
QUICK = Size(plans=2000, temps=400, sessions=50, logins=200, deep_index=40, duration_s=1, rounds=3,
             import_batches=3)


# ---- one wrk run ----------------------------------------------------------------

@dataclass
class Sample:
    requests: int
    rps: float
    p50_us: float
    p99_us: float
    cpu_us: float          # server CPU per request
    peak_rss_kib: int
    errors: int
    db_cpu_us: Optional[float] = None  # the database server's CPU per request (client-server databases)


def run_wrk(port, route, connections, bodies_file, duration_s, pids, offset, workdir, db_ticks=lambda: None):
    check_deadline()
    out = os.path.join(workdir, "wrk-out.json")
    if os.path.exists(out):
        os.remove(out)
    for pid in pids:
        reset_peak_rss(pid)
    before, db_before = cpu_ticks(pids), db_ticks()
    cmd = ["wrk", "-t1", f"-c{connections}", f"-d{duration_s}s", "--timeout", "10s", "-s", LUA,
           f"http://{HOST}:{port}{route}", "--", bodies_file, str(offset)]
    proc = subprocess.run(cmd, env={**os.environ, "BENCH_WRK_OUT": out}, capture_output=True, text=True,
                          timeout=duration_s + 60)
    after, db_after = cpu_ticks(pids), db_ticks()
    if proc.returncode != 0 or not os.path.exists(out):
        raise SystemExit(f"bench: wrk failed on {route}: {proc.stdout}{proc.stderr}")
    with open(out) as f:
        r = json.load(f)
    requests = max(r["requests"], 1)
    errors = r["connect_errors"] + r["read_errors"] + r["write_errors"] + r["status_errors"] + r["timeouts"]
    return Sample(requests=r["requests"], rps=r["requests"] / (r["duration_us"] / 1e6), p50_us=r["p50_us"],
                  p99_us=r["p99_us"], cpu_us=(after - before) * 1e6 / CLK_TCK / requests,
                  peak_rss_kib=max(status_kib(pid, "VmHWM") for pid in pids), errors=errors,
                  db_cpu_us=None if db_before is None else (db_after - db_before) * 1e6 / CLK_TCK / requests)


def timed_imports(client, sessions, seed, today, first, count, pid, db_ticks, times, cpu, db_cpu):
    """Sends `count` imports of 1,000 new plans each, one at a time (the busy
    flag admits one import), and appends each request's wall time and the
    service's (and the database server's) CPU per plan. Returns None, or why
    a request failed."""
    for batch in range(first, first + count):
        check_deadline()
        records = gen_data.import_batch(seed, today, batch * 1000, 1000)
        body = json.dumps({**sessions.op(Users.IMPORTER), "plan": records}, ensure_ascii=False)
        before, db_before = cpu_ticks([pid]), db_ticks()
        started = time.monotonic()
        reply = client.call("/u_zu/import_zu_plan", body)
        times.append(time.monotonic() - started)
        cpu.append((cpu_ticks([pid]) - before) * 1e6 / CLK_TCK / 1000)
        if db_before is not None:
            db_cpu.append((db_ticks() - db_before) * 1e6 / CLK_TCK / 1000)
        if not reply or reply.get("r") != 0:
            return f"not built or failed (reply {reply})"
    return None


# ---- the run ---------------------------------------------------------------------

class Run:
    def __init__(self, args, size, backend_kind, workroot):
        self.args = args
        self.size = size
        self.today = datetime.date.today()
        self.workdir = os.path.join(workroot, backend_kind)
        os.makedirs(self.workdir)
        self.backend = Backend(backend_kind, self.workdir)
        self.results = {"backend": backend_kind, "paths": [], "one_off": {}}

    # data
    def generate(self, service, plans, temps, sessions, logins):
        """Tables and rows; then every bench account gets an argon2id hash the
        service itself made (one hash, shared: the accounts share a password)."""
        started = time.monotonic()
        if self.backend.kind == "sqlite":
            gen_data.make_sqlite(service.db_path, os.path.join(REPO, "sql", "sqlite.sql"), seed=self.args.seed,
                                 plans=plans, temps=temps, sessions=sessions, logins=logins, today=self.today,
                                 password="unset")
        else:
            self.backend.reset()
            made = service.run_tool("--init-db")
            if made.returncode != 0:
                raise SystemExit("bench: --init-db failed: " + made.stdout + made.stderr)
            conn = self.backend.connect(None)
            gen_data.fill(gen_data.Sink(conn, "%s"), seed=self.args.seed, plans=plans, temps=temps,
                          sessions=sessions, logins=logins, today=self.today, password="unset")
            # what autovacuum does soon after a bulk load: statistics, and the
            # visibility map that lets counts read an index alone
            conn.autocommit = True
            conn.cursor().execute("VACUUM ANALYZE")
            conn.close()
        added = service.run_tool("--add-user", "bench_seed", "--role", "普通用户", stdin=BENCH_PASSWORD + "\n")
        if added.returncode != 0:
            raise SystemExit("bench: --add-user failed: " + added.stdout + added.stderr)
        conn = self.backend.connect(service.db_path)
        ph = self.backend.placeholder()
        cur = conn.cursor()
        cur.execute(f'SELECT password FROM "user" WHERE username = {ph}', ("bench_seed",))
        digest = cur.fetchone()[0]
        if not digest.startswith("$argon2id$"):
            raise SystemExit("bench: --add-user stored no argon2id hash")
        cur.execute(f'UPDATE "user" SET password = {ph} WHERE password = {ph}', (digest, "unset"))
        conn.commit()
        conn.close()
        return time.monotonic() - started

    def measure(self):
        size, args = self.size, self.args
        self.backend.start()
        service = Service(os.path.join(self.workdir, "service"), self.backend,
                          extra_settings=f"session_store = {args.session_store}\n")
        say(f"[{self.backend.kind}] generating {size.plans} plans, {size.temps} temporary tasks ...")
        gen_s = self.generate(service, size.plans, size.temps, size.sessions, size.logins)
        say(f"[{self.backend.kind}] data ready in {gen_s:.1f} s")
        self.results["one_off"]["data generation s"] = round(gen_s, 1)
        warn_copy = None
        if self.backend.kind == "sqlite" and os.path.exists(DBBENCH):
            warn_copy = os.path.join(self.workdir, "warn-copy.db")
            shutil.copy(service.db_path, warn_copy)

        start_s = service.start()
        quiet_s = wait_until_quiet([service.pid], limit_s=300)
        self.results["one_off"]["start-up with data, to first /test answer ms"] = round(start_s * 1000, 1)
        self.results["one_off"]["start-up warning pass, until the service idles s (observed)"] = round(quiet_s, 2)
        self.results["one_off"]["idle RSS after the start-up pass MB"] = round(
            status_kib(service.pid, "VmRSS") / 1024, 1)

        nginx = Nginx(os.path.join(self.workdir, "nginx"))
        nginx.start()
        self.sessions = Sessions(service.port)
        try:
            self.sessions.log_in_operators([Users.ADMIN, Users.IMPORTER] + Users.TEMP_IMPORTERS)
            say(f"[{self.backend.kind}] logging in {size.sessions} sessions for refreshUser ...")
            login_s = self.sessions.log_in_population(size.sessions)
            self.results["one_off"][f"{size.sessions} logins to open the refreshUser sessions s"] = round(login_s, 1)
            self.measure_paths(service, nginx)
            self.one_offs(service, warn_copy)
        finally:
            self.sessions.stop()
            nginx.stop()
            service.stop()
        self.measure_import()
        self.measure_start_up()
        self.backend.stop()

    def selected(self):
        return [p for p in PATHS
                if not self.args.only or any(o in p.label(self.size) for o in self.args.only)]

    def measure_paths(self, service, nginx):
        size = self.size
        probe = Client(service.port)
        built = []
        rows = {}   # label -> row, shown in the order of PATHS
        for path in self.selected():
            bodies = path.bodies(self)
            status, body = probe.post(path.route, json.dumps(bodies[0], ensure_ascii=False) if bodies else b"")
            try:
                reply = json.loads(body) if status == 200 else None
            except ValueError:
                reply = None
            refused = isinstance(reply, dict) and reply.get("r") == -1 and path.route != "/u_zu/refreshUser"
            if status != 200 or refused or not path.answers(reply):
                why = f"HTTP {status}" if status != 200 else f"reply {body[:80].decode('utf-8', 'replace')}"
                say(f"{path.label(size)}: not built ({why})")
                rows[path.label(size)] = {"name": path.label(size), "connections": path.connections,
                                          "built": False, "why": why}
                continue
            bodies_file = os.path.join(self.workdir, f"bodies-{len(built)}.txt")
            with open(bodies_file, "w") as f:
                for b in bodies:
                    f.write(json.dumps(b, ensure_ascii=False) + "\n")
            built.append((path, bodies_file, len(bodies)))
        probe.close()

        reference = {}   # connections -> samples of nginx per round
        samples = {id(p): [] for p, _, _ in built}
        nginx_cons = sorted({32} | {p.connections for p, _, _ in built if p.route == "/test"})
        for round_no in range(size.rounds):
            say(f"[{self.backend.kind}] round {round_no + 1} of {size.rounds}")
            for c in nginx_cons:
                reference.setdefault(c, []).append(
                    run_wrk(nginx.port, "/", c, "", size.duration_s, nginx.pids, 0, self.workdir))
            for path, bodies_file, count in built:
                self.sessions.refresh_population()
                offset = (round_no * max(count // size.rounds, 1)) % max(count, 1)
                samples[id(path)].append(run_wrk(service.port, path.route, path.connections, bodies_file,
                                                 size.duration_s, [service.pid], offset, self.workdir,
                                                 self.backend.database_cpu_ticks))
                if path.route == "/u_zu/refreshUser":
                    self.sessions.population_refreshed = time.monotonic()

        for path, bodies_file, _ in built:
            if self.args.perf and any(o in path.label(size) for o in self.args.perf):
                self.profile(service, path, bodies_file)

        nginx_cpu = {c: [s.cpu_us for s in reference[c]] for c in reference}
        ref = reference[32]
        self.results["nginx"] = summarise("nginx return 200 \"3\" (reference)", 32, ref, [s.cpu_us for s in ref])
        for path, _, _ in built:
            runs = samples[id(path)]
            ref_cpu = nginx_cpu[32]
            ratios = [s.cpu_us / r for s, r in zip(runs, ref_cpu) if r > 0]
            row = summarise(path.label(size), path.connections, runs, ratios)
            row["note"] = path.note
            rows[row["name"]] = row
        self.results["paths"] = [rows[p.label(size)] for p in self.selected()]
        self.statement_times(service, [p for p, _, _ in built])

    def profile(self, service, path, bodies_file):
        """perf record of the service (call graphs) over one extra wrk run of
        the path; the report's top lines go beside the results."""
        duration = max(self.size.duration_s, 3)
        self.record_profile(service, path.route, path.label(self.size), f"{duration} s of wrk",
                            lambda: run_wrk(service.port, path.route, path.connections, bodies_file, duration,
                                            [service.pid], 0, self.workdir))

    def record_profile(self, service, route, label, what, work, frequency=499, call_graph="fp"):
        """perf record -g of the service while `work()` runs; the report's top
        lines by shared object and by symbol go to build/perf-*.txt."""
        if not shutil.which("perf"):
            say("perf is not installed (apt-get install linux-perf)")
            return
        name = "".join(c if c.isalnum() else "-" for c in route.strip("/"))
        data = os.path.join(self.workdir, f"perf-{name}.data")
        rec = subprocess.Popen(["perf", "record", "-q", "--call-graph", call_graph, "-F", str(frequency),
                                "-p", str(service.pid), "-o", data],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        try:
            work()
        finally:
            rec.send_signal(signal.SIGINT)
            rec.wait(timeout=120)
        sections = []
        for sort in (["--sort", "dso"], ["--sort", "dso,sym"]):
            report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--percent-limit",
                                     "0.5", "-g", "none", *sort], capture_output=True, text=True, timeout=300)
            sections.append("\n".join(line.rstrip()[:200] for line in report.stdout.splitlines()
                                      if line.strip() and not line.startswith("#")))
        out = os.path.join(BUILD, f"perf-{self.backend.kind}-{name}.txt")
        with open(out, "w") as f:
            f.write(f"{label}: perf record -g -F {frequency} over {what}\n\n"
                    "By shared object:\n" + sections[0] + "\n\nBy symbol:\n" + sections[1] + "\n")
        say(f"profile of {label}: {out}")

    def dbbench_statements(self, service, paths, repeats, explain):
        """Count and page statements of the listings `paths`, each run alone
        `repeats` times through the same driver by dbbench, which writes their
        plans to `explain` on PostgreSQL: {label: {count_us, page_us}}, or None."""
        if not os.path.exists(DBBENCH):
            return None
        variants = [dict(path.statements, name=path.label(self.size),
                         index=self.size.deep_index if path.statements["index"] == "deep" else path.statements["index"])
                    for path in paths if path.statements]
        if not variants:
            return None
        out = subprocess.run([DBBENCH, self.backend.tool_connection(service.db_path), "statements", str(repeats),
                              explain], input=json.dumps(variants, ensure_ascii=False), capture_output=True,
                             text=True, timeout=1800)
        if out.returncode != 0:
            say("dbbench statements failed: " + out.stderr.strip())
            return None
        if self.backend.kind == "postgresql" and os.path.exists(explain):
            say(f"EXPLAIN (ANALYZE, BUFFERS) of the listings' statements: {explain}")
        return json.loads(out.stdout)

    def statement_times(self, service, built):
        """The database's share of the built listings: their statements alone."""
        times = self.dbbench_statements(service, built, 21, os.path.join(BUILD, f"explain-{self.backend.kind}.txt"))
        if times is None:
            return
        for row in self.results["paths"]:
            if row["name"] in times:
                t = times[row["name"]]
                row["db_count_us"], row["db_page_us"] = t["count_us"], t["page_us"]
                # On the embedded database the statements run inside the
                # service: its CPU is theirs and the rest. A client-server
                # database's CPU is measured on its own processes instead.
                if row.get("db_cpu_us") is None:
                    row["service_share_us"] = round(row["cpu_us"] - t["count_us"] - t["page_us"], 1)

    # one-off measurements
    def one_offs(self, service, warn_copy):
        one = self.results["one_off"]
        self.measure_exports(service, one)
        if os.path.exists(DBBENCH):
            target = warn_copy or None
            if target or self.backend.kind == "postgresql":
                out = subprocess.run([DBBENCH, self.backend.tool_connection(target or service.db_path), "warn"],
                                     capture_output=True, text=True, timeout=1800)
                if out.returncode == 0:
                    w = json.loads(out.stdout)
                    if target:  # a copy made before the service's own start-up pass
                        one["warning pass, first (writes flags) ms"] = w["first_pass_ms"]
                        one["warning pass, first: flags written"] = w["first_pass_changed"]
                    one["warning pass, steady ms"] = w["pass_ms"]
                    one["plain read of the same rows with JSON decoding ms"] = w["plain_read_ms"]
                    one["warning pass / plain read (target <= 2)"] = round(w["pass_ms"] / w["plain_read_ms"], 2)
                    self.measure_kpi(service, one, w["plain_read_ms"])
                else:
                    say("dbbench warn failed: " + out.stderr.strip())
            if warn_copy:
                os.remove(warn_copy)
        else:
            one["warning pass"] = "dbbench not built"

    def measure_kpi(self, service, one, plain_read_ms):
        """get_kpi over the last 12 months of every plan (an administrator sees
        all locations): the median of three requests beside the plain read of
        the same rows, and the service's peak RSS growth."""
        client = Client(service.port, timeout=1800)
        first = self.today.replace(day=1)
        for _ in range(11):
            first = (first - datetime.timedelta(days=1)).replace(day=1)
        body = {**self.sessions.op(), "from": first.strftime("%Y-%m"), "to": self.today.strftime("%Y-%m"),
                "location": ""}
        times, growth = [], 0
        for _ in range(3):
            rss_before = status_kib(service.pid, "VmRSS")
            reset_peak_rss(service.pid)
            started = time.monotonic()
            status, reply_body = client.post("/u_zu/get_kpi", body)
            times.append((time.monotonic() - started) * 1000)
            growth = max(growth, status_kib(service.pid, "VmHWM") - rss_before)
            if status != 200 or not json.loads(reply_body).get("months"):
                one["get_kpi"] = f"failed (HTTP {status}, reply {reply_body[:60].decode('utf-8', 'replace')})"
                client.close()
                return
        client.close()
        took = statistics.median(times)
        one["get_kpi, 12 months of every plan ms"] = round(took, 1)
        one["get_kpi / plain read (target <= 2)"] = round(took / plain_read_ms, 2)
        one["get_kpi peak RSS growth MB (target < 10)"] = round(growth / 1024, 1)

    def measure_exports(self, service, one, floor=True):
        """Exports: wall time and the service's RSS growth, beside
        libxlsxwriter alone writing the same cells (`floor`)."""
        client = Client(service.port, timeout=1800)
        op = self.sessions.op()
        exports = [
            # export_zu_plan: the open and the finished workbook together hold every plan.
            ("export_zu_plan (open + finished = every plan)", "/u_zu/export_zu_plan",
             [plan_listing_body(op, if_done=False), plan_listing_body(op, if_done=True)]),
            ("export_zu_plan_processes", "/u_zu/export_zu_plan_processes",
             [plan_listing_body(op)]),
            # Hook: export_zu_temp_plan, export_plan_process, export_processes go here
            # once built (same shape: label, route, bodies).
        ]
        for label, route, bodies in exports:
            total_s, growth, names = 0.0, 0, []
            for body in bodies:
                rss_before = status_kib(service.pid, "VmRSS")
                reset_peak_rss(service.pid)
                started = time.monotonic()
                status, reply_body = client.post(route, body)
                took = time.monotonic() - started
                try:
                    reply = json.loads(reply_body) if status == 200 and reply_body else None
                except ValueError:
                    reply = None
                if not isinstance(reply, dict) or not reply.get("fileId"):
                    one[label] = f"not built (HTTP {status}, reply {reply_body[:60].decode('utf-8', 'replace')})"
                    break
                names.append(reply["fileId"])
                total_s += took
                growth = max(growth, status_kib(service.pid, "VmHWM") - rss_before)
            else:
                one[label + " s"] = round(total_s, 2)
                one[label + " peak RSS growth MB"] = round(growth / 1024, 1)
                for name in names:
                    path = os.path.join(service.root, "file", name)
                    if os.path.exists(path):
                        one[label + " file MB"] = round(os.path.getsize(path) / 2**20, 1)
                        os.remove(path)
        client.close()
        if floor and os.path.exists(DBBENCH) and not self.args.only:
            out_file = os.path.join(self.workdir, "floor.xlsx")
            out = subprocess.run([DBBENCH, self.backend.tool_connection(service.db_path), "xlsx", out_file],
                                 capture_output=True, text=True, timeout=1800)
            if out.returncode == 0:
                x = json.loads(out.stdout)
                one["libxlsxwriter alone, same cells of every plan s"] = round(x["write_ms"] / 1000, 2)
                os.remove(out_file)
            else:
                say("dbbench xlsx failed: " + out.stderr.strip())

    def measure_import(self):
        """import_zu_plan into a fresh database: batches of 1,000 plans, one
        request at a time (the busy flag admits one import)."""
        if self.args.only and not any("import" in o for o in self.args.only):
            return
        one = self.results["one_off"]
        service = Service(os.path.join(self.workdir, "import"), self.backend)
        self.generate(service, 0, 0, 0, 0)
        service.start()
        sessions = Sessions(service.port)
        try:
            sessions.log_in_operators([Users.IMPORTER])
            client = Client(service.port, timeout=600)
            times, cpu, db_cpu = [], [], []

            def import_batches(first, count):
                return timed_imports(client, sessions, self.args.seed, self.today, first, count, service.pid,
                                     self.backend.database_cpu_ticks, times, cpu, db_cpu)

            failure = import_batches(0, self.size.import_batches)
            if failure:
                one["import_zu_plan"] = failure
                return
            if self.args.perf and any(o in "import_zu_plan" for o in self.args.perf):
                # further batches into the same database, outside the figures above
                figures = len(times)
                self.record_profile(service, "/u_zu/import_zu_plan", "import_zu_plan, 1,000 plans per request",
                                    "10 more requests", lambda: import_batches(self.size.import_batches, 10),
                                    frequency=1999, call_graph="dwarf")
                del times[figures:], cpu[figures:], db_cpu[figures:]
            client.close()
            median = statistics.median(times)
            one["import_zu_plan, 1,000 plans per request: plans/s (median request)"] = round(1000 / median)
            one["import_zu_plan: plans/s over all requests"] = round(1000 * len(times) / sum(times))
            # over all requests: /proc counts CPU time in ticks of 10 ms, a sixth of one request's
            one["import_zu_plan: server CPU µs per plan"] = round(sum(cpu) / len(cpu), 1)
            if db_cpu:
                one["import_zu_plan: database server CPU µs per plan"] = round(sum(db_cpu) / len(db_cpu), 1)
        finally:
            sessions.stop()
            service.stop()

    def measure_start_up(self):
        """Start-up to the first answered request, and idle memory, on the
        embedded default (a new database file: the first start also creates
        the tables and the first administrator)."""
        if self.backend.kind != "sqlite" or self.args.only:
            return
        one = self.results["one_off"]
        service = Service(os.path.join(self.workdir, "fresh"), self.backend)
        try:
            first = service.start()
            time.sleep(1.0)
            one["start-up, new embedded database, to first /test answer ms"] = round(first * 1000, 1)
            one["idle RSS, new embedded database MB"] = round(status_kib(service.pid, "VmRSS") / 1024, 1)
            service.stop()
            again = service.start()
            one["start-up, existing embedded database, to first /test answer ms"] = round(again * 1000, 1)
        finally:
            service.stop()


def summarise(name, connections, runs, ratios):
    med = lambda xs: statistics.median(xs) if xs else 0.0
    return {"name": name, "connections": connections, "built": True, "rounds": len(runs),
            "rps": round(med([s.rps for s in runs])), "p50_us": med([s.p50_us for s in runs]),
            "p99_us": med([s.p99_us for s in runs]), "cpu_us": round(med([s.cpu_us for s in runs]), 1),
            "ratio": round(med(ratios), 2), "peak_rss_mb": round(med([s.peak_rss_kib for s in runs]) / 1024, 1),
            "errors": sum(s.errors for s in runs), "requests": sum(s.requests for s in runs),
            "db_cpu_us": None if runs[0].db_cpu_us is None else round(med([s.db_cpu_us for s in runs]), 1)}


# ---- the report -------------------------------------------------------------------------

def fmt_latency(us):
    return f"{us / 1000:.2f} ms" if us >= 1000 else f"{us:.0f} µs"


def table(results, markdown=False):
    head = ["path", "conns", "req/s", "p50", "p99", "server CPU µs/req", "× nginx CPU", "peak RSS MB"]
    rows = []
    n = results.get("nginx")
    if n:
        rows.append([n["name"], n["connections"], n["rps"], fmt_latency(n["p50_us"]), fmt_latency(n["p99_us"]),
                     n["cpu_us"], "1.00", "—"])
    for r in results["paths"]:
        if not r["built"]:
            rows.append([r["name"], r["connections"], "not built", "", "", "", "", ""])
            continue
        cpu = f'{r["cpu_us"]}'
        if r.get("db_cpu_us") is not None:
            # the service's own CPU and the database server's, adding up
            cpu = f'{r["cpu_us"] + r["db_cpu_us"]:.1f} (service {r["cpu_us"]}, db {r["db_cpu_us"]})'
            if "db_count_us" in r:
                cpu += f' [statements alone {r["db_count_us"] + r["db_page_us"]:.0f}]'
        elif "db_count_us" in r:
            cpu += f' (db {r["db_count_us"] + r["db_page_us"]:.0f}, service {r["service_share_us"]})'
        if r["errors"]:
            cpu += f' [{r["errors"]} errors]'
        rows.append([r["name"], r["connections"], r["rps"], fmt_latency(r["p50_us"]), fmt_latency(r["p99_us"]),
                     cpu, f'{r["ratio"]:.2f}', r["peak_rss_mb"]])
    lines = []
    notes = [f'{r["name"]}: {r["note"]}' for r in results["paths"] if r.get("note") and r["built"]]
    if markdown:
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|" + "|".join("---" for _ in head) + "|")
        lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
        lines += [""] + [f"- {n}" for n in notes]
        lines.append("")
        lines.append("| one-off measurement | value |")
        lines.append("|---|---|")
        lines += [f"| {k} | {v} |" for k, v in results["one_off"].items()]
    else:
        widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
        fmt = lambda row: "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                                    for i, (c, w) in enumerate(zip(row, widths)))
        lines.append(fmt(head))
        lines += [fmt(row) for row in rows]
        lines += [f"  {n}" for n in notes]
        lines.append("")
        width = max((len(k) for k in results["one_off"]), default=0)
        lines += [f"{k.ljust(width)}  {v}" for k, v in results["one_off"].items()]
    return "\n".join(lines)


# ---- how costs grow with the data ---------------------------------------------------------

SCALE_SIZES = [10_000, 100_000, 1_000_000]
SCALE_QUICK_SIZES = [1_000, 10_000]
SCALE_DEEP_INDEX = 200      # rows 3,981-4,000: inside the smallest listing of a full scale run
SCALE_REQUESTS = 15         # listing requests per figure, one client, after one unmeasured


class ScaleRun(Run):
    """One database size: the listings (one client's latency, and the count
    and page statements alone), the warning pass, the export of every plan
    and imports into the filled database."""

    def __init__(self, args, backend_kind, workroot, plans):
        size = Size(plans=plans, temps=2000, sessions=0, logins=0, deep_index=SCALE_DEEP_INDEX, duration_s=1,
                    rounds=1, import_batches=3)
        super().__init__(args, size, backend_kind, os.path.join(workroot, f"{plans}"))
        self.figures = {}   # name -> value

    def measure(self):
        self.backend.start()
        try:
            service = Service(os.path.join(self.workdir, "service"), self.backend)
            say(f"[scale {self.backend.kind} {self.size.plans:,}] generating ...")
            self.figures["data generation s"] = round(self.generate(service, self.size.plans, self.size.temps, 0, 0), 1)
            service.start(limit_s=600)
            wait_until_quiet([service.pid], limit_s=1800)
            self.sessions = Sessions(service.port)
            try:
                self.sessions.log_in_operators([Users.ADMIN, Users.IMPORTER])
                self.listings(service)
                self.warning_pass(service)
                exports = {}
                self.measure_exports(service, exports, floor=False)
                every = "export_zu_plan (open + finished = every plan) s"
                if every in exports:
                    self.figures["export_zu_plan, every plan s"] = exports[every]
                self.imports(service)
            finally:
                self.sessions.stop()
                service.stop()
        finally:
            self.backend.stop()
        return self.figures

    def listings(self, service):
        client = Client(service.port, timeout=600)
        listings = [p for p in PATHS if p.statements and p.statements["table"] == "zu_plan"]
        for path in listings:
            body = json.dumps(path.bodies(self)[0], ensure_ascii=False)
            client.call(path.route, body)
            took = []
            for _ in range(SCALE_REQUESTS):
                check_deadline()
                started = time.monotonic()
                reply = client.call(path.route, body)
                took.append(time.monotonic() - started)
                if not path.answers(reply):
                    raise SystemExit(f"bench: {path.route} answered {str(reply)[:80]}")
            self.figures[f"{path.label(self.size)}, one client, ms"] = round(statistics.median(took) * 1000, 1)
        client.close()
        explain = os.path.join(BUILD, f"explain-{self.backend.kind}-{self.size.plans}.txt")
        times = self.dbbench_statements(service, listings, 11, explain)
        for name, t in (times or {}).items():
            self.figures[f"{name}: count statement ms"] = round(t["count_us"] / 1000, 2)
            self.figures[f"{name}: page statement ms"] = round(t["page_us"] / 1000, 2)

    def warning_pass(self, service):
        if not os.path.exists(DBBENCH):
            return
        out = subprocess.run([DBBENCH, self.backend.tool_connection(service.db_path), "warn"],
                             capture_output=True, text=True, timeout=3600)
        if out.returncode == 0:
            self.figures["warning pass ms"] = json.loads(out.stdout)["pass_ms"]
        else:
            say("dbbench warn failed: " + out.stderr.strip())

    def imports(self, service):
        client = Client(service.port, timeout=600)
        times, cpu, db_cpu = [], [], []
        failure = timed_imports(client, self.sessions, self.args.seed, self.today, 0, self.size.import_batches,
                                service.pid, self.backend.database_cpu_ticks, times, cpu, db_cpu)
        client.close()
        if failure:
            say("import: " + failure)
            return
        self.figures["import_zu_plan into the filled database, plans/s"] = round(1000 * len(times) / sum(times))


# Which figures grow at most linearly by their nature (they read or write
# every row of their kind), and which must stay nearly flat.
LINEAR_FIGURES = ("count statement", "warning pass", "export_zu_plan", "data generation")


def scale_table(kind, sizes, figures, markdown):
    head = ["figure"] + [f"{n:,} plans" for n in sizes] + \
           [f"× per tenfold ({a:,} → {b:,})" for a, b in zip(sizes, sizes[1:])] + ["bound"]
    names = []
    for f in figures:
        names += [n for n in f if n not in names]
    rows = []
    for name in names:
        values = [f.get(name) for f in figures]
        growth = []
        for a, b, na, nb in zip(values, values[1:], sizes, sizes[1:]):
            if a is None or b is None or not a:
                growth.append("")
                continue
            # per tenfold, whatever the step between the sizes
            steps = math.log10(nb / na)
            g = (b / a) ** (1 / steps) if steps else 0
            # a rate (plans/s) falls as its cost grows: show the cost's growth
            growth.append(f"{1 / g if name.endswith('plans/s') else g:.2f}")
        if "one client" in name:
            bound = "linear (holds its count)"
        elif any(k in name for k in LINEAR_FIGURES):
            bound = "linear (≤ 10×)"
        else:
            bound = "≤ 1.5×"
        rows.append([name] + ["" if v is None else v for v in values] + growth + [bound])
    lines = [f"[scale, {kind}]"]
    if markdown:
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|" + "|".join("---" for _ in head) + "|")
        lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    else:
        widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
        lines += ["  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                            for i, (c, w) in enumerate(zip(row, widths))) for row in [head] + rows]
    return "\n".join(lines)


def run_scale(args, workroot):
    sizes = SCALE_QUICK_SIZES if args.quick else SCALE_SIZES
    tables = []
    for kind in ["sqlite"] + (["postgresql"] if args.pg else []):
        figures = []
        for plans in sizes:
            figures.append(ScaleRun(args, kind, workroot, plans).measure())
            if not args.keep:
                shutil.rmtree(os.path.join(workroot, f"{plans}", kind), ignore_errors=True)
        tables.append(scale_table(kind, sizes, figures, args.markdown))
    return tables


def main():
    parser = argparse.ArgumentParser(description="zu-server benchmarks")
    parser.add_argument("--quick", action="store_true", help="smoke run: few rows, short rounds")
    parser.add_argument("--pg", action="store_true", help="also measure on PostgreSQL")
    parser.add_argument("--rounds", type=int, help="interleaved rounds (at least 3)")
    parser.add_argument("--duration", type=int, help="seconds per wrk run")
    parser.add_argument("--only", action="append", help="only paths whose name contains this (repeatable)")
    parser.add_argument("--perf", action="append", help="profile the paths whose name contains this")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--session-store", choices=["memory", "database"], default="memory",
                        help="where the measured service keeps its sessions (setting session_store)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--json", help="also write the results to this file")
    parser.add_argument("--markdown", action="store_true", help="print the tables in Markdown")
    parser.add_argument("--scale", action="store_true",
                        help="how costs grow: 10,000, 100,000 and 1,000,000 plans (--quick: 1,000 and 10,000)")
    args = parser.parse_args()
    size = QUICK if args.quick else FULL
    if args.rounds:
        size.rounds = max(3, args.rounds)
    if args.duration:
        size.duration_s = max(1, args.duration)

    workroot = tempfile.mkdtemp(prefix="zu-bench-")
    if not args.keep:
        atexit.register(shutil.rmtree, workroot, True)
    say(f"work directory {workroot}")
    started = time.monotonic()
    if args.scale:
        tables = run_scale(args, workroot)
        print(f"zu-server scale run, {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores")
        for t in tables:
            print()
            print(t)
        print(f"\n(took {time.monotonic() - started:.0f} s)")
        return
    all_results = []
    for kind in ["sqlite"] + (["postgresql"] if args.pg else []):
        run = Run(args, size, kind, workroot)
        run.measure()
        all_results.append(run.results)

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    print(f"zu-server benchmarks, {stamp}, {os.cpu_count()} cores, "
          f"{'quick' if args.quick else 'full'} run: {size.plans} plans, {size.rounds} rounds of "
          f"{size.duration_s} s, medians; wrk -t1 on loopback; session_store = {args.session_store}")
    for results in all_results:
        print()
        print(f"[{results['backend']}]")
        print(table(results, args.markdown))
    print(f"\n(took {time.monotonic() - started:.0f} s)")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"date": stamp, "results": all_results}, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
