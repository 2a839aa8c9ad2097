-- Call accounting tables of Data/PBXDatabase.db.
--
-- Every value is kept as text in the forms the console writes ("0.00" money,
-- "yyyy-mm-dd" dates, "hh:mm:ss" times, whole seconds), except the deposit
-- columns of exeuser, which the database adds and subtracts. Text columns
-- default to '' and never hold NULL, so a missing value always reads as
-- empty text.
--
-- `bill` keeps its twelve call columns first, in this order, so that
-- "select * from bill" shows them as the call query expects; its key `id`
-- follows them and is never handed out twice (AUTOINCREMENT): a call stored
-- after the newest one was deleted gets a new key, so a query that fixed
-- the last key it lists never takes it in. The other tables carry an `id`
-- key after their named columns for the editors' table views.
--
-- Every statement is idempotent: the console applies all schema files when
-- it creates a database and again whenever it opens one, so a table added
-- by a newer program joins an older file.

CREATE TABLE IF NOT EXISTS bill (
  extname     TEXT NOT NULL DEFAULT '',
  ext         TEXT NOT NULL DEFAULT '',
  extbm       TEXT NOT NULL DEFAULT '',
  trk         TEXT NOT NULL DEFAULT '',
  dialnumber  TEXT NOT NULL DEFAULT '',
  mddate      TEXT NOT NULL DEFAULT '',
  kssj        TEXT NOT NULL DEFAULT '',
  duration    TEXT NOT NULL DEFAULT '',
  price       TEXT NOT NULL DEFAULT '',
  money1      TEXT NOT NULL DEFAULT '',
  dialtype    TEXT NOT NULL DEFAULT '',
  destination TEXT NOT NULL DEFAULT '',
  id          INTEGER PRIMARY KEY AUTOINCREMENT
);
-- The extension list at start ("select distinct ext from bill") and the
-- query page's filters.
CREATE INDEX IF NOT EXISTS bill_ext ON bill (ext);
-- The query's date and time window, holding every column the charge
-- statistics sum, so that they read the window's calls from the index alone
-- (it took the place of an index on (mddate, kssj) only: still one index
-- write per stored call).
DROP INDEX IF EXISTS bill_date;
CREATE INDEX IF NOT EXISTS bill_window ON bill (mddate, kssj, extname, ext, dialtype, money1);
-- The query page's account list ("select distinct extname from bill").
CREATE INDEX IF NOT EXISTS bill_extname ON bill (extname);

-- The account editor holds busername and dept to 20 characters, ext and pw
-- to 10.
CREATE TABLE IF NOT EXISTS exeuser (
  busername TEXT NOT NULL DEFAULT '',
  ext       TEXT NOT NULL DEFAULT '',
  dept      TEXT NOT NULL DEFAULT '',
  pw        TEXT NOT NULL DEFAULT '',
  maxmoney  REAL NOT NULL DEFAULT 0,
  symoney   NUMERIC NOT NULL DEFAULT 0,
  passorlev TEXT NOT NULL DEFAULT '',
  id        INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS exeuser_ext ON exeuser (ext);
CREATE INDEX IF NOT EXISTS exeuser_pw ON exeuser (pw);
-- The index the account editor opens the table by.
CREATE INDEX IF NOT EXISTS Table1Index4 ON exeuser (busername);

CREATE TABLE IF NOT EXISTS localprice (
  areacode     TEXT NOT NULL DEFAULT '',
  headnbr      TEXT NOT NULL DEFAULT '',
  beginsegment TEXT NOT NULL DEFAULT '',
  beginprice   TEXT NOT NULL DEFAULT '',
  segment      TEXT NOT NULL DEFAULT '',
  price        TEXT NOT NULL DEFAULT '',
  explain      TEXT NOT NULL DEFAULT '',
  dialtype     TEXT NOT NULL DEFAULT '',
  hwnx         TEXT NOT NULL DEFAULT '',
  id           INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS localprice_head ON localprice (headnbr);

CREATE TABLE IF NOT EXISTS longprice (
  headnbr     TEXT NOT NULL DEFAULT '',
  accountcode TEXT NOT NULL DEFAULT '',
  segment     TEXT NOT NULL DEFAULT '',
  price       TEXT NOT NULL DEFAULT '',
  explain     TEXT NOT NULL DEFAULT '',
  dialtype    TEXT NOT NULL DEFAULT '',
  hwnx        TEXT NOT NULL DEFAULT '',
  id          INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS longprice_head ON longprice (headnbr);
CREATE INDEX IF NOT EXISTS longprice_account ON longprice (accountcode);

CREATE TABLE IF NOT EXISTS long0 (
  ids  TEXT NOT NULL DEFAULT '',
  chs  TEXT NOT NULL DEFAULT '',
  ids2 TEXT NOT NULL DEFAULT '',
  id   INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS long0_ids ON long0 (ids);

CREATE TABLE IF NOT EXISTS calltype (
  calltype     TEXT NOT NULL DEFAULT '',
  TypeRemark   TEXT NOT NULL DEFAULT '',
  ChargeSwitch TEXT NOT NULL DEFAULT '',
  Delay        TEXT NOT NULL DEFAULT '',
  k1           TEXT NOT NULL DEFAULT '',
  id           INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS calltype_code ON calltype (calltype);

CREATE TABLE IF NOT EXISTS trk (
  Trk         TEXT NOT NULL DEFAULT '',
  TrkNumber   TEXT NOT NULL DEFAULT '',
  Switch      TEXT NOT NULL DEFAULT '',
  FilterHead  TEXT NOT NULL DEFAULT '',
  OutCode     TEXT NOT NULL DEFAULT '',
  ShowFiltered TEXT NOT NULL DEFAULT '',
  MEMO        TEXT NOT NULL DEFAULT '',
  id          INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS trk_trk ON trk (Trk);

-- The editor holds pbx to 30 characters, trkcode to 10, ifcharge to 2.
CREATE TABLE IF NOT EXISTS trunks (
  pbx      TEXT NOT NULL DEFAULT '',
  trkcode  TEXT NOT NULL DEFAULT '',
  ifcharge TEXT NOT NULL DEFAULT '',
  id       INTEGER PRIMARY KEY
);
CREATE INDEX IF NOT EXISTS trunks_pbx ON trunks (pbx);

-- How far the kept call file Data/BILLWAIT.txt has been stored: `file` the
-- name on its first line, `stored` how many of its call lines, from the top,
-- are in bill. Written in the transaction that stores each of those lines,
-- so a kept line is stored and charged once whenever the console stops;
-- the row goes once the file no longer carries that name.
CREATE TABLE IF NOT EXISTS keptcalls (
  file   TEXT NOT NULL DEFAULT '' PRIMARY KEY,
  stored INTEGER NOT NULL DEFAULT 0
);
