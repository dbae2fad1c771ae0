"""Password guessing: wrong logins delay further logins of their account and of
their client address, a right login clears its account, the hash slots go by
turns of client address, and an unknown user name costs what a wrong password
costs."""
import statistics
import threading
import time

import pytest

from helpers.server import BACKENDS, make_server
from helpers.waiting import wait_for

REFUSED = {"r": -1, "uuid": "", "roleid": 0, "url": "main.html", "did": 0, "loc": ""}
# Clients are told apart by the address a trusted proxy forwards.
THROTTLE = ("http_trusted_proxies = 127.0.0.1\nlogin_account_failures = 3\nlogin_address_failures = 6\n"
            "login_first_delay_ms = 400\nlogin_max_delay = 1\n")


def login_from(srv, address, username, password):
    status, _, body = srv.request("/u_zu/login", f'{{"username":"{username}","password":"{password}"}}',
                                  headers={"X-Forwarded-For": f"198.51.100.200, {address}"})
    assert status == 200
    import json
    return json.loads(body)


@pytest.fixture(params=BACKENDS)
def guarded(request, tmp_path_factory):
    srv = make_server(tmp_path_factory, request.param, THROTTLE).start()
    srv.db.add_user("amy", "right-password")
    srv.db.add_user("bob", "bob-password")
    yield srv
    srv.stop()


def test_an_account_guessed_at_waits_and_a_right_login_clears_it(guarded):
    for n in range(3):
        assert login_from(guarded, f"10.0.0.{n}", "amy", "guess")["r"] == -1
    # past the allowance: even the right password is turned away, unchecked
    assert login_from(guarded, "10.0.1.1", "amy", "right-password") == REFUSED
    assert guarded.log().count("Login throttled") == 1
    assert login_from(guarded, "10.0.1.1", "bob", "bob-password")["r"] == 0  # others are not held up
    time.sleep(0.5)
    assert login_from(guarded, "10.0.1.1", "amy", "right-password")["r"] == 0
    # the right login started the account afresh: one more wrong one is allowed at once
    time.sleep(6.2)  # the first session must lapse before the account logs in again
    assert login_from(guarded, "10.0.1.2", "amy", "guess")["r"] == -1
    assert login_from(guarded, "10.0.1.2", "amy", "right-password")["r"] == 0


def seconds_until_let_in(srv, address, username, password, timeout=5):
    """Tries the right password every 20 ms until it is let in."""
    start = time.time()
    while time.time() - start < timeout:
        if login_from(srv, address, username, password)["r"] == 0:
            return time.time() - start
        time.sleep(0.02)
    raise AssertionError("never let in")


def test_delays_grow_with_each_wrong_login_and_are_logged_once_per_episode(guarded):
    for n in range(3):
        login_from(guarded, "10.0.2.1", "amy", "guess-one")
    first = seconds_until_let_in(guarded, "10.0.2.2", "amy", "right-password")
    time.sleep(6.2)  # the session of that login lapses

    for n in range(3):
        login_from(guarded, "10.0.2.3", "bob", "guess-two")
    time.sleep(0.45)
    assert login_from(guarded, "10.0.2.3", "bob", "guess-two")["r"] == -1  # checked: the next delay doubles
    second = seconds_until_let_in(guarded, "10.0.2.4", "bob", "bob-password")
    assert 0.25 < first < 0.8 and second > first + 0.2, (first, second)
    log = guarded.log()
    assert log.count("Login throttled") == 2  # one per account's episode
    assert "guess-" not in log


def test_a_client_address_guessing_at_many_accounts_waits(guarded):
    for n in range(6):
        assert login_from(guarded, "10.0.3.1", f"nobody{n}", "guess")["r"] == -1
    assert login_from(guarded, "10.0.3.1", "bob", "bob-password") == REFUSED
    assert login_from(guarded, "10.0.3.2", "bob", "bob-password")["r"] == 0
    # without a trusted proxy's word, the forwarded address is not believed
    assert "client 10.0.3.1" in guarded.log()


