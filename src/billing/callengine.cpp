#include "billing/callengine.h"

#include "billing/accountingtables.h"
#include "billing/calllist.h"
#include "billing/forwarding.h"
#include "billing/money.h"
#include "billing/sqlstep.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "store/nativestatement.h"
#include "store/sqltransaction.h"

#include <optional>

namespace {

const int kGridRows = 256;

// The name and department of a call whose account has none: "漫游用户" +
// account number and "special" for a roaming account's call, "分机用户" +
// extension grid row and "office" for an extension's call.
struct AccountDefaults {
    QString name;
    QString dept;
};

AccountDefaults accountDefaults(const QString &roamingAccount, int gridRow)
{
    if (!roamingAccount.isEmpty())
        return {QStringLiteral("漫游用户") + roamingAccount, QStringLiteral("special")};
    // An extension that is in no grid row has no row number to name it by.
    return {QStringLiteral("分机用户") + (gridRow ? QString::number(gridRow) : QString()), QStringLiteral("office")};
}

} // namespace

CallRecordEngine::CallRecordEngine(Database &database, ExtNumberView extNumbers, const ForwardSwitches &switches)
    : m_db(database), m_ext(std::move(extNumbers)), m_switches(switches)
{
}

QString CallRecordEngine::unknownExtensionText(const QString &ext)
{
    return QStringLiteral("发现异常分机！\r\n请点击下载数据按钮，与交换机同步数据！\r\n软件中不存在号码：") + ext;
}

QString CallRecordEngine::unknownExtensionStoredText()
{
    return QStringLiteral("该号码的话单照常计费保存，但不扣除任何账号的押金。");
}

QString CallRecordEngine::forwardFailedText(const QString &error)
{
    return QStringLiteral("话单转发失败：") + error;
}

void CallRecordEngine::setTariffCache(bool on)
{
    m_cacheOn = on;
    reloadTariffs();
}

void CallRecordEngine::forgetTariffsIfChanged()
{
    // data_version changes with every commit of another connection to the
    // file (any process), never with this connection's own. When it cannot
    // be read, nothing kept is trusted.
    NativeStatement *q = m_db.native(QStringLiteral("PRAGMA data_version"));
    qint64 version = -1;
    if (q && q->next())
        version = q->value(0).toLongLong();
    if (q)
        q->reset();
    if (version < 0 || version != m_dataVersion)
        m_tariffs.clear();
    m_dataVersion = version;
}

void CallRecordEngine::say(const QString &text)
{
    if (report)
        report(text);
}

bool CallRecordEngine::forward(const QByteArray &bytes)
{
    QString error;
    if (m_switches.toFile) {
        if (AppendBillText(bytes, &error))
            return true;
        say(QStringLiteral("话单写入转发文件失败：") + error);
        return false;
    }
    if (!forwardPortOpen || !forwardPortOpen() || !forwardPortWrite)
        return false; // a closed forwarding port is skipped silently
    if (forwardPortWrite(bytes, &error))
        return true;
    say(forwardFailedText(error));
    return false;
}

