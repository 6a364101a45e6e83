-- Localisable form of the failure texts, beside the rendered text.
ALTER TABLE exchanges ADD COLUMN failure_phrase TEXT NOT NULL DEFAULT '';
ALTER TABLE monitor_beats ADD COLUMN message_phrase TEXT NOT NULL DEFAULT '';
ALTER TABLE monitor_incidents ADD COLUMN message_phrase TEXT NOT NULL DEFAULT '';
