ALTER TABLE exchanges ADD COLUMN path_template TEXT NOT NULL DEFAULT '';

CREATE INDEX idx_exchanges_path_template ON exchanges (host, path_template);
-- The back-fill walks exchanges still without a template, newest first.
CREATE INDEX idx_exchanges_path_template_pending ON exchanges (sequence DESC) WHERE path_template = '';
