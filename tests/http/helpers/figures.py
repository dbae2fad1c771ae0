"""Figures of the running service's process, for the reliability tests."""
import os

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
