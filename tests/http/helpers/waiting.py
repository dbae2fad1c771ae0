"""Waiting on the service: for a condition, and for a request held in progress."""
import threading
import time

from helpers.database import WriteLock


def wait_for(predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def check_second_import_turned_away(db, table, slow_import, empty_import, busy=None):
    """Holds back writes to `table` so that slow_import() (one record) waits
    holding its busy flag; meanwhile empty_import() must answer r = 1 (`busy`,
    the whole reply of a busy import). Once released, the slow import answers
    r = 0."""
    busy = busy or {"r": 1, "context": ""}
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
            assert replies.pop() == busy
            first.join()
            first = start_slow_import()
        return empty_import() == busy

    first = start_slow_import()
    try:
        assert wait_for(turned_away, timeout=4)  # the slow import holds the flag while it waits
    finally:
        lock.release()
    first.join()
    assert replies == [{**busy, "r": 0}]
