-- Contracts: the contract model version each contract was built with.
ALTER TABLE contracts ADD COLUMN model_version INTEGER NOT NULL DEFAULT 0;

-- The model rules each monitor's response model was learned with; 0 predates them.
ALTER TABLE monitor_shapes ADD COLUMN model_version INTEGER NOT NULL DEFAULT 0;
