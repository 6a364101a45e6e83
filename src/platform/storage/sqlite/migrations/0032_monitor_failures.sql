-- Pending and down checks.
CREATE INDEX idx_monitor_checks_failed ON monitor_checks (monitor, at) WHERE status IN (3, 4);
