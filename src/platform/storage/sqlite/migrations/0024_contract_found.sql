ALTER TABLE exchanges ADD COLUMN contract_found INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN contract_found_diff TEXT NOT NULL DEFAULT '[]';

-- Marks made so far were all first findings.
UPDATE exchanges
SET contract_found = contract_drift,
    contract_found_diff = contract_diff
WHERE contract_event_id <> 0;
