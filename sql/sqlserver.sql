-- Tables of the service, Microsoft SQL Server dialect (default schema dbo).
-- Each statement ends with ";" at the end of a line and holds no other ";",
-- and comments are whole lines, so the file can be run statement by statement.
-- Running it again changes nothing.
--
-- Text is nvarchar(max) unless a column is an index key: index keys are
-- limited to 900 bytes, so a key column is nvarchar(450), and the three
-- columns of the temporary task key nvarchar(150) each.
-- In zu_plan and zu_temp_plan the JSON text [data] is the last column, after
-- the copied columns that statements filter and order on.

IF OBJECT_ID(N'dbo.[user]', N'U') IS NULL CREATE TABLE [dbo].[user] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [username] nvarchar(max),
  [password] nvarchar(255),
  [role_name] nvarchar(max),
  [role_id] int,
  [department] nvarchar(max),
  [department_id] int,
  [state] nvarchar(max),
  [location] nvarchar(max)
);

IF OBJECT_ID(N'dbo.[sap]', N'U') IS NULL CREATE TABLE [dbo].[sap] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [p_id] nvarchar(450),
  [p_name] nvarchar(max)
);

IF OBJECT_ID(N'dbo.[process]', N'U') IS NULL CREATE TABLE [dbo].[process] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [p_id] nvarchar(450),
  [p_name] nvarchar(max),
  [process_name] nvarchar(max),
  [process_t] nvarchar(max)
);

IF OBJECT_ID(N'dbo.[rs]', N'U') IS NULL CREATE TABLE [dbo].[rs] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [rs] nvarchar(max)
);

IF OBJECT_ID(N'dbo.[holiday]', N'U') IS NULL CREATE TABLE [dbo].[holiday] (
  [day] int NOT NULL,
  [type] int
);

IF OBJECT_ID(N'dbo.[zu_plan]', N'U') IS NULL CREATE TABLE [dbo].[zu_plan] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [repair_id] nvarchar(450),
  [p_id] nvarchar(max),
  [p_name] nvarchar(max),
  [if_repair] nvarchar(max),
  [rs] nvarchar(max),
  [repairer] nvarchar(max),
  [regional_head] nvarchar(max),
  [ms] nvarchar(max),
  [customer] nvarchar(max),
  [ccd] nvarchar(max),
  [location] nvarchar(max),
  [if_warn] int,
  [station] nvarchar(max),
  [mcn] nvarchar(max),
  [acd] nvarchar(450),
  [state] nvarchar(max),
  [produce_user] nvarchar(max),
  [data] nvarchar(max)
);

IF OBJECT_ID(N'dbo.[processes]', N'U') IS NULL CREATE TABLE [dbo].[processes] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [repair_id] nvarchar(450),
  [p_id] nvarchar(max),
  [p_serial] nvarchar(max),
  [rp] nvarchar(max),
  [serial_id] int,
  [produce_plan] nvarchar(max),
  [produce_plan_use_t] nvarchar(max),
  [produce_user] nvarchar(max),
  [p_actual_finished_t] nvarchar(max),
  [state] nvarchar(max),
  [times] int
);

IF OBJECT_ID(N'dbo.[zu_temp_plan]', N'U') IS NULL CREATE TABLE [dbo].[zu_temp_plan] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [return_task] nvarchar(150),
  [head] nvarchar(max),
  [p_id] nvarchar(150),
  [p_name] nvarchar(max),
  [p_serial] nvarchar(150),
  [repairer] nvarchar(max),
  [rt] nvarchar(max),
  [if_do] int,
  [state] nvarchar(max),
  [if_e1] int,
  [acd] nvarchar(450),
  [data] nvarchar(max)
);

-- The JSON text [data] (about 1.5 kB a plan) is kept out of the rows, so a
-- scan or a look-up of the copied columns reads narrow pages; only the page's
-- plans fetch their [data]. Rows written before this option move out when
-- they are next updated.
EXEC sp_tableoption N'dbo.zu_plan', 'large value types out of row', 1;

