-- The host and path of every exchange as trigrams, so that a search for a part of either reads
-- this index instead of every row. The text itself stays in exchanges (external content); the
-- triggers keep the index in step with every write, whichever code makes it.
CREATE VIRTUAL TABLE exchange_places USING fts5 (
    host,
    path,
    content = 'exchanges',
    content_rowid = 'sequence',
    tokenize = 'trigram'
);

INSERT INTO exchange_places (exchange_places) VALUES ('rebuild');

CREATE TRIGGER exchange_places_insert AFTER INSERT ON exchanges BEGIN
    INSERT INTO exchange_places (rowid, host, path) VALUES (new.sequence, new.host, new.path);
END;

CREATE TRIGGER exchange_places_delete AFTER DELETE ON exchanges BEGIN
    INSERT INTO exchange_places (exchange_places, rowid, host, path)
    VALUES ('delete', old.sequence, old.host, old.path);
END;

-- Finishing a pending exchange rewrites every column with the same host and path: only a real
-- change touches the index.
CREATE TRIGGER exchange_places_update AFTER UPDATE OF sequence, host, path ON exchanges
WHEN old.sequence IS NOT new.sequence OR old.host IS NOT new.host OR old.path IS NOT new.path
BEGIN
    INSERT INTO exchange_places (exchange_places, rowid, host, path)
    VALUES ('delete', old.sequence, old.host, old.path);
    INSERT INTO exchange_places (rowid, host, path) VALUES (new.sequence, new.host, new.path);
END;
