"""The service's database seen directly, for arranging and checking rows, and
ways to make it refuse or hold back the service's writes.

Environment:
  ZU_PG_PORT     port of the test PostgreSQL server (set by scripts/test);
                 without it the PostgreSQL variants are skipped
  ZU_PG_DATABASE database of this test area on that server (set by CTest;
                 created when missing; default "zu")
"""
import os
import sqlite3

PG_PORT = os.environ.get("ZU_PG_PORT")
# Each test area has a database of its own on the shared server, so areas can
# run side by side (CTest sets it; "zu" otherwise).
PG_DATABASE = os.environ.get("ZU_PG_DATABASE", "zu")


def create_pg_database_once():
    """Creates this area's database on the shared server unless it exists."""
    import psycopg2
    conn = psycopg2.connect(host="127.0.0.1", port=PG_PORT, user="zu", password="zu", dbname="zu")
    conn.autocommit = True
    try:
        cur = conn.cursor()
        cur.execute("SELECT 1 FROM pg_database WHERE datname = %s", (PG_DATABASE,))
        if cur.fetchone() is None:
            # A name can't be bound; it comes from the test's own environment.
            cur.execute(f'CREATE DATABASE "{PG_DATABASE}" OWNER zu ENCODING \'UTF8\' TEMPLATE template0')
    finally:
        conn.close()


class Database:
    """Direct access to the service's database, for arranging and checking rows."""

    def __init__(self, backend, sqlite_file=None):
        self.backend = backend
        self.sqlite_file = sqlite_file

    def _connect(self):
        if self.backend == "sqlite":
            return sqlite3.connect(self.sqlite_file, timeout=30)
        import psycopg2
        return psycopg2.connect(host="127.0.0.1", port=PG_PORT, user="zu", password="zu", dbname=PG_DATABASE)

    def _sql(self, text):
        return text if self.backend == "sqlite" else text.replace("?", "%s")

    def execute(self, text, params=()):
        conn = self._connect()
        try:
            cur = conn.cursor()
            cur.execute(self._sql(text), params)
            conn.commit()
        finally:
            conn.close()

    def rows(self, text, params=()):
        conn = self._connect()
        try:
            cur = conn.cursor()
            cur.execute(self._sql(text), params)
            return cur.fetchall()
        finally:
            conn.close()

    def add_user(self, username, password, role_name="普通用户", role_id=2, location=""):
        self.execute(
            'INSERT INTO "user" (username, password, role_name, role_id, department, department_id, state, location) '
            "VALUES (?, ?, ?, ?, '', 0, '', ?)",
            (username, password, role_name, role_id, location),
        )

    def reset(self):
        if self.backend == "postgresql":
            self.execute("DROP SCHEMA public CASCADE; CREATE SCHEMA public")


class PortDatabase(Database):
    """The service's database on a PostgreSQL server of the test's own."""

    def __init__(self, port):
        super().__init__("postgresql")
        self.port = port

    def _connect(self):
        import psycopg2
        return psycopg2.connect(host="127.0.0.1", port=self.port, user="zu", password="zu", dbname="zu")


def refuse_writes(db, table, column, value):
    """Makes the database reject every insert, update or delete of `table` whose
    row has `column` equal to `value` (the value is test text without quotes)."""
    assert "'" not in value and "?" not in value and "%" not in value
    name = f"refuse_{table}_{column}"
    if db.backend == "sqlite":
        for event, row in (("INSERT", "NEW"), ("UPDATE", "NEW"), ("DELETE", "OLD")):
            db.execute(f'CREATE TRIGGER {name}_{event.lower()} BEFORE {event} ON "{table}" '
                       f"WHEN {row}.\"{column}\" = '{value}' BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
    else:
        db.execute(f"CREATE FUNCTION {name}() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   f"IF (TG_OP = 'DELETE' AND OLD.\"{column}\" = '{value}') OR "
                   f"(TG_OP <> 'DELETE' AND NEW.\"{column}\" = '{value}') THEN "
                   f"RAISE EXCEPTION 'refused by test'; END IF; "
                   f"IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$")
        db.execute(f'CREATE TRIGGER {name} BEFORE INSERT OR UPDATE OR DELETE ON "{table}" '
                   f"FOR EACH ROW EXECUTE FUNCTION {name}()")


class WriteLock:
    """Holds back every write to `table` until released (reads go on): the
    service's statements wait for it, so a request can be kept in progress."""

    def __init__(self, db, table):
        self.conn = db._connect()
        if db.backend == "sqlite":
            self.conn.isolation_level = None
            self.conn.execute("BEGIN IMMEDIATE")
        else:
            self.conn.cursor().execute(f'LOCK TABLE "{table}" IN EXCLUSIVE MODE')

    def release(self):
        self.conn.rollback()
        self.conn.close()
