ALTER TABLE exchanges ADD COLUMN response_trailers TEXT NOT NULL DEFAULT '{}';
