"""The operations listener: liveness, readiness and metrics on a port of their
own, read by the real Prometheus tools."""
import os
import shutil
import subprocess
import time
import urllib.parse
import urllib.request
import json

import pytest

from helpers.cluster import cluster  # noqa: F401 (a fixture)
from helpers.operations import metric, ops_request, samples
from helpers.operators import log_in_operator
from helpers.server import free_port, server_on_postgres
from helpers.waiting import wait_for


@pytest.mark.parametrize("method, path, status, body", [
    ("GET", "/healthz", 200, "ok"),
    ("GET", "/readyz", 200, "ready"),
    ("POST", "/healthz", 405, "method not allowed\n"),
    ("DELETE", "/metrics", 405, "method not allowed\n"),
    ("GET", "/test", 404, "404 page not found\n"),
    ("GET", "/u_zu/login", 404, "404 page not found\n"),
])
def test_the_operations_port_answers_get_on_its_three_paths_only(sqlite_server, method, path, status, body):
    got_status, headers, got_body = ops_request(sqlite_server, path, method)
    assert (got_status, got_body) == (status, body)
    if status == 405:
        assert headers["Allow"] == "GET"


def test_the_front_end_port_does_not_answer_the_operations_paths(sqlite_server):
    assert sqlite_server.request("/metrics", method="GET")[0] == 404


def test_metrics_count_requests_by_route_and_code_and_show_every_part(sqlite_server):
    srv = sqlite_server
    for _ in range(3):
        srv.request("/test")
    srv.request("/no/such/path")
    srv.login("nobody", "wrong-password")
    op = log_in_operator(srv)
    assert "total" in srv.call("/u_zu/get_p", {**op, "index": 1, "count": 5})

    status, headers, text = ops_request(srv, "/metrics")
    assert status == 200
    assert headers["Content-Type"] == "text/plain; version=0.0.4; charset=utf-8"
    got = samples(text)

    def value(name, **labels):
        return got.get((name, frozenset(labels.items())))

    assert value("zu_http_requests_total", route="/test", code="200") == 3
    assert value("zu_http_requests_total", route="other", code="404") == 1
    assert value("zu_http_requests_total", route="/u_zu/get_p", code="200") == 1
    assert value("zu_http_request_duration_seconds_count", route="/test") == 3
    assert value("zu_http_request_duration_seconds_bucket", route="/test", le="+Inf") == 3
    assert value("zu_http_requests_in_flight") == 0
    assert value("zu_login_failures_total") == 1
    assert value("zu_login_throttled_total") == 0
    assert value("zu_sessions_live") == 1
    assert value("zu_db_connections_open") >= value("zu_db_connections_idle") >= 1
    assert value("zu_db_connection_wait_seconds_count") > 0
    assert value("zu_db_errors_total") == 0
    assert value("zu_warning_pass_last_success_timestamp_seconds") == pytest.approx(time.time(), abs=120)
    assert value("zu_export_files") == 0 and value("zu_export_bytes") == 0
    assert value("zu_build_info", version="0.1.0") == 1
    assert value("process_cpu_seconds_total") > 0
    assert value("process_resident_memory_bytes") > 1_000_000
    assert value("process_start_time_seconds") == pytest.approx(time.time(), abs=300)
    # one series per route of the table and "other", whatever was asked
    routes = {dict(labels)["route"] for name, labels in got if name == "zu_http_request_duration_seconds_count"}
    # the 43, the audit trail's and the figures' two, the notices' four, "other"
    assert len(routes) == 52 and "other" in routes


def test_an_export_shows_in_the_store_metrics(sqlite_server):
    op = log_in_operator(sqlite_server, "管理者", "管理员", 1)
    reply = sqlite_server.call("/u_zu/export_sap", {**op, "p_id": "", "p_name": ""})
    assert reply.get("fileId"), reply
    assert metric(sqlite_server, "zu_export_files") == 1
    assert metric(sqlite_server, "zu_export_bytes") > 0


@pytest.mark.skipif(not shutil.which("promtool"), reason="promtool not installed (scripts/setup installs prometheus)")
def test_promtool_accepts_the_metrics_page(sqlite_server):
    sqlite_server.request("/test")
    sqlite_server.login("nobody", "wrong")
    _, _, text = ops_request(sqlite_server, "/metrics")
    result = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr


def prometheus_query(port, query):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": query})
    try:
        with urllib.request.urlopen(url, timeout=5) as resp:
            return json.load(resp)["data"]["result"]
    except OSError:
        return []


@pytest.mark.skipif(not shutil.which("prometheus"), reason="prometheus not installed (scripts/setup installs it)")
def test_a_prometheus_server_scrapes_the_service(sqlite_server, tmp_path):
    prom_port = free_port()
    (tmp_path / "prometheus.yml").write_text(
        "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        "scrape_configs:\n  - job_name: zu\n    static_configs:\n"
        f"      - targets: ['127.0.0.1:{sqlite_server.ops_port}']\n")
    prom = subprocess.Popen(["prometheus", f"--config.file={tmp_path}/prometheus.yml",
                             f"--storage.tsdb.path={tmp_path}/data", f"--web.listen-address=127.0.0.1:{prom_port}"],
                            stdout=subprocess.DEVNULL, stderr=open(tmp_path / "prometheus.log", "wb"))
    try:
        def up():
            return [r for r in prometheus_query(prom_port, 'up{job="zu"}') if r["value"][1] == "1"]

        assert wait_for(up, timeout=60), (tmp_path / "prometheus.log").read_text()[-2000:]

        def requests_rising():
            for _ in range(5):
                sqlite_server.request("/test")
            rate = prometheus_query(prom_port, 'rate(zu_http_requests_total{route="/test",code="200"}[10s])')
            return rate and float(rate[0]["value"][1]) > 0

        assert wait_for(requests_rising, timeout=60)
    finally:
        prom.terminate()
        prom.wait(timeout=30)


def test_readiness_follows_the_database_while_liveness_stays(cluster, tmp_path_factory):
    srv = server_on_postgres(tmp_path_factory, cluster.port)
    srv.db.reset()
    srv.start()
    try:
        assert ops_request(srv, "/readyz")[:3:2] == (200, "ready")
        cluster.stop()
        try:
            status, _, body = ops_request(srv, "/readyz")
            assert status == 503
            assert body.startswith("database: ") and body.endswith("\n") and body.count("\n") == 1, body
            assert ops_request(srv, "/healthz")[:3:2] == (200, "ok")
        finally:
            cluster.start()
        assert wait_for(lambda: ops_request(srv, "/readyz")[0] == 200, timeout=30)
        assert metric(srv, "zu_db_errors_total") >= 1
    finally:
        srv.stop()


def test_the_operations_port_can_be_turned_off(tmp_path_factory):
    from helpers.server import make_server
    srv = make_server(tmp_path_factory, "sqlite", extra_settings="ops_port = 0\n").start()
    try:
        assert srv.request("/test")[0] == 200
        with pytest.raises(OSError):
            ops_request(srv, "/healthz")
    finally:
        srv.stop()
