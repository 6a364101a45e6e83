ALTER TABLE exchanges ADD COLUMN request_body_ref TEXT NOT NULL DEFAULT '';
ALTER TABLE exchanges ADD COLUMN response_body_ref TEXT NOT NULL DEFAULT '';
