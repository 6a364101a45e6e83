-- One partial index per list mark; each condition matches the mark filter's
-- condition word for word so that the planner can use it.
CREATE INDEX idx_exchanges_mock ON exchanges (origin, sequence DESC) WHERE mock_id <> '';
CREATE INDEX idx_exchanges_contract_drift ON exchanges (origin, sequence DESC) WHERE contract_drift > 0;
CREATE INDEX idx_exchanges_embedded_json ON exchanges (origin, sequence DESC) WHERE embedded_json > 0;
