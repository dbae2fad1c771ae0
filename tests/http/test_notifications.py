"""Notifications: a plan whose warning flag turns on is told to every
subscription of its location or of all, by signed webhook and by mail. The
notices wait in an outbox table written with the flag, a background task
delivers them with retries, and what was queued survives a kill. Managing
subscriptions and reading the delivery log is for administrators."""
import contextlib
import datetime
import json
import signal
import socket
import subprocess

import pytest

from helpers.operations import ops_request, samples
from helpers.operators import log_in_operator
from helpers.plans import seed_plan
from helpers.receivers import WebhookReceiver, SmtpSink
from helpers.server import BACKENDS, free_port, make_server, running_server
from helpers.waiting import wait_for

SECRET = "hook-secret-7f3a"
MAIL_FROM = "zu@plant.test"
ADMIN = "通知管理员"
OWN_TEAM = "澄屿维保"
ON_SITE = "现场维保"
PASS_DONE = "check_zu_plan_warn pass done"

# Quoted and confirmed in time, nothing committed: the pass leaves the flag off.
QUIET = {"dispath_date": "2020/01/06", "rqd": "2020/01/07", "rod": "2020/01/08"}
# Committed long ago and not completed: the pass turns the flag on.
OVERDUE = {**QUIET, "ccd": "2020/02/01"}

NOTICE_COLUMNS = ("id", "event", "subscription_id", "channel", "target", "plan_id", "repair_id", "payload", "state",
                  "attempts", "next_attempt", "last_error", "created_at", "sent_at")


def plan(repair_id, **fields):
    return {"repair_id": repair_id, "p_id": "P-7", "p_name": "主轴电机", "repairer": "张工", **QUIET, **fields}


def settings(mail, extra=""):
    return (f"webhook_secret = {SECRET}\nsmtp_url = {mail.url}\nmail_from = {MAIL_FROM}\n"
            "notify_retry_seconds = 1\nnotify_poll_seconds = 1\n" + extra)


def stays(predicate, seconds=5):
    """Whether `predicate` holds throughout `seconds`: a few of the delivery task's polls."""
    return not wait_for(lambda: not predicate(), timeout=seconds)


def assert_utc_now(text):
    assert text.endswith("Z"), text
    at = datetime.datetime.fromisoformat(text[:-1]).replace(tzinfo=datetime.timezone.utc)
    # the service runs 8 hours ahead of UTC: a local time labelled Z is far off
    assert abs(at - datetime.datetime.now(datetime.timezone.utc)) < datetime.timedelta(hours=1), text


