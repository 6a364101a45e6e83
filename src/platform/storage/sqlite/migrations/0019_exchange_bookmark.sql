-- The flag became the bookmark colour; the index goes first so that the
-- rename does not carry it along under the old name.
DROP INDEX idx_exchanges_flag;
ALTER TABLE exchanges RENAME COLUMN flag TO bookmark;
CREATE INDEX idx_exchanges_bookmark ON exchanges (origin, sequence DESC) WHERE bookmark <> '';
