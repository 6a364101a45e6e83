ALTER TABLE exchanges ADD COLUMN chaos_profile_id TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chaos_profile_name TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chaos_rule_id TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chaos_rule_label TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN chaos_effects TEXT NOT NULL DEFAULT '[]';

-- The condition matches the list's "chaos" mark filter word for word, so the
-- planner can use this partial index.
CREATE INDEX idx_exchanges_chaos ON exchanges (origin, sequence DESC) WHERE chaos_rule_id <> '';