class Notifying:
    """A service with notifications on, its administrator (of the own team),
    and the receivers a test started for it."""

    def __init__(self, srv, mail, stack=None):
        self.srv, self.mail, self._stack = srv, mail, stack
        self.ops = {"admin": log_in_operator(srv, ADMIN, "管理员", 1, OWN_TEAM)}

    def op(self, who="admin"):
        """The operator's fields, logged in again when the session lapsed (waits
        here are long, and an instrumented build slower still)."""
        op = self.ops[who]
        if self.srv.call("/u_zu/refreshUser", {"username": op["opuser"], "uuid": op["opuser_uuid"]})["r"] != 0:
            reply = self.srv.login(op["opuser"], "pw-" + op["opuser"])
            assert reply["r"] == 0, reply
            self.ops[who] = {"opuser": op["opuser"], "opuser_uuid": reply["uuid"]}
        return self.ops[who]

    def call(self, path, body, who="admin"):
        return self.srv.call(path, {**self.op(who), **body})

    def receiver(self, **options):
        return self._stack.enter_context(WebhookReceiver(SECRET, **options))

    def silent_port(self):
        """A port that takes connections and never answers."""
        sock = self._stack.enter_context(socket.socket())
        sock.bind(("127.0.0.1", 0))
        sock.listen(16)
        return sock.getsockname()[1]

    def subscribe(self, channel, target, location=""):
        reply = self.call("/u_zu/post_subscription",
                          {"oper_type": 1, "location": location, "channel": channel, "target": target})
        assert reply == {"r": 0, "context": ""}, reply
        return self.srv.db.rows('SELECT MAX("ID") FROM "subscription" WHERE "target" = ?', (target,))[0][0]

    def import_plans(self, *records):
        assert self.call("/u_zu/import_zu_plan", {"plan": list(records)}) == {"r": 0, "context": ""}

    def plan_id(self, repair_id):
        return self.srv.db.rows('SELECT "ID" FROM zu_plan WHERE repair_id = ?', (repair_id,))[0][0]

    def flag(self, plan_id):
        return self.srv.db.rows('SELECT if_warn FROM zu_plan WHERE "ID" = ?', (plan_id,))[0][0]

    def rows(self):
        names = ", ".join(f'"{c}"' for c in ("ID",) + NOTICE_COLUMNS[1:])
        return [dict(zip(NOTICE_COLUMNS, row))
                for row in self.srv.db.rows(f'SELECT {names} FROM "notification" ORDER BY "ID"')]

    def listed(self, state="", index=1, count=100):
        return self.call("/u_zu/get_notifications", {"index": index, "count": count, "state": state})

    def metric(self, name):
        """A metric's value summed over its labels (None when absent)."""
        status, _, text = ops_request(self.srv, "/metrics")
        assert status == 200
        values = [value for (sample, _), value in samples(text).items() if sample == name]
        return sum(values) if values else None

    def stop(self, graceful=True):
        if graceful:
            self.srv.process.send_signal(signal.SIGTERM)
            assert self.srv.process.wait(timeout=60) == 0, self.srv.output()[-3000:]
        self.srv.stop()  # kill -9 when still running

    def start(self):
        """Starts the service again on its database and waits for its first warning pass."""
        passes = self.srv.log().count(PASS_DONE)
        self.srv.start()
        assert wait_for(lambda: self.srv.log().count(PASS_DONE) > passes, timeout=60), self.srv.log()[-3000:]

    def restart(self, graceful=True):
        self.stop(graceful)
        self.start()


@pytest.fixture(params=BACKENDS)
def notifying(request, tmp_path_factory, monkeypatch):
    """Starts a service with notifications on (further settings as given) and an
    SMTP sink for it; stops them and every receiver after the test."""
    monkeypatch.setenv("TZ", "CST-8")  # local time apart from UTC, to tell the two apart
    with contextlib.ExitStack() as stack:
        mail = stack.enter_context(SmtpSink())

        def start(extra=""):
            srv = make_server(tmp_path_factory, request.param, settings(mail, extra))
            stack.callback(srv.stop)
            srv.start()
            return Notifying(srv, mail, stack)

        yield start


# ---- plans turning overdue --------------------------------------------------------------

