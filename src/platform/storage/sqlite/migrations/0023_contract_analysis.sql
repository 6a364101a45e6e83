ALTER TABLE contracts ADD COLUMN last_match_exchange TEXT NOT NULL DEFAULT '';
ALTER TABLE contracts ADD COLUMN last_match_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE contracts ADD COLUMN last_match_server TEXT NOT NULL DEFAULT '';
ALTER TABLE contract_field_types ADD COLUMN example TEXT NOT NULL DEFAULT '';
