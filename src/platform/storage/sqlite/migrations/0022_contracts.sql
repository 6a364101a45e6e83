-- API contracts inferred from traffic. Deleting a contract removes everything
-- below it through the cascading foreign keys.
CREATE TABLE contracts (
    id        INTEGER PRIMARY KEY,
    host      TEXT NOT NULL,
    method    TEXT NOT NULL,
    template  TEXT NOT NULL,
    status    INTEGER NOT NULL,
    responses INTEGER NOT NULL DEFAULT 0,
    formed_at INTEGER NOT NULL DEFAULT 0
);

CREATE UNIQUE INDEX idx_contracts_key ON contracts (host, method, template, status);

CREATE TABLE contract_fields (
    contract_id    INTEGER NOT NULL REFERENCES contracts (id) ON DELETE CASCADE,
    path           TEXT NOT NULL,
    types          INTEGER NOT NULL DEFAULT 0,
    required       INTEGER NOT NULL DEFAULT 0,
    seen           INTEGER NOT NULL DEFAULT 0,
    first_exchange TEXT NOT NULL DEFAULT '',
    last_exchange  TEXT NOT NULL DEFAULT '',
    last_server    TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (contract_id, path)
) WITHOUT ROWID;

CREATE TABLE contract_field_types (
    contract_id   INTEGER NOT NULL,
    path          TEXT NOT NULL,
    type          INTEGER NOT NULL,
    seen          INTEGER NOT NULL DEFAULT 0,
    last_exchange TEXT NOT NULL DEFAULT '',
    last_server   TEXT NOT NULL DEFAULT '',
    last_seen_at  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (contract_id, path, type),
    FOREIGN KEY (contract_id, path) REFERENCES contract_fields (contract_id, path) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TABLE contract_events (
    id                   INTEGER PRIMARY KEY,
    contract_id          INTEGER NOT NULL REFERENCES contracts (id) ON DELETE CASCADE,
    server               TEXT NOT NULL DEFAULT '',
    started_at           INTEGER NOT NULL,
    first_after_exchange TEXT NOT NULL DEFAULT '',
    last_before_exchange TEXT NOT NULL DEFAULT '',
    last_before_at       INTEGER NOT NULL DEFAULT 0,
    last_before_server   TEXT NOT NULL DEFAULT '',
    last_seen_at         INTEGER NOT NULL DEFAULT 0,
    responses            INTEGER NOT NULL DEFAULT 0,
    accepted_at          INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_contract_events_contract ON contract_events (contract_id, started_at DESC);
-- At most one open (not yet accepted) event per contract and server.
CREATE UNIQUE INDEX idx_contract_events_open ON contract_events (contract_id, server) WHERE accepted_at = 0;

CREATE TABLE contract_changes (
    id                   INTEGER PRIMARY KEY,
    event_id             INTEGER NOT NULL REFERENCES contract_events (id) ON DELETE CASCADE,
    path                 TEXT NOT NULL,
    kind                 TEXT NOT NULL,
    was                  INTEGER NOT NULL DEFAULT 0,
    now                  INTEGER NOT NULL DEFAULT 0,
    was_example          TEXT NOT NULL DEFAULT '',
    now_example          TEXT NOT NULL DEFAULT '',
    seen                 INTEGER NOT NULL DEFAULT 0,
    first_after_exchange TEXT NOT NULL DEFAULT '',
    first_after_at       INTEGER NOT NULL DEFAULT 0,
    last_before_exchange TEXT NOT NULL DEFAULT '',
    last_before_at       INTEGER NOT NULL DEFAULT 0,
    accepted_at          INTEGER NOT NULL DEFAULT 0
);

CREATE UNIQUE INDEX idx_contract_changes_path ON contract_changes (event_id, path);

-- Drift marks on the exchanges, tied to the contract event they belong to.
ALTER TABLE exchanges ADD COLUMN contract_drift INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN contract_diff TEXT NOT NULL DEFAULT '[]';
ALTER TABLE exchanges ADD COLUMN contract_event_id INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_exchanges_contract_event ON exchanges (contract_event_id) WHERE contract_event_id <> 0;
