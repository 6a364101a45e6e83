-- Per-server failure counts by hour and by UTC day, and unstable windows.
CREATE TABLE monitor_server_hours (
    monitor           INTEGER NOT NULL,
    slot              INTEGER NOT NULL,
    server            INTEGER NOT NULL,
    checks            INTEGER NOT NULL DEFAULT 0,
    fail_timeout      INTEGER NOT NULL DEFAULT 0,
    fail_server_error INTEGER NOT NULL DEFAULT 0,
    fail_client_error INTEGER NOT NULL DEFAULT 0,
    fail_dns          INTEGER NOT NULL DEFAULT 0,
    fail_tls          INTEGER NOT NULL DEFAULT 0,
    fail_refused      INTEGER NOT NULL DEFAULT 0,
    fail_condition    INTEGER NOT NULL DEFAULT 0,
    fail_not_sent     INTEGER NOT NULL DEFAULT 0,
    fail_unknown      INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (monitor, slot, server)
) WITHOUT ROWID;

CREATE TABLE monitor_server_days (
    monitor           INTEGER NOT NULL,
    slot              INTEGER NOT NULL,
    server            INTEGER NOT NULL,
    checks            INTEGER NOT NULL DEFAULT 0,
    fail_timeout      INTEGER NOT NULL DEFAULT 0,
    fail_server_error INTEGER NOT NULL DEFAULT 0,
    fail_client_error INTEGER NOT NULL DEFAULT 0,
    fail_dns          INTEGER NOT NULL DEFAULT 0,
    fail_tls          INTEGER NOT NULL DEFAULT 0,
    fail_refused      INTEGER NOT NULL DEFAULT 0,
    fail_condition    INTEGER NOT NULL DEFAULT 0,
    fail_not_sent     INTEGER NOT NULL DEFAULT 0,
    fail_unknown      INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (monitor, slot, server)
) WITHOUT ROWID;

CREATE TABLE monitor_unstable (
    monitor  INTEGER NOT NULL,
    start_at INTEGER NOT NULL,
    end_at   INTEGER NOT NULL,
    checks   INTEGER NOT NULL DEFAULT 0,
    failures INTEGER NOT NULL DEFAULT 0,
    streak   INTEGER NOT NULL DEFAULT 0,
    servers  TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (monitor, start_at)
) WITHOUT ROWID;

-- Monitors whose unstable windows have been computed.
CREATE TABLE monitor_unstable_ready (
    monitor INTEGER PRIMARY KEY
);

-- Counted from the checks of status 1 to 4; failures are the pending and down
-- ones.
INSERT INTO monitor_server_hours (
    monitor, slot, server, checks,
    fail_timeout, fail_server_error, fail_client_error, fail_dns, fail_tls,
    fail_refused, fail_condition, fail_not_sent, fail_unknown
)
SELECT
    monitor,
    at - at % 3600000,
    server,
    count(*),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 1),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 2),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 3),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 4),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 5),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 6),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 7),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 8),
    count(*) FILTER (WHERE status IN (3, 4) AND cause NOT BETWEEN 1 AND 8)
FROM monitor_checks
WHERE status BETWEEN 1 AND 4
GROUP BY monitor, at - at % 3600000, server;

INSERT INTO monitor_server_days (
    monitor, slot, server, checks,
    fail_timeout, fail_server_error, fail_client_error, fail_dns, fail_tls,
    fail_refused, fail_condition, fail_not_sent, fail_unknown
)
SELECT
    monitor,
    at - at % 86400000,
    server,
    count(*),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 1),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 2),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 3),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 4),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 5),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 6),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 7),
    count(*) FILTER (WHERE status IN (3, 4) AND cause = 8),
    count(*) FILTER (WHERE status IN (3, 4) AND cause NOT BETWEEN 1 AND 8)
FROM monitor_checks
WHERE status BETWEEN 1 AND 4
GROUP BY monitor, at - at % 86400000, server;
