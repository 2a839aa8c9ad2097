// A check of the call back office's figures, not a timing: a database of a
// few thousand calls of every type over the last 45 days, priced and stored
// through the console's own call engine (some unpriced, some from an
// unknown extension), with accounts driven into arrears by their calls and
// a few set in arrears before. Then the call query (话费查询) for the tab's
// default window and for 市话 alone, and the four grids of the statistics
// (话费统计) for their default window, each beside a recount of the same
// figures by the sqlite3 command-line program.
//
//   bench_office_recount [calls] [--keep folder]
//
// Prints one line per figure: the console's value, the recount's and "="
// or "DIFFERENT"; exits 1 when any figure differs.
#include "billing_tariffs.h"

#include "billing/callengine.h"
#include "billing/callquery.h"
#include "billing/callrows.h"
#include "billing/chargestats.h"
#include "billing/money.h"
#include "config/configgrids.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The recount: the same figures straight from the tables. Money is summed
// in cents and written with its sign in front. :D1 and :D2 are replaced by
// the window's dates before it runs.
const char *const kRecount = R"SQL(
create temp view w as select * from bill where mddate between ':D1' and ':D2';
-- query, default window
select 'query.count', count(*) from w;
select 'query.total', ifnull(sum(cast(round(money1*100) as integer)),0) from w;
-- query, 市话 ticked: 市话 and the calls without a type
select 'local.count', count(*) from w where dialtype='市话' or ifnull(dialtype,'')='';
select 'local.total', ifnull(sum(cast(round(money1*100) as integer)),0) from w
  where dialtype='市话' or ifnull(dialtype,'')='';
-- statistics: calls with an account name
create temp table g as select extname, ext, count(*) as n, sum(cast(round(money1*100) as integer)) as cents
  from w where extname<>'' group by extname, ext;
create temp table acct as select a.extname,
  (select cast(round(ifnull(symoney,0)*100) as integer) from exeuser where busername=a.extname order by rowid limit 1) as sy,
  (select cast(round(ifnull(maxmoney,0)*100) as integer) from exeuser where busername=a.extname order by rowid limit 1) as mx
  from (select distinct extname from g) a;
select 'grid1.rows', count(*) from g;
select 'grid1.row', g.extname || '/' || g.ext, g.n, g.cents, ifnull(acct.sy,0), ifnull(acct.mx,0)
  from g join acct using (extname) order by g.extname, g.ext;
select 'grid2', (select count(*) from g), (select sum(n) from g), (select sum(cents) from g),
  (select sum(ifnull(sy,0)) from acct), (select sum(ifnull(mx,0)) from acct);
select 'grid3', dialtype, count(*), sum(cast(round(money1*100) as integer)) from w
  where extname=(select min(extname) from g) group by dialtype order by dialtype;
select 'grid4', dialtype, count(*), sum(cast(round(money1*100) as integer)) from w
  where extname<>'' group by dialtype order by dialtype;
)SQL";

