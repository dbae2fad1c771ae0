-- Tables of the service, SQLite dialect.
-- Each statement ends with ";" at the end of a line and holds no other ";",
-- and comments are whole lines, so the file can be run statement by statement.
-- Running it again changes nothing.
--
-- AUTOINCREMENT keeps an identity from ever being handed out twice, even
-- after the newest row was deleted, as an identity column does elsewhere.
-- In zu_plan and zu_temp_plan the JSON text "data" is the last column, after
-- the copied columns that statements filter and order on.

CREATE TABLE IF NOT EXISTS "user" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "username" TEXT,
  "password" VARCHAR(255),
  "role_name" TEXT,
  "role_id" INTEGER,
  "department" TEXT,
  "department_id" INTEGER,
  "state" TEXT,
  "location" TEXT
);

CREATE TABLE IF NOT EXISTS "sap" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "p_id" TEXT,
  "p_name" TEXT
);

CREATE TABLE IF NOT EXISTS "process" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "p_id" TEXT,
  "p_name" TEXT,
  "process_name" TEXT,
  "process_t" TEXT
);

CREATE TABLE IF NOT EXISTS "rs" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "rs" TEXT
);

CREATE TABLE IF NOT EXISTS "holiday" (
  "day" INTEGER NOT NULL,
  "type" INTEGER
);

CREATE TABLE IF NOT EXISTS "zu_plan" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "repair_id" TEXT,
  "p_id" TEXT,
  "p_name" TEXT,
  "if_repair" TEXT,
  "rs" TEXT,
  "repairer" TEXT,
  "regional_head" TEXT,
  "ms" TEXT,
  "customer" TEXT,
  "ccd" TEXT,
  "location" TEXT,
  "if_warn" INTEGER,
  "station" TEXT,
  "mcn" TEXT,
  "acd" TEXT,
  "state" TEXT,
  "produce_user" TEXT,
  "data" TEXT
);

CREATE TABLE IF NOT EXISTS "processes" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "repair_id" TEXT,
  "p_id" TEXT,
  "p_serial" TEXT,
  "rp" TEXT,
  "serial_id" INTEGER,
  "produce_plan" TEXT,
  "produce_plan_use_t" TEXT,
  "produce_user" TEXT,
  "p_actual_finished_t" TEXT,
  "state" TEXT,
  "times" INTEGER
);

CREATE TABLE IF NOT EXISTS "zu_temp_plan" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "return_task" TEXT,
  "head" TEXT,
  "p_id" TEXT,
  "p_name" TEXT,
  "p_serial" TEXT,
  "repairer" TEXT,
  "rt" TEXT,
  "if_do" INTEGER,
  "state" TEXT,
  "if_e1" INTEGER,
  "acd" TEXT,
  "data" TEXT
);

CREATE UNIQUE INDEX IF NOT EXISTS "ix_holiday_day" ON "holiday" ("day");

CREATE INDEX IF NOT EXISTS "ix_zu_plan_repair_id" ON "zu_plan" ("repair_id");

CREATE INDEX IF NOT EXISTS "ix_zu_plan_acd" ON "zu_plan" ("acd");

-- The listings count and skip rows in these copies of the columns they filter
-- and order on, never in the wide rows that hold "data": by ID (the default
-- order) and by acd (finished plans, reviews). The ID right after acd keeps
-- equal dates in ID order, as the listings' orders ask. The narrowest one
-- holds what the listings without a search filter test (state and location),
-- so their counts and skipped rows read the fewest pages.
CREATE INDEX IF NOT EXISTS "ix_zu_plan_listing_state" ON "zu_plan" ("ID", "if_repair", "rs", "location", "state");

CREATE INDEX IF NOT EXISTS "ix_zu_plan_listing" ON "zu_plan" ("ID", "if_repair", "rs", "location", "state", "repairer", "regional_head", "customer", "ccd", "acd", "ms", "p_id", "p_name", "station", "repair_id", "produce_user");

CREATE INDEX IF NOT EXISTS "ix_zu_plan_listing_acd" ON "zu_plan" ("acd", "ID", "if_repair", "rs", "location", "state", "repairer", "regional_head", "customer", "ccd", "ms", "p_id", "p_name", "station", "repair_id", "produce_user");

