-- Second monitoring format: checks keyed by a compact monitor number and time,
-- with interned server addresses, and hourly and daily rollups that count
-- failure causes, remarks and latency buckets. The old beats are converted
-- here; afterwards they are only pruned.
CREATE TABLE monitor_keys (
    "key"      INTEGER PRIMARY KEY,
    monitor_id TEXT NOT NULL UNIQUE
);

-- kind 1: a server address.
CREATE TABLE monitor_terms (
    term  INTEGER PRIMARY KEY,
    kind  INTEGER NOT NULL,
    value TEXT NOT NULL,
    UNIQUE (kind, value)
);

-- Timings in tenths of a millisecond. status: 1 up, 2 degraded, 3 pending,
-- 4 down, 5 paused. remarks bits: 1 slow, 2 certificate, 4 response shape.
-- keep: 1 failure, 2 shape, 3 sample.
CREATE TABLE monitor_checks (
    monitor        INTEGER NOT NULL,
    at             INTEGER NOT NULL,
    status         INTEGER NOT NULL,
    code           INTEGER NOT NULL DEFAULT 0,
    total          INTEGER NOT NULL DEFAULT 0,
    dns            INTEGER NOT NULL DEFAULT 0,
    connect        INTEGER NOT NULL DEFAULT 0,
    tls            INTEGER NOT NULL DEFAULT 0,
    ttfb           INTEGER NOT NULL DEFAULT 0,
    cause          INTEGER NOT NULL DEFAULT 0,
    remarks        INTEGER NOT NULL DEFAULT 0,
    server         INTEGER NOT NULL DEFAULT 0,
    size           INTEGER NOT NULL DEFAULT 0,
    model          INTEGER NOT NULL DEFAULT 0,
    manual         INTEGER NOT NULL DEFAULT 0,
    keep           INTEGER NOT NULL DEFAULT 0,
    dropped        INTEGER NOT NULL DEFAULT 0,
    exchange       TEXT NOT NULL DEFAULT '',
    phrase         TEXT NOT NULL DEFAULT '',
    text           TEXT NOT NULL DEFAULT '',
    shape_total    INTEGER NOT NULL DEFAULT 0,
    shape_paths    TEXT NOT NULL DEFAULT '',
    shape_accepted INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (monitor, at)
) WITHOUT ROWID;

CREATE INDEX idx_monitor_checks_window ON monitor_checks (monitor, at) WHERE exchange <> '' AND keep = 0;
CREATE INDEX idx_monitor_checks_failure ON monitor_checks (monitor, at) WHERE keep = 1;
CREATE INDEX idx_monitor_checks_sample ON monitor_checks (monitor, at) WHERE keep = 3;
CREATE INDEX idx_monitor_checks_shape ON monitor_checks (monitor, at) WHERE shape_total > 0;