def test_a_plan_turned_overdue_is_told_once_by_webhook_and_mail_to_its_location(notifying):
    n = notifying()
    hook = n.receiver()
    to_all = n.subscribe("webhook", hook.url)
    to_team = n.subscribe("email", "duty@plant.test", location=OWN_TEAM)
    n.subscribe("webhook", f"http://127.0.0.1:{hook.port}/elsewhere", location=ON_SITE)
    n.import_plans(plan("R-LATE", **OVERDUE, customer="客户甲"), plan("R-QUIET"))
    # a row the pass has never flagged (NULL) counts as off
    unflagged = seed_plan(n.srv.db, plan("R-NULL", **OVERDUE), location=OWN_TEAM, if_warn=None)
    n.restart()

    late = n.plan_id("R-LATE")
    assert (n.flag(late), n.flag(unflagged), n.flag(n.plan_id("R-QUIET"))) == (1, 1, 0)
    # queued with the flags: one per plan turned on and subscription of its location or of all
    assert sorted((r["plan_id"], r["subscription_id"], r["event"]) for r in n.rows()) == sorted(
        (p, s, "plan.warning") for p in (late, unflagged) for s in (to_all, to_team))
    assert hook.wait_for(2) and n.mail.wait_for(2)
    assert wait_for(lambda: [r["state"] for r in n.rows()] == ["sent"] * 4, timeout=60), n.rows()
    rows = {(r["plan_id"], r["channel"]): r for r in n.rows()}

    # the webhook: signed, its body the stored payload
    row = rows[(late, "webhook")]
    (request,) = [r for r in hook.requests if r.json and r.json.get("plan_id") == late]
    assert request.path == "/hook" and request.signature_valid
    assert request.headers["Content-Type"].startswith("application/json")
    assert (request.headers["X-Zu-Event"], request.headers["X-Zu-Delivery"]) == ("plan.warning", str(row["id"]))
    assert request.body.decode() == row["payload"]
    payload = dict(request.json)
    assert_utc_now(payload.pop("time"))
    assert payload == {"event": "plan.warning", "plan_id": late, "repair_id": "R-LATE", "p_id": "P-7",
                       "p_name": "主轴电机", "location": OWN_TEAM, "repairer": "张工", "ccd": "2020/02/01",
                       "if_warn": 1, "old_if_warn": 0}
    assert {r.json["plan_id"] for r in hook.requests} == {late, unflagged}

    # the mail: 7-bit headers, the Chinese decoded, each line of the notice
    row = rows[(late, "email")]
    (mail,) = [m for m in n.mail.messages if m.message["X-Zu-Delivery"] == str(row["id"])]
    assert (mail.mail_from, mail.rcpt_tos) == (MAIL_FROM, ["duty@plant.test"])
    assert mail.header_block.isascii(), mail.header_block
    message = mail.message
    assert (message["Subject"], message["X-Zu-Event"]) == ("维修计划超期预警：R-LATE", "plan.warning")
    assert MAIL_FROM in message["From"] and "duty@plant.test" in message["To"] and message["Date"]
    assert message.get_content_type() == "text/plain"
    time = json.loads(row["payload"])["time"]
    lines = [line.strip() for line in mail.text.splitlines()]
    for line in ("维修单号：R-LATE", "产品编号：P-7", "产品名称：主轴电机", f"维保位置：{OWN_TEAM}", "维修人员：张工",
                 "承诺完成日期：2020/02/01", "预警：0 → 1", f"时间：{time}"):
        assert line in lines, (line, lines)

    # the log, newest first, as stored; in pages
    listed = n.listed()
    stored = {r["id"]: r for r in n.rows()}
    assert listed["total"] == 4 and [r["id"] for r in listed["data"]] == sorted(stored, reverse=True)
    for item in listed["data"]:
        assert (item["state"], item["attempts"]) == ("sent", 1) and item["sent_at"], item
        assert {k: v for k, v in item.items() if k != "last_error"} == \
            {k: v for k, v in stored[item["id"]].items() if k not in ("payload", "last_error")}
    assert [r["id"] for r in n.listed(index=2, count=3)["data"]] == [min(stored)]
    assert n.listed(state="sent")["total"] == 4 and n.listed(state="pending")["total"] == 0

    assert wait_for(lambda: n.metric("zu_notifications_pending") == 0, timeout=30)
    assert n.metric("zu_notifications_sent_total") >= 4
    assert n.metric("zu_notification_delivery_duration_seconds_count") >= 4

    # the next pass finds the flags on already: nothing more
    n.restart()
    assert len(n.rows()) == 4
    assert stays(lambda: (len(hook.requests), len(n.mail.messages)) == (2, 2))
    assert all(r.path == "/hook" for r in hook.requests)


def test_an_edit_tells_when_the_flag_turns_on_and_not_while_it_stays_or_turns_off(notifying):
    n = notifying()
    hook = n.receiver()
    n.subscribe("webhook", hook.url)
    n.import_plans(plan("R-EDIT"))
    record = {**plan("R-EDIT"), "id": n.plan_id("R-EDIT")}
    steps = [  # fields edited; the flag after, and the notices queued so far
        (OVERDUE, 1, 1),
        ({**OVERDUE, "customer": "新客户"}, 1, 1),
        ({**OVERDUE, "acd": "2020/01/30"}, 0, 1),
        (OVERDUE, 1, 2),
    ]
    for fields, flag, queued in steps:
        assert n.call("/u_zu/update_zu_plan_ex", {"data": {**record, **fields}})["r"] == 0
        # queued in the edit's own transaction
        assert (n.flag(record["id"]), len(n.rows())) == (flag, queued), fields
    assert hook.wait_for(2)
    assert stays(lambda: len(hook.requests) == 2)
    assert sorted(r.headers["X-Zu-Delivery"] for r in hook.requests) == sorted(str(r["id"]) for r in n.rows())
    for request in hook.requests:
        assert request.signature_valid
        assert (request.json["plan_id"], request.json["if_warn"], request.json["old_if_warn"]) == (record["id"], 1, 0)


