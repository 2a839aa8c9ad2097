/*
 * Reads and writes the accounting tables by two routes: Qt queries run through runPrepared, and
 * native statements for bill rows, whole account rows and deposit writes. Lookups by AccountKey
 * first turn away a blank key, then spread the key into three texts and match them against a
 * column chosen from the enum. Amounts pass through cents(), which throws BadAmount instead of
 * guessing. Qt queries are finished once their rows are copied out, also when a bad amount cuts
 * the reading short. Tariff lookups ask the cache first if one was given and go to the tables on a
 * miss.
 */
#include "billing/accountingtables.h"

#include "billing/money.h"
#include "billing/sqlstep.h"
#include "store/database.h"
#include "store/nativestatement.h"

#include <QSqlRecord>

namespace {

// The column an account is found by (never user text).
QString column(AccountKey key)
{
    // A column name cannot be a bound parameter, so this text is spliced into the SQL; it must
    // stay one of these fixed literals. Name leaves the switch and takes the return below.
    switch (key) {
    case AccountKey::Extension:
        return QStringLiteral("ext");
    case AccountKey::RoamingAccount:
        return QStringLiteral("pw");
    case AccountKey::Name:
        break;
    }
    return QStringLiteral("busername");
}

QStringList firstColumn(QSqlQuery &q)
{
    // Rows are copied before finish(), which ends the select so that it holds no read open on the
    // database.
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    q.finish();
    return out;
}

qint64 cents(const QVariant &value, const QString &name, const char *col)
{
    // `name` and `col` serve only the error: "abc" in symoney throws BadAmount with the account's
    // name, "symoney" and "abc".
    if (const auto c = money::centsOf(value))
        return *c;
    throw BadAmount{name, QString::fromLatin1(col), value.toString()};
}

AccountTable::Deposit depositOf(const QSqlQuery &q, int first)
{
    // `first` is the position of id; busername, maxmoney and symoney must follow it in that order.
    // The name is read before the amounts because a bad amount is reported with it.
    AccountTable::Deposit d;
    d.id = q.value(first);
    d.name = q.value(first + 1).toString();
    d.totalCents = cents(q.value(first + 2), d.name, "maxmoney");
    d.balanceCents = cents(q.value(first + 3), d.name, "symoney");
    return d;
}

} // namespace

QString BadAmount::text() const
{
    // Any column other than maxmoney is worded as the balance. The three texts go into one arg()
    // call, so a "%2" inside a stored value is not taken for a placeholder.
    const QString what = column == QLatin1String("maxmoney") ? QStringLiteral("押金") : QStringLiteral("剩余金额");
    return QStringLiteral("账号“%1”的%2不是数字（“%3”），请在账号设置中改正。").arg(account, what, value);
}

// ---------------------------------------------------------------- bill

void BillTable::insert(const CallRow &f)
{
    QString error;
    NativeStatement *q = m_db.native(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,"
                                                    "duration,price,money1,dialtype,destination) values "
                                                    "(?,?,?,?,?,?,?,?,?,?,?,?)"),
                                     &error);
    if (!q)
        throw SqlFail{error};
    // Parameters count from 0 and follow the column list above, so f[0] goes to extname and f[11]
    // to destination. A field added to or moved in CallRow needs the same change in the statement.
    for (int i = 0; i < CallFieldCount; ++i)
        q->bind(i, f[i]);
    if (!q->exec())
        throw SqlFail{q->error()};
}

// ---------------------------------------------------------------- exeuser

