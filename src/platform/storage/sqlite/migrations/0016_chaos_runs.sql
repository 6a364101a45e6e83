CREATE TABLE chaos_runs (
    source           TEXT NOT NULL,
    seed             INTEGER NOT NULL,
    source_name      TEXT NOT NULL DEFAULT '',
    profile_id       TEXT NOT NULL,
    profile_name     TEXT NOT NULL DEFAULT '',
    first_started_at INTEGER NOT NULL,
    started_at       INTEGER NOT NULL,
    requests         INTEGER NOT NULL DEFAULT 0,
    effects          INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source, seed)
);

CREATE INDEX chaos_runs_started_at ON chaos_runs (started_at DESC);
