-- The real upstream response when chaos replaced what the client got.
ALTER TABLE exchanges ADD COLUMN upstream_status_code INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN upstream_proto TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN upstream_headers TEXT NOT NULL DEFAULT '{}';
ALTER TABLE exchanges ADD COLUMN upstream_trailers TEXT NOT NULL DEFAULT '{}';
ALTER TABLE exchanges ADD COLUMN upstream_body BLOB;
ALTER TABLE exchanges ADD COLUMN upstream_body_size INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN upstream_media_type TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN upstream_media_kind TEXT NOT NULL DEFAULT 'empty';
ALTER TABLE exchanges ADD COLUMN upstream_truncated INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN upstream_body_ref TEXT NOT NULL DEFAULT '';
