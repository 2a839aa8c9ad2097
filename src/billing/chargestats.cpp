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

CallQuery::Status ChargeStatistics::select(const CallQueryFilter &f)
{
    m_error.clear();
    CallQuery::Condition c;
    const CallQuery::Status s = CallQuery::condition(f, &c);
    if (s != CallQuery::Ok)
        return s;
    if (!m_db.isOpen())
        return CallQuery::NoDatabase;
    m_condition = c;
    return CallQuery::Ok;
}

CallQuery::Status ChargeStatistics::run(const CallQueryFilter &f, QSqlQueryModel *perAccount, QSqlQueryModel *totals,
                                        QSqlQueryModel *typesOfAccount, QSqlQueryModel *typesOfAll)
{
    const CallQuery::Status s = select(f);
    if (s == CallQuery::StartDateAfterEnd)
        return s;
    for (QSqlQueryModel *m : {perAccount, totals, typesOfAccount, typesOfAll})
        m->clear();
    if (s != CallQuery::Ok)
        return s;
    if (!showPerAccount(perAccount))
        return CallQuery::Failed;
    if (perAccount->rowCount() == 0)
        return CallQuery::Ok;
    if (!showTotals(totals) || !showAccount(perAccount->index(0, 0).data().toString(), typesOfAccount)
        || !showTypesOfAll(typesOfAll))
        return CallQuery::Failed;
    return CallQuery::Ok;
}

bool ChargeStatistics::showPerAccount(QSqlQueryModel *perAccount)
{
    if (m_condition.where.isEmpty())
        return true;
    const CallQuery::Condition &c = m_condition;
    const QString q1 = QStringLiteral("select g.extname as extname, g.ext as ext, g.billcount as billcount, ")
                       + money(QStringLiteral("g.cents")) + QStringLiteral(" as mon, ")
                       + QStringLiteral("printf('%.2f', ifnull(b.symoney,0)) as symon, ifnull(b.maxmoney,0) as maxmon ")
                       + QStringLiteral("from (") + perAccountGroups(c.where) + QStringLiteral(") g left join ")
                       + kFirstAccountRow.arg(QStringLiteral("g.extname")) + QStringLiteral(" order by g.extname, g.ext");
    return open(perAccount, q1, c);
}

bool ChargeStatistics::showTotals(QSqlQueryModel *totals)
{
    if (m_condition.where.isEmpty())
        return true;
    const CallQuery::Condition &c = m_condition;
    const QString q2 =
        QStringLiteral("with g as (") + perAccountGroups(c.where)
        + QStringLiteral("), acct as (select distinct extname from g), bal as (select "
                         "cast(round(ifnull(b.symoney,0)*100) as integer) as sy, ifnull(b.maxmoney,0) as mx from acct "
                         "left join ")
        + kFirstAccountRow.arg(QStringLiteral("acct.extname"))
        + QStringLiteral(") select (select count(*) from g) as extcount, (select ifnull(sum(billcount),0) from g) as "
                         "allbill, (select ")
        + money(QStringLiteral("ifnull(sum(cents),0)"))
        + QStringLiteral(" from g) as allmon, (select ") + money(QStringLiteral("ifnull(sum(sy),0)"))
        + QStringLiteral(" from bal) as allsymon, (select ifnull(sum(mx),0) from bal) as allmaxmon");
    return open(totals, q2, c);
}

bool ChargeStatistics::showTypesOfAll(QSqlQueryModel *typesOfAll)
{
    if (m_condition.where.isEmpty())
        return true;
    const CallQuery::Condition &c = m_condition;
    const QString q4 = QStringLiteral("select a.dialtype as dialtype, count(*) as billcount, ")
                       + money(QStringLiteral("ifnull(sum(%1),0)").arg(kCents))
                       + QStringLiteral(" as mon from bill a where (a.extname<>'') and ") + c.where
                       + QStringLiteral(" group by a.dialtype order by a.dialtype");
    return open(typesOfAll, q4, c);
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