namespace {

// An empty key (or one of blanks only) would match every row whose column is
// empty: every roaming account by `ext`, every extension account by `pw`.
// It names no account: it finds nothing and changes nothing.
bool noKey(const QString &value)
{
    // Trimming serves this test only; callers go on with the value as it was given.
    return trimBlanks(value).isEmpty();
}

// The texts a key finds its rows by. A roaming account number is stored in
// its two-digit form ("06"), as calls carry it; a row stored before that
// rule holds "6" and is found as well. Other keys: the value itself.
struct KeyTexts {
    // All three are filled for every kind of key, so one statement with three placeholders serves
    // them all. Equal texts in the "in" list do no harm: a row still comes once.
    QString value, twoDigits, oneDigit;
};
KeyTexts keyTexts(AccountKey key, const QString &value)
{
    if (key != AccountKey::RoamingAccount)
        return {value, value, value};
    const QString two = twoDigitAccountNumber(value);
    // The short form exists only for two characters that start with 0: "06" gives "06" and "6",
    // while "12" gives "12" twice.
    const bool leadingZero = two.size() == 2 && two[0] == QLatin1Char('0') && two[1].isDigit();
    return {value, two, leadingZero ? two.mid(1) : two};
}

// Runs `statement`, which ends in "where", with the condition on the key
// column after it; a select gets its rows in table order (`inTableOrder`).
QSqlQuery &runOnKey(Database &db, const QString &statement, AccountKey key, const QString &value,
                    bool inTableOrder = false)
{
    // The query comes back still open: the caller reads what it needs and then calls finish().
    // Only the three key parameters are bound, so `statement` must not bring any of its own.
    const KeyTexts k = keyTexts(key, value);
    return runPrepared(db,
                       statement + QStringLiteral(" %1 in (:key,:key2,:key3)").arg(column(key))
                           + (inTableOrder ? QStringLiteral(" order by id") : QString()),
                       {{":key", k.value}, {":key2", k.twoDigits}, {":key3", k.oneDigit}});
}

} // namespace

AccountTable::Identity AccountTable::identity(AccountKey key, const QString &value)
{
    if (noKey(value))
        return {};
    // Several rows may share a key; ordering by id makes the lowest id the one that answers.
    QSqlQuery &q = runOnKey(m_db, QStringLiteral("select busername,dept from exeuser where"), key, value, true);
    Identity out;
    if (q.next())
        out = {q.value(0).toString(), q.value(1).toString()};
    q.finish();
    return out;
}

bool AccountTable::exists(AccountKey key, const QString &value)
{
    if (noKey(value))
        return false;
    // No order is asked for, since it only matters whether a row comes at all.
    QSqlQuery &q = runOnKey(m_db, QStringLiteral("select id from exeuser where"), key, value);
    const bool found = q.next();
    q.finish();
    return found;
}

void AccountTable::insert(AccountKey key, const QString &value, const QString &name, const QString &dept)
{
    if (noKey(value))
        return;
    // The number is stored in its two-digit form, so "6" goes in as "06"; an extension goes in
    // unchanged. maxmoney and symoney are not named here and get the table's defaults.
    runPrepared(m_db,
        QStringLiteral("insert into exeuser (busername,%1,dept) values (:kelmor,:kelmor1,:kelmor2)").arg(column(key)),
        {{":kelmor", name}, {":kelmor1", keyTexts(key, value).twoDigits}, {":kelmor2", dept}})
        .finish();
}

QList<AccountTable::Deposit> AccountTable::deposits(AccountKey key, const QString &value)
{
    if (noKey(value))
        return {};
    QSqlQuery &q =
        runOnKey(m_db, QStringLiteral("select id,busername,maxmoney,symoney from exeuser where"), key, value, true);
    QList<Deposit> out;
    // One bad amount fails the whole list, and the rows read before it are lost. The query is
    // finished before the exception goes on, or the select would stay open.
    try {
        while (q.next())
            out << depositOf(q, 0);
    } catch (const BadAmount &) {
        q.finish();
        throw;
    }
    q.finish();
    return out;
}

QList<AccountTable::Row> AccountTable::rows(AccountKey key, const QString &value)
{
    if (noKey(value))
        return {};
    QString error;
    // Same condition as runOnKey(), written with positional parameters for the native statement; a
    // change to how keys match must be made in both.
    NativeStatement *q = m_db.native(
        QStringLiteral("select id,busername,dept,pw,maxmoney,symoney from exeuser where %1 in (?,?,?) order by id")
            .arg(column(key)),
        &error);
    if (!q)
        throw SqlFail{error};
    const KeyTexts k = keyTexts(key, value);
    q->bind(0, k.value);
    q->bind(1, k.twoDigits);
    q->bind(2, k.oneDigit);
    QList<Row> out;
    while (q->next())
        out << Row{q->value(0), q->text(1), q->text(2), q->text(3), q->value(4), q->value(5)};
    // next() is false at the end of the rows and also after an error. Without this test a broken
    // read would pass for a shorter list.
    if (q->hasFailed())
        throw SqlFail{q->error()};
    return out;
}

