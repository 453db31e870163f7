-- Creates the tables and indexes of a new notebook (schema version 18).
PRAGMA foreign_keys = off;
BEGIN TRANSACTION;

-- config: typed name and value pairs; type 0 = a number (stored as decimal
-- text), 1 = a text.
CREATE TABLE [config] (
    [id] INTEGER PRIMARY KEY AUTOINCREMENT,
    [type] INT DEFAULT 0,
    [name] VARCHAR(60) UNIQUE NOT NULL DEFAULT '',
    [value] VARCHAR(255) NOT NULL DEFAULT ''
);

-- deletes: the deletion journal; type 0 = a record, 2 = a tag.
CREATE TABLE [deletes] (
    [uuid] CHAR(22) PRIMARY KEY NOT NULL,
    [type] TINYINT NOT NULL DEFAULT 0,
    [deleted_at] INTEGER NOT NULL DEFAULT (strftime('%s','now'))
);

-- records: synced 0 = to upload at the next sync, 1 = uploaded;
-- doc_compressed is always 0 here and only copied.
CREATE TABLE [records] (
    [uuid] CHAR(22) PRIMARY KEY NOT NULL,
    [created_at] INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    [doc_size] INT NOT NULL DEFAULT 0,
    [synced] TINYINT NOT NULL DEFAULT 0,
    [doc_compressed] TINYINT NOT NULL DEFAULT 0,
    [record_md5] VARCHAR(22) NOT NULL DEFAULT '',
    [password_mask] VARCHAR(22) NOT NULL DEFAULT '',
    [title] VARCHAR(300) NOT NULL DEFAULT '',
    [password_tip] VARCHAR(150) NOT NULL DEFAULT '',
    [url_account] VARCHAR(150) NOT NULL DEFAULT '',
    [url_password] VARCHAR(150) NOT NULL DEFAULT '',
    [doc] TEXT
);

-- record_backups: saved versions of records, at most six per record.
CREATE TABLE [record_backups] (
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

-- tags: one row per tag title; synced as in records.
CREATE TABLE [tags] (
    [uuid] CHAR(22) PRIMARY KEY NOT NULL,
    [synced] TINYINT NOT NULL DEFAULT 0,
    [counts] INT NOT NULL DEFAULT 0,
    [title] VARCHAR(150) UNIQUE NOT NULL DEFAULT ''
);

-- record_headers: the list data of each record; synced as in records.
CREATE TABLE [record_headers] (
    [uuid] CHAR(22) PRIMARY KEY NOT NULL,
    [created_at] INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    [visited_at] INTEGER NOT NULL DEFAULT 0,
    [synced] TINYINT NOT NULL DEFAULT 0,
    [locked] TINYINT NOT NULL DEFAULT 0,
    [favorited] TINYINT NOT NULL DEFAULT 0,
    [open_url_key] TINYINT NOT NULL DEFAULT 0,
    [paste_key] TINYINT NOT NULL DEFAULT 0,
    [browser] TINYINT NOT NULL DEFAULT 0,
    [tags] VARCHAR(600) NOT NULL DEFAULT '',
    [title] VARCHAR(300) NOT NULL DEFAULT '',
    [titleex] VARCHAR(300) NOT NULL DEFAULT '',
    [url] VARCHAR(600) NOT NULL DEFAULT '',
    [urlex] VARCHAR(600) NOT NULL DEFAULT ''
);

CREATE INDEX [searchs_idx_record_md5] ON [records] ([record_md5]);
CREATE INDEX [searchs_idx_tsearch] ON [record_headers] ([titleex]);
CREATE INDEX [searchs_idx_usearch] ON [record_headers] ([urlex]);
CREATE INDEX [backups_idx_uuid] ON [record_backups] ([uuid]);

COMMIT TRANSACTION;
PRAGMA foreign_keys = on;
