#pragma once
#include "billing/callrecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Database;

// The accounting tables, one class per table (or per group of tariff tables
// read together), each the one place that holds the statements on it.
//
// Every value is a named parameter. A statement that runs for every call is
// prepared once per connection and run again (TData1::prepared). A refused
// statement throws SqlFail (billing/sqlstep.h); several writes that belong
// together run inside one SqlTransaction (store/sqltransaction.h) that the
// caller holds. The classes keep no state of their own: make one where it is
// needed.

// bill: the priced calls, the twelve fields of the call row in column order.
class BillTable
{
public:
    explicit BillTable(Database &db) : m_db(db) {}
    void insert(const CallRow &call);

private:
    Database &m_db;
};

// exeuser: the accounts. An account is found by one of three columns.
enum class AccountKey {
    Extension,      // ext: an extension account
    RoamingAccount, // pw: a roaming account, "01" to "64", stored in two digits
                    // (a row stored as "6" is found by "06" and "6")
    Name            // busername
};

// A deposit column whose stored value is not a number ("abc", empty): it is
// reported, never taken as 0.
struct BadAmount {
    QString account; // busername of the row
    QString column;  // maxmoney or symoney
    QString value;   // the stored text
    QString text() const;
};

// A key that is empty after trimming blanks names no account: lookups with
// it find nothing and writes with it change nothing.
class AccountTable
{
public:
    explicit AccountTable(Database &db) : m_db(db) {}

    // The name and department of the first row with that key; both empty
    // when there is none.
    struct Identity {
        QString name, dept;
    };
    Identity identity(AccountKey key, const QString &value);
    bool exists(AccountKey key, const QString &value);
    // A new account row for an extension or a roaming account: name, number
    // and department; its deposit is 0, which leaves it unlimited.
    void insert(AccountKey key, const QString &value, const QString &name, const QString &dept);

    // Deposits in cents. Every row with that key, in table order; throws
    // BadAmount when a total or balance is not a number.
    struct Deposit {
        QVariant id;
        QString name;
        qint64 totalCents = 0;   // maxmoney: 0 = not limited
        qint64 balanceCents = 0; // symoney: 0 or less = in arrears
    };
    QList<Deposit> deposits(AccountKey key, const QString &value);
    // Every row with that key, in table order, read once for a call: what
    // identity(), exists(), roamingAccountsOf() and deposits() would read
    // one by one. The deposit columns stay as stored until deposit() reads
    // them.
    struct Row {
        QVariant id;
        QString name, dept, roamingAccount;
        QVariant total, balance;
    };
    QList<Row> rows(AccountKey key, const QString &value);
    // A row's deposit in cents; throws BadAmount as deposits() does.
    static Deposit deposit(const Row &row);
    // Every account with an extension number (the batch top-up's range).
    struct ExtensionDeposit {
        QString extension;
        Deposit deposit;
    };
    QList<ExtensionDeposit> extensionDeposits();
    void setDeposit(const Deposit &d);

    // The roaming account numbers (pw) of the rows that carry `extension`.
    QStringList roamingAccountsOf(const QString &extension);
    // The extension number and roaming account number of the first row
    // named `name`.
    struct Numbers {
        bool found = false;
        QString extension, roamingAccount;
    };
    Numbers numbersOf(const QString &name);
    // Empties `ext` in every row with that key.
    void clearExtension(AccountKey key, const QString &value);

    // passorlev: what a bar for arrears took away; empty when not barred.
    QString savedState(AccountKey key, const QString &value);
    void setSavedState(AccountKey key, const QString &value, const QString &state);

    QStringList distinctExtensions(); // for the deposit window's lists
    QStringList distinctNames();

private:
    Database &m_db;
};

// The tariff tables as the ladders read them: trk, longprice, long0,
// localprice joined with calltype, and trunks for the second-stage code.
// A lookup gives the first row, its columns by lower-case name; every column
// of an empty result reads as "". An empty key finds nothing.
struct TariffRow {
    QHash<QString, QString> values;
    QString operator[](const char *name) const { return values.value(QString::fromLatin1(name).toLower()); }
    bool isEmpty() const { return values.isEmpty(); }
};

// The tariff rows looked up so far, by lookup and key, found ones and empty
// ones alike: the ladders read the same few rows for call after call. It
// holds what the tables held when each row was read; clear() it whenever
// the tariff tables change. A refused lookup is never kept.
class TariffCache
{
public:
    void clear() { m_rows.clear(); }
    const TariffRow *find(const QString &key) const
    {
        const auto it = m_rows.constFind(key);
        return it == m_rows.constEnd() ? nullptr : &*it;
    }
    void insert(const QString &key, const TariffRow &row)
    {
        // Numbers dialled once each would let it grow without end.
        if (m_rows.size() >= MaxRows)
            m_rows.clear();
        m_rows.insert(key, row);
    }
    qsizetype size() const { return m_rows.size(); }
    static constexpr qsizetype MaxRows = 100000;

private:
    QHash<QString, TariffRow> m_rows;
};

class TariffTables
{
public:
    static constexpr const char *LocalAreaCode = "020";

    // With a cache, each lookup reads the tables only the first time.
    explicit TariffTables(Database &db, TariffCache *cache = nullptr) : m_db(db), m_cache(cache) {}

    TariffRow trunkOffice(const QString &trunk);    // trk: trknumber
    TariffRow trunkTariff(const QString &trunk);    // trk, longprice, calltype
    TariffRow longStep(const QString &prefix);      // longprice, calltype
    TariffRow domesticStep(const QString &prefix);  // long0, longprice "0", calltype
    TariffRow localStep(const QString &prefix);     // localprice of "020", calltype
    // trunks: the second-stage code of a trunk whose row applies ("y").
    QString secondStageCode(const QString &trunk);

private:
    enum Lookup : char16_t { TrunkOffice = 1, TrunkTariff, LongStep, DomesticStep, LocalStep, SecondStage };
    TariffRow first(Lookup which, const QString &sql, const QString &key, const QString &key2 = {});
    TariffRow read(const QString &sql, const QString &key, const QString &key2);
    Database &m_db;
    TariffCache *m_cache;
};
