-- Runs of request chains, numbered per chain.
CREATE TABLE chain_runs (
    id          TEXT PRIMARY KEY,
    chain_id    TEXT NOT NULL,
    number      INTEGER NOT NULL,
    chain_name  TEXT NOT NULL DEFAULT '',
    environment TEXT NOT NULL DEFAULT '',
    state       TEXT NOT NULL,
    started_at  INTEGER NOT NULL,
    finished_at INTEGER NOT NULL DEFAULT 0,
    failed_step INTEGER NOT NULL DEFAULT -1,
    message     TEXT NOT NULL DEFAULT '',
    steps       TEXT NOT NULL DEFAULT '[]',
    variables   TEXT NOT NULL DEFAULT '[]',
    UNIQUE (chain_id, number)
);

CREATE INDEX chain_runs_started_at ON chain_runs (chain_id, started_at DESC);

ALTER TABLE exchanges ADD COLUMN chain_id TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chain_name TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chain_run_id TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chain_run INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN chain_step INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_exchanges_chain_run ON exchanges (chain_run_id, sequence) WHERE chain_run_id <> '';