CREATE TABLE monitor_days (
    monitor_id         TEXT NOT NULL,
    day                INTEGER NOT NULL,
    checks             INTEGER NOT NULL DEFAULT 0,
    up                 INTEGER NOT NULL DEFAULT 0,
    degraded           INTEGER NOT NULL DEFAULT 0,
    down               INTEGER NOT NULL DEFAULT 0,
    total_ms_sum       REAL NOT NULL DEFAULT 0,
    total_ms_max       REAL NOT NULL DEFAULT 0,
    pending            INTEGER NOT NULL DEFAULT 0,
    fail_timeout       INTEGER NOT NULL DEFAULT 0,
    fail_server_error  INTEGER NOT NULL DEFAULT 0,
    fail_client_error  INTEGER NOT NULL DEFAULT 0,
    fail_dns           INTEGER NOT NULL DEFAULT 0,
    fail_tls           INTEGER NOT NULL DEFAULT 0,
    fail_refused       INTEGER NOT NULL DEFAULT 0,
    fail_condition     INTEGER NOT NULL DEFAULT 0,
    fail_not_sent      INTEGER NOT NULL DEFAULT 0,
    fail_unknown       INTEGER NOT NULL DEFAULT 0,
    remark_slow        INTEGER NOT NULL DEFAULT 0,
    remark_certificate INTEGER NOT NULL DEFAULT 0,
    remark_shape       INTEGER NOT NULL DEFAULT 0,
    lat_00             INTEGER NOT NULL DEFAULT 0,
    lat_01             INTEGER NOT NULL DEFAULT 0,
    lat_02             INTEGER NOT NULL DEFAULT 0,
    lat_03             INTEGER NOT NULL DEFAULT 0,
    lat_04             INTEGER NOT NULL DEFAULT 0,
    lat_05             INTEGER NOT NULL DEFAULT 0,
    lat_06             INTEGER NOT NULL DEFAULT 0,
    lat_07             INTEGER NOT NULL DEFAULT 0,
    lat_08             INTEGER NOT NULL DEFAULT 0,
    lat_09             INTEGER NOT NULL DEFAULT 0,
    lat_10             INTEGER NOT NULL DEFAULT 0,
    lat_11             INTEGER NOT NULL DEFAULT 0,
    lat_12             INTEGER NOT NULL DEFAULT 0,
    lat_13             INTEGER NOT NULL DEFAULT 0,
    lat_14             INTEGER NOT NULL DEFAULT 0,
    lat_15             INTEGER NOT NULL DEFAULT 0,
    lat_16             INTEGER NOT NULL DEFAULT 0,
    lat_17             INTEGER NOT NULL DEFAULT 0,
    lat_18             INTEGER NOT NULL DEFAULT 0,
    lat_19             INTEGER NOT NULL DEFAULT 0,
    lat_20             INTEGER NOT NULL DEFAULT 0,
    lat_21             INTEGER NOT NULL DEFAULT 0,
    lat_22             INTEGER NOT NULL DEFAULT 0,
    lat_23             INTEGER NOT NULL DEFAULT 0,
    lat_24             INTEGER NOT NULL DEFAULT 0,
    lat_25             INTEGER NOT NULL DEFAULT 0,
    lat_26             INTEGER NOT NULL DEFAULT 0,
    lat_27             INTEGER NOT NULL DEFAULT 0,
    lat_28             INTEGER NOT NULL DEFAULT 0,
    lat_29             INTEGER NOT NULL DEFAULT 0,
    lat_30             INTEGER NOT NULL DEFAULT 0,
    lat_31             INTEGER NOT NULL DEFAULT 0,
    lat_32             INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (monitor_id, day)
) WITHOUT ROWID;

ALTER TABLE monitor_incidents ADD COLUMN cause TEXT NOT NULL DEFAULT '';
ALTER TABLE monitor_incidents ADD COLUMN server TEXT NOT NULL DEFAULT '';

ALTER TABLE monitor_hours ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_timeout INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_server_error INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_client_error INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_dns INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_tls INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_refused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_condition INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_not_sent INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN fail_unknown INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN remark_slow INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN remark_certificate INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN remark_shape INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_00 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_01 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_02 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_03 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_04 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_05 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_06 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_07 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_08 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_09 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_10 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_11 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_12 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_13 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_14 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_15 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_16 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_17 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_18 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_19 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_20 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_21 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_22 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_23 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_24 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_25 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_26 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_27 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_28 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_29 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_30 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_31 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_hours ADD COLUMN lat_32 INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_monitor_hours_hour ON monitor_hours (hour);

-- 1. Compact keys, numbered in monitor_id order.
INSERT INTO monitor_keys ("key", monitor_id)
SELECT row_number() OVER (ORDER BY monitor_id), monitor_id
FROM (SELECT DISTINCT monitor_id FROM monitor_beats);

-- 2. Server addresses of the exchanges that beats point at.
INSERT OR IGNORE INTO monitor_terms (kind, value)
SELECT DISTINCT 1, e.server_address
FROM exchanges AS e
WHERE e.server_address <> ''
  AND e.id IN (SELECT exchange_id FROM monitor_beats WHERE exchange_id <> '')
ORDER BY e.server_address;