CallRecordEngine::Result CallRecordEngine::PriceCallRecord(const QByteArray &bytes)
{
    Result r;
    const CallRecordLine line(bytes);
    if (!m_db.isOpen() || !line.isCallRecord())
        return r;

    // Raw forward, before any check of the line.
    if (m_switches.forwarding && !m_switches.special && forward(bytes))
        r.forwarded = bytes;

    // Extension check. A field that holds nothing but separators and blanks
    // (";;;;", four blanks) is no extension: it must not match the grid rows
    // that hold no number, nor be looked up as an account (an empty key
    // matches every roaming account), and the line is not stored.
    // An extension the grid does not hold (every call before the first
    // download) is stored and priced as any other call, under the number as
    // received, and charged to no account; the user hears of each such
    // extension once.
    const QString ext = line.extension();
    const bool noExtension = trimBlanks(ext).isEmpty();
    for (int row = 1; row <= kGridRows && !r.gridRow && !noExtension; ++row)
        if (m_ext && m_ext(row) == ext)
            r.gridRow = row;
    if (noExtension) {
        r.outcome = UnknownExtension;
        if (!m_warnedExtensions.contains(QString()))
            say(unknownExtensionText(QString()));
        m_warnedExtensions.insert(QString());
        return r;
    }

    // Dialled number.
    if (line.isAllZeroNumber()) {
        r.outcome = ZeroNumber;
        return r;
    }
    QString number = line.numberField();
    number.remove(QLatin1Char('*')).remove(QLatin1Char(';'));

    CallRow &f = r.row;
    f[FExt] = ext;
    f[FTrunk] = line.trunk();
    f[FDate] = line.date();
    const CallTimes times = callTimes(line.startField(), line.endField(), now);
    f[FStart] = times.start;
    f[FDuration] = times.duration;

    const QString account = line.roamingAccount();
    const bool roaming = account != QLatin1String("00");
    if (roaming)
        r.roamingAccount = account;
    // The account the call's name and department come from; they are read
    // with the account's other columns when the call is stored.
    const AccountLookup who{roaming ? AccountKey::RoamingAccount : AccountKey::Extension,
                            roaming ? account : trimBlanks(ext)};

    if (m_cacheOn)
        forgetTariffsIfChanged();

    // Second-stage code. When it cannot be looked up the number cannot be
    // known for sure: the call is stored as received and not priced.
    bool numberKnown = true;
    try {
        const QString code = TariffTables(m_db, m_cacheOn ? &m_tariffs : nullptr).secondStageCode(f[FTrunk]);
        if (!code.isEmpty())
            number.remove(0, code.size());
    } catch (const SqlFail &e) {
        numberKnown = false;
        say(QStringLiteral("二次拨号查询失败，话单未计费：") + e.text + QStringLiteral("\r\n")
            + trimRight(line.chars(1, 80)));
    }
    // Shown and stored without the blanks and line end of a short field; the
    // ladders and the special line read the field as it stands.
    f[FNumber] = trimRight(number);

    // Price.
    if (numberKnown) {
        PricedFields priced;
        QString detail;
        const qint64 work = money::parseWhole(f[FDuration]).value_or(0);
        const TariffPricer::Status st = TariffPricer(m_db, m_cacheOn ? &m_tariffs : nullptr).price(f[FTrunk], number, work, priced, &detail);
        if (st != TariffPricer::Priced) {
            r.priced = false;
            say(QStringLiteral("话单未能计费（") + detail + QStringLiteral("）：") + trimRight(line.chars(1, 80)));
        }
        f[FRate] = priced.rate;
        f[FCharge] = priced.charge;
        f[FType] = priced.type;
        f[FExplain] = priced.explain;
    } else {
        r.priced = false;
    }

    // Store: bill row, account row and deduction in one transaction.
    // A database held by another connection is waited for: the call is
    // stored once it lets go, as it stood when priced.
    QString error;
    Deduction deduction;
    bool deducted = false;
    bool busy = false;
    const CallRow priced = f;
    while (!store(r, who, &error, &deduction, &deducted, &busy)) {
        if (busy && waitForDatabase && waitForDatabase()) {
            f = priced;
            continue;
        }
        r.outcome = StoreFailed;
        r.busy = busy;
        say(QStringLiteral("话单保存失败：") + error + QStringLiteral("\r\n") + trimRight(line.chars(1, 80)));
        return r;
    }
    r.outcome = Stored;
    if (!r.gridRow && !m_warnedExtensions.contains(ext)) {
        m_warnedExtensions.insert(ext);
        say(unknownExtensionText(ext) + QStringLiteral("\r\n") + unknownExtensionStoredText());
    }
    if (callList)
        callList->addCall(f);
    if (stored)
        stored(f);

    // Special forward.
    if (m_switches.forwarding && m_switches.special) {
        const QString caller = !r.roamingAccount.isEmpty() ? QString() : r.gridRow && m_ext ? m_ext(r.gridRow) : ext;
        const QByteArray special = specialFormatLine(line, f, caller, r.roamingAccount, number);
        if (forward(special))
            r.forwarded = special;
    }
    if (deducted && arrears)
        arrears(deduction);
    return r;
}