EXEC sp_tableoption N'dbo.zu_temp_plan', 'large value types out of row', 1;

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_holiday_day' AND object_id = OBJECT_ID(N'dbo.[holiday]')) CREATE UNIQUE INDEX [ix_holiday_day] ON [dbo].[holiday] ([day]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_plan_repair_id' AND object_id = OBJECT_ID(N'dbo.[zu_plan]')) CREATE INDEX [ix_zu_plan_repair_id] ON [dbo].[zu_plan] ([repair_id]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_plan_acd' AND object_id = OBJECT_ID(N'dbo.[zu_plan]')) CREATE INDEX [ix_zu_plan_acd] ON [dbo].[zu_plan] ([acd]);

-- The listings count and skip rows in these copies of the columns they filter
-- and order on, never in the wide rows that hold [data]: by ID (the default
-- order) and by acd (finished plans, reviews). The clustered key [ID] ends
-- every other index's key, so equal dates come in ID order. The narrowest one
-- holds what the listings without a search filter test (state and location),
-- so their counts and skipped rows read the fewest pages.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_plan_listing_state' AND object_id = OBJECT_ID(N'dbo.[zu_plan]')) CREATE INDEX [ix_zu_plan_listing_state] ON [dbo].[zu_plan] ([ID]) INCLUDE ([if_repair], [rs], [location], [state]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_plan_listing' AND object_id = OBJECT_ID(N'dbo.[zu_plan]')) CREATE INDEX [ix_zu_plan_listing] ON [dbo].[zu_plan] ([ID]) INCLUDE ([if_repair], [rs], [location], [state], [repairer], [regional_head], [customer], [ccd], [acd], [ms], [p_id], [p_name], [station], [repair_id], [produce_user]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_plan_listing_acd' AND object_id = OBJECT_ID(N'dbo.[zu_plan]')) CREATE INDEX [ix_zu_plan_listing_acd] ON [dbo].[zu_plan] ([acd]) INCLUDE ([if_repair], [rs], [location], [state], [repairer], [regional_head], [customer], [ccd], [ms], [p_id], [p_name], [station], [repair_id], [produce_user]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_processes_repair_id' AND object_id = OBJECT_ID(N'dbo.[processes]')) CREATE INDEX [ix_processes_repair_id] ON [dbo].[processes] ([repair_id]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_temp_plan_acd' AND object_id = OBJECT_ID(N'dbo.[zu_temp_plan]')) CREATE INDEX [ix_zu_temp_plan_acd] ON [dbo].[zu_temp_plan] ([acd]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_temp_plan_task' AND object_id = OBJECT_ID(N'dbo.[zu_temp_plan]')) CREATE INDEX [ix_zu_temp_plan_task] ON [dbo].[zu_temp_plan] ([return_task], [p_id], [p_serial]);

-- The same for the task listings, by acd then ID.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_zu_temp_plan_listing' AND object_id = OBJECT_ID(N'dbo.[zu_temp_plan]')) CREATE INDEX [ix_zu_temp_plan_listing] ON [dbo].[zu_temp_plan] ([acd]) INCLUDE ([if_do], [state], [if_e1], [return_task], [head], [p_id], [p_name], [p_serial], [repairer], [rt]);

-- Imports of the reference data look rows up by product number.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_sap_p_id' AND object_id = OBJECT_ID(N'dbo.[sap]')) CREATE INDEX [ix_sap_p_id] ON [dbo].[sap] ([p_id]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_process_p_id' AND object_id = OBJECT_ID(N'dbo.[process]')) CREATE INDEX [ix_process_p_id] ON [dbo].[process] ([p_id]);