def test_nothing_is_queued_or_sent_while_notifications_are_off(notifying):
    n = notifying("notify_enabled = false\n")
    hook = n.receiver()
    n.srv.db.execute('INSERT INTO "subscription" ("location", "channel", "target", "created_by", "created_at") '
                     "VALUES ('', 'webhook', ?, ?, '2026-01-01T00:00:00Z')", (hook.url, ADMIN))
    n.import_plans(plan("R-OFF", **OVERDUE))
    n.restart()
    assert n.flag(n.plan_id("R-OFF")) == 1  # the warning itself goes on
    assert n.rows() == []
    assert stays(lambda: hook.requests == [])


# ---- delivery -----------------------------------------------------------------------

@pytest.mark.parametrize("failing, accepting", [(500, 200), (302, 204)])
def test_a_refused_delivery_is_retried_under_one_id_until_accepted(notifying, failing, accepting):
    n = notifying()
    hook = n.receiver(fail_first=2, status_when_failing=failing, status_when_ok=accepting)
    n.subscribe("webhook", hook.url)
    n.import_plans(plan("R-RETRY", **OVERDUE))
    n.restart()
    assert hook.wait_for(3)
    assert wait_for(lambda: n.rows()[0]["state"] == "sent", timeout=30), n.rows()
    assert stays(lambda: len(hook.requests) == 3)
    (row,) = n.rows()
    assert (row["state"], row["attempts"]) == ("sent", 3)
    assert [r.status for r in hook.requests] == [failing, failing, accepting]
    assert {r.headers["X-Zu-Delivery"] for r in hook.requests} == {str(row["id"])}
    assert {r.body for r in hook.requests} == {row["payload"].encode()}
    assert all(r.signature_valid for r in hook.requests)
    (item,) = n.listed()["data"]
    assert (item["id"], item["state"], item["attempts"]) == (row["id"], "sent", 3)


@pytest.mark.parametrize("receiver", ["refusing connections", "never answering"])
def test_an_unreachable_receiver_fails_after_the_last_attempt_while_others_are_served(notifying, receiver):
    n = notifying("notify_max_attempts = 3\nnotify_timeout_seconds = 2\n")
    port = free_port() if receiver == "refusing connections" else n.silent_port()
    dead = n.subscribe("webhook", f"http://127.0.0.1:{port}/hook")
    alive = n.subscribe("email", "duty@plant.test")
    n.import_plans(plan("R-DEAD", **OVERDUE))
    n.restart()
    assert n.mail.wait_for(1)

    def row(subscription):
        return next(r for r in n.rows() if r["subscription_id"] == subscription)

    assert wait_for(lambda: row(dead)["state"] == "failed", timeout=90), row(dead)
    assert stays(lambda: row(dead)["attempts"] == 3)
    assert row(dead)["last_error"] and not row(dead)["sent_at"]
    assert (row(alive)["state"], row(alive)["attempts"]) == ("sent", 1)
    assert [r["id"] for r in n.listed(state="failed")["data"]] == [row(dead)["id"]]
    assert n.metric("zu_notifications_failed_total") >= 1 and n.metric("zu_notifications_sent_total") >= 1
    assert len(n.mail.messages) == 1


def test_a_notice_queued_before_a_kill_is_delivered_once_after_the_restart(notifying):
    n = notifying()
    port = free_port()  # the receiver comes up there only after the kill
    subscription = n.subscribe("webhook", f"http://127.0.0.1:{port}/hook")
    n.import_plans(plan("R-KILL", **OVERDUE))
    n.restart()
    (queued,) = n.rows()
    assert (queued["subscription_id"], queued["state"]) == (subscription, "pending") and queued["attempts"] >= 0
    assert n.flag(queued["plan_id"]) == 1
    assert wait_for(lambda: n.metric("zu_notifications_pending") >= 1, timeout=30)

    n.stop(graceful=False)
    hook = n.receiver(port=port)
    n.start()
    assert [r["id"] for r in n.rows()] == [queued["id"]]  # the restart's pass queued nothing new
    assert hook.wait_for(1)
    assert wait_for(lambda: n.rows()[0]["state"] == "sent", timeout=30), n.rows()
    assert stays(lambda: len(hook.requests) == 1)
    (request,) = hook.requests
    assert request.headers["X-Zu-Delivery"] == str(queued["id"]) and request.signature_valid
    assert request.json["repair_id"] == "R-KILL"


