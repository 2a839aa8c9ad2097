/*
 * Turns a call filter into an SQL condition with named values and uses it to list, sum or export
 * the calls of table bill. condition() is the common start: readListing() and forEachCall() both
 * append its text to their select, so the totals and the exported rows follow the same rules.
 * readListing() is static and touches no member, which lets it run on another connection; run() or
 * take() then puts its numbers into the object. A caller that wants the same calls again passes
 * the listing's lastKey back in the filter.
 */
#include "billing/callquery.h"

#include "billing/callrows.h"
#include "billing/sqlstep.h"
#include "store/nativestatement.h"
#include "store/sqltransaction.h"

#include <algorithm>

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Fixed widths with leading zeros make text order equal time order: "2024-03-09" sorts before
// "2024-03-10". The comparisons here and in the SQL both rest on that.
const QString kDate = QStringLiteral("yyyy-MM-dd");
const QString kTime = QStringLiteral("HH:mm:ss");

// A charge "0.60" as whole cents; an empty charge counts 0. The stored
// charges have two decimals, so rounding the product is exact.
const QString kCentsOfCharge = QStringLiteral("cast(round(money1*100) as integer)");

void bindAll(QSqlQuery &q, const CallQuery::Condition &c)
{
    for (const auto &[name, value] : c.params)
        q.bindValue(name, value);
}

} // namespace

// A position ties three things together: the tick at that place in CallQueryFilter::types, the
// parameter number 8 + i, and the text compared with dialtype. Reordering the names would make a
// tick select another type.
const QStringList &callTypeFilterNames()
{
    static const QStringList names = {QStringLiteral("国际长途"), QStringLiteral("国内长途"), QStringLiteral("移动网"),
                                      QStringLiteral("IP电话"),   QStringLiteral("声讯台"),   QStringLiteral("市话"),
                                      QStringLiteral("港澳台"),   QStringLiteral("来话记录")};
    return names;
}

QString CallQuery::statusText(Status s)
{
    switch (s) {
    case StartDateAfterEnd:
        return QStringLiteral("开始日期不能大于结束日期!");
    case StartTimeAfterEnd:
        return QStringLiteral("开始时间不能大于结束时间!");
    case Ok:
    case NoDatabase:
    case Failed:
        break;
    }
    return {};
}

