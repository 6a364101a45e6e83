-- Exchanges keyed by their number, with the fixed-size columns first and the header maps and
-- inline bodies last: a new row goes at the end of the table instead of a random place in an
-- index of identifiers, the separate index of numbers goes away, and lists and filters read the
-- leading columns of a row without reaching the pages its large columns spill into. Numbers stay
-- as they were, so both search indexes keep their entries. The view and the trigger name the
-- table and are made again once it has its old name.
DROP VIEW exchange_search_documents;
DROP TRIGGER exchange_places_update;

CREATE TABLE exchanges_rebuilt (
    sequence              INTEGER PRIMARY KEY,
    id                    TEXT NOT NULL,
    status_code           INTEGER NOT NULL DEFAULT 0,
    request_body_size     INTEGER NOT NULL DEFAULT 0,
    request_truncated     INTEGER NOT NULL DEFAULT 0,
    response_body_size    INTEGER NOT NULL DEFAULT 0,
    response_truncated    INTEGER NOT NULL DEFAULT 0,
    ttfb_ms               REAL NOT NULL DEFAULT 0,
    total_ms              REAL NOT NULL DEFAULT 0,
    dns_ms                REAL NOT NULL DEFAULT 0,
    connect_ms            REAL NOT NULL DEFAULT 0,
    tls_ms                REAL NOT NULL DEFAULT 0,
    upstream_status_code  INTEGER NOT NULL DEFAULT 0,
    upstream_body_size    INTEGER NOT NULL DEFAULT 0,
    upstream_truncated    INTEGER NOT NULL DEFAULT 0,
    stream_messages_in    INTEGER NOT NULL DEFAULT 0,
    stream_messages_out   INTEGER NOT NULL DEFAULT 0,
    stream_bytes_in       INTEGER NOT NULL DEFAULT 0,
    stream_bytes_out      INTEGER NOT NULL DEFAULT 0,
    stream_duration_ms    REAL NOT NULL DEFAULT 0,
    contract_drift        INTEGER NOT NULL DEFAULT 0,
    contract_event_id     INTEGER NOT NULL DEFAULT 0,
    contract_found        INTEGER NOT NULL DEFAULT 0,
    contract_checked      INTEGER NOT NULL DEFAULT 0,
    retained              INTEGER NOT NULL DEFAULT 0,
    chain_run             INTEGER NOT NULL DEFAULT 0,
    chain_step            INTEGER NOT NULL DEFAULT 0,
    embedded_json         INTEGER NOT NULL DEFAULT 0,
    embedded_json_version INTEGER NOT NULL DEFAULT 0,
    origin                TEXT NOT NULL,
    scheme                TEXT NOT NULL,
    state                 TEXT NOT NULL,
    method                TEXT NOT NULL,
    status_class          TEXT NOT NULL,
    started_at            TEXT NOT NULL,
    request_proto         TEXT NOT NULL DEFAULT '',
    response_proto        TEXT NOT NULL DEFAULT '',
    request_media_type    TEXT NOT NULL DEFAULT '',
    request_media_kind    TEXT NOT NULL DEFAULT 'empty',
    response_media_type   TEXT NOT NULL DEFAULT '',
    response_media_kind   TEXT NOT NULL DEFAULT 'empty',
    upstream_proto        TEXT NOT NULL DEFAULT '',
    upstream_media_type   TEXT NOT NULL DEFAULT '',
    upstream_media_kind   TEXT NOT NULL DEFAULT 'empty',
    intervention          TEXT NOT NULL DEFAULT '',
    bookmark              TEXT NOT NULL DEFAULT '',
    host                  TEXT NOT NULL,
    path                  TEXT NOT NULL,
    path_template         TEXT NOT NULL DEFAULT '',
    client_address        TEXT NOT NULL DEFAULT '',
    client_process        TEXT NOT NULL DEFAULT '',
    server_address        TEXT NOT NULL DEFAULT '',
    mock_id               TEXT NOT NULL DEFAULT '',
    mock_name             TEXT NOT NULL DEFAULT '',
    set_id                TEXT NOT NULL DEFAULT '',
    set_name              TEXT NOT NULL DEFAULT '',
    chaos_profile_id      TEXT NOT NULL DEFAULT '',
    chaos_profile_name    TEXT NOT NULL DEFAULT '',
    chaos_rule_id         TEXT NOT NULL DEFAULT '',
    chaos_rule_label      TEXT NOT NULL DEFAULT '',
    chain_id              TEXT NOT NULL DEFAULT '',
    chain_name            TEXT NOT NULL DEFAULT '',
    chain_run_id          TEXT NOT NULL DEFAULT '',
    request_body_ref      TEXT NOT NULL DEFAULT '',
    response_body_ref     TEXT NOT NULL DEFAULT '',
    upstream_body_ref     TEXT NOT NULL DEFAULT '',
    failure_stage         TEXT,
    failure_message       TEXT,
    failure_phrase        TEXT NOT NULL DEFAULT '',
    chaos_effects         TEXT NOT NULL DEFAULT '[]',
    contract_diff         TEXT NOT NULL DEFAULT '[]',
    contract_found_diff   TEXT NOT NULL DEFAULT '[]',
    embedded_json_paths   TEXT NOT NULL DEFAULT '[]',
    request_headers       TEXT NOT NULL DEFAULT '{}',
    response_headers      TEXT NOT NULL DEFAULT '{}',
    response_trailers     TEXT NOT NULL DEFAULT '{}',
    upstream_headers      TEXT NOT NULL DEFAULT '{}',
    upstream_trailers     TEXT NOT NULL DEFAULT '{}',
    request_body          BLOB,
    response_body         BLOB,
    upstream_body         BLOB
);

