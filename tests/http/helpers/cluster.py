"""A PostgreSQL server of a test's own (scripts/pg), for tests that stop and
restart it while a service uses it."""
import os
import subprocess

import pytest

from helpers.server import free_port

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
PG_BIN = "/usr/lib/postgresql/15/bin"


class Cluster:
    def __init__(self, directory, port):
        self.dir, self.port = directory, port

    def _pg_ctl(self, *args):
        subprocess.run(["runuser", "-u", "postgres", "--", f"{PG_BIN}/pg_ctl", *args, "-D", f"{self.dir}/data",
                        "-s", "-w", "-t", "60"], check=True, capture_output=True)

    def stop(self):
        # "fast": sessions are ended at once, as by an administrator's restart;
        # the test cluster runs without fsync, so a crash stop could lose rows
        self._pg_ctl("stop", "-m", "fast")

    def start(self):
        self._pg_ctl("start", "-l", f"{self.dir}/server.log")


@pytest.fixture(scope="module")
def cluster():
    if os.geteuid() != 0:
        pytest.skip("starting a PostgreSQL server of the test's own needs root (scripts/pg)")
    if not os.path.exists(f"{PG_BIN}/pg_ctl"):
        pytest.skip("PostgreSQL 15 is not installed")
    port = free_port()
    directory = f"/tmp/zu-cluster-{os.getpid()}-{port}"
    subprocess.run([f"{REPO}/scripts/pg", "start", directory, str(port)], check=True, capture_output=True)
    yield Cluster(directory, port)
    subprocess.run([f"{REPO}/scripts/pg", "stop", directory], check=False, capture_output=True)
