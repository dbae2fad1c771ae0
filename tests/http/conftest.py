"""Black-box fixtures: the real zu-server, started in a temporary directory of
its own (a copy of the executable, its conf/app.conf, file/ and logs/), on a
free loopback port, over a real SQLite file or a real PostgreSQL database.

Environment:
  ZU_SERVER      path of the built executable (set by CTest)
  ZU_PG_PORT     port of the test PostgreSQL server (set by scripts/test);
                 without it the PostgreSQL variants are skipped
  ZU_PG_DATABASE database of this test area on that server (set by CTest;
                 created when missing; default "zu")
"""
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import threading
import time
import urllib.request

import pytest

SERVER_BINARY = os.environ.get("ZU_SERVER", os.path.join(os.path.dirname(__file__), "../../build/zu-server"))
PG_PORT = os.environ.get("ZU_PG_PORT")
# Each test area has a database of its own on the shared server, so areas can
# run side by side (CTest sets it; "zu" otherwise).
PG_DATABASE = os.environ.get("ZU_PG_DATABASE", "zu")

BACKENDS = ["sqlite", "postgresql"]

# The cheapest argon2id hashes: each start makes one for the first administrator
# and each test login one more, hundreds per run at 0.2 s each by default.
CHEAP_HASHING = "password_hash_passes = 1\npassword_hash_memory = 8\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def create_pg_database_once():
    """Creates this area's database on the shared server unless it exists."""
    import psycopg2
    conn = psycopg2.connect(host="127.0.0.1", port=PG_PORT, user="zu", password="zu", dbname="zu")
    conn.autocommit = True
    try:
        cur = conn.cursor()
        cur.execute("SELECT 1 FROM pg_database WHERE datname = %s", (PG_DATABASE,))
        if cur.fetchone() is None:
            # A name can't be bound; it comes from the test's own environment.
            cur.execute(f'CREATE DATABASE "{PG_DATABASE}" OWNER zu ENCODING \'UTF8\' TEMPLATE template0')
    finally:
        conn.close()


class Database:
    """Direct access to the service's database, for arranging and checking rows."""

    def __init__(self, backend, sqlite_file=None):
        self.backend = backend
        self.sqlite_file = sqlite_file

    def _connect(self):
        if self.backend == "sqlite":
            return sqlite3.connect(self.sqlite_file, timeout=30)
        import psycopg2
        return psycopg2.connect(host="127.0.0.1", port=PG_PORT, user="zu", password="zu", dbname=PG_DATABASE)

    def _sql(self, text):
        return text if self.backend == "sqlite" else text.replace("?", "%s")

    def execute(self, text, params=()):
        conn = self._connect()
        try:
            cur = conn.cursor()
            cur.execute(self._sql(text), params)
            conn.commit()
        finally:
            conn.close()

    def rows(self, text, params=()):
        conn = self._connect()
        try:
            cur = conn.cursor()
            cur.execute(self._sql(text), params)
            return cur.fetchall()
        finally:
            conn.close()

    def add_user(self, username, password, role_name="普通用户", role_id=2, location=""):
        self.execute(
            'INSERT INTO "user" (username, password, role_name, role_id, department, department_id, state, location) '
            "VALUES (?, ?, ?, ?, '', 0, '', ?)",
            (username, password, role_name, role_id, location),
        )

    def reset(self):
        if self.backend == "postgresql":
            self.execute("DROP SCHEMA public CASCADE; CREATE SCHEMA public")