-- 3. One check per beat; of two beats of one monitor at the same time the
-- earlier row wins. Key prefixes are matched in any letter case.
INSERT OR IGNORE INTO monitor_checks (
    monitor, at, status, code, total, dns, connect, tls, ttfb, cause, remarks,
    server, size, manual, keep, dropped, exchange, phrase, text,
    shape_total, shape_paths, shape_accepted
)
SELECT
    b.monitor,
    b.checked_at,
    CASE b.status
        WHEN 'up' THEN 1
        WHEN 'degraded' THEN 2
        WHEN 'pending' THEN 3
        WHEN 'down' THEN 4
        WHEN 'paused' THEN 5
        ELSE 0
    END,
    b.status_code,
    CAST(round(b.total_ms * 10) AS INTEGER),
    CAST(round(b.dns_ms * 10) AS INTEGER),
    CAST(round(b.connect_ms * 10) AS INTEGER),
    CAST(round(b.tls_ms * 10) AS INTEGER),
    CAST(round(b.ttfb_ms * 10) AS INTEGER),
    CASE
        WHEN b.status NOT IN ('down', 'pending') THEN 0
        WHEN b.phrase_key = 'requester.server-did-not-respond-within' THEN 1
        WHEN b.phrase_key = 'requester.host-not-found' THEN 4
        WHEN b.phrase_key = 'requester.untrusted-certificate' THEN 5
        WHEN b.phrase_key = 'requester.connect-server' AND instr(lower(b.message), 'tls:') > 0 THEN 5
        WHEN b.phrase_key = 'requester.connect-server' THEN 6
        WHEN b.phrase_key = 'requester.error.request-canceled' THEN 9
        WHEN b.phrase_key IN ('core.monitoring.failure.missing-variables',
                              'core.monitoring.failure.no-environment') THEN 8
        WHEN lower(substr(b.phrase_key, 1, 16)) = 'requester.error.' THEN 8
        WHEN b.phrase_key = 'domain.uptime.fail.status'
             OR (b.phrase_key = '' AND b.status_code > 0) THEN
            CASE
                WHEN b.status_code BETWEEN 500 AND 599 THEN 2
                WHEN b.status_code BETWEEN 400 AND 499 THEN 3
                ELSE 7
            END
        WHEN lower(substr(b.phrase_key, 1, 19)) = 'domain.uptime.fail.' THEN 7
        ELSE 9
    END,
    CASE
        WHEN b.status IN ('up', 'degraded') THEN
            (CASE WHEN b.phrase_key = 'domain.uptime.fail.slow' THEN 1 ELSE 0 END)
            | (CASE WHEN substr(b.phrase_key, 1, 31) = 'domain.uptime.fail.certificate-' THEN 2 ELSE 0 END)
            | (CASE WHEN b.shape_total > 0 THEN 4 ELSE 0 END)
        ELSE 0
    END,
    coalesce(t.term, 0),
    coalesce(e.response_body_size, 0),
    b.manual,
    CASE b.exchange_keep
        WHEN 'failure' THEN 1
        WHEN 'shape' THEN 2
        WHEN 'sample' THEN 3
        ELSE 0
    END,
    b.exchange_dropped,
    b.exchange_id,
    b.message_phrase,
    b.message,
    b.shape_total,
    CASE WHEN b.shape_total > 0 THEN b.shape_paths ELSE '' END,
    b.shape_accepted_at
FROM (
    SELECT mb.*,
           k."key" AS monitor,
           CASE WHEN json_valid(mb.message_phrase)
                THEN coalesce(CAST(json_extract(mb.message_phrase, '$.key') AS TEXT), '')
                ELSE ''
           END AS phrase_key
    FROM monitor_beats AS mb
    JOIN monitor_keys AS k ON k.monitor_id = mb.monitor_id
) AS b
LEFT JOIN exchanges AS e ON b.exchange_id <> '' AND e.id = b.exchange_id
LEFT JOIN monitor_terms AS t ON t.kind = 1 AND t.value = e.server_address
ORDER BY b.id;