def test_the_tables_keep_a_bounded_number_of_entries(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", THROTTLE + "login_tracked_entries = 2\n").start()
    try:
        srv.db.add_user("amy", "right-password")
        for n in range(3):
            login_from(srv, f"10.0.4.{n}", "amy", "guess")
        assert login_from(srv, "10.0.4.9", "amy", "right-password") == REFUSED
        # two more accounts push amy's entry out
        for name in ("carl", "dora"):
            login_from(srv, "10.0.4.10", name, "guess")
        assert login_from(srv, "10.0.4.11", "amy", "right-password")["r"] == 0
    finally:
        srv.stop()


def test_an_untrusted_peer_cannot_choose_its_address(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", "login_address_failures = 2\nlogin_first_delay_ms = 60000\n").start()
    try:
        srv.db.add_user("bob", "bob-password")
        for n in range(2):
            login_from(srv, f"10.0.5.{n}", f"nobody{n}", "guess")
        # both guesses counted against 127.0.0.1, whatever they claimed
        assert login_from(srv, "10.0.5.7", "bob", "bob-password") == REFUSED
        assert "client 127.0.0.1" in srv.log()
    finally:
        srv.stop()


# ---- the cost of a refusal, and the order of the hash slots -----------------------------

COSTLY = "password_hash_passes = 2\npassword_hash_memory = 16384\nlogin_account_failures = 1000\n" \
         "login_address_failures = 1000\nhttp_trusted_proxies = 127.0.0.1\n"


@pytest.mark.parametrize("backend", BACKENDS)
def test_an_unknown_user_name_takes_as_long_as_a_wrong_password(tmp_path_factory, backend):
    srv = make_server(tmp_path_factory, backend, COSTLY, cheap_hashing=False).start()
    try:
        # a stored hash of the configured cost
        import subprocess
        subprocess.run([srv.binary, "--add-user", "amy", "--role", "普通用户"], cwd=srv.root, input=b"right-password\n",
                       check=True, capture_output=True)
        login_from(srv, "10.0.6.1", "nobody", "warm-up")  # makes the stand-in hash once

        def seconds(username):
            start = time.perf_counter()
            assert login_from(srv, "10.0.6.1", username, "wrong-password")["r"] == -1
            return time.perf_counter() - start

        # taken by turns, so that whatever else the machine does weighs on both alike
        pairs = [(seconds("amy"), seconds("nobody")) for _ in range(7)]
        known = statistics.median(pair[0] for pair in pairs)
        unknown = statistics.median(pair[1] for pair in pairs)
        assert unknown > known * 0.5, pairs
    finally:
        srv.stop()


def test_a_login_does_not_wait_behind_a_client_guessing_on_many_connections(tmp_path_factory):
    srv = make_server(tmp_path_factory, "sqlite", COSTLY + "http_workers = 16\n", cheap_hashing=False).start()
    try:
        import subprocess
        subprocess.run([srv.binary, "--add-user", "amy", "--role", "普通用户"], cwd=srv.root, input=b"right-password\n",
                       check=True, capture_output=True)
        stop = threading.Event()
        answered = []

        def guess():
            while not stop.is_set():
                login_from(srv, "10.0.7.1", "amy", "guess")
                answered.append(time.perf_counter())

        guessers = [threading.Thread(target=guess) for _ in range(12)]
        for thread in guessers:
            thread.start()
        try:
            assert wait_for(lambda: len(answered) >= 24, timeout=60)
            sent = time.perf_counter()
            assert login_from(srv, "10.0.7.2", "amy", "right-password")["r"] == 0
            done = time.perf_counter()
        finally:
            stop.set()
            for thread in guessers:
                thread.join()
        # two slots by turns of address: a few guesses end while it waits, not
        # the twelve queued ahead of it
        overtaken = sum(sent < t < done for t in answered)
        assert overtaken <= 6, overtaken
    finally:
        srv.stop()
