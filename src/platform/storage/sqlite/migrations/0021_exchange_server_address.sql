ALTER TABLE exchanges ADD COLUMN server_address TEXT NOT NULL DEFAULT '';
