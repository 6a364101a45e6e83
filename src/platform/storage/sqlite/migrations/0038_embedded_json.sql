ALTER TABLE exchanges ADD COLUMN embedded_json INTEGER NOT NULL DEFAULT 0;
ALTER TABLE exchanges ADD COLUMN embedded_json_paths TEXT NOT NULL DEFAULT '[]';