class Server:
    def __init__(self, root, backend, extra_settings="", cheap_hashing=True):
        self.root = root
        self.backend = backend
        self.port = free_port()
        self.binary = os.path.join(root, "zu-server")
        shutil.copy(SERVER_BINARY, self.binary)
        os.makedirs(os.path.join(root, "file"), exist_ok=True)
        os.makedirs(os.path.join(root, "conf"), exist_ok=True)
        if backend == "sqlite":
            self.db = Database("sqlite", os.path.join(root, "zu.db"))
            settings = "driver = sqlite\ndatabase = zu.db\n"
        else:
            create_pg_database_once()
            self.db = Database("postgresql")
            self.db.reset()
            settings = (
                "driver = PostgreSQL Unicode\nserver = 127.0.0.1\n"
                f"db_port = {PG_PORT}\nuser = zu\npassword = zu\ndatabase = {PG_DATABASE}\n"
            )
        settings += f"port = {self.port}\n" + (CHEAP_HASHING if cheap_hashing else "") + extra_settings
        with open(os.path.join(root, "conf", "app.conf"), "w") as f:
            f.write(settings)
        self.stdout_path = os.path.join(root, "stdout.txt")
        self.process = None

    def start(self):
        if self.backend == "postgresql":
            subprocess.run([self.binary, "--init-db"], cwd=self.root, check=True, capture_output=True)
        for attempt in range(3):
            if self._launch():
                return self
            # The port was free when chosen, but a service of a test running
            # beside this one took it first: this one could not listen.
            if attempt == 2 or "服务器错误" not in self.output():
                raise RuntimeError("zu-server ended: " + self.output())
            self._move_to_a_free_port()
        return self

    def _launch(self):
        """Starts the service; False when it ended without serving."""
        self.stdout = open(self.stdout_path, "wb")
        self.process = subprocess.Popen([self.binary], cwd=self.root, stdout=self.stdout,
                                        stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    pass
            except OSError:
                time.sleep(0.05)
                continue
            # Rows a test seeds must not race the warning pass run at start
            # (a pass that can't complete, e.g. without a database, isn't waited for).
            pass_deadline = time.time() + 10
            while "check_zu_plan_warn pass done" not in self.log() and time.time() < pass_deadline:
                time.sleep(0.02)
            # whoever answered, this service is the one that must be serving
            time.sleep(0.05)
            return self.process.poll() is None
        raise RuntimeError("zu-server did not listen: " + self.output())

    def _move_to_a_free_port(self):
        self.stdout.close()
        self.port = free_port()
        conf = os.path.join(self.root, "conf", "app.conf")
        with open(conf) as f:
            text = f.read()
        with open(conf, "w") as f:
            f.write(re.sub(r"(?m)^port = \d+$", f"port = {self.port}", text))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process:
            self.stdout.close()

    def output(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log(self):
        path = os.path.join(self.root, "logs", "zu.log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def request(self, path, body=b"", method="POST", headers=None):
        """Returns (status, headers, body bytes)."""
        data = body.encode() if isinstance(body, str) else body
        req = urllib.request.Request(self.url(path), data=data if method != "GET" else None,
                                     method=method, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=30) as resp:
                return resp.status, resp.headers, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def call(self, path, payload):
        """POSTs a JSON body and decodes the JSON reply."""
        status, _, body = self.request(path, json.dumps(payload, ensure_ascii=False))
        assert status == 200, body
        return json.loads(body)

    def login(self, username, password):
        return self.call("/u_zu/login", {"username": username, "password": password})


def make_server(tmp_path_factory, backend, extra_settings="", cheap_hashing=True):
    if backend == "postgresql" and not PG_PORT:
        pytest.skip("no test PostgreSQL server (run through scripts/test)")
    root = str(tmp_path_factory.mktemp(f"zu-{backend}"))
    return Server(root, backend, extra_settings, cheap_hashing)


@pytest.fixture(params=BACKENDS)
def server(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param).start()
    yield srv
    srv.stop()


@pytest.fixture
def sqlite_server(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite").start()
    yield srv
    srv.stop()


# ---- helpers shared by the handler tests ----------------------------------------

def log_in_operator(srv, name="操作员", role_name="普通用户", role_id=2, location=""):
    """Adds a user, logs it in and returns the operator fields of a request body."""
    srv.db.add_user(name, "pw-" + name, role_name, role_id, location)
    reply = srv.login(name, "pw-" + name)
    assert reply["r"] == 0, reply
    return {"opuser": name, "opuser_uuid": reply["uuid"]}


def keep_alive(srv, op):
    """Refreshes an operator's session, for tests that run longer than a few seconds."""
    assert srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["r"] == 0


def refuse_writes(db, table, column, value):
    """Makes the database reject every insert, update or delete of `table` whose
    row has `column` equal to `value` (the value is test text without quotes)."""
    assert "'" not in value and "?" not in value and "%" not in value
    name = f"refuse_{table}_{column}"
    if db.backend == "sqlite":
        for event, row in (("INSERT", "NEW"), ("UPDATE", "NEW"), ("DELETE", "OLD")):
            db.execute(f'CREATE TRIGGER {name}_{event.lower()} BEFORE {event} ON "{table}" '
                       f"WHEN {row}.\"{column}\" = '{value}' BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
    else:
        db.execute(f"CREATE FUNCTION {name}() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   f"IF (TG_OP = 'DELETE' AND OLD.\"{column}\" = '{value}') OR "
                   f"(TG_OP <> 'DELETE' AND NEW.\"{column}\" = '{value}') THEN "
                   f"RAISE EXCEPTION 'refused by test'; END IF; "
                   f"IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$")
        db.execute(f'CREATE TRIGGER {name} BEFORE INSERT OR UPDATE OR DELETE ON "{table}" '
                   f"FOR EACH ROW EXECUTE FUNCTION {name}()")


class WriteLock:
    """Holds back every write to `table` until released (reads go on): the
    service's statements wait for it, so a request can be kept in progress."""

    def __init__(self, db, table):
        self.conn = db._connect()
        if db.backend == "sqlite":
            self.conn.isolation_level = None
            self.conn.execute("BEGIN IMMEDIATE")
        else:
            self.conn.cursor().execute(f'LOCK TABLE "{table}" IN EXCLUSIVE MODE')

    def release(self):
        self.conn.rollback()
        self.conn.close()


def wait_for(predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def check_second_import_turned_away(db, table, slow_import, empty_import):
    """Holds back writes to `table` so that slow_import() (one record) waits
    holding its busy flag; meanwhile empty_import() must answer r = 1. Once
    released, the slow import answers r = 0."""
    lock = WriteLock(db, table)
    replies = []

    def start_slow_import():
        thread = threading.Thread(target=lambda: replies.append(slow_import()))
        thread.start()
        return thread

    def turned_away():
        # A probe that got in first turns the slow import away instead: start it again.
        nonlocal first
        if replies:
            assert replies.pop() == {"r": 1, "context": ""}
            first.join()
            first = start_slow_import()
        return empty_import()["r"] == 1

    first = start_slow_import()
    try:
        assert wait_for(turned_away, timeout=4)  # the slow import holds the flag while it waits
    finally:
        lock.release()
    first.join()
    assert replies == [{"r": 0, "context": ""}]


# ---- temporary work -------------------------------------------------------------

def temp_task(return_task, **fields):
    """A temporary work task as a client sends it (a return-to-stock task unless told)."""
    record = {"return_task": return_task, "head": "负责人甲", "p_id": "P-1", "p_name": "泵",
              "p_serial": "S-1", "repairer": "", "rt": "退库"}
    record.update(fields)
    return record


def import_temp_tasks(srv, op, tasks):
    return srv.call("/u_zu/import_zu_temp_plan", {**op, "plan": tasks})


def temp_task_rows(srv, where="1 = 1", params=()):
    """Rows of zu_temp_plan as dicts, `data` decoded into "record", by ID."""
    names = ("id", "return_task", "head", "p_id", "p_name", "p_serial", "repairer", "rt", "if_do", "state",
             "if_e1", "acd", "data")
    rows = srv.db.rows(f'SELECT "ID", {", ".join(names[1:])} FROM zu_temp_plan WHERE {where} ORDER BY "ID"', params)
    result = [dict(zip(names, row)) for row in rows]
    for row in result:
        row["record"] = json.loads(row["data"]) if row["data"] else None
    return result


def seed_temp_task(srv, return_task, if_do=0, state="", if_e1=0, acd=None, data=None, **fields):
    """Stores a task directly: its record in `data` (or the given text) and the
    columns the filters use; returns its ID."""
    record = temp_task(return_task, **fields)
    record.update({"if_do": if_do, "state": state or "", "if_e1": bool(if_e1), "acd": acd or ""})
    srv.db.execute("INSERT INTO zu_temp_plan (return_task, head, p_id, p_name, p_serial, repairer, rt, if_do, "
                   "state, if_e1, acd, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (return_task, record["head"], record["p_id"], record["p_name"], record["p_serial"],
                    record["repairer"], record["rt"], if_do, state, if_e1, acd,
                    json.dumps(record, ensure_ascii=False) if data is None else data))
    return srv.db.rows('SELECT MAX("ID") FROM zu_temp_plan')[0][0]


# ---- repair plans seeded row by row (plan views and review) -----------------------

def seed_plan(db, record, **columns):
    """Inserts a zu_plan row whose `data` is the record's JSON (or the text given as
    `data`, None for NULL); each mirrored column takes the same-named field of the
    record unless given. location defaults to the own team, if_warn to 0, state and
    produce_user to NULL. Returns the row's ID."""
    mirrored = ("repair_id", "p_id", "p_name", "if_repair", "rs", "repairer", "regional_head", "ms",
                "customer", "ccd", "station", "mcn", "acd")
    values = {name: record.get(name, "") for name in mirrored}
    values.update(location="澄屿维保", if_warn=0, state=None, produce_user=None)
    values["data"] = json.dumps(record, ensure_ascii=False)
    values.update(columns)
    names = list(values)
    db.execute(f'INSERT INTO zu_plan ({", ".join(names)}) VALUES ({", ".join("?" for _ in names)})',
               tuple(values[name] for name in names))
    return db.rows('SELECT MAX("ID") FROM zu_plan')[0][0]


def seed_process_row(db, repair_id, serial_id, state="", produce_user=""):
    """Inserts a processes row and returns its ID."""
    db.execute("INSERT INTO processes (repair_id, p_id, p_serial, rp, serial_id, produce_plan, produce_plan_use_t, "
               "produce_user, p_actual_finished_t, state, times) VALUES (?, '', '', '', ?, '', '1', ?, '', ?, 1)",
               (repair_id, serial_id, produce_user, state))
    return db.rows('SELECT MAX("ID") FROM processes')[0][0]


def download_workbook(srv, file_id):
    """Fetches an export through the download request and opens it with openpyxl."""
    import io
    import openpyxl
    status, _, body = srv.request(f"/u_zu/download_file?id={file_id}", method="GET")
    assert status == 200 and body[:2] == b"PK", body[:100]
    return openpyxl.load_workbook(io.BytesIO(body))


def sheet_values(sheet):
    """Rows of a sheet as lists of texts ("" for an empty cell), trailing empty cells dropped."""
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row):
        values = ["" if cell.value is None else cell.value for cell in row]
        while values and values[-1] == "":
            values.pop()
        rows.append(values)
    return rows


def assert_common_style(sheet):
    """Every written cell is a text cell in 宋体 11, centred both ways."""
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            assert cell.data_type == "s", (cell.coordinate, cell.value)
            assert (cell.font.name, cell.font.sz) == ("宋体", 11), cell.coordinate
            assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", "center"), cell.coordinate



# ---- reliability: process figures, raw connections, a server on its own PostgreSQL --

# Set by scripts/test-sanitizers: memory figures and timings of an instrumented
# service say nothing about the real one.
SANITIZED = bool(os.environ.get("ZU_SANITIZER"))


def process_figures(srv):
    """Resident memory and its peak so far (KiB), open descriptors, the sockets
    among them (the listener, clients, database links) and threads of the
    running service."""
    pid = srv.process.pid
    links = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            links.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass  # closed meanwhile
    figures = {"fds": len(links), "sockets": sum(link.startswith("socket:") for link in links)}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            names = {"VmRSS": "rss_kb", "VmHWM": "peak_rss_kb", "Threads": "threads"}
            if key in names:
                figures[names[key]] = int(value.split()[0])
    return figures


def read_reply(sock):
    """Reads one HTTP reply from a socket: (status, headers dict with lower-case names, body);
    status 0 when the server closed the connection before a whole reply."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, {}, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, headers, body
        body += chunk
    return int(lines[0].split()[1]), headers, body[:length]


class PortDatabase(Database):
    """The service's database on a PostgreSQL server of the test's own."""

    def __init__(self, port):
        super().__init__("postgresql")
        self.port = port

    def _connect(self):
        import psycopg2
        return psycopg2.connect(host="127.0.0.1", port=self.port, user="zu", password="zu", dbname="zu")


def server_on_postgres(tmp_path_factory, pg_port, extra_settings=""):
    """A service (not started) whose database is the PostgreSQL server on `pg_port`,
    for tests that stop or break that server."""
    srv = Server(str(tmp_path_factory.mktemp("zu-own-pg")), "sqlite")
    srv.backend = "postgresql"
    srv.db = PortDatabase(pg_port)
    with open(os.path.join(srv.root, "conf", "app.conf"), "w") as f:
        f.write("driver = PostgreSQL Unicode\nserver = 127.0.0.1\n"
                f"db_port = {pg_port}\nuser = zu\npassword = zu\ndatabase = zu\n"
                f"port = {srv.port}\n" + CHEAP_HASHING + extra_settings)
    return srv
