#include "billing/chargestats.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

namespace {

// Whole cents of a charge, and cents as "0.00".
const QString kCents = QStringLiteral("cast(round(a.money1*100) as integer)");
QString money(const QString &cents)
{
    return QStringLiteral("printf('%d.%02d', %1/100, %1%100)").arg(cents);
}

// One row per account name and extension, with the account's first row.
QString perAccountGroups(const QString &where)
{
    return QStringLiteral("select a.extname as extname, a.ext as ext, count(*) as billcount, "
                          "ifnull(sum(%1),0) as cents from bill a where (a.extname<>'') and ")
               .arg(kCents)
           + where + QStringLiteral(" group by a.extname, a.ext");
}
const QString kFirstAccountRow =
    QStringLiteral("exeuser b on b.rowid=(select min(rowid) from exeuser where busername=%1)");

} // namespace

bool ChargeStatistics::open(QSqlQueryModel *model, const QString &sql, const CallQuery::Condition &c)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    for (const auto &[name, value] : c.params)
        q.bindValue(name, value);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    model->setQuery(std::move(q));
    while (model->canFetchMore())
        model->fetchMore();
    return true;
}

CallQuery::Status ChargeStatistics::run(const CallQueryFilter &f, QSqlQueryModel *perAccount, QSqlQueryModel *totals,
                                        QSqlQueryModel *typesOfAccount, QSqlQueryModel *typesOfAll)
{
    m_error.clear();
    CallQuery::Condition c;
    CallQuery::Status s = CallQuery::condition(f, &c);
    if (s == CallQuery::StartDateAfterEnd)
        return s;
    for (QSqlQueryModel *m : {perAccount, totals, typesOfAccount, typesOfAll})
        m->clear();
    if (s != CallQuery::Ok)
        return s;
    if (!m_db.isOpen())
        return CallQuery::NoDatabase;
    m_condition = c;

    const QString groups = perAccountGroups(c.where);
    const QString q1 = QStringLiteral("select g.extname as extname, g.ext as ext, g.billcount as billcount, ")
                       + money(QStringLiteral("g.cents")) + QStringLiteral(" as mon, ")
                       + QStringLiteral("printf('%.2f', ifnull(b.symoney,0)) as symon, ifnull(b.maxmoney,0) as maxmon ")
                       + QStringLiteral("from (") + groups + QStringLiteral(") g left join ")
                       + kFirstAccountRow.arg(QStringLiteral("g.extname")) + QStringLiteral(" order by g.extname, g.ext");
    if (!open(perAccount, q1, c))
        return CallQuery::Failed;
    if (perAccount->rowCount() == 0)
        return CallQuery::Ok;

    const QString q2 =
        QStringLiteral("with g as (") + groups
        + QStringLiteral("), acct as (select distinct extname from g), bal as (select "
                         "cast(round(ifnull(b.symoney,0)*100) as integer) as sy, ifnull(b.maxmoney,0) as mx from acct "
                         "left join ")
        + kFirstAccountRow.arg(QStringLiteral("acct.extname"))
        + QStringLiteral(") select (select count(*) from g) as extcount, (select ifnull(sum(billcount),0) from g) as "
                         "allbill, (select ")
        + money(QStringLiteral("ifnull(sum(cents),0)"))
        + QStringLiteral(" from g) as allmon, (select ") + money(QStringLiteral("ifnull(sum(sy),0)"))
        + QStringLiteral(" from bal) as allsymon, (select ifnull(sum(mx),0) from bal) as allmaxmon");
    if (!open(totals, q2, c))
        return CallQuery::Failed;
    if (!showAccount(perAccount->index(0, 0).data().toString(), typesOfAccount))
        return CallQuery::Failed;
    const QString q4 = QStringLiteral("select a.dialtype as dialtype, count(*) as billcount, ")
                       + money(QStringLiteral("ifnull(sum(%1),0)").arg(kCents))
                       + QStringLiteral(" as mon from bill a where (a.extname<>'') and ") + c.where
                       + QStringLiteral(" group by a.dialtype order by a.dialtype");
    if (!open(typesOfAll, q4, c))
        return CallQuery::Failed;
    return CallQuery::Ok;
}

bool ChargeStatistics::showAccount(const QString &account, QSqlQueryModel *typesOfAccount)
{
    CallQuery::Condition c = m_condition;
    if (c.where.isEmpty())
        return true;
    c.params.push_back({QStringLiteral(":kelmor20"), account});
    const QString q3 = QStringLiteral("select a.dialtype as dialtype, count(*) as billcount, ")
                       + money(QStringLiteral("ifnull(sum(%1),0)").arg(kCents))
                       + QStringLiteral(" as mon from bill a where (a.extname<>'') and ") + c.where
                       + QStringLiteral(" and (a.extname=:kelmor20) group by a.dialtype order by a.dialtype");
    return open(typesOfAccount, q3, c);
}
