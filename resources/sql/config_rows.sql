-- The config rows of a new notebook; :qusession is its wrapped session key.
INSERT INTO config (type, name, value) VALUES (0, 'created_at', strftime('%s','now'));
INSERT INTO config (type, name, value) VALUES (0, 'synced_at', 0);
INSERT INTO config (type, name, value) VALUES (0, 'synced', 0);
INSERT INTO config (type, name, value) VALUES (0, 'db_ver', '18');
INSERT INTO config (type, name, value) VALUES (1, 'qusession', :qusession);
INSERT INTO config (type, name, value) VALUES (1, 'server', '');
INSERT INTO config (type, name, value) VALUES (1, 'qutoken', '');
INSERT INTO config (type, name, value) VALUES (1, 'notebook_uuid', '');
INSERT INTO config (type, name, value) VALUES (1, 'notebook_title', '');
INSERT INTO config (type, name, value) VALUES (1, 'nickname', '');
