-- The users of the console and their ten rights (a1 .. a10, 1 = granted).
-- user_Passw holds a salted password hash (argon2id, in the libsodium string
-- form), never the password itself.
CREATE TABLE IF NOT EXISTS adminUser (
    User_Name  TEXT NOT NULL DEFAULT '' UNIQUE,
    user_Passw TEXT NOT NULL DEFAULT '',
    namec      TEXT NOT NULL DEFAULT '',
    a1  INTEGER NOT NULL DEFAULT 0,
    a2  INTEGER NOT NULL DEFAULT 0,
    a3  INTEGER NOT NULL DEFAULT 0,
    a4  INTEGER NOT NULL DEFAULT 0,
    a5  INTEGER NOT NULL DEFAULT 0,
    a6  INTEGER NOT NULL DEFAULT 0,
    a7  INTEGER NOT NULL DEFAULT 0,
    a8  INTEGER NOT NULL DEFAULT 0,
    a9  INTEGER NOT NULL DEFAULT 0,
    a10 INTEGER NOT NULL DEFAULT 0
);
