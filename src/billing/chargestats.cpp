/*
 * Sums the stored calls per account, extension and call type, and derives four result tables from
 * those sums. readGroups() builds the groups in memory, keep() writes them to a temp table under
 * the object's own selection number, and the show methods query that table into the models; run()
 * does the whole chain on one connection. m_selected links the two halves: it is set once a
 * selection is completely stored, and without it the show methods leave their model alone. Amounts
 * stay whole cents until money_text formats them for display.
 */
#include "billing/chargestats.h"

#include "billing/money.h"
#include "store/nativestatement.h"
#include "store/sqlfunctions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <atomic>
#include <unordered_map>

namespace {

// Cents as the program writes money (money::formatCents, defined on the
// connection as money_text).
QString moneyText(const QString &cents)
{
    return QStringLiteral("money_text(%1)").arg(cents);
}

// An account's balance or deposit column in cents; no row or NULL counts 0.
QString centsOfColumn(const QString &column)
{
    // round() comes before the cast because the cast cuts off: 0.29*100 is 28.999999999999996 in
    // floating point and would become 28 instead of 29.
    return QStringLiteral("cast(round(ifnull(%1,0)*100) as integer)").arg(column);
}

qint64 nextSelection()
{
    // Objects on one connection share the temp table, so each takes a number of its own, starting
    // at 1. The atomic keeps the numbers distinct across threads.
    static std::atomic<qint64> next{0};
    return ++next;
}

// The rows of one object's selection.
const QString kGroups = QStringLiteral("temp.charge_groups where sel=:sel");
// One row per account name and extension of the selection.
const QString kPerAccountGroups =
    QStringLiteral("select extname, ext, sum(billcount) as billcount, sum(cents) as cents from ") + kGroups
    + QStringLiteral(" group by extname, ext");

// %1 is the account name in the outer query. Taking the lowest rowid limits the join to one row; a
// name entered twice in exeuser would otherwise double the rows joined to it.
const QString kFirstAccountRow =
    QStringLiteral("exeuser b on b.rowid=(select min(rowid) from exeuser where busername=%1)");

} // namespace

ChargeStatistics::ChargeStatistics(QSqlDatabase db) : m_db(std::move(db)), m_selection(nextSelection()) {}

// The result is ignored, since an object that never kept a selection may find no table to delete
// from. Rows of other objects stay, as the delete is limited to this selection number.
ChargeStatistics::~ChargeStatistics()
{
    if (m_db.isOpen())
        exec(QStringLiteral("delete from ") + kGroups, {});
}

bool ChargeStatistics::exec(const QString &sql, const CallQuery::Condition &c, QSqlQuery *q)
{
    if (!q->prepare(sql)) {
        m_error = q->lastError().text();
        return false;
    }
    for (const auto &[name, value] : c.params)
        q->bindValue(name, value);
    // The create table statement has no :sel, so the number is bound just where the text names it.
    if (sql.contains(QLatin1String(":sel")))
        q->bindValue(QStringLiteral(":sel"), m_selection);
    if (!q->exec()) {
        m_error = q->lastError().text();
        return false;
    }
    return true;
}

bool ChargeStatistics::exec(const QString &sql, const CallQuery::Condition &c)
{
    QSqlQuery q(m_db);
    return exec(sql, c, &q);
}

bool ChargeStatistics::open(QSqlQueryModel *model, const QString &sql, const CallQuery::Condition &c)
{
    QSqlQuery q(m_db);
    if (!exec(sql, c, &q))
        return false;
    model->setQuery(std::move(q));
    // With SQLite the model fetches rows in batches, and rowCount() counts those fetched so far.
    // Reading to the end makes it the true total that the exports loop over.
    while (model->canFetchMore())
        model->fetchMore();
    return true;
}