// Cents as the recount writes them, independently of money::formatCents.
QString recountMoney(const QString &cents)
{
    const qint64 c = cents.toLongLong();
    const qint64 a = c < 0 ? -c : c;
    return QStringLiteral("%1%2.%3").arg(c < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

int differences = 0;

void compare(const QString &what, const QString &console, const QString &recount)
{
    const bool same = console == recount;
    if (!same)
        ++differences;
    std::printf("%-34s %-40s %-40s %s\n", qPrintable(what), qPrintable(console), qPrintable(recount),
                same ? "=" : "DIFFERENT");
}

QStringList rowsOf(QAbstractItemModel &m)
{
    while (m.canFetchMore(QModelIndex()))
        m.fetchMore(QModelIndex());
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c)
            cells << m.index(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The i-th call: one of the mix's kinds, from one of 60 extensions, on one
// of the last 45 days, 20 s to 40 min long.
QByteArray callLine(int i, const QDate &today)
{
    QByteArray l = benchtariffs::line(i);
    const QDate day = today.addDays(-(i * 7 % 45));
    const int start = (i * 7919) % (86400 - 2500);
    const int length = 20 + (i * 104729) % 2400;
    auto hms = [](int s) {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'))
            .toLatin1();
    };
    l.replace("24-03-05 08:15:30 08:17:05",
              day.toString(QStringLiteral("yy-MM-dd")).toLatin1() + ' ' + hms(start) + ' ' + hms(start + length));
    // Extension 801 .. 860 in place of the kind's own (the unknown one stays).
    if (!l.startsWith("*7777"))
        l.replace(1, 4, QByteArray::number(801 + i % 60) + ';');
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 4000;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else
            calls = args[i].toInt();
    }
    QTemporaryDir temp;
    const QString folder = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(folder);
    ProgramFolder::set(folder);
    const QString path = Database::defaultPath();
    QFile::remove(path);
    Database::create(path);
    Database data(QStringLiteral("office-recount"));
    if (!data.open(path))
        qFatal("database not opened");
    QSqlDatabase db = data.db();
    benchtariffs::fill(db);
    // The accounts of extensions 801 .. 860 under the grid's names: every
    // third one limited (a deposit), which its calls drive into arrears;
    // three in arrears before any call, one of them by less than 1.
    QSqlQuery accounts(db);
    accounts.prepare(QStringLiteral("insert into exeuser (busername,ext,dept,maxmoney,symoney) values (?,?,?,?,?)"));
    for (int ext = 801; ext <= 860; ++ext) {
        const bool limited = ext % 3 == 0;
        accounts.addBindValue(QStringLiteral("分机用户%1").arg(ext - 799));
        accounts.addBindValue(QString::number(ext));
        accounts.addBindValue(QStringLiteral("部门%1").arg(ext % 4));
        accounts.addBindValue(limited ? 200 : 0);
        accounts.addBindValue(ext == 802 ? QVariant(QStringLiteral("-0.50"))
                              : ext == 804 ? QVariant(-12)
                              : ext == 805 ? QVariant(QStringLiteral("-1316.94"))
                              : limited    ? QVariant(QStringLiteral("150.25"))
                                           : QVariant(0));
        if (!accounts.exec())
            qFatal("account %d not stored", ext);
    }

    ConfigGrids grids;
    benchtariffs::fillGrid(grids);
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    engine.report = [](const QString &) {};
    const QDate today = QDate::currentDate();
    int stored = 0, unpriced = 0;
    for (int i = 0; i < calls; ++i) {
        const CallRecordEngine::Result r = engine.PriceCallRecord(callLine(i, today));
        stored += r.outcome == CallRecordEngine::Stored;
        unpriced += r.outcome == CallRecordEngine::Stored && !r.priced;
    }
    std::printf("database %s: %d lines, %d calls stored, %d of them unpriced\n", qPrintable(path), calls, stored,
                unpriced);
    QSqlQuery types(db);
    types.exec(QStringLiteral("select dialtype, count(*) from bill group by dialtype order by dialtype"));
    while (types.next())
        std::printf("  stored as \"%s\": %s\n", qPrintable(types.value(0).toString()),
                    qPrintable(types.value(1).toString()));

    // The recount by the sqlite3 program.
    const QString d1 = today.addDays(-30).toString(Qt::ISODate), d2 = today.toString(Qt::ISODate);
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path});
    cli.write(QString::fromUtf8(kRecount).replace(QLatin1String(":D1"), d1).replace(QLatin1String(":D2"), d2).toUtf8());
    cli.closeWriteChannel();
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        qFatal("sqlite3: %s", cli.readAllStandardError().constData());
    QMap<QString, QStringList> recount; // first cell -> the rest, rows joined by ';'
    for (const QString &line : QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList cells = line.split(QLatin1Char('|'));
        const QString key = cells.takeFirst();
        recount[key] << cells.join(QLatin1Char('|'));
    }
    auto one = [&](const char *key, int cell) { return recount.value(QString::fromLatin1(key)).value(0).split(QLatin1Char('|')).value(cell); };

    std::printf("\nwindow %s 00:00:00 .. %s 23:59:59\n%-34s %-40s %-40s\n", qPrintable(d1), qPrintable(d2), "figure",
                "console", "sqlite3 recount");
    CallQueryFilter f;
    f.startDate = today.addDays(-30);
    f.endDate = today;
    CallQuery q(db);
    CallRows model;
    q.run(f, &model);
    compare(QStringLiteral("话费查询 话单数"), QString::number(q.count()), one("query.count", 0));
    compare(QStringLiteral("话费查询 话费合计"), money::formatCents(q.totalCents()), recountMoney(one("query.total", 0)));
    compare(QStringLiteral("话费查询 rows listed"), QString::number(rowsOf(model).size()), one("query.count", 0));
    CallQueryFilter local = f;
    local.types[5] = true;
    q.run(local, &model);
    compare(QStringLiteral("市话 话单数"), QString::number(q.count()), one("local.count", 0));
    compare(QStringLiteral("市话 话费合计"), money::formatCents(q.totalCents()), recountMoney(one("local.total", 0)));

    QSqlQueryModel grid[4];
    ChargeStatistics stats(db);
    stats.run(f, &grid[0], &grid[1], &grid[2], &grid[3]);
    // Grid 1: every row, money columns written by the recount's own rule.
    QStringList recount1;
    for (const QString &row : recount.value(QStringLiteral("grid1.row"))) {
        const QStringList c = row.split(QLatin1Char('|'));
        recount1 << QStringList{c[0].section(QLatin1Char('/'), 0, 0), c[0].section(QLatin1Char('/'), 1), c[1],
                                recountMoney(c[2]), recountMoney(c[3]), recountMoney(c[4])}
                        .join(QLatin1Char('|'));
    }
    const QStringList console1 = rowsOf(grid[0]);
    compare(QStringLiteral("grid 1 rows"), QString::number(console1.size()), one("grid1.rows", 0));
    int sameRows = 0;
    for (int r = 0; r < std::min(console1.size(), recount1.size()); ++r)
        sameRows += console1[r] == recount1[r];
    compare(QStringLiteral("grid 1 rows equal to the recount"), QString::number(sameRows), QString::number(recount1.size()));
    for (int r = 0; r < console1.size(); ++r)
        if (console1[r].section(QLatin1Char('|'), 4, 4).startsWith(QLatin1Char('-')) && r < recount1.size()
            && (r % 5 == 0 || console1[r].section(QLatin1Char('|'), 4, 4).startsWith(QLatin1String("-0."))))
            compare(QStringLiteral("grid 1 row %1").arg(r + 1), console1[r], recount1[r]);
    const QStringList g2 = recount.value(QStringLiteral("grid2")).value(0).split(QLatin1Char('|'));
    compare(QStringLiteral("grid 2"), rowsOf(grid[1]).value(0),
            QStringList{g2[0], g2[1], recountMoney(g2[2]), recountMoney(g2[3]), recountMoney(g2[4])}.join(QLatin1Char('|')));
    for (int g : {2, 3}) {
        const QStringList console = rowsOf(grid[g]);
        const QStringList rows = recount.value(g == 2 ? QStringLiteral("grid3") : QStringLiteral("grid4"));
        for (int r = 0; r < std::max(console.size(), rows.size()); ++r) {
            const QStringList c = rows.value(r).split(QLatin1Char('|'));
            compare(QStringLiteral("grid %1 row %2").arg(g + 1).arg(r + 1), console.value(r),
                    c.size() == 3 ? QStringList{c[0], c[1], recountMoney(c[2])}.join(QLatin1Char('|')) : QString());
        }
    }
    std::printf("\ngrid 3 is the first account, %s\n", qPrintable(grid[0].index(0, 0).data().toString()));
    std::printf("%s\n", differences ? "DIFFERENCES FOUND" : "every figure equals its recount");
    return differences ? 1 : 0;
}
