"""The real zu-server, started in a temporary directory of its own (a copy of
the executable, its conf/app.conf, file/ and logs/), on a free loopback port,
over a real SQLite file or a real PostgreSQL database.

Environment:
  ZU_SERVER      path of the built executable (set by CTest)
  ZU_PG_PORT     port of the test PostgreSQL server (set by scripts/test);
                 without it the PostgreSQL variants are skipped
  ZU_PG_DATABASE database of this test area on that server (see helpers.database)
"""
import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import time
import urllib.request

import pytest

from helpers.database import PG_DATABASE, PG_PORT, Database, PortDatabase, create_pg_database_once

SERVER_BINARY = os.environ.get("ZU_SERVER", os.path.join(os.path.dirname(__file__), "../../../build/zu-server"))

BACKENDS = ["sqlite", "postgresql"]

# How the warning pass run at start ends in the log.
PASS_ENDS = ("check_zu_plan_warn pass done", "check_zu_plan_warn pass skipped")

# The cheapest argon2id hashes: each start makes one for the first administrator
# and each test login one more, hundreds per run at 0.2 s each by default.
CHEAP_HASHING = "password_hash_passes = 1\npassword_hash_memory = 8\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, root, backend, extra_settings="", cheap_hashing=True, database_of=None):
        """`database_of`: another Server whose database this one shares (its
        SQLite file by absolute path, or the same PostgreSQL database, kept)."""
        self.root = root
        self.backend = backend
        self.port = free_port()
        # every test's service has its operations listener on a port of its own
        self.ops_port = free_port()
        self.binary = os.path.join(root, "zu-server")
        shutil.copy(SERVER_BINARY, self.binary)
        os.makedirs(os.path.join(root, "file"), exist_ok=True)
        os.makedirs(os.path.join(root, "conf"), exist_ok=True)
        if backend == "sqlite":
            self.db = database_of.db if database_of else Database("sqlite", os.path.join(root, "zu.db"))
            # a shared file by its absolute path; the own one beside the executable
            settings = f"driver = sqlite\ndatabase = {self.db.sqlite_file if database_of else 'zu.db'}\n"
        else:
            create_pg_database_once()
            self.db = Database("postgresql")
            if not database_of:
                self.db.reset()
            settings = (
                "driver = PostgreSQL Unicode\nserver = 127.0.0.1\n"
                f"db_port = {PG_PORT}\nuser = zu\npassword = zu\ndatabase = {PG_DATABASE}\n"
            )
        settings += f"port = {self.port}\n" + self._ops_setting(extra_settings) + \
            (CHEAP_HASHING if cheap_hashing else "") + extra_settings
        with open(os.path.join(root, "conf", "app.conf"), "w") as f:
            f.write(settings)
        self.stdout_path = os.path.join(root, "stdout.txt")
        self.process = None

    def _ops_setting(self, extra_settings):
        return "" if "ops_port" in extra_settings else f"ops_port = {self.ops_port}\n"

    def start(self, init_db=True):
        """init_db=False: the tables are there already (tests that start several
        services on one database at once)."""
        if self.backend == "postgresql" and init_db:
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
            # (a pass that can't complete, e.g. without a database, isn't waited for;
            # one skipped because another instance on the database ran it won't come).
            pass_deadline = time.time() + 10
            while not any(end in self.log() for end in PASS_ENDS) and time.time() < pass_deadline:
                time.sleep(0.02)
            # whoever answered, this service is the one that must be serving
            time.sleep(0.05)
            return self.process.poll() is None
        raise RuntimeError("zu-server did not listen: " + self.output())

    def _move_to_a_free_port(self):
        self.stdout.close()
        self.port, self.ops_port = free_port(), free_port()
        conf = os.path.join(self.root, "conf", "app.conf")
        with open(conf) as f:
            text = f.read()
        text = re.sub(r"(?m)^port = \d+$", f"port = {self.port}", text)
        with open(conf, "w") as f:
            f.write(re.sub(r"(?m)^ops_port = \d+$", f"ops_port = {self.ops_port}", text))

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


def make_server(tmp_path_factory, backend, extra_settings="", cheap_hashing=True, database_of=None):
    if backend == "postgresql" and not PG_PORT:
        pytest.skip("no test PostgreSQL server (run through scripts/test)")
    root = str(tmp_path_factory.mktemp(f"zu-{backend}"))
    return Server(root, backend, extra_settings, cheap_hashing, database_of)


@contextlib.contextmanager
def running_server(tmp_path_factory, backend, extra_settings=""):
    """A started service, stopped on leaving: for fixtures that seed one
    service and let many cases read from it."""
    srv = make_server(tmp_path_factory, backend, extra_settings).start()
    try:
        yield srv
    finally:
        srv.stop()


def server_on_postgres(tmp_path_factory, pg_port, extra_settings=""):
    """A service (not started) whose database is the PostgreSQL server on `pg_port`,
    for tests that stop or break that server."""
    srv = Server(str(tmp_path_factory.mktemp("zu-own-pg")), "sqlite")
    srv.backend = "postgresql"
    srv.db = PortDatabase(pg_port)
    with open(os.path.join(srv.root, "conf", "app.conf"), "w") as f:
        f.write("driver = PostgreSQL Unicode\nserver = 127.0.0.1\n"
                f"db_port = {pg_port}\nuser = zu\npassword = zu\ndatabase = zu\n"
                f"port = {srv.port}\n" + srv._ops_setting(extra_settings) + CHEAP_HASHING + extra_settings)
    return srv
