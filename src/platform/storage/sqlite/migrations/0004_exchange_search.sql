-- Full-text index of exchanges, rowid = exchanges.sequence. The text is kept:
-- a contentless table allows deleting rows only from SQLite 3.43 on, and rows
-- here are deleted and replaced whenever an exchange is rewritten.
CREATE VIRTUAL TABLE exchange_search USING fts5 (
    content,
    tokenize = 'unicode61 remove_diacritics 2'
);

-- Index what is already stored. Bodies count only for textual kinds, cut to
-- their first 65,536 characters. Uptime checks are never searchable.
INSERT INTO exchange_search (rowid, content)
SELECT sequence,
       method || ' ' || host || path || char(10)
       || request_headers || char(10)
       || response_headers || char(10)
       || CASE WHEN request_media_kind IN ('json', 'xml', 'html', 'text', 'form')
               THEN coalesce(substr(CAST(request_body AS TEXT), 1, 65536), '')
               ELSE '' END
       || char(10)
       || CASE WHEN response_media_kind IN ('json', 'xml', 'html', 'text', 'form')
               THEN coalesce(substr(CAST(response_body AS TEXT), 1, 65536), '')
               ELSE '' END
FROM exchanges
WHERE origin <> 'uptime'
ORDER BY sequence;