AccountTable::Deposit AccountTable::deposit(const Row &row)
{
    // Does for a row from rows() what depositOf() does for a query, without touching the database.
    // The total is converted first, so if both columns are bad, maxmoney is the one reported.
    Deposit d;
    d.id = row.id;
    d.name = row.name;
    d.totalCents = cents(row.total, d.name, "maxmoney");
    d.balanceCents = cents(row.balance, d.name, "symoney");
    return d;
}

QList<AccountTable::ExtensionDeposit> AccountTable::extensionDeposits()
{
    // The condition also leaves out rows whose ext is null, as a comparison with null is not true
    // in SQL. ext comes first here, so the deposit columns start at 1.
    QSqlQuery &q = runPrepared(
        m_db, QStringLiteral("select ext,id,busername,maxmoney,symoney from exeuser where ext<>''"), {});
    QList<ExtensionDeposit> out;
    try {
        while (q.next())
            out << ExtensionDeposit{q.value(0).toString(), depositOf(q, 1)};
    } catch (const BadAmount &) {
        q.finish();
        throw;
    }
    q.finish();
    return out;
}

void AccountTable::setDeposit(const Deposit &d)
{
    // Every charged call of a limited account runs it: straight on SQLite.
    QString error;
    // Both amounts are overwritten, so `d` must carry the full deposit, even if only the balance
    // changed. The row is found by id alone; an id that no longer exists changes nothing and
    // raises no error.
    NativeStatement *q =
        m_db.native(QStringLiteral("update exeuser set maxmoney=?,symoney=? where id=?"), &error);
    if (!q)
        throw SqlFail{error};
    q->bind(0, money::centsValue(d.totalCents));
    q->bind(1, money::centsValue(d.balanceCents));
    q->bind(2, d.id);
    if (!q->exec())
        throw SqlFail{q->error()};
}

QStringList AccountTable::roamingAccountsOf(const QString &extension)
{
    if (noKey(extension))
        return {};
    // A row with no roaming number still adds its entry, so the list can hold empty texts.
    return firstColumn(
        runPrepared(m_db, QStringLiteral("select pw from exeuser where ext=:kelmor"), {{":kelmor", extension}}));
}

AccountTable::Numbers AccountTable::numbersOf(const QString &name)
{
    QSqlQuery &q =
        runPrepared(m_db, QStringLiteral("select ext,pw from exeuser where busername=:kelmor"), {{":kelmor", name}});
    Numbers out;
    // `found` tells a row whose two numbers are both empty from no row at all.
    if (q.next())
        out = {true, q.value(0).toString(), q.value(1).toString()};
    q.finish();
    return out;
}

void AccountTable::clearExtension(AccountKey key, const QString &value)
{
    if (noKey(value))
        return;
    // The rows themselves stay. After a call by Extension the same key finds them no more; by name
    // or roaming account it still does.
    runOnKey(m_db, QStringLiteral("update exeuser set ext='' where"), key, value)
        .finish();
}

QString AccountTable::savedState(AccountKey key, const QString &value)
{
    if (noKey(value))
        return {};
    QSqlQuery &q = runOnKey(m_db, QStringLiteral("select passorlev from exeuser where"), key, value, true);
    // Empty stands for a blank key, no such row and nothing saved alike; a caller that must tell
    // them apart asks exists().
    const QString out = q.next() ? q.value(0).toString() : QString();
    q.finish();
    return out;
}

void AccountTable::setSavedState(AccountKey key, const QString &value, const QString &state)
{
    if (noKey(value))
        return;
    const KeyTexts k = keyTexts(key, value);
    // The new state is a parameter of its own ahead of the condition, so runOnKey() cannot run
    // this. All rows with the key get the state, hence savedState() may read just the first.
    runPrepared(m_db,
                QStringLiteral("update exeuser set passorlev=:kelmor where %1 in (:key,:key2,:key3)").arg(column(key)),
                {{":kelmor", state}, {":key", k.value}, {":key2", k.twoDigits}, {":key3", k.oneDigit}})
        .finish();
}

QStringList AccountTable::distinctExtensions()
{
    // Accounts without an extension come out together as one empty entry.
    return firstColumn(runPrepared(m_db, QStringLiteral("select distinct ext from exeuser"), {}));
}

QStringList AccountTable::distinctNames()
{
    return firstColumn(runPrepared(m_db, QStringLiteral("select distinct busername from exeuser"), {}));
}

// ---------------------------------------------------------------- tariffs

