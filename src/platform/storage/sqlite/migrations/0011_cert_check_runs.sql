-- The last certificate-check report of each host set, replaced on each run.
CREATE TABLE cert_check_runs (
    set_id     TEXT PRIMARY KEY,
    checked_at INTEGER NOT NULL,
    version    INTEGER NOT NULL,
    tone       TEXT NOT NULL DEFAULT '',
    headline   TEXT NOT NULL DEFAULT '',
    report     TEXT NOT NULL
);
