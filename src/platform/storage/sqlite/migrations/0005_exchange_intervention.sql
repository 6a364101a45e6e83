-- Breakpoint outcome: '', 'paused' or 'aborted'.
ALTER TABLE exchanges ADD COLUMN intervention TEXT NOT NULL DEFAULT '';
