CREATE TABLE notification_digests (
    recipient TEXT NOT NULL,
    kind      TEXT NOT NULL,
    slot      INTEGER NOT NULL,
    failed_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (recipient, kind)
) WITHOUT ROWID;