-- 4. Exchanges kept as failure evidence are spared by pruning.
UPDATE exchanges
SET retained = 1
WHERE id IN (SELECT exchange_id FROM monitor_beats
             WHERE exchange_keep = 'failure' AND exchange_id <> '');

-- 5. Hourly rollups rebuilt from the checks. Existing hour rows keep their
-- first-format counters and only gain the new ones.
INSERT INTO monitor_hours (
    monitor_id, hour, checks, up, degraded, down, total_ms_sum, total_ms_max,
    pending, fail_timeout, fail_server_error, fail_client_error, fail_dns, fail_tls,
    fail_refused, fail_condition, fail_not_sent, fail_unknown,
    remark_slow, remark_certificate, remark_shape,
    lat_00, lat_01, lat_02, lat_03, lat_04, lat_05, lat_06, lat_07, lat_08, lat_09, lat_10,
    lat_11, lat_12, lat_13, lat_14, lat_15, lat_16, lat_17, lat_18, lat_19, lat_20, lat_21,
    lat_22, lat_23, lat_24, lat_25, lat_26, lat_27, lat_28, lat_29, lat_30, lat_31, lat_32
)
SELECT
    k.monitor_id,
    c.at - c.at % 3600000,
    count(*) FILTER (WHERE c.status <> 3),
    count(*) FILTER (WHERE c.status = 1),
    count(*) FILTER (WHERE c.status = 2),
    count(*) FILTER (WHERE c.status = 4),
    coalesce(sum(c.total) FILTER (WHERE c.status <> 3), 0) / 10.0,
    coalesce(max(c.total) FILTER (WHERE c.status <> 3), 0) / 10.0,
    count(*) FILTER (WHERE c.status = 3),
    count(*) FILTER (WHERE c.cause = 1),
    count(*) FILTER (WHERE c.cause = 2),
    count(*) FILTER (WHERE c.cause = 3),
    count(*) FILTER (WHERE c.cause = 4),
    count(*) FILTER (WHERE c.cause = 5),
    count(*) FILTER (WHERE c.cause = 6),
    count(*) FILTER (WHERE c.cause = 7),
    count(*) FILTER (WHERE c.cause = 8),
    count(*) FILTER (WHERE c.cause = 9),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.remarks & 1 <> 0),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.remarks & 2 <> 0),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.remarks & 4 <> 0),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total <= 50),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 50 AND c.total <= 100),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 100 AND c.total <= 150),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 150 AND c.total <= 200),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 200 AND c.total <= 300),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 300 AND c.total <= 400),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 400 AND c.total <= 500),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 500 AND c.total <= 750),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 750 AND c.total <= 1000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 1000 AND c.total <= 1250),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 1250 AND c.total <= 1500),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 1500 AND c.total <= 2000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 2000 AND c.total <= 2500),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 2500 AND c.total <= 3000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 3000 AND c.total <= 4000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 4000 AND c.total <= 5000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 5000 AND c.total <= 6000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 6000 AND c.total <= 7500),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 7500 AND c.total <= 10000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 10000 AND c.total <= 12500),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 12500 AND c.total <= 15000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 15000 AND c.total <= 20000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 20000 AND c.total <= 25000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 25000 AND c.total <= 30000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 30000 AND c.total <= 40000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 40000 AND c.total <= 50000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 50000 AND c.total <= 75000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 75000 AND c.total <= 100000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 100000 AND c.total <= 150000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 150000 AND c.total <= 200000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 200000 AND c.total <= 300000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 300000 AND c.total <= 600000),
    count(*) FILTER (WHERE c.status IN (1, 2) AND c.total > 600000)