# ---- administration ---------------------------------------------------------------------

@pytest.fixture(scope="module", params=BACKENDS)
def shared(request, tmp_path_factory):
    """One service with notifications on, its administrator, an ordinary user and a
    live webhook receiver, shared by cases that each add what they need."""
    with SmtpSink() as mail, WebhookReceiver(SECRET) as hook, \
            running_server(tmp_path_factory, request.param, settings(mail)) as srv:
        n = Notifying(srv, mail)
        n.ops["user"] = log_in_operator(srv, "普通员工")
        n.hook = hook
        yield n


def counts(n):
    return (n.srv.db.rows('SELECT COUNT(*) FROM "subscription"')[0][0],
            n.srv.db.rows('SELECT COUNT(*) FROM "notification"')[0][0], len(n.hook.requests))


def assert_refused(path, reply):
    if path.startswith("/u_zu/get_"):
        assert reply == {"data": None, "total": 0}
    else:
        assert reply["r"] == -1, reply


ROUTES = {
    "add a subscription": lambda n: ("/u_zu/post_subscription",
                                     {"oper_type": 1, "location": "", "channel": "webhook", "target": n.hook.url}),
    "delete a subscription": lambda n: ("/u_zu/post_subscription",
                                        {"oper_type": 3, "id": n.subscribe("webhook", n.hook.url)}),
    "list subscriptions": lambda n: ("/u_zu/get_subscriptions", {}),
    "list notifications": lambda n: ("/u_zu/get_notifications", {"index": 1, "count": 10, "state": ""}),
    "send a test notice": lambda n: ("/u_zu/test_notification", {"id": n.subscribe("webhook", n.hook.url)}),
}


@pytest.mark.parametrize("who", ["an ordinary user", "an administrator's name without its session"])
@pytest.mark.parametrize("route", list(ROUTES))
def test_only_administrators_manage_and_read_notifications(shared, route, who):
    path, body = ROUTES[route](shared)
    op = shared.op("user") if who == "an ordinary user" else {"opuser": ADMIN, "opuser_uuid": "not-the-session"}
    before = counts(shared)
    assert_refused(path, shared.srv.call(path, {**op, **body}))
    assert counts(shared) == before


BAD_REQUESTS = {  # name: (route, body over an add of a webhook for all locations)
    "an ftp URL": ("/u_zu/post_subscription", {"target": "ftp://x"}),
    "a URL without a host": ("/u_zu/post_subscription", {"target": "http://"}),
    "words for a URL": ("/u_zu/post_subscription", {"target": "not a url"}),
    "a URL with a space": ("/u_zu/post_subscription", {"target": "http://127.0.0.1/a b"}),
    "an address without a domain": ("/u_zu/post_subscription", {"channel": "email", "target": "a@"}),
    "an address without a local part": ("/u_zu/post_subscription", {"channel": "email", "target": "@b"}),
    "an address with a space": ("/u_zu/post_subscription", {"channel": "email", "target": "a b@c.d"}),
    "an address carrying a command": ("/u_zu/post_subscription",
                                      {"channel": "email", "target": "a@b\r\nRCPT TO:<x@y>"}),
    "an unknown channel": ("/u_zu/post_subscription", {"channel": "sms", "target": "+8613800000000"}),
    "an unknown operation": ("/u_zu/post_subscription", {"oper_type": 2}),
    "a delete of an unknown id": ("/u_zu/post_subscription", {"oper_type": 3, "id": 987654}),
    "a test of an unknown subscription": ("/u_zu/test_notification", {"id": 987654}),
    "an unknown state": ("/u_zu/get_notifications", {"index": 1, "count": 10, "state": "lost"}),
}


