#pragma once
#include "billing/accountingtables.h"
#include "billing/callrecord.h"
#include "billing/tariff.h"
#include "config/hexunit.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTime>

#include <functional>

class CallListModel;
class Database;
struct ForwardSwitches;

// A limited account's balance after a call's charge was deducted. The
// switch-side barring of an account in arrears hangs on the engine's
// `arrears` hook.
struct Deduction {
    QString roamingAccount; // two characters, empty for an extension call
    QString extension;      // empty for a roaming account's call
    qint64 chargeCents = 0;
    qint64 balanceCents = 0; // first matching account row, after the call
    bool inArrears() const { return balanceCents <= 0; }
};

// The pricing engine (PriceCallRecord): one received call-record line from
// the raw forward to the stored, shown and forwarded call.
//
// Order of work: raw forward (plain format) -> extension check against the
// extension grid -> all-zero number check -> date, start time, duration ->
// account -> second-stage code -> tariff ladders -> one database transaction
// holding the bill row, the missing account row and the deposit deduction
// -> the live call list -> special-format forward (special format) -> the
// arrears hook. A call is shown only once it is stored; a failure anywhere
// is reported through `report` (never a modal box) and loses no committed
// call. A call from an extension the grid does not hold is priced and
// stored under the number as received, with no account row and no
// deduction; each such extension is reported once.
class CallRecordEngine
{
public:
    enum Outcome {
        Ignored,          // no database or a line shorter than 30 characters
        UnknownExtension, // no extension number at all: reported, not stored
        ZeroNumber,       // sixteen zeros: dropped silently
        Stored,           // in bill (and the live list)
        StoreFailed       // the transaction failed: reported, not shown
    };
    struct Result {
        Outcome outcome = Ignored;
        CallRow row{};
        bool priced = true;   // false: the ladders could not price the call (a
                              // tariff value that is not a number, a failed
                              // lookup, or a second-stage code that could not
                              // be looked up); rate, charge, type stay empty
        int gridRow = 0;      // extension grid row 1..256; 0 for an extension
                              // the grid does not hold (stored, no account)
        QString roamingAccount;
        QByteArray forwarded; // what went to the port or file (raw or special)
        bool busy = false;    // StoreFailed because another connection held
                              // the database (the line may be tried again)
    };

    CallRecordEngine(Database &database, ExtNumberView extNumbers, const ForwardSwitches &switches);

    Result PriceCallRecord(const QByteArray &line);

    // Forwarding port (ComPort1).
    std::function<bool()> forwardPortOpen;
    std::function<bool(const QByteArray &bytes, QString *error)> forwardPortWrite;
    // Problems the user should see: unknown extension, unpriced call, failed
    // insert, failed forward.
    std::function<void(const QString &text)> report;
    // The database refused the call's transaction because another
    // connection holds it. True: the transaction is tried again (the call
    // stays where it is, nothing is reported); false or unset: the call
    // fails as StoreFailed with `busy` set. Whoever installs it waits in it.
    std::function<bool()> waitForDatabase;
    // Called after the transaction for each limited account's deduction.
    std::function<void(const Deduction &)> arrears;
    // Runs inside each call's transaction, after the call's rows and its
    // deduction were written and before the commit: what has to be stored
    // with the call or not at all (how far the kept call file has come).
    // Throws SqlFail to refuse the call.
    std::function<void()> inCallTransaction;
    // The live call list, when there is one.
    CallListModel *callList = nullptr;
    // Called with each stored call where the live list would be given it.
    std::function<void(const CallRow &)> stored;
    // Forward-port failure, as reported.
    static QString forwardFailedText(const QString &error);
    // The PC clock (tests fix it).
    std::function<QTime()> now = [] { return QTime::currentTime(); };

    // Tariff rows kept between calls (off by default: every call reads the
    // tables). While it is on, each call first asks SQLite whether another
    // connection committed to the file since the last call (PRAGMA
    // data_version, one cheap read) and reads the tables again when one did:
    // a tariff changed by the editor, the sqlite3 CLI, a second console or a
    // restored copy prices the next call. This connection's own commits (the
    // calls it stores) keep the rows. A change made on this same connection
    // needs reloadTariffs().
    void setTariffCache(bool on);
    bool tariffCacheOn() const { return m_cacheOn; }
    // Forgets the kept tariff rows: the next call reads the tables again.
    void reloadTariffs()
    {
        m_tariffs.clear();
        m_dataVersion = -1;
    }

    static QString unknownExtensionText(const QString &ext);
    // The line added to it when such a call was stored.
    static QString unknownExtensionStoredText();

private:
    bool forward(const QByteArray &bytes);
    // The account a call's name and department are read from.
    struct AccountLookup {
        AccountKey column;
        QString value;
    };
    // Reads the call's account, stores the call and takes its charge off a
    // limited account, in one transaction.
    // `busy`: the refusal came from another connection's lock.
    bool store(Result &r, const AccountLookup &who, QString *error, Deduction *deduction, bool *deducted,
               bool *busy);
    // Takes the charge off a limited account's balance; false when nothing
    // was deducted (no account, not limited, or a deposit that is not a
    // number, which is reported).
    // `rows`: the account's rows as read for the call, or null to read them.
    bool deduct(AccountTable &accounts, AccountKey keyColumn, const QString &key, const QString &charge,
                const QList<AccountTable::Row> *rows, Deduction *deduction);
    void say(const QString &text);
    // Forgets the kept tariff rows when another connection changed the file.
    void forgetTariffsIfChanged();

    Database &m_db;
    ExtNumberView m_ext;
    const ForwardSwitches &m_switches;
    QSet<QString> m_warnedExtensions; // unknown extensions already reported
    TariffCache m_tariffs;
    bool m_cacheOn = false;
    qint64 m_dataVersion = -1; // PRAGMA data_version when the rows were kept; -1 unknown
};
