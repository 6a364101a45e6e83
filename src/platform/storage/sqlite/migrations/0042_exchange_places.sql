-- The host and path of every exchange as trigrams, so that a search for a part of either reads
-- this index instead of every row. The text itself stays in exchanges (external content). The
-- statements that add and delete exchanges keep the index in step themselves: a full-text write
-- inside a trigger flushes the table's pending terms on every row.
CREATE VIRTUAL TABLE exchange_places USING fts5 (
    host,
    path,
    content = 'exchanges',
    content_rowid = 'sequence',
    tokenize = 'trigram'
);

INSERT INTO exchange_places (exchange_places) VALUES ('rebuild');

-- Rewrites in place are rare, and finishing a pending exchange keeps its host and path: only a
-- real change touches the index.
CREATE TRIGGER exchange_places_update AFTER UPDATE OF sequence, host, path ON exchanges
WHEN old.sequence IS NOT new.sequence OR old.host IS NOT new.host OR old.path IS NOT new.path
BEGIN
    INSERT INTO exchange_places (exchange_places, rowid, host, path)
    VALUES ('delete', old.sequence, old.host, old.path);
    INSERT INTO exchange_places (rowid, host, path) VALUES (new.sequence, new.host, new.path);
END;
