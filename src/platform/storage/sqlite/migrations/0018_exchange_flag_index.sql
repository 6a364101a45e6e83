CREATE INDEX idx_exchanges_flag ON exchanges (origin, sequence DESC) WHERE flag <> '';