INSERT INTO exchanges_rebuilt (
    sequence, id, status_code, request_body_size, request_truncated, response_body_size,
    response_truncated, ttfb_ms, total_ms, dns_ms, connect_ms, tls_ms, upstream_status_code,
    upstream_body_size, upstream_truncated, stream_messages_in, stream_messages_out,
    stream_bytes_in, stream_bytes_out, stream_duration_ms, contract_drift, contract_event_id,
    contract_found, contract_checked, retained, chain_run, chain_step, embedded_json,
    embedded_json_version, origin, scheme, state, method, status_class, started_at, request_proto,
    response_proto, request_media_type, request_media_kind, response_media_type,
    response_media_kind, upstream_proto, upstream_media_type, upstream_media_kind, intervention,
    bookmark, host, path, path_template, client_address, client_process, server_address, mock_id,
    mock_name, set_id, set_name, chaos_profile_id, chaos_profile_name, chaos_rule_id,
    chaos_rule_label, chain_id, chain_name, chain_run_id, request_body_ref, response_body_ref,
    upstream_body_ref, failure_stage, failure_message, failure_phrase, chaos_effects,
    contract_diff, contract_found_diff, embedded_json_paths, request_headers, response_headers,
    response_trailers, upstream_headers, upstream_trailers, request_body, response_body,
    upstream_body)
SELECT
    sequence, id, status_code, request_body_size, request_truncated, response_body_size,
    response_truncated, ttfb_ms, total_ms, dns_ms, connect_ms, tls_ms, upstream_status_code,
    upstream_body_size, upstream_truncated, stream_messages_in, stream_messages_out,
    stream_bytes_in, stream_bytes_out, stream_duration_ms, contract_drift, contract_event_id,
    contract_found, contract_checked, retained, chain_run, chain_step, embedded_json,
    embedded_json_version, origin, scheme, state, method, status_class, started_at, request_proto,
    response_proto, request_media_type, request_media_kind, response_media_type,
    response_media_kind, upstream_proto, upstream_media_type, upstream_media_kind, intervention,
    bookmark, host, path, path_template, client_address, client_process, server_address, mock_id,
    mock_name, set_id, set_name, chaos_profile_id, chaos_profile_name, chaos_rule_id,
    chaos_rule_label, chain_id, chain_name, chain_run_id, request_body_ref, response_body_ref,
    upstream_body_ref, failure_stage, failure_message, failure_phrase, chaos_effects,
    contract_diff, contract_found_diff, embedded_json_paths, request_headers, response_headers,
    response_trailers, upstream_headers, upstream_trailers, request_body, response_body,
    upstream_body
FROM exchanges
ORDER BY sequence;

DROP TABLE exchanges;
ALTER TABLE exchanges_rebuilt RENAME TO exchanges;

CREATE UNIQUE INDEX idx_exchanges_id ON exchanges (id);
CREATE INDEX idx_exchanges_started_at ON exchanges (started_at DESC);
CREATE INDEX idx_exchanges_status_class ON exchanges (status_class);
CREATE INDEX idx_exchanges_origin ON exchanges (origin, sequence DESC);
CREATE INDEX idx_exchanges_chaos ON exchanges (origin, sequence DESC) WHERE chaos_rule_id <> '';
CREATE INDEX idx_exchanges_bookmark ON exchanges (origin, sequence DESC) WHERE bookmark <> '';
CREATE INDEX idx_exchanges_mock ON exchanges (origin, sequence DESC) WHERE mock_id <> '';
CREATE INDEX idx_exchanges_contract_drift ON exchanges (origin, sequence DESC) WHERE contract_drift > 0;
CREATE INDEX idx_exchanges_embedded_json ON exchanges (origin, sequence DESC) WHERE embedded_json > 0;
CREATE INDEX idx_exchanges_path_template ON exchanges (host, path_template);
CREATE INDEX idx_exchanges_path_template_pending ON exchanges (sequence DESC) WHERE path_template = '';
CREATE INDEX idx_exchanges_contract_event ON exchanges (contract_event_id) WHERE contract_event_id <> 0;
CREATE INDEX idx_exchanges_chain_run ON exchanges (chain_run_id, sequence) WHERE chain_run_id <> '';
CREATE INDEX idx_exchanges_embedded_json_backlog ON exchanges (embedded_json_version, sequence)
    WHERE origin = 'proxy' AND state = 'completed' AND response_media_kind = 'json' AND response_body_size > 0;

CREATE VIEW exchange_search_documents AS
SELECT sequence,
       search_document(method, host, path, request_headers, request_media_kind, request_body,
                       response_headers, response_media_kind, response_body) AS content
FROM exchanges
WHERE origin <> 'uptime';

CREATE TRIGGER exchange_places_update AFTER UPDATE OF sequence, host, path ON exchanges
WHEN old.sequence IS NOT new.sequence OR old.host IS NOT new.host OR old.path IS NOT new.path
BEGIN
    INSERT INTO exchange_places (exchange_places, rowid, host, path)
    VALUES ('delete', old.sequence, old.host, old.path);
    INSERT INTO exchange_places (rowid, host, path) VALUES (new.sequence, new.host, new.path);
END;
