ALTER TABLE exchanges ADD COLUMN embedded_json_version INTEGER NOT NULL DEFAULT 0;

-- Marks found so far came from the first version of the analysis.
UPDATE exchanges SET embedded_json_version = 1 WHERE embedded_json > 0;

-- Completed proxy exchanges with a JSON response still to be analysed, by
-- analysis version.
CREATE INDEX idx_exchanges_embedded_json_backlog ON exchanges (embedded_json_version, sequence)
    WHERE origin = 'proxy' AND state = 'completed' AND response_media_kind = 'json' AND response_body_size > 0;
