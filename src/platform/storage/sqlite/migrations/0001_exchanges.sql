-- Recorded exchanges and the counter that numbers them.
CREATE TABLE exchanges (
    id                  TEXT PRIMARY KEY,
    sequence            INTEGER NOT NULL,
    origin              TEXT NOT NULL,
    scheme              TEXT NOT NULL,
    state               TEXT NOT NULL,
    client_address      TEXT NOT NULL DEFAULT '',
    method              TEXT NOT NULL,
    host                TEXT NOT NULL,
    path                TEXT NOT NULL,
    status_code         INTEGER NOT NULL DEFAULT 0,
    status_class        TEXT NOT NULL,
    request_proto       TEXT NOT NULL DEFAULT '',
    request_headers     TEXT NOT NULL DEFAULT '{}',
    request_body        BLOB,
    request_body_size   INTEGER NOT NULL DEFAULT 0,
    request_media_type  TEXT NOT NULL DEFAULT '',
    request_media_kind  TEXT NOT NULL DEFAULT 'empty',
    request_truncated   INTEGER NOT NULL DEFAULT 0,
    response_proto      TEXT NOT NULL DEFAULT '',
    response_headers    TEXT NOT NULL DEFAULT '{}',
    response_body       BLOB,
    response_body_size  INTEGER NOT NULL DEFAULT 0,
    response_media_type TEXT NOT NULL DEFAULT '',
    response_media_kind TEXT NOT NULL DEFAULT 'empty',
    response_truncated  INTEGER NOT NULL DEFAULT 0,
    failure_stage       TEXT,
    failure_message     TEXT,
    started_at          TEXT NOT NULL,
    dns_ms              REAL NOT NULL DEFAULT 0,
    connect_ms          REAL NOT NULL DEFAULT 0,
    tls_ms              REAL NOT NULL DEFAULT 0,
    ttfb_ms             REAL NOT NULL DEFAULT 0,
    total_ms            REAL NOT NULL DEFAULT 0
);

CREATE UNIQUE INDEX idx_exchanges_sequence ON exchanges (sequence);
CREATE INDEX idx_exchanges_started_at ON exchanges (started_at DESC);
CREATE INDEX idx_exchanges_host ON exchanges (host);
CREATE INDEX idx_exchanges_status_class ON exchanges (status_class);
CREATE INDEX idx_exchanges_origin ON exchanges (origin, sequence DESC);

-- A single row; value is the last number handed out.
CREATE TABLE exchange_sequence (
    id    INTEGER PRIMARY KEY CHECK (id = 1),
    value INTEGER NOT NULL
);

INSERT INTO exchange_sequence (id, value) VALUES (1, 0);
