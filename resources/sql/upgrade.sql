-- Runs at every open: brings a notebook made before saved versions existed
-- to the current layout and changes nothing in a current one.
PRAGMA foreign_keys = off;
BEGIN TRANSACTION;

CREATE TABLE IF NOT EXISTS [record_backups] (
    [id] INTEGER PRIMARY KEY AUTOINCREMENT,
    [uuid] CHAR(22) NOT NULL,
    [created_at] INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    [doc_size] INT NOT NULL DEFAULT 0,
    [doc_compressed] TINYINT NOT NULL DEFAULT 0,
    [record_md5] VARCHAR(22) NOT NULL DEFAULT '',
    [password_mask] VARCHAR(22) NOT NULL DEFAULT '',
    [title] VARCHAR(300) NOT NULL DEFAULT '',
    [password_tip] VARCHAR(150) NOT NULL DEFAULT '',
    [url_account] VARCHAR(150) NOT NULL DEFAULT '',
    [url_password] VARCHAR(150) NOT NULL DEFAULT '',
    [doc] TEXT
);
CREATE INDEX IF NOT EXISTS backups_idx_uuid   ON record_backups(uuid);

COMMIT TRANSACTION;
PRAGMA foreign_keys = on;
