ALTER TABLE exchanges ADD COLUMN client_process TEXT NOT NULL DEFAULT '';
