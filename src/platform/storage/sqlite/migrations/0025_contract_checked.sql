ALTER TABLE exchanges ADD COLUMN contract_checked INTEGER NOT NULL DEFAULT 0;

-- Exchanges that carry a mark or were a contract's last match have been seen
-- by the analysis already.
UPDATE exchanges
SET contract_checked = 1
WHERE contract_event_id <> 0
   OR id IN (SELECT last_match_exchange FROM contracts WHERE last_match_exchange <> '');
