-- The (host, path_template) index serves every lookup by host; an index on the host alone only
-- cost each saved exchange another page.
DROP INDEX idx_exchanges_host;