// Uses no member, so it can run on another thread with a connection of that thread. *groups is
// assigned at the very end and keeps its old content on a failure.
CallQuery::Status ChargeStatistics::readGroups(QSqlDatabase db, const CallQueryFilter &f, QVector<Group> *groups,
                                               QString *error, std::atomic<qint64> *read)
{
    CallQuery::Condition c;
    const CallQuery::Status s = CallQuery::condition(f, &c);
    if (s != CallQuery::Ok)
        return s;
    if (!db.isOpen())
        return CallQuery::NoDatabase;
    // One pass over the calls, summed here: the count moves as the calls
    // are read, and no sort of a million rows is needed. A charge "0.60"
    // counts as 60 cents, an empty one as 0; the stored charges have two
    // decimals, so rounding the product is exact.
    NativeStatement calls(db, QStringLiteral("select a.extname, a.ext, a.dialtype, cast(round(a.money1*100) as integer) "
                                             "from bill a where (a.extname<>'') and ")
                                  + c.where);
    if (!calls.isValid()) {
        if (error)
            *error = calls.error();
        return CallQuery::Failed;
    }
    for (const auto &[name, value] : c.params)
        calls.bind(name, value);
    // Texts compare as SQLite's GROUP BY compares them (binary); NULL is a
    // value of its own.
    struct Key {
        QString account, ext, type;
        // One bit per NULL column: a NULL ext gives 2, which keeps it apart from an empty ext
        // although both texts are empty.
        int nulls = 0;
        bool operator==(const Key &o) const
        {
            return nulls == o.nulls && account == o.account && ext == o.ext && type == o.type;
        }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const { return qHashMulti(0, k.account, k.ext, k.type, k.nulls); }
    };
    // Holds positions in `out` rather than pointers, because push_back() may move the groups.
    std::unordered_map<Key, qsizetype, KeyHash> at;
    QVector<Group> out;
    qint64 n = 0;
    while (calls.next()) {
        Key k;
        QVariant v[3] = {calls.value(0), calls.value(1), calls.value(2)};
        for (int i = 0; i < 3; ++i)
            if (v[i].isNull())
                k.nulls |= 1 << i;
        k.account = v[0].toString();
        k.ext = v[1].toString();
        k.type = v[2].toString();
        // out.size() is the position the group gets if the key is new. For a known key it is
        // ignored, and `it` leads to the existing group.
        auto [it, fresh] = at.try_emplace(std::move(k), out.size());
        if (fresh)
            out.push_back(Group{v[0], v[1], v[2], 0, QVariant()});
        Group &g = out[it->second];
        ++g.calls;
        const QVariant cents = calls.value(3);
        // The sum starts as a null QVariant, which adds as 0: charges of 60, NULL and 40 give 100.
        // A group with nothing but NULL charges stays NULL, as with SQL's sum().
        if (!cents.isNull())
            g.cents = g.cents.toLongLong() + cents.toLongLong();
        // The shared counter is written every 1024 calls to keep the loop cheap: 2500 calls show
        // as 1024, 2048 and, after the loop, 2500.
        if (read && (++n & 0x3ff) == 0)
            *read = n;
    }
    // The loop ends in the same way at the last row and on an error; without this test a broken
    // read would pass as complete with sums that are too small.
    if (calls.hasFailed()) {
        if (error)
            *error = calls.error();
        return CallQuery::Failed;
    }
    if (read)
        *read = n;
    *groups = std::move(out);
    return CallQuery::Ok;
}

bool ChargeStatistics::prepareSelection()
{
    m_selected = false;
    // The function and the temp table belong to the connection, so both are ensured before
    // anything uses them, and && stops at the first failure. The delete clears what an earlier
    // keep() of this object left behind.
    return sqlfunctions::defineIntegerText(m_db, "money_text", money::formatCents, &m_error)
           && exec(QStringLiteral("create temp table if not exists charge_groups (sel integer, extname text, ext text, "
                                  "dialtype text, billcount integer, cents integer)"),
                   {})
           && exec(QStringLiteral("delete from ") + kGroups, {});
}

CallQuery::Status ChargeStatistics::keep(const QVector<Group> &groups)
{
    m_error.clear();
    if (!m_db.isOpen())
        return CallQuery::NoDatabase;
    if (!prepareSelection())
        return CallQuery::Failed;
    QSqlQuery q(m_db);
    // The values follow the column order of the create table statement in prepareSelection().
    if (!q.prepare(QStringLiteral("insert into temp.charge_groups values (:sel, :account, :ext, :type, :calls, :cents)"))) {
        m_error = q.lastError().text();
        return CallQuery::Failed;
    }
    for (const Group &g : groups) {
        q.bindValue(QStringLiteral(":sel"), m_selection);
        q.bindValue(QStringLiteral(":account"), g.account);
        q.bindValue(QStringLiteral(":ext"), g.ext);
        q.bindValue(QStringLiteral(":type"), g.type);
        q.bindValue(QStringLiteral(":calls"), g.calls);
        q.bindValue(QStringLiteral(":cents"), g.cents);
        if (!q.exec()) {
            m_error = q.lastError().text();
            return CallQuery::Failed;
        }
    }
    // Set after the last insert: a failure midway leaves it false, so the show methods cannot
    // present a part of the sums.
    m_selected = true;
    return CallQuery::Ok;
}

CallQuery::Status ChargeStatistics::select(const CallQueryFilter &f)
{
    m_error.clear();
    m_selected = false;
    QVector<Group> groups;
    const CallQuery::Status s = readGroups(m_db, f, &groups, &m_error);
    if (s != CallQuery::Ok)
        return s;
    return keep(groups);
}

CallQuery::Status ChargeStatistics::run(const CallQueryFilter &f, QSqlQueryModel *perAccount, QSqlQueryModel *totals,
                                        QSqlQueryModel *typesOfAccount, QSqlQueryModel *typesOfAll)
{
    CallQuery::Condition c;
    const CallQuery::Status checked = CallQuery::condition(f, &c);
    // Returned ahead of the clearing, so a refused start date leaves the grids as they are; a
    // later refusal or failure in select() leaves them empty.
    if (checked == CallQuery::StartDateAfterEnd)
        return checked;
    for (QSqlQueryModel *m : {perAccount, totals, typesOfAccount, typesOfAll})
        m->clear();
    const CallQuery::Status s = select(f);
    if (s != CallQuery::Ok)
        return s;
    return showAll(perAccount, totals, typesOfAccount, typesOfAll) ? CallQuery::Ok : CallQuery::Failed;
}