// Writes *out only on Ok. The window uses :kelmor to :kelmor5, the boxes 6, 7, 16 and 17, the
// types 8 to 15 and the key bound 18, so no two parts share a parameter name.
CallQuery::Status CallQuery::condition(const CallQueryFilter &f, Condition *out)
{
    const QString d1 = f.startDate.toString(kDate), d2 = f.endDate.toString(kDate);
    const QString t1 = f.startTime.toString(kTime), t2 = f.endTime.toString(kTime);
    if (d1 > d2)
        return StartDateAfterEnd;
    Condition c;
    if (f.allTimes) {
        c.where = QStringLiteral("(1=1)");
    } else if (d1 < d2) {
        // For 2024-03-01 08:00:00 to 2024-03-03 18:00:00 a call on the 2nd counts at any hour, one
        // on the 1st at 07:59:59 does not, and one on the 3rd at 18:00:00 still does. With two
        // adjacent days the middle part matches nothing.
        c.where = QStringLiteral("((mddate=:kelmor3 and kssj>=:kelmor2) or (mddate>:kelmor and mddate<:kelmor1) or "
                                 "(mddate=:kelmor4 and kssj<=:kelmor5))");
        c.params = {{QStringLiteral(":kelmor"), d1},  {QStringLiteral(":kelmor1"), d2},
                    {QStringLiteral(":kelmor2"), t1}, {QStringLiteral(":kelmor3"), d1},
                    {QStringLiteral(":kelmor4"), d2}, {QStringLiteral(":kelmor5"), t2}};
    } else {
        // Only a one-day window needs ordered times; over several days, 22:00:00 to 06:00:00 is a
        // valid pair.
        if (t2 < t1)
            return StartTimeAfterEnd;
        c.where = QStringLiteral("(mddate=:kelmor and kssj>=:kelmor2 and kssj<=:kelmor5)");
        c.params = {{QStringLiteral(":kelmor"), d1}, {QStringLiteral(":kelmor2"), t1}, {QStringLiteral(":kelmor5"), t2}};
    }
    const struct {
        const QString &text;
        const char *column;
        const char *param;
    } boxes[] = {{f.ext, "ext", ":kelmor6"},
                 {f.dept, "extbm", ":kelmor7"},
                 {f.account, "extname", ":kelmor16"},
                 {f.trunk, "trk", ":kelmor17"}};
    for (const auto &b : boxes) {
        const QString t = b.text.trimmed();
        if (t.isEmpty())
            continue;
        c.where += QStringLiteral(" and (%1=%2)").arg(QLatin1String(b.column), QLatin1String(b.param));
        c.params.push_back({QString::fromLatin1(b.param), t});
    }
    // The ticked types, and the calls stored without a type (unpriced ones)
    // whatever is ticked, so a type filter never hides them.
    QStringList types;
    for (int i = 0; i < 8; ++i) {
        if (!f.types[size_t(i)])
            continue;
        // Ticks 0 and 2 give (dialtype=:kelmor8) and (dialtype=:kelmor10). Without a tick no type
        // clause is added and the type does not matter.
        const QString param = QStringLiteral(":kelmor%1").arg(8 + i);
        types << QStringLiteral("(dialtype=%1)").arg(param);
        c.params.push_back({param, callTypeFilterNames().at(i)});
    }
    if (!types.isEmpty())
        c.where += QStringLiteral(" and (") + types.join(QStringLiteral(" or "))
                   + QStringLiteral(" or (ifnull(dialtype,'')=''))");
    // The unary plus keeps the key bound from choosing the plan: the
    // window's dates do.
    if (f.lastKey >= 0) {
        c.where += QStringLiteral(" and (+rowid<=:kelmor18)");
        c.params.push_back({QStringLiteral(":kelmor18"), f.lastKey});
    }
    *out = c;
    return Ok;
}

// Leaves *out untouched unless it returns Ok, as the result is gathered in a local listing first.
// The condition is built twice: once to refuse a bad window before the database is asked, then
// again with the key bound in it.
CallQuery::Status CallQuery::readListing(QSqlDatabase db, const CallQueryFilter &filter, bool withKeys, Listing *out,
                                          QString *error, std::atomic<qint64> *read)
{
    Condition c;
    Status s = condition(filter, &c);
    if (s != Ok)
        return s;
    if (!db.isOpen())
        return NoDatabase;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return Failed;
    };
    CallQueryFilter f = filter;
    if (f.lastKey < 0) {
        QSqlQuery last(db);
        last.setForwardOnly(true);
        // The newest key is fixed before the scan, so a call stored between the two statements
        // with a higher key is left out. An empty table gives the bound 0, which is still applied.
        if (!last.exec(QStringLiteral("select ifnull(max(rowid),0) from bill")) || !last.next())
            return fail(last.lastError().text());
        f.lastKey = last.value(0).toLongLong();
    }
    Listing l;
    l.lastKey = f.lastKey;
    s = condition(f, &c);

    // One pass over the calls of the filter (the window index holds the
    // charge): their keys, their number and their total.
    NativeStatement keys(db, QStringLiteral("select rowid, %1 from bill where ").arg(kCentsOfCharge) + c.where);
    if (!keys.isValid())
        return fail(keys.error());
    for (const auto &[name, value] : c.params)
        keys.bind(name, value);
    while (keys.next()) {
        if (withKeys)
            l.keys.append(keys.value(0).toLongLong());
        l.cents += keys.value(1).toLongLong();
        // Progress is published at every 1024th call, when the low ten bits of the count are 0,
        // and once more after the loop with the exact number.
        if ((++l.count & 0x3ff) == 0 && read)
            *read = l.count;
    }
    if (keys.hasFailed())
        return fail(keys.error());
    if (read)
        *read = l.count;
    std::sort(l.keys.begin(), l.keys.end());
    *out = std::move(l);
    return Ok;
}

