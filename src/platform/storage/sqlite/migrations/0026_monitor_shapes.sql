ALTER TABLE monitor_beats ADD COLUMN exchange_keep TEXT NOT NULL DEFAULT '';
ALTER TABLE monitor_beats ADD COLUMN exchange_dropped INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_beats ADD COLUMN shape_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE monitor_beats ADD COLUMN shape_paths TEXT NOT NULL DEFAULT '[]';
ALTER TABLE monitor_beats ADD COLUMN shape_accepted_at INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_monitor_beats_order ON monitor_beats (monitor_id, id);
CREATE INDEX idx_monitor_beats_window ON monitor_beats (monitor_id, id) WHERE exchange_id <> '' AND exchange_keep = '';
CREATE INDEX idx_monitor_beats_shape ON monitor_beats (monitor_id, id) WHERE shape_total > 0;

-- Evidence kept by monitoring is spared by pruning.
ALTER TABLE exchanges ADD COLUMN retained INTEGER NOT NULL DEFAULT 0;

CREATE TABLE monitor_shapes (
    monitor_id        TEXT PRIMARY KEY,
    method            TEXT NOT NULL,
    url               TEXT NOT NULL,
    responses         INTEGER NOT NULL DEFAULT 0,
    formed_at         INTEGER NOT NULL DEFAULT 0,
    baseline          TEXT NOT NULL DEFAULT '{}',
    pending           TEXT NOT NULL DEFAULT '{}',
    pending_signature TEXT NOT NULL DEFAULT '',
    kept              TEXT NOT NULL DEFAULT '[]'
) WITHOUT ROWID;

-- Until now every exchange a beat pointed at was kept because the check failed.
UPDATE monitor_beats SET exchange_keep = 'failure' WHERE exchange_id <> '';