bool CallRecordEngine::store(Result &r, const AccountLookup &who, QString *error, Deduction *deduction,
                             bool *deducted, bool *busy)
{
    CallRow &f = r.row;
    *deducted = false;
    *busy = false;
    SqlTransaction tx(m_db);
    if (!tx.isOpen()) {
        *error = tx.error();
        *busy = tx.refusedBusy();
        return false;
    }
    AccountTable accounts(m_db);
    // The account's rows, read once: its name and department, whether it
    // exists and its deposits. When that read is refused, each of them is
    // read on its own below and fails (or not) on its own.
    std::optional<QList<AccountTable::Row>> rows;
    try {
        rows = accounts.rows(who.column, who.value);
    } catch (const SqlFail &) {
    }
    try {
        // The account's name and department, each one defaulted on its own.
        AccountTable::Identity id;
        if (!rows)
            id = accounts.identity(who.column, who.value);
        else if (!rows->isEmpty())
            id = {rows->first().name, rows->first().dept};
        f[FName] = id.name;
        f[FDept] = id.dept;
    } catch (const SqlFail &e) {
        say(QStringLiteral("话单账号查询失败，按无账号资料保存：") + e.text);
    }
    const AccountDefaults defaults = accountDefaults(r.roamingAccount, r.gridRow);
    if (f[FName].isEmpty())
        f[FName] = defaults.name;
    if (f[FDept].isEmpty())
        f[FDept] = defaults.dept;
    // The call belongs to the roaming account, not to the extension it was
    // made from; a call from an unknown extension keeps the number it came
    // from, so that it can be found.
    if (!r.roamingAccount.isEmpty() && r.gridRow)
        f[FExt].clear();

    try {
        BillTable(m_db).insert(f);
        // A call from an extension the grid does not hold belongs to no
        // account: none is made for it and nothing is deducted.
        if (r.gridRow) {
            // The call's account: the roaming account when the line names
            // one, else the extension (never an empty key, which would match
            // every account of the other kind).
            const bool roaming = !r.roamingAccount.isEmpty();
            const AccountKey keyColumn = roaming ? AccountKey::RoamingAccount : AccountKey::Extension;
            const QString key = roaming ? r.roamingAccount : f[FExt];
            // An extension field with blanks was looked up without them.
            if (key != who.value)
                rows.reset();
            if (rows ? rows->isEmpty() : !accounts.exists(keyColumn, key))
                accounts.insert(keyColumn, key, f[FName], f[FDept]); // deposit 0: not limited
            else if (f[FCharge] != QLatin1String("0.00"))
                *deducted = deduct(accounts, keyColumn, key, f[FCharge], rows ? &*rows : nullptr, deduction);
        }
        if (inCallTransaction)
            inCallTransaction();
    } catch (const SqlFail &e) {
        *error = e.text;
        *deducted = false;
        *busy = sqliteRefusedBusy(m_db.db());
        return false; // rolled back
    }
    if (!tx.commit()) {
        *error = tx.error();
        *deducted = false;
        *busy = tx.refusedBusy();
        return false;
    }
    return true;
}

bool CallRecordEngine::deduct(AccountTable &accounts, AccountKey keyColumn, const QString &key, const QString &charge,
                              const QList<AccountTable::Row> *rows, Deduction *deduction)
{
    // A charge other than "0.00" comes off the balance of a limited account
    // (total deposit not 0). An empty charge takes nothing off but still has
    // the balance checked.
    const qint64 chargeCents = money::parseDecimal(charge, money::CentDecimals).value_or(0);
    const bool roaming = keyColumn == AccountKey::RoamingAccount;
    // An extension's call detaches the roaming accounts that carried its
    // number: their deposits are not the extension's.
    QSet<QString> detached;
    if (!roaming) {
        QStringList numbers;
        if (rows) {
            for (const AccountTable::Row &row : *rows)
                numbers << row.roamingAccount;
        } else {
            numbers = accounts.roamingAccountsOf(key);
        }
        for (const QString &pw : std::as_const(numbers)) {
            bool ok = false;
            const int n = pw.trimmed().toInt(&ok);
            if (ok && n >= 1 && n <= 64 && !detached.contains(pw)) {
                accounts.clearExtension(AccountKey::RoamingAccount, pw);
                detached.insert(pw);
            }
        }
    }
    // The account's deposits: its rows but those just detached.
    QList<AccountTable::Deposit> deposits;
    try {
        if (rows) {
            for (const AccountTable::Row &row : *rows)
                if (!detached.contains(row.roamingAccount))
                    deposits << AccountTable::deposit(row);
        } else {
            deposits = accounts.deposits(keyColumn, key);
        }
    } catch (const BadAmount &bad) {
        // The call is stored; its charge waits until the account is mended.
        say(bad.text() + QStringLiteral("\r\n本次话费 ") + charge + QStringLiteral(" 元未从押金中扣除。"));
        return false;
    }
    if (deposits.isEmpty() || deposits.first().totalCents == 0)
        return false; // no account, or not limited
    // A roaming account is used from any extension: it keeps none.
    if (roaming)
        accounts.clearExtension(AccountKey::RoamingAccount, key);
    for (AccountTable::Deposit &d : deposits) {
        d.balanceCents -= chargeCents;
        accounts.setDeposit(d);
    }
    deduction->balanceCents = deposits.first().balanceCents;
    deduction->roamingAccount = roaming ? key : QString();
    deduction->extension = roaming ? QString() : key;
    deduction->chargeCents = chargeCents;
    return true;
}
