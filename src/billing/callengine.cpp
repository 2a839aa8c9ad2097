#include "billing/callengine.h"

#include "billing/calllist.h"
#include "billing/forwarding.h"
#include "billing/money.h"
#include "billing/sqlstep.h"
#include "store/database.h"
#include "store/forwardswitches.h"

#include <QSqlError>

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
    return {QStringLiteral("分机用户") + QString::number(gridRow), QStringLiteral("office")};
}

} // namespace

CallRecordEngine::CallRecordEngine(TData1 &database, ExtNumberView extNumbers, const ForwardSwitches &switches)
    : m_db(database), m_ext(std::move(extNumbers)), m_switches(switches)
{
}

QString CallRecordEngine::unknownExtensionText(const QString &ext)
{
    return QStringLiteral("发现异常分机！\r\n请点击下载数据按钮，与交换机同步数据！\r\n软件中不存在号码：") + ext;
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
    say(QStringLiteral("话单转发失败：") + error);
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

    // Extension check. An empty field (";;;;") is no extension: it must not
    // match the grid rows that hold no number.
    const QString ext = line.extension();
    for (int row = 1; row <= kGridRows && !r.gridRow && !ext.isEmpty(); ++row)
        if (m_ext && m_ext(row) == ext)
            r.gridRow = row;
    if (!r.gridRow) {
        r.outcome = UnknownExtension;
        say(unknownExtensionText(ext));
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
    const CallTimes times = callTimes(line.startField(), line.endField(), now ? now() : QTime::currentTime());
    f[FStart] = times.start;
    f[FDuration] = times.duration;

    QSqlDatabase db = m_db.db();
    const QString account = line.roamingAccount();
    const bool roaming = account != QLatin1String("00");
    if (roaming)
        r.roamingAccount = account;
    try {
        // The account's name and department, each one defaulted on its own.
        QSqlQuery q = roaming ? runSql(db, QStringLiteral("select busername,dept from exeuser where pw=:kelmor "),
                                    {{":kelmor", account}})
                              : runSql(db, QStringLiteral("select busername,dept from exeuser where ext=:kelmor "),
                                    {{":kelmor", trimBlanks(ext)}});
        if (q.next()) {
            f[FName] = q.value(0).toString();
            f[FDept] = q.value(1).toString();
        }
    } catch (const SqlFail &e) {
        say(QStringLiteral("话单账号查询失败，按无账号资料保存：") + e.text);
    }
    const AccountDefaults defaults = accountDefaults(r.roamingAccount, r.gridRow);
    if (f[FName].isEmpty())
        f[FName] = defaults.name;
    if (f[FDept].isEmpty())
        f[FDept] = defaults.dept;
    // The call belongs to the roaming account, not to the extension it was
    // made from.
    if (roaming)
        f[FExt].clear();

    // Second-stage code. When it cannot be looked up the number cannot be
    // known for sure: the call is stored as received and not priced.
    bool numberKnown = true;
    try {
        QSqlQuery q = runSql(db, QStringLiteral("select trkcode from trunks where pbx=:kelmor and ifcharge='y'"),
                          {{":kelmor", f[FTrunk]}});
        const QString code = q.next() ? q.value(0).toString() : QString();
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
        const TariffPricer::Status st = TariffPricer(db).price(f[FTrunk], number, work, priced, &detail);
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
    QString error;
    Deduction deduction;
    bool deducted = false;
    if (!store(r, &error, &deduction, &deducted)) {
        r.outcome = StoreFailed;
        say(QStringLiteral("话单保存失败：") + error + QStringLiteral("\r\n") + trimRight(line.chars(1, 80)));
        return r;
    }
    r.outcome = Stored;
    if (callList)
        callList->addCall(f);

    // Special forward.
    if (m_switches.forwarding && m_switches.special) {
        const QString caller = r.roamingAccount.isEmpty() && m_ext ? m_ext(r.gridRow) : QString();
        const QByteArray special = specialFormatLine(line, f, caller, r.roamingAccount, number);
        if (forward(special))
            r.forwarded = special;
    }
    if (deducted && arrears)
        arrears(deduction);
    return r;
}

bool CallRecordEngine::store(const Result &r, QString *error, Deduction *deduction, bool *deducted)
{
    QSqlDatabase db = m_db.db();
    const CallRow &f = r.row;
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    try {
        runSql(db,
            QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,"
                           "dialtype,destination) values (:kelmor,:kelmor1,:kelmor2,:kelmor3,:kelmor4,:kelmor5,"
                           ":kelmor6,:kelmor7,:kelmor8,:kelmor9,:kelmor10,:kelmor11)"),
            {{":kelmor", f[0]}, {":kelmor1", f[1]}, {":kelmor2", f[2]}, {":kelmor3", f[3]}, {":kelmor4", f[4]},
             {":kelmor5", f[5]}, {":kelmor6", f[6]}, {":kelmor7", f[7]}, {":kelmor8", f[8]}, {":kelmor9", f[9]},
             {":kelmor10", f[10]}, {":kelmor11", f[11]}});

        // The call's account: the roaming account when the line names one,
        // else the extension (never an empty key, which would match every
        // account of the other kind).
        const bool roaming = !r.roamingAccount.isEmpty();
        const QString keyColumn = roaming ? QStringLiteral("pw") : QStringLiteral("ext");
        const QString key = roaming ? r.roamingAccount : f[FExt];
        QSqlQuery have = runSql(db, QStringLiteral("select %1 from exeuser where %1=:kelmor").arg(keyColumn),
                             {{":kelmor", key}});
        if (!have.next())
            runSql(db,
                QStringLiteral("insert into exeuser (busername,%1,dept) values (:kelmor,:kelmor1,:kelmor2)")
                    .arg(keyColumn),
                {{":kelmor", f[FName]}, {":kelmor1", key}, {":kelmor2", f[FDept]}});

        // Deposit: a charge other than "0.00" comes off the balance of a
        // limited account (total deposit not 0). An empty charge takes nothing
        // off but still has the balance checked.
        if (f[FCharge] != QLatin1String("0.00")) {
            const qint64 chargeCents = money::parseDecimal(f[FCharge], money::CentDecimals).value_or(0);
            // An extension's call detaches the roaming accounts that carried
            // its number: their deposits are not the extension's.
            if (!roaming) {
                QSqlQuery carried = runSql(db, QStringLiteral("select pw from exeuser where ext=:kelmor"), {{":kelmor", key}});
                QStringList pws;
                while (carried.next()) {
                    bool ok = false;
                    const int n = carried.value(0).toString().trimmed().toInt(&ok);
                    if (ok && n >= 1 && n <= 64)
                        pws << carried.value(0).toString();
                }
                carried.finish();
                for (const QString &pw : std::as_const(pws))
                    runSql(db, QStringLiteral("update exeuser set ext='' where pw=:kelmor"), {{":kelmor", pw}});
            }
            QSqlQuery limit = runSql(db, QStringLiteral("select maxmoney from exeuser where %1=:kelmor").arg(keyColumn),
                                  {{":kelmor", key}});
            if (limit.next() && money::parseSignedCents(limit.value(0).toString()).value_or(0) != 0) {
                limit.finish();
                // A roaming account is used from any extension: it keeps none.
                if (roaming)
                    runSql(db, QStringLiteral("update exeuser set ext='' where pw=:kelmor"), {{":kelmor", key}});
                QSqlQuery rows = runSql(db, QStringLiteral("select id,symoney from exeuser where %1=:kelmor").arg(keyColumn),
                                     {{":kelmor", key}});
                QList<std::pair<QVariant, qint64>> balances; // id, balance after the call
                while (rows.next())
                    balances.append({rows.value(0),
                                     money::parseSignedCents(rows.value(1).toString()).value_or(0) - chargeCents});
                rows.finish();
                for (const auto &[id, balance] : balances)
                    runSql(db, QStringLiteral("update exeuser set symoney=:kelmor where id=:kelmor1"),
                        {{":kelmor", static_cast<double>(balance) / 100.0}, {":kelmor1", id}});
                if (!balances.isEmpty())
                    deduction->balanceCents = balances.first().second;
                deduction->roamingAccount = roaming ? r.roamingAccount : QString();
                deduction->extension = roaming ? QString() : f[FExt];
                deduction->chargeCents = chargeCents;
                *deducted = true;
            }
        }
    } catch (const SqlFail &e) {
        *error = e.text;
        db.rollback();
        *deducted = false;
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        *deducted = false;
        return false;
    }
    return true;
}
