"""The deployment files are valid for the tools that read them."""
import os
import shutil
import subprocess

import pytest

from helpers.server import SERVER_BINARY

DEPLOY = os.path.join(os.path.dirname(__file__), "..", "..", "deploy")


def read(name):
    with open(os.path.join(DEPLOY, name)) as f:
        return f.read()


@pytest.mark.skipif(not shutil.which("systemd-analyze"), reason="systemd-analyze not installed")
def test_the_systemd_unit_verifies(tmp_path):
    install = tmp_path / "opt-zu"
    install.mkdir()
    shutil.copy(SERVER_BINARY, install / "zu-server")
    unit = tmp_path / "zu-server.service"
    unit.write_text(read("zu-server.service").replace("/opt/zu", str(install)))
    result = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "zu-server.service" not in result.stderr, result.stderr


def unit_settings():
    settings = {}
    for line in read("zu-server.service").splitlines():
        if "=" in line and not line.startswith("#"):
            key, _, value = line.partition("=")
            settings.setdefault(key, []).append(value)
    return settings


def test_the_unit_waits_past_the_grace_period_and_keeps_files_private():
    unit = unit_settings()
    grace = 30  # shutdown_grace_seconds' default
    assert int(unit["TimeoutStopSec"][0]) > grace
    assert unit["KillSignal"] == ["SIGTERM"]
    assert unit["UMask"] == ["0077"]
    for setting in ("NoNewPrivileges", "PrivateTmp", "ProtectHome"):
        assert unit[setting] == ["yes"], setting
    assert unit["ProtectSystem"] == ["strict"]
    assert set(unit["ReadWritePaths"][0].split()) == {"/opt/zu/logs", "/opt/zu/file", "/opt/zu/data"}


@pytest.mark.skipif(not shutil.which("systemd-analyze"), reason="systemd-analyze not installed")
def test_the_unit_scores_ok_in_the_security_review():
    result = subprocess.run(["systemd-analyze", "security", "--offline=true",
                             os.path.join(DEPLOY, "zu-server.service")], capture_output=True, text=True)
    exposure = float(result.stdout.split("Overall exposure level for zu-server.service:")[1].split()[0])
    assert exposure <= 2.0, result.stdout


@pytest.mark.skipif(not (shutil.which("nginx") and shutil.which("openssl")), reason="nginx or openssl missing")
def test_the_reverse_proxy_example_passes_nginx_checks(tmp_path):
    key, cert = tmp_path / "privkey.pem", tmp_path / "fullchain.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=zu",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    site = read("nginx-zu.conf").replace("/etc/ssl/zu/privkey.pem", str(key)).replace(
        "/etc/ssl/zu/fullchain.pem", str(cert))
    conf = tmp_path / "nginx.conf"
    conf.write_text(f"pid {tmp_path}/nginx.pid;\nerror_log {tmp_path}/error.log;\nevents {{}}\nhttp {{\n"
                    f"access_log off;\n{site}\n}}\n")
    result = subprocess.run(["nginx", "-t", "-c", str(conf), "-p", str(tmp_path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_the_sql_server_example_takes_its_password_from_the_environment():
    text = read("app.conf.sqlserver")
    assert "password = ${ZU_DB_PASSWORD}" in text
    assert "driver = SQL Server" in text