CREATE INDEX IF NOT EXISTS "ix_processes_repair_id" ON "processes" ("repair_id");

CREATE INDEX IF NOT EXISTS "ix_zu_temp_plan_acd" ON "zu_temp_plan" ("acd");

CREATE INDEX IF NOT EXISTS "ix_zu_temp_plan_task" ON "zu_temp_plan" ("return_task", "p_id", "p_serial");

-- The same for the task listings, by acd then ID.
CREATE INDEX IF NOT EXISTS "ix_zu_temp_plan_listing" ON "zu_temp_plan" ("acd", "ID", "if_do", "state", "if_e1", "return_task", "head", "p_id", "p_name", "p_serial", "repairer", "rt");

-- Imports of the reference data look rows up by product number.
CREATE INDEX IF NOT EXISTS "ix_sap_p_id" ON "sap" ("p_id");

CREATE INDEX IF NOT EXISTS "ix_process_p_id" ON "process" ("p_id");

-- The audit trail: one row per change, in a hash chain (see README.md, Audit
-- trail). audit_head is its one-row head: every change takes its row lock
-- first, so chains are extended one transaction at a time, across processes.
CREATE TABLE IF NOT EXISTS "audit" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "at" TEXT NOT NULL,
  "operator" TEXT NOT NULL,
  "action" TEXT NOT NULL,
  "entity" TEXT NOT NULL,
  "entity_id" TEXT,
  "entity_key" TEXT,
  "before" TEXT,
  "after" TEXT,
  "hash" TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS "ix_audit_entity" ON "audit" ("entity", "entity_key");

CREATE INDEX IF NOT EXISTS "ix_audit_operator" ON "audit" ("operator");

CREATE INDEX IF NOT EXISTS "ix_audit_at" ON "audit" ("at");

CREATE TABLE IF NOT EXISTS "audit_head" (
  "ID" INTEGER PRIMARY KEY,
  "entries" INTEGER NOT NULL,
  "last_hash" TEXT NOT NULL,
  -- The hash of the last row removed by retention (empty while none was): the
  -- first row kept chains from it.
  "anchor" TEXT NOT NULL
);

INSERT INTO "audit_head" ("ID", "entries", "last_hash", "anchor") SELECT 1, 0, '', '' WHERE NOT EXISTS (SELECT 1 FROM "audit_head" WHERE "ID" = 1);

-- Notifications (see README.md, Notifications): who is told of what, and the
-- outbox of notices, written in the transaction of the change they tell of
-- and delivered by a background task.
CREATE TABLE IF NOT EXISTS "subscription" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "location" TEXT NOT NULL,
  "channel" TEXT NOT NULL,
  "target" TEXT NOT NULL,
  "created_by" TEXT NOT NULL,
  "created_at" TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS "notification" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "event" TEXT NOT NULL,
  "subscription_id" INTEGER NOT NULL,
  "channel" TEXT NOT NULL,
  "target" TEXT NOT NULL,
  "plan_id" INTEGER,
  "repair_id" TEXT,
  "payload" TEXT NOT NULL,
  "state" TEXT NOT NULL,
  "attempts" INTEGER NOT NULL,
  "next_attempt" TEXT NOT NULL,
  "last_error" TEXT,
  "created_at" TEXT NOT NULL,
  "sent_at" TEXT
);

-- The delivery task's look-up of due notices.
CREATE INDEX IF NOT EXISTS "ix_notification_due" ON "notification" ("state", "next_attempt");

-- Several instances on one database (see README.md, Several instances):
-- sessions when session_store = database, one row per user name, times in
-- milliseconds of the database's clock; and the turns of the background
-- tasks and imports, which one instance at a time takes.
CREATE TABLE IF NOT EXISTS "session" (
  "username" TEXT PRIMARY KEY,
  "uuid" TEXT NOT NULL,
  "role" INTEGER NOT NULL,
  "refresh_ms" INTEGER NOT NULL,
  "expire_ms" INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS "task_turn" (
  "name" TEXT PRIMARY KEY,
  "holder" TEXT NOT NULL,
  "until_ms" INTEGER NOT NULL,
  "done_ms" INTEGER NOT NULL
);
