-- A small tariff set for the demonstration (scripts/run.sh --simulator puts
-- it into a database it has just created; a real installation starts
-- empty). It prices the calls of tools/pbxsim/demo.script: a local call,
-- a mobile call, a domestic call to Beijing, an IP call and an international
-- call made on a roaming account.
--
-- Colours (k1) are red + 256 * green + 65536 * blue. Money is text with two
-- decimals, periods are seconds; the local area code is 020.

INSERT INTO calltype (calltype, TypeRemark, ChargeSwitch, Delay, k1) VALUES
  ('1', '市话',     '1', '0', '32768'),     -- dark green
  ('2', '国内长途', '1', '0', '16711680'),  -- blue
  ('3', '国际长途', '1', '0', '255'),       -- red
  ('4', 'IP电话',   '1', '0', '33023'),     -- orange
  ('5', '移动网',   '1', '5', '8388736');   -- purple; the first 5 s are free

-- Local tariffs: a prefix with a first period (three minutes for 0.22, then
-- 0.11 a minute), mobile prefixes, and every other local number.
INSERT INTO localprice (areacode, headnbr, beginsegment, beginprice, segment, price, explain, dialtype, hwnx) VALUES
  ('020', '8765', '180', '0.22', '60', '0.11', '本地', '市话',   '1'),
  ('020', '13',   '0',   '0',    '60', '0.40', '手机', '移动网', '5'),
  ('020', '15',   '0',   '0',    '60', '0.40', '手机', '移动网', '5'),
  ('020', 'CITY', '0',   '0',    '60', '0.10', '市内', '市话',   '1');

-- Long-distance tariffs: every domestic area ('0'), two countries, the rest
-- of the world, and an IP prefix.
INSERT INTO longprice (headnbr, accountcode, segment, price, explain, dialtype, hwnx) VALUES
  ('0',     '', '60', '0.30', '国内长途', '国内长途', '2'),
  ('001',   '', '60', '8.00', '美国',     '国际长途', '3'),
  ('0044',  '', '60', '9.00', '英国',     '国际长途', '3'),
  ('00',    '', '60', '10.00', '国际',    '国际长途', '3'),
  ('17909', '', '60', '0.30', 'IP长途',   'IP电话',   '4');

-- Domestic areas by prefix.
INSERT INTO long0 (ids, chs, ids2) VALUES
  ('010',  '北京',     '2'),
  ('021',  '上海',     '2'),
  ('0755', '深圳',     '2'),
  ('0',    '国内其他', '2');

-- Accounts: extension 8002 with a deposit of 200.00 (its calls are taken
-- off the balance), two extensions without a limit, and roaming account 05
-- with a deposit of 100.00, usable from any extension.
INSERT INTO exeuser (busername, ext, dept, pw, maxmoney, symoney) VALUES
  ('王经理',   '8002', '总经理室', '',   200, 200),
  ('前台',     '8001', '行政部',   '',   0,   0),
  ('财务室',   '8003', '财务部',   '',   0,   0),
  ('销售漫游', '',     '销售部',   '05', 100, 100);
