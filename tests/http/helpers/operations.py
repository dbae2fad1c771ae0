"""The operations listener of a service: GET requests to its port, and the
samples of its metrics page."""
import http.client
import json
import re


def ops_request(srv, path, method="GET"):
    """(status, headers, body text) of a request to the service's operations port."""
    conn = http.client.HTTPConnection("127.0.0.1", srv.ops_port, timeout=30)
    try:
        conn.request(method, path)
        resp = conn.getresponse()
        return resp.status, resp.headers, resp.read().decode("utf-8")
    finally:
        conn.close()


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')


def samples(text):
    """{(name, frozenset of (label, value)): value} of an exposition's sample lines."""
    out = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        m = SAMPLE.match(line)
        assert m, f"not a sample line: {line!r}"
        labels = frozenset(LABEL.findall(m.group(2) or ""))
        out[(m.group(1), labels)] = float(m.group(3))
    return out


def metric(srv, name, **labels):
    """A sample's value from the service's metrics page (None when absent)."""
    status, _, text = ops_request(srv, "/metrics")
    assert status == 200
    return samples(text).get((name, frozenset(labels.items())))


def post_raw(port, path, payload, timeout=120):
    """POSTs JSON on a connection of its own: (status, headers dict with lower-case names, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("POST", path, json.dumps(payload, ensure_ascii=False).encode())
        resp = conn.getresponse()
        return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
    except (ConnectionError, http.client.HTTPException) as e:
        return 0, {}, str(e).encode()
    finally:
        conn.close()
