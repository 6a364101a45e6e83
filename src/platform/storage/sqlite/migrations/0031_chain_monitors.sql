-- Monitors that run a request chain.
ALTER TABLE monitor_checks ADD COLUMN chain BLOB;
ALTER TABLE monitor_incidents ADD COLUMN step INTEGER NOT NULL DEFAULT 0;
