-- Contracts: the contract model version each contract was built with.
ALTER TABLE contracts ADD COLUMN model_version INTEGER NOT NULL DEFAULT 0;

ALTER TABLE monitor_shapes ADD COLUMN model_version INTEGER NOT NULL DEFAULT 0;