TariffRow TariffTables::first(Lookup which, const QString &sql, const QString &key, const QString &key2)
{
    // Returns ahead of the cache, so empty keys take up no entry.
    if (key.isEmpty())
        return {};
    if (!m_cache)
        return read(sql, key, key2);
    // The key is the lookup's number, the first key, a separator and the second key;
    // localStep("86") gives 5, "86", 0x1f, "020". The lookup's number keeps the same prefix apart
    // in different tables, and the separator keeps "1" with "23" from equalling "12" with "3".
    QString cacheKey;
    cacheKey.reserve(key.size() + key2.size() + 2);
    cacheKey.append(QChar(which)).append(key).append(QChar(0x1f)).append(key2);
    // Handed out as a copy: the pointer holds only until the next insert, which may empty the
    // cache.
    if (const TariffRow *hit = m_cache->find(cacheKey))
        return *hit;
    TariffRow r = read(sql, key, key2);
    m_cache->insert(cacheKey, r);
    return r;
}

TariffRow TariffTables::read(const QString &sql, const QString &key, const QString &key2)
{
    TariffRow r;
    // Null, not empty, means that there is no second key. A statement that names :kelmor2 must
    // therefore get a key2 that is not null.
    QSqlQuery &q = key2.isNull() ? runPrepared(m_db, sql, {{":kelmor", key}})
                                 : runPrepared(m_db, sql, {{":kelmor", key}, {":kelmor2", key2}});
    if (q.next()) {
        // Names are stored in lower case to match TariffRow's operator[], so "TrkNumber" in a
        // select is read as "trknumber".
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            r.values.insert(rec.fieldName(i).toLower(), q.value(i).toString());
    }
    q.finish();
    return r;
}

TariffRow TariffTables::trunkOffice(const QString &trunk)
{
    return first(TrunkOffice, QStringLiteral("select trknumber from trk where trk=:kelmor "), trunk);
}

TariffRow TariffTables::trunkTariff(const QString &trunk)
{
    // Goes from the trunk to its office number, from there to the longprice row with that
    // accountcode, and on to its call type. A missing link anywhere gives an empty row.
    return first(TrunkTariff, 
        QStringLiteral(
            "select TrkNumber,headnbr,accountcode,segment,price,explain,TypeRemark,delay from trk,longprice,calltype "
            "where trk=:kelmor and longprice.hwnx=calltype.calltype and trk.trknumber=longprice.accountcode"),
        trunk);
}

TariffRow TariffTables::longStep(const QString &prefix)
{
    // The prefix must equal headnbr in full; trying shorter prefixes is up to the caller.
    return first(LongStep, QStringLiteral("select explain,typeremark,segment,price,delay from longprice,calltype "
                                "where longprice.headnbr=:kelmor and longprice.hwnx=calltype.calltype"),
        prefix);
}

TariffRow TariffTables::domesticStep(const QString &prefix)
{
    // The longprice row "0" is not joined to long0: it gives the one price for all domestic
    // prefixes, while the call type comes from the prefix's own ids2.
    return first(DomesticStep, QStringLiteral("select explain,typeremark,segment,price,ids,chs,Delay from longprice,long0,calltype "
                                "where long0.ids=:kelmor and calltype.calltype=long0.ids2 and longprice.headnbr='0'"),
        prefix);
}

TariffRow TariffTables::localStep(const QString &prefix)
{
    return first(LocalStep, 
        QStringLiteral("select explain,typeremark,segment,price,beginsegment,beginprice,delay from localprice,calltype "
                       "where localprice.headnbr=:kelmor and localprice.hwnx=calltype.calltype "
                       "and localprice.areacode=:kelmor2"),
        prefix, QString::fromLatin1(LocalAreaCode));
}

QString TariffTables::secondStageCode(const QString &trunk)
{
    // An empty trunk is looked up as any other: it matches a row whose pbx
    // is empty.
    const QString sql = QStringLiteral("select trkcode from trunks where pbx=:kelmor and ifcharge='y'");
    if (!m_cache)
        return read(sql, trunk, QString())["trkcode"];
    // Needs no separator, as there is one key only; the leading SecondStage character keeps it
    // apart from the keys built in first().
    const QString cacheKey = QChar(SecondStage) + trunk;
    if (const TariffRow *hit = m_cache->find(cacheKey))
        return (*hit)["trkcode"];
    const TariffRow r = read(sql, trunk, QString());
    m_cache->insert(cacheKey, r);
    return r["trkcode"];
}
