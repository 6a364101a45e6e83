-- The search index reads its documents out of exchanges (external content) instead of keeping a
-- copy of each: search_document() makes the text from the row's columns, registered on every
-- connection. The statements that add, rewrite and delete exchanges keep the index in step,
-- taking a row's entry out before the row changes or goes.
DROP TABLE exchange_search;

CREATE VIEW exchange_search_documents AS
SELECT sequence,
       search_document(method, host, path, request_headers, request_media_kind, request_body,
                       response_headers, response_media_kind, response_body) AS content
FROM exchanges
WHERE origin <> 'uptime';

CREATE VIRTUAL TABLE exchange_search USING fts5 (
    content,
    content = 'exchange_search_documents',
    content_rowid = 'sequence',
    tokenize = 'unicode61 remove_diacritics 2'
);

INSERT INTO exchange_search (exchange_search) VALUES ('rebuild');