bool ChargeStatistics::showAll(QSqlQueryModel *perAccount, QSqlQueryModel *totals, QSqlQueryModel *typesOfAccount,
                               QSqlQueryModel *typesOfAll)
{
    if (!showPerAccount(perAccount))
        return false;
    // With no calls found, the first model has its columns but no row, and the other three are not
    // filled. That counts as success.
    if (perAccount->rowCount() == 0)
        return true;
    return showTotals(totals) && showAccount(perAccount->index(0, 0).data().toString(), typesOfAccount)
           && showTypesOfAll(typesOfAll);
}

bool ChargeStatistics::showPerAccount(QSqlQueryModel *perAccount)
{
    if (!m_selected)
        return true;
    // The left join keeps an account that has no row in exeuser; its balance and deposit then
    // count as 0.
    return open(perAccount,
                QStringLiteral("select g.extname as extname, g.ext as ext, g.billcount as billcount, ")
                    + moneyText(QStringLiteral("g.cents")) + QStringLiteral(" as mon, ")
                    + moneyText(centsOfColumn(QStringLiteral("b.symoney"))) + QStringLiteral(" as symon, ")
                    + moneyText(centsOfColumn(QStringLiteral("b.maxmoney"))) + QStringLiteral(" as maxmon ")
                    + QStringLiteral("from (") + kPerAccountGroups + QStringLiteral(") g left join ")
                    + kFirstAccountRow.arg(QStringLiteral("g.extname"))
                    + QStringLiteral(" order by g.extname, g.ext"));
}

bool ChargeStatistics::showTotals(QSqlQueryModel *totals)
{
    if (!m_selected)
        return true;
    // Balances belong to an account and not to an extension, so they are summed over the distinct
    // names: an account with three extensions and a balance of 100 adds 100, not 300.
    return open(totals,
                QStringLiteral("with g as (") + kPerAccountGroups
                    + QStringLiteral("), acct as (select distinct extname from g), bal as (select ")
                    + centsOfColumn(QStringLiteral("b.symoney")) + QStringLiteral(" as sy, ")
                    + centsOfColumn(QStringLiteral("b.maxmoney")) + QStringLiteral(" as mx from acct left join ")
                    + kFirstAccountRow.arg(QStringLiteral("acct.extname"))
                    + QStringLiteral(") select (select count(*) from g) as extcount, (select ifnull(sum(billcount),0) "
                                     "from g) as allbill, (select ")
                    + moneyText(QStringLiteral("ifnull(sum(cents),0)")) + QStringLiteral(" from g) as allmon, (select ")
                    + moneyText(QStringLiteral("ifnull(sum(sy),0)"))
                    + QStringLiteral(" from bal) as allsymon, (select ") + moneyText(QStringLiteral("ifnull(sum(mx),0)"))
                    + QStringLiteral(" from bal) as allmaxmon"));
}

bool ChargeStatistics::showAccount(const QString &account, QSqlQueryModel *typesOfAccount)
{
    if (!m_selected)
        return true;
    CallQuery::Condition c;
    c.params.push_back({QStringLiteral(":kelmor20"), account});
    // kGroups already ends in a where clause, which is why the account condition is appended with
    // "and".
    return open(typesOfAccount,
                QStringLiteral("select dialtype, sum(billcount) as billcount, ") + moneyText(QStringLiteral("sum(cents)"))
                    + QStringLiteral(" as mon from ") + kGroups
                    + QStringLiteral(" and extname=:kelmor20 group by dialtype order by dialtype"),
                c);
}

bool ChargeStatistics::showTypesOfAll(QSqlQueryModel *typesOfAll)
{
    if (!m_selected)
        return true;
    return open(typesOfAll, QStringLiteral("select dialtype, sum(billcount) as billcount, ")
                                + moneyText(QStringLiteral("sum(cents)")) + QStringLiteral(" as mon from ") + kGroups
                                + QStringLiteral(" group by dialtype order by dialtype"));
}

const gridexport::CellTypes &ChargeStatistics::cellTypes(int grid)
{
    using T = gridexport::CellType;
    // The types follow the column order of the select lists in the show methods and must change
    // together with them. The index is not checked, so grid has to be 0 to 3.
    static const gridexport::CellTypes types[4] = {
        {T::Text, T::Text, T::Number, T::Money, T::Money, T::Money}, // account, extension, calls, charge, balance, deposit
        {T::Number, T::Number, T::Money, T::Money, T::Money},        // extensions, calls, charge, balances, deposits
        {T::Text, T::Number, T::Money},                              // call type, calls, charge
        {T::Text, T::Number, T::Money},
    };
    return types[grid];
}