-- The audit trail: one row per change, in a hash chain (see README.md, Audit
-- trail). audit_head is its one-row head: every change takes its row lock
-- first, so chains are extended one transaction at a time, across processes.
IF OBJECT_ID(N'dbo.[audit]', N'U') IS NULL CREATE TABLE [dbo].[audit] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [at] nvarchar(40) NOT NULL,
  [operator] nvarchar(450) NOT NULL,
  [action] nvarchar(100) NOT NULL,
  [entity] nvarchar(40) NOT NULL,
  [entity_id] nvarchar(40),
  [entity_key] nvarchar(400),
  [before] nvarchar(max),
  [after] nvarchar(max),
  [hash] nvarchar(64) NOT NULL
);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_audit_entity' AND object_id = OBJECT_ID(N'dbo.[audit]')) CREATE INDEX [ix_audit_entity] ON [dbo].[audit] ([entity], [entity_key]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_audit_operator' AND object_id = OBJECT_ID(N'dbo.[audit]')) CREATE INDEX [ix_audit_operator] ON [dbo].[audit] ([operator]);

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_audit_at' AND object_id = OBJECT_ID(N'dbo.[audit]')) CREATE INDEX [ix_audit_at] ON [dbo].[audit] ([at]);

IF OBJECT_ID(N'dbo.[audit_head]', N'U') IS NULL CREATE TABLE [dbo].[audit_head] (
  [ID] int PRIMARY KEY,
  [entries] int NOT NULL,
  [last_hash] nvarchar(64) NOT NULL,
  -- The hash of the last row removed by retention (empty while none was): the
  -- first row kept chains from it.
  [anchor] nvarchar(64) NOT NULL
);

INSERT INTO [dbo].[audit_head] ([ID], [entries], [last_hash], [anchor]) SELECT 1, 0, N'', N'' WHERE NOT EXISTS (SELECT 1 FROM [dbo].[audit_head] WHERE [ID] = 1);

-- Notifications (see README.md, Notifications): who is told of what, and the
-- outbox of notices, written in the transaction of the change they tell of
-- and delivered by a background task.
IF OBJECT_ID(N'dbo.[subscription]', N'U') IS NULL CREATE TABLE [dbo].[subscription] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [location] nvarchar(200) NOT NULL,
  [channel] nvarchar(20) NOT NULL,
  [target] nvarchar(2000) NOT NULL,
  [created_by] nvarchar(450) NOT NULL,
  [created_at] nvarchar(40) NOT NULL
);

IF OBJECT_ID(N'dbo.[notification]', N'U') IS NULL CREATE TABLE [dbo].[notification] (
  [ID] int IDENTITY(1,1) PRIMARY KEY,
  [event] nvarchar(40) NOT NULL,
  [subscription_id] int NOT NULL,
  [channel] nvarchar(20) NOT NULL,
  [target] nvarchar(2000) NOT NULL,
  [plan_id] int,
  [repair_id] nvarchar(400),
  [payload] nvarchar(max) NOT NULL,
  [state] nvarchar(20) NOT NULL,
  [attempts] int NOT NULL,
  [next_attempt] nvarchar(40) NOT NULL,
  [last_error] nvarchar(2000),
  [created_at] nvarchar(40) NOT NULL,
  [sent_at] nvarchar(40)
);

-- The delivery task's look-up of due notices.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'ix_notification_due' AND object_id = OBJECT_ID(N'dbo.[notification]')) CREATE INDEX [ix_notification_due] ON [dbo].[notification] ([state], [next_attempt]);

-- Several instances on one database (see README.md, Several instances):
-- sessions when session_store = database, one row per user name, times in
-- milliseconds of the database's clock; and the turns of the background
-- tasks and imports, which one instance at a time takes.
IF OBJECT_ID(N'dbo.[session]', N'U') IS NULL CREATE TABLE [dbo].[session] (
  [username] nvarchar(450) COLLATE Latin1_General_100_BIN2 PRIMARY KEY,
  [uuid] nvarchar(64) NOT NULL,
  [role] int NOT NULL,
  [refresh_ms] bigint NOT NULL,
  [expire_ms] bigint NOT NULL
);

IF OBJECT_ID(N'dbo.[task_turn]', N'U') IS NULL CREATE TABLE [dbo].[task_turn] (
  [name] nvarchar(400) PRIMARY KEY,
  [holder] nvarchar(300) NOT NULL,
  [until_ms] bigint NOT NULL,
  [done_ms] bigint NOT NULL
);