FROM monitor_checks AS c
JOIN monitor_keys AS k ON k."key" = c.monitor
WHERE true
GROUP BY k.monitor_id, c.at - c.at % 3600000
ON CONFLICT (monitor_id, hour) DO UPDATE SET
    pending = excluded.pending,
    fail_timeout = excluded.fail_timeout,
    fail_server_error = excluded.fail_server_error,
    fail_client_error = excluded.fail_client_error,
    fail_dns = excluded.fail_dns,
    fail_tls = excluded.fail_tls,
    fail_refused = excluded.fail_refused,
    fail_condition = excluded.fail_condition,
    fail_not_sent = excluded.fail_not_sent,
    fail_unknown = excluded.fail_unknown,
    remark_slow = excluded.remark_slow,
    remark_certificate = excluded.remark_certificate,
    remark_shape = excluded.remark_shape,
    lat_00 = excluded.lat_00,
    lat_01 = excluded.lat_01,
    lat_02 = excluded.lat_02,
    lat_03 = excluded.lat_03,
    lat_04 = excluded.lat_04,
    lat_05 = excluded.lat_05,
    lat_06 = excluded.lat_06,
    lat_07 = excluded.lat_07,
    lat_08 = excluded.lat_08,
    lat_09 = excluded.lat_09,
    lat_10 = excluded.lat_10,
    lat_11 = excluded.lat_11,
    lat_12 = excluded.lat_12,
    lat_13 = excluded.lat_13,
    lat_14 = excluded.lat_14,
    lat_15 = excluded.lat_15,
    lat_16 = excluded.lat_16,
    lat_17 = excluded.lat_17,
    lat_18 = excluded.lat_18,
    lat_19 = excluded.lat_19,
    lat_20 = excluded.lat_20,
    lat_21 = excluded.lat_21,
    lat_22 = excluded.lat_22,
    lat_23 = excluded.lat_23,
    lat_24 = excluded.lat_24,
    lat_25 = excluded.lat_25,
    lat_26 = excluded.lat_26,
    lat_27 = excluded.lat_27,
    lat_28 = excluded.lat_28,
    lat_29 = excluded.lat_29,
    lat_30 = excluded.lat_30,
    lat_31 = excluded.lat_31,
    lat_32 = excluded.lat_32;

-- 6. Daily rollups from the hourly ones.
INSERT INTO monitor_days (
    monitor_id, day, checks, up, degraded, down, total_ms_sum, total_ms_max,
    pending, fail_timeout, fail_server_error, fail_client_error, fail_dns, fail_tls,
    fail_refused, fail_condition, fail_not_sent, fail_unknown,
    remark_slow, remark_certificate, remark_shape,
    lat_00, lat_01, lat_02, lat_03, lat_04, lat_05, lat_06, lat_07, lat_08, lat_09, lat_10,
    lat_11, lat_12, lat_13, lat_14, lat_15, lat_16, lat_17, lat_18, lat_19, lat_20, lat_21,
    lat_22, lat_23, lat_24, lat_25, lat_26, lat_27, lat_28, lat_29, lat_30, lat_31, lat_32
)
SELECT
    monitor_id,
    hour - hour % 86400000,
    sum(checks), sum(up), sum(degraded), sum(down),
    sum(total_ms_sum), max(total_ms_max),
    sum(pending), sum(fail_timeout), sum(fail_server_error), sum(fail_client_error),
    sum(fail_dns), sum(fail_tls), sum(fail_refused), sum(fail_condition),
    sum(fail_not_sent), sum(fail_unknown),
    sum(remark_slow), sum(remark_certificate), sum(remark_shape),
    sum(lat_00), sum(lat_01), sum(lat_02), sum(lat_03), sum(lat_04), sum(lat_05),
    sum(lat_06), sum(lat_07), sum(lat_08), sum(lat_09), sum(lat_10), sum(lat_11),
    sum(lat_12), sum(lat_13), sum(lat_14), sum(lat_15), sum(lat_16), sum(lat_17),
    sum(lat_18), sum(lat_19), sum(lat_20), sum(lat_21), sum(lat_22), sum(lat_23),
    sum(lat_24), sum(lat_25), sum(lat_26), sum(lat_27), sum(lat_28), sum(lat_29),
    sum(lat_30), sum(lat_31), sum(lat_32)
FROM monitor_hours
GROUP BY monitor_id, hour - hour % 86400000;