@pytest.mark.parametrize("case", list(BAD_REQUESTS))
def test_malformed_requests_of_an_administrator_are_refused(shared, case):
    path, fields = BAD_REQUESTS[case]
    body = {"oper_type": 1, "location": "", "channel": "webhook", "target": "http://127.0.0.1:9/hook", **fields}
    before = counts(shared)
    assert_refused(path, shared.call(path, body))
    assert counts(shared) == before


def test_subscriptions_are_listed_deleted_and_audited(shared):
    n = shared
    mark = n.srv.db.rows('SELECT MAX("ID") FROM "audit"')[0][0] or 0
    web_target = "https://127.0.0.1:8443/zu/hook?k=1"
    web = n.subscribe("webhook", web_target, location=ON_SITE)
    mail = n.subscribe("email", "ops.team+zu@plant.test")
    listed = n.call("/u_zu/get_subscriptions", {})
    assert listed["total"] == len(listed["data"]) == n.srv.db.rows('SELECT COUNT(*) FROM "subscription"')[0][0]
    by_id = {s["id"]: s for s in listed["data"]}
    assert {k: v for k, v in by_id[web].items() if k != "created_at"} == \
        {"id": web, "location": ON_SITE, "channel": "webhook", "target": web_target, "created_by": ADMIN}
    assert by_id[web]["created_at"]
    assert (by_id[mail]["location"], by_id[mail]["channel"]) == ("", "email")

    assert n.call("/u_zu/post_subscription", {"oper_type": 3, "id": web}) == {"r": 0, "context": ""}
    ids = [s["id"] for s in n.call("/u_zu/get_subscriptions", {})["data"]]
    assert web not in ids and mail in ids
    assert n.call("/u_zu/post_subscription", {"oper_type": 3, "id": web})["r"] == -1

    trail = n.call("/u_zu/get_audit", {"entity": "subscription", "index": 1, "count": 100})["data"]
    mine = [r for r in trail if r["id"] > mark and r["entity_id"] in (str(web), str(mail))]
    assert [(r["operator"], r["action"], r["entity"], r["entity_id"]) for r in mine] == [
        (ADMIN, "post_subscription", "subscription", str(web)),  # newest first: the delete
        (ADMIN, "post_subscription", "subscription", str(mail)),
        (ADMIN, "post_subscription", "subscription", str(web))]
    deleted, _, added = mine
    assert deleted["after"] is None and deleted["before"]["target"] == web_target
    assert added["before"] is None and added["after"]["target"] == web_target
    verify = subprocess.run([n.srv.binary, "--audit-verify"], cwd=n.srv.root, capture_output=True, text=True,
                            timeout=120)
    assert verify.returncode == 0, verify.stdout + verify.stderr


@pytest.mark.parametrize("channel, target, delivered", [
    ("webhook", "the live receiver", True),
    ("webhook", "a port nobody listens on", False),
    ("email", "duty@plant.test", True),
])
def test_a_test_notice_goes_out_at_once_and_says_whether_it_arrived(shared, channel, target, delivered):
    n = shared
    if target == "the live receiver":
        target = n.hook.url
    elif target == "a port nobody listens on":
        target = f"http://127.0.0.1:{free_port()}/hook"
    subscription = n.subscribe(channel, target)
    hooks, mails = len(n.hook.requests), len(n.mail.messages)
    reply = n.call("/u_zu/test_notification", {"id": subscription})
    assert (reply["r"], reply["delivered"], isinstance(reply["id"], int)) == (0, delivered, True), reply
    assert (reply["error"] == "") == delivered, reply
    # sent before the reply: nothing to wait for
    if channel == "webhook" and delivered:
        (request,) = n.hook.requests[hooks:]
        assert (request.headers["X-Zu-Event"], request.headers["X-Zu-Delivery"]) == \
            ("notification.test", str(reply["id"]))
        assert request.signature_valid and request.json["event"] == "notification.test"
    if channel == "email":
        (mail,) = n.mail.messages[mails:]
        assert mail.rcpt_tos == [target] and mail.header_block.isascii()
        assert (mail.message["X-Zu-Event"], mail.message["X-Zu-Delivery"]) == ("notification.test", str(reply["id"]))
    else:
        assert len(n.mail.messages) == mails