void CallQuery::take(const Listing &l)
{
    m_count = l.count;
    m_cents = l.cents;
    m_lastKey = l.lastKey;
    m_error.clear();
}

CallQuery::Status CallQuery::run(const CallQueryFilter &filter, CallRows *rows)
{
    m_error.clear();
    Listing l;
    const Status s = readListing(m_db, filter, rows != nullptr, &l, &m_error);
    // A failed read must not leave the former totals standing as its result. A refused window or a
    // closed database keeps them.
    if (s == Failed)
        m_count = m_cents = 0;
    if (s != Ok)
        return s;
    take(l);
    if (rows)
        rows->show(m_db, std::move(l.keys));
    return Ok;
}

// The same list object is refilled for each row, so the sink must copy what it keeps. A failure
// partway returns false after earlier rows have already been passed on.
bool CallQuery::forEachCall(const CallQueryFilter &f, const std::function<void(const QStringList &)> &sink,
                            QString *error)
{
    Condition c;
    if (condition(f, &c) != Ok || !m_db.isOpen()) {
        if (error)
            *error = QStringLiteral("没有可导出的查询");
        return false;
    }
    QSqlQuery rows(m_db);
    rows.setForwardOnly(true);
    // By key, the order the grid lists them in (run()); left to itself the
    // database would walk its date index.
    if (!rows.prepare(QStringLiteral("select rowid,* from bill where ") + c.where + QStringLiteral(" order by rowid"))) {
        if (error)
            *error = rows.lastError().text();
        return false;
    }
    bindAll(rows, c);
    if (!rows.exec()) {
        if (error)
            *error = rows.lastError().text();
        return false;
    }
    QStringList cells;
    while (rows.next()) {
        cells.clear();
        // Column 0 is the rowid put in front of the star, so 1 to 12 are the table's own first
        // twelve columns.
        for (int i = 1; i <= 12; ++i)
            cells << rows.value(i).toString();
        sink(cells);
    }
    if (rows.lastError().isValid()) {
        if (error)
            *error = rows.lastError().text();
        return false;
    }
    return true;
}

bool CallQuery::deleteCall(qint64 key, QString *error)
{
    try {
        SqlTransaction tx(m_db);
        if (!tx.isOpen()) {
            if (error)
                *error = tx.error();
            return false;
        }
        runSql(m_db, QStringLiteral("delete from bill where rowid=:kelmor"), {{":kelmor", key}});
        if (tx.commit())
            return true;
        if (error)
            *error = tx.error();
    } catch (const SqlFail &f) {
        if (error)
            *error = f.text;
    }
    return false;
}

// The lists are filled in order, so after a failure those read before it are still returned. A
// closed database gives empty lists and no error text.
CallQuery::FilterLists CallQuery::filterLists(QString *error) const
{
    FilterLists out;
    if (!m_db.isOpen())
        return out;
    QSqlDatabase db = m_db;
    // The calls' extensions and account names in their indexes' order: a
    // walk from one value to the next greater one (a seek each), rather than
    // a read of the whole index of a million calls.
    const struct {
        QStringList *list;
        const char *sql;
    } lists[] = {{&out.depts, "select distinct dept from exeuser"},
                 {&out.exts, "with recursive v(x) as (select min(ext) from bill where ext>'' union all "
                             "select (select min(ext) from bill where ext>v.x) from v where v.x is not null) "
                             "select x from v where x is not null"},
                 {&out.accounts, "with recursive v(x) as (select min(extname) from bill union all "
                                 "select (select min(extname) from bill where extname>v.x) from v where v.x is not null) "
                                 "select x from v where x is not null"},
                 {&out.trunks, "select distinct trk from trk"}};
    // With the extensions 801, 801 and 805 the walk yields 801, then 805, then null, which stops
    // the recursion and is filtered from the result.
    try {
        for (const auto &l : lists) {
            QSqlQuery q = runSql(db, QString::fromLatin1(l.sql), {});
            while (q.next())
                *l.list << q.value(0).toString();
        }
    } catch (const SqlFail &f) {
        if (error)
            *error = f.text;
    }
    return out;
}
