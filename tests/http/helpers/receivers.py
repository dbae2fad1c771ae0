"""Receivers of the service's notifications on loopback, each serving from a
thread of its own: a webhook endpoint that checks signatures and can refuse
the first requests, and an SMTP sink that keeps every message."""
import dataclasses
import email
import email.message
import email.policy
import hashlib
import hmac
import http.server
import json
import threading

from helpers.server import free_port
from helpers.waiting import wait_for


@dataclasses.dataclass
class Delivery:
    """One POST as the webhook receiver got it."""
    path: str
    headers: email.message.Message  # names without regard to case
    body: bytes
    json: object  # None when the body isn't JSON
    signature_valid: bool
    status: int  # what the receiver answered


def signature_of(secret, body):
    return "sha256=" + hmac.new(secret.encode(), body, hashlib.sha256).hexdigest()


class WebhookReceiver:
    """Records each POST; answers `status_when_failing` to the first `fail_first`
    requests and `status_when_ok` to the rest. `port` names the port to listen
    on (for a target the service was given before the receiver was up)."""

    def __init__(self, secret, fail_first=0, status_when_failing=500, status_when_ok=200, port=0):
        self.secret = secret
        self.requests = []
        self._lock = threading.Lock()
        self._fail_left = fail_first
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            timeout = 30  # an idle kept-alive connection is let go

            def do_POST(self):
                body = self._read_body()
                try:
                    parsed = json.loads(body)
                except ValueError:
                    parsed = None
                with receiver._lock:
                    failing = receiver._fail_left > 0
                    receiver._fail_left -= failing
                    status = status_when_failing if failing else status_when_ok
                    valid = hmac.compare_digest(self.headers.get("X-Zu-Signature", ""),
                                                signature_of(receiver.secret, body))
                    receiver.requests.append(Delivery(self.path, self.headers, body, parsed, valid, status))
                reply = b"" if status == 204 else b"refused\n" if failing else b"ok\n"
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Length", str(len(reply)))
                    self.send_header("Content-Type", "text/plain")
                self.end_headers()
                self.wfile.write(reply)

            def _read_body(self):
                if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                    body = b""
                    while True:
                        size = int(self.rfile.readline().split(b";")[0], 16)
                        chunk = self.rfile.read(size + 2)[:size]
                        if size == 0:
                            return body
                        body += chunk
                return self.rfile.read(int(self.headers.get("Content-Length", 0)))

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/hook"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def wait_for(self, n, timeout=60):
        """True once at least `n` requests came."""
        return wait_for(lambda: len(self.requests) >= n, timeout)

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


@dataclasses.dataclass
class Mail:
    """One message as the SMTP sink got it."""
    mail_from: str
    rcpt_tos: list
    raw: bytes
    message: email.message.EmailMessage

    @property
    def text(self):
        """The plain-text body, decoded."""
        part = self.message.get_body(preferencelist=("plain",)) or self.message
        return part.get_content()

    @property
    def header_block(self):
        return self.raw.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]


class SmtpSink:
    """An SMTP server on a free loopback port that keeps every message. It
    offers no SMTPUTF8, as many relays don't: what it gets must be 7-bit in
    its headers."""

    def __init__(self):
        from aiosmtpd.controller import Controller  # Debian's python3-aiosmtpd

        self.messages = []
        sink = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                raw = envelope.original_content or envelope.content
                parsed = email.message_from_bytes(raw, policy=email.policy.default)
                sink.messages.append(Mail(envelope.mail_from, list(envelope.rcpt_tos), raw, parsed))
                return "250 OK"

        # A fixed greeting name: the default looks the machine's name up.
        self._controller = Controller(Handler(), hostname="127.0.0.1", port=free_port(),
                                      server_hostname="sink.test", enable_SMTPUTF8=False)
        self._controller.start()
        self.port = self._controller.port
        self.url = f"smtp://127.0.0.1:{self.port}"

    def wait_for(self, n, timeout=60):
        """True once at least `n` messages came."""
        return wait_for(lambda: len(self.messages) >= n, timeout)

    def stop(self):
        self._controller.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
