CREATE INDEX idx_monitor_checks_model ON monitor_checks (monitor, at) WHERE model <> 0 AND exchange <> '';
