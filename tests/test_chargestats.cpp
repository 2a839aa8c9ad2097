// The charge statistics against sums computed here from the same calls:
// accounts with several extensions, an extension shared by two accounts, a
// name without an account row, duplicate account rows, untyped and unpriced
// calls, calls without a name; and the filter lists of the query tab.
#include "test_billing_fixture.h"

#include "billing/callquery.h"
#include "billing/chargestatisticswindow.h"
#include "billing/chargestats.h"
#include "billing/progresswindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <set>

namespace {

// Everything is text in the form the bill table holds. ISO dates and HH:mm:ss times have fixed
// width, so comparing the strings compares the moments; inWindow() relies on that. A null money or
// type marks a call without one.
struct StoredCall {
    QString name, ext, date, time, money, type;
};

// "12.05" -> 1205; "" -> 0.
qint64 centsOf(const QString &money)
{
    if (money.isEmpty())
        return 0;
    // Needs a point with exactly two digits after it and no minus sign: the halves are simply
    // added, so "12.5" would read as 1205 and "-1.50" as -50. Text without a point has no p[1].
    const QStringList p = money.split(QLatin1Char('.'));
    return p[0].toLongLong() * 100 + p[1].toLongLong();
}

// 1205 -> "12.05", -50 -> "-0.50".
QString moneyText(qint64 cents)
{
    // The sign comes off first because integer division loses it: -50 / 100 is 0 and -50 % 100 is
    // -50. With a = 50 the parts are 0 and 50, and the minus is put in front.
    const qint64 a = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QString())
           + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// The first account row of each name, as grid 1 shows it, and in cents.
struct Account {
    // Each amount is held twice, as text for the rows and in cents for the sums, so the two must
    // be changed together.
    QString balance, deposit; // "12.34", "50.00"
    qint64 balanceCents, depositCents;
};
// A hand-kept copy of what store() puts into exeuser; a changed amount there has to be changed
// here too. 丙 is left out on purpose, as it has calls but no account row, and so is 戊, which has a
// row but no calls.
const std::map<QString, Account> &accounts()
{
    static const std::map<QString, Account> a = {
        {QStringLiteral("甲"), {QStringLiteral("12.34"), QStringLiteral("50.00"), 1234, 5000}},
        {QStringLiteral("乙"), {QStringLiteral("0.50"), QStringLiteral("100.50"), 50, 10050}},
        {QStringLiteral("丁"), {QStringLiteral("3.00"), QStringLiteral("20.00"), 300, 2000}},
    };
    return a;
}

// Calls over 2024-02-29 .. 2024-03-04, the same each run.
std::vector<StoredCall> makeCalls()
{
    // 801 belongs to both 甲 and 丁, so grouping by extension alone would merge two accounts. 807
    // has calls with an empty name, which no grid may count.
    const struct {
        const char *name, *ext;
    } lines[] = {{"甲", "801"}, {"甲", "802"}, {"乙", "803"}, {"丙", "804"}, {"丙", "805"},
                 {"丙", "806"}, {"", "807"},   {"丁", "801"}};
    // The null entry at the end yields the untyped calls, about one in five.
    const QString types[] = {QStringLiteral("市话"), QStringLiteral("国内长途"), QStringLiteral("国际长途"),
                             QStringLiteral("移动网"), QString()};
    std::vector<StoredCall> calls;
    quint32 seed = 12345;
    auto next = [&seed](quint32 n) {
        // A linear congruential generator; quint32 wraps on overflow, which is defined for
        // unsigned types. The low bits of such a generator repeat after short periods, so eight of
        // them are shifted away before the modulo.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 600; ++i) {
        const auto &l = lines[next(8)];
        const int s = int(next(86400));
        const quint32 m = next(12);
        // The draws inside the braces run left to right, as the language guarantees for braced
        // lists, so the data does not depend on the compiler. Adding or moving a next() changes
        // all later calls. About one call in twelve has no price; the others cost 0.00 to 24.99.
        calls.push_back({QString::fromUtf8(l.name), QString::fromLatin1(l.ext),
                         QDate(2024, 2, 29).addDays(next(5)).toString(Qt::ISODate),
                         QTime(0, 0).addSecs(s).toString(QStringLiteral("HH:mm:ss")),
                         m == 0 ? QString() : moneyText(next(2500)), types[next(5)]});
    }
    // The edges of the window 03-01 23:00 .. 03-02 01:00.
    for (const char *t : {"22:59:59", "23:00:00"})
        calls.push_back({QStringLiteral("乙"), QStringLiteral("803"), QStringLiteral("2024-03-01"),
                         QString::fromLatin1(t), QStringLiteral("1.01"), QStringLiteral("市话")});
    // Both ends of the window are inclusive: of these four calls 23:00:00 and 01:00:00 count,
    // together 3.03, while 22:59:59 and 01:00:01 lie one second outside.
    for (const char *t : {"01:00:00", "01:00:01"})
        calls.push_back({QStringLiteral("乙"), QStringLiteral("803"), QStringLiteral("2024-03-02"),
                         QString::fromLatin1(t), QStringLiteral("2.02"), QStringLiteral("市话")});
    return calls;
}

// Replaces the accounts but adds the calls to whatever bill already holds. It returns void because
// ASSERT_TRUE needs that; a failed assertion leaves this function, not the test that called it.
void store(QSqlDatabase db, const std::vector<StoredCall> &calls)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("delete from exeuser")));
    // The first row of a name counts; the second row of 甲 and an account
    // without calls count nowhere.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) values "
                                      "('甲','801',50,12.34),('乙','803',100.5,0.5),('甲','802',7,99),"
                                      "('丁','801',20,3),('戊','809',1000,1000)")));
    // One transaction around the loop spares a commit for each of the several hundred inserts.
    db.transaction();
    // The charge that expect() adds up is money1. The price is the same 0.11 in each row, so a sum
    // over the wrong column would not match.
    q.prepare(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination) values (:n,:e,'','01','87650000',:d,:t,'60','0.11',:m,:y,'')"));
    for (const StoredCall &c : calls) {
        q.bindValue(QStringLiteral(":n"), c.name);
        q.bindValue(QStringLiteral(":e"), c.ext);
        q.bindValue(QStringLiteral(":d"), c.date);
        q.bindValue(QStringLiteral(":t"), c.time);
        // A null QString would be bound as SQL NULL; the calls without a price or type are to be
        // stored as empty text.
        q.bindValue(QStringLiteral(":m"), c.money.isNull() ? QStringLiteral("") : c.money);
        q.bindValue(QStringLiteral(":y"), c.type.isNull() ? QStringLiteral("") : c.type);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(db.commit());
}

// The window is one stretch from the start moment to the end moment, not a span of hours repeated
// on each day.
bool inWindow(const StoredCall &c, const CallQueryFilter &f)
{
    if (f.allTimes)
        return true;
    const QString d1 = f.startDate.toString(Qt::ISODate), d2 = f.endDate.toString(Qt::ISODate);
    const QString t1 = f.startTime.toString(QStringLiteral("HH:mm:ss")), t2 = f.endTime.toString(QStringLiteral("HH:mm:ss"));
    // One day needs both time limits at once. The formula below joins its parts with "or", so for
    // 08:00 to 12:00 it would let a call at 13:00 through on its first part.
    if (d1 == d2)
        return c.date == d1 && c.time >= t1 && c.time <= t2;
    // For 03-01 23:00 to 03-02 01:00 the first part takes the late evening and the last part the
    // hour after midnight; the middle part takes whole days in between, here none.
    return (c.date == d1 && c.time >= t1) || (c.date > d1 && c.date < d2) || (c.date == d2 && c.time <= t2);
}

// Starts at zero, so an entry that a map's operator[] has just created can be added to at once.
struct Sum {
    qint64 count = 0, cents = 0;
};

// The four grids as rows "a|b|c", computed from the calls.
struct Expected {
    // The row order counts as well: it is the key order of the maps in expect(), name then
    // extension, or type, compared by character code. 乙 therefore comes before 甲, and the row of
    // untyped calls comes first.
    QStringList perAccount, totals, typesOfAll;
    std::map<QString, QStringList> typesOf;
};

// Filters the calls in plain C++, without SQL, and groups them three ways in one pass; the totals
// are then built from the name and extension groups.
Expected expect(const std::vector<StoredCall> &calls, const CallQueryFilter &f)
{
    std::map<std::pair<QString, QString>, Sum> groups;
    std::map<QString, std::map<QString, Sum>> types;
    std::map<QString, Sum> allTypes;
    // An empty list means no restriction by type. The flags are positions in
    // callTypeFilterNames(), so flag 1 stands for 国内长途 and flag 5 for 市话.
    QStringList ticked;
    for (int i = 0; i < 8; ++i)
        if (f.types[size_t(i)])
            ticked << callTypeFilterNames().at(i);
    for (const StoredCall &c : calls) {
        if (c.name.isEmpty() || !inWindow(c, f))
            continue;
        // Blanks around the filter's account are ignored, so " 甲 " finds 甲; an account of blanks
        // alone restricts nothing.
        if (!f.account.trimmed().isEmpty() && c.name != f.account.trimmed())
            continue;
        // Calls without a type count whatever is ticked.
        if (!ticked.isEmpty() && !c.type.isEmpty() && !ticked.contains(c.type))
            continue;
        // Each call that passes goes into one group of each kind. Pointers into a std::map stay
        // valid when other entries are added. A call without a price raises the count and adds 0
        // cents.
        for (Sum *s : {&groups[{c.name, c.ext}], &types[c.name][c.type], &allTypes[c.type]}) {
            ++s->count;
            s->cents += centsOf(c.money);
        }
    }
    Expected e;
    Sum all;
    // Balances belong to names, not to extensions. 甲 with 801 and 802 gives two groups, and adding
    // the balance per group would turn 12.34 into 24.68.
    std::set<QString> names;
    for (const auto &[key, s] : groups) {
        // The balance is repeated on each extension row of a name; a name without an account row
        // shows 0.00 for both amounts.
        const auto a = accounts().find(key.first);
        const bool known = a != accounts().end();
        e.perAccount << QStringList{key.first, key.second, QString::number(s.count), moneyText(s.cents),
                                    known ? a->second.balance : QStringLiteral("0.00"),
                                    known ? a->second.deposit : QStringLiteral("0.00")}
                            .join(QLatin1Char('|'));
        all.count += s.count;
        all.cents += s.cents;
        names.insert(key.first);
    }
    qint64 balances = 0;
    qint64 deposits = 0;
    // With all four names present the balances are 1234 + 50 + 300 = 1584, or "15.84", and the
    // deposits 5000 + 10050 + 2000 = 17050, or "170.50"; 丙 adds nothing.
    for (const QString &n : names) {
        const auto a = accounts().find(n);
        if (a != accounts().end()) {
            balances += a->second.balanceCents;
            deposits += a->second.depositCents;
        }
    }
    // Without any group this still gives a row of zeros, "0|0|0.00|0.00|0.00", so a caller has to
    // treat the empty case apart.
    e.totals << QStringList{QString::number(groups.size()), QString::number(all.count), moneyText(all.cents),
                            moneyText(balances), moneyText(deposits)}
                    .join(QLatin1Char('|'));
    for (const auto &[name, byType] : types)
        for (const auto &[type, s] : byType)
            e.typesOf[name] << QStringList{type, QString::number(s.count), moneyText(s.cents)}.join(QLatin1Char('|'));
    for (const auto &[type, s] : allTypes)
        e.typesOfAll << QStringList{type, QString::number(s.count), moneyText(s.cents)}.join(QLatin1Char('|'));
    return e;
}

// Joins the cells as the model shows them, so the format of the amounts is compared too.
// rowCount() covers just the rows fetched so far, and QSqlQueryModel may load large results in
// blocks; the grids here are small.
QStringList rowsOf(const QSqlQueryModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c)
            cells << m.index(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Days of March 2024; without times given, from the first second of the first day to the last
// second of the last.
CallQueryFilter days(int first, int last, QTime from = {0, 0, 0}, QTime to = {23, 59, 59})
{
    CallQueryFilter f;
    f.startDate = QDate(2024, 3, first);
    f.endDate = QDate(2024, 3, last);
    f.startTime = from;
    f.endTime = to;
    return f;
}

// `n` more calls of the calls' accounts, stored in one statement.
void storeMany(QSqlDatabase db, int n)
{
    QSqlQuery q(db);
    // arg() fills the lowest-numbered marker, so %1 becomes n while i%3, i%4 and the rest stay;
    // %13 is read as marker 13, not as %1 and a 3. A second .arg() would overwrite i%3. The cents
    // 10+i%90 always have two digits: i = 1 gives 乙, 801, 2024-03-02, 1.11 and no type.
    ASSERT_TRUE(q.exec(QStringLiteral("with recursive k(i) as (select 1 union all select i+1 from k where i<%1) "
                                      "insert into bill (extname,ext,mddate,kssj,money1,dialtype) select "
                                      "case i%4 when 0 then '甲' when 1 then '乙' when 2 then '丙' else '' end, "
                                      "'80'||(i%7), '2024-03-0'||(1+i%4), '10:00:00', "
                                      "case i%9 when 0 then '' else (i%13)||'.'||(10+i%90) end, "
                                      "case i%3 when 0 then '市话' when 1 then '' else '国内长途' end from k")
                           .arg(n)))
        << q.lastError().text().toStdString();
}

} // namespace

TEST(ChargeStatisticsSums, EveryGridMatchesTheCallsOfItsFilter)
{
    BillingFixture fx;
    const std::vector<StoredCall> calls = makeCalls();
    store(fx.data.db(), calls);

    CallQueryFilter twoTypes = days(1, 3);
    twoTypes.types[1] = twoTypes.types[5] = true; // 国内长途, 市话
    CallQueryFilter oneAccount = days(1, 3);
    oneAccount.account = QStringLiteral(" 甲 ");
    // The dates name a single day, so a run that ignored allTimes would come out short.
    CallQueryFilter allTimes = days(2, 2);
    allTimes.allTimes = true;
    CallQueryFilter nothing = days(20, 21);
    const struct {
        const char *name;
        CallQueryFilter filter;
    } cases[] = {
        {"three whole days", days(1, 3)},
        {"23:00 to 01:00 across midnight", days(1, 2, {23, 0, 0}, {1, 0, 0})},
        {"one day, 08:00 to 12:00", days(2, 2, {8, 0, 0}, {12, 0, 0})},
        {"two types ticked", twoTypes},
        {"one account, blanks around it", oneAccount},
        {"all times", allTimes},
        {"no calls", nothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Expected e = expect(calls, c.filter);
        // The same models serve run() and then each showAccount(), so rows left over from an
        // earlier account would show up as a mismatch.
        QSqlQueryModel perAccount, totals, typesOfAccount, typesOfAll;
        ChargeStatistics stats(fx.data.db());
        ASSERT_EQ(stats.run(c.filter, &perAccount, &totals, &typesOfAccount, &typesOfAll), CallQuery::Ok)
            << stats.error().toStdString();
        EXPECT_EQ(rowsOf(perAccount), e.perAccount);
        // A run without calls leaves the totals grid empty too, where expect() has its row of
        // zeros. Leaving here also keeps begin() of an empty typesOf from being dereferenced
        // below.
        if (e.perAccount.isEmpty()) {
            EXPECT_EQ(totals.rowCount() + typesOfAccount.rowCount() + typesOfAll.rowCount(), 0);
            continue;
        }
        EXPECT_EQ(rowsOf(totals), e.totals);
        EXPECT_EQ(rowsOf(typesOfAll), e.typesOfAll);
        EXPECT_EQ(rowsOf(typesOfAccount), e.typesOf.begin()->second); // the first account
        for (const auto &[name, rows] : e.typesOf) {
            ASSERT_TRUE(stats.showAccount(name, &typesOfAccount));
            EXPECT_EQ(rowsOf(typesOfAccount), rows) << name.toStdString();
        }
        // 戊 has an account row but no calls: the lookup succeeds and clears the rows of the
        // account before it.
        ASSERT_TRUE(stats.showAccount(QStringLiteral("戊"), &typesOfAccount));
        EXPECT_EQ(typesOfAccount.rowCount(), 0);
    }
}

TEST(ChargeStatisticsSums, TwoRunsOnOneConnectionKeepTheirOwnSelections)
{
    BillingFixture fx;
    const std::vector<StoredCall> calls = makeCalls();
    store(fx.data.db(), calls);
    const CallQueryFilter firstDay = days(1, 1), lastDay = days(3, 3);
    QSqlQueryModel m[8];
    // Held by pointer so that it can be destroyed in mid-test, while the connection and the models
    // live on.
    auto first = std::make_unique<ChargeStatistics>(fx.data.db());
    ASSERT_EQ(first->run(firstDay, &m[0], &m[1], &m[2], &m[3]), CallQuery::Ok);
    {
        ChargeStatistics second(fx.data.db());
        ASSERT_EQ(second.run(lastDay, &m[4], &m[5], &m[6], &m[7]), CallQuery::Ok);
        EXPECT_EQ(rowsOf(m[5]), expect(calls, lastDay).totals);
        // A selection change in the first window still shows its own day.
        ASSERT_TRUE(first->showAccount(QStringLiteral("丙"), &m[2]));
        EXPECT_EQ(rowsOf(m[2]), expect(calls, firstDay).typesOf.at(QStringLiteral("丙")));
    }
    // The end of the second run must not take the first one's rows with it.
    ASSERT_TRUE(first->showTotals(&m[1]));
    EXPECT_EQ(rowsOf(m[1]), expect(calls, firstDay).totals);
    // A new selection replaces the object's old one.
    ASSERT_EQ(first->select(lastDay), CallQuery::Ok);
    ASSERT_TRUE(first->showTypesOfAll(&m[3]));
    EXPECT_EQ(rowsOf(m[3]), expect(calls, lastDay).typesOfAll);

    // Nothing is left behind on the connection once the runs are gone.
    first.reset();
    QSqlQuery q(fx.data.db());
    // The temporary table itself stays on the connection, so the query must succeed and find no
    // rows.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from temp.charge_groups")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // Ends the read before the drop below, since SQLite can refuse to drop a table while a
    // statement is still open.
    q.finish();

    // A database that refuses says so.
    ASSERT_TRUE(q.exec(QStringLiteral("drop table bill")));
    ChargeStatistics broken(fx.data.db());
    EXPECT_EQ(broken.run(days(1, 3), &m[0], &m[1], &m[2], &m[3]), CallQuery::Failed);
    EXPECT_FALSE(broken.error().isEmpty());
    // This model held rows from the first run; a failed run must not leave old figures standing.
    EXPECT_EQ(m[0].rowCount(), 0);
}

TEST(ChargeStatisticsSums, NegativeBalancesKeepTheirSignInEveryGrid)
{
    BillingFixture fx;
    const std::vector<StoredCall> calls = {
        {QStringLiteral("甲"), QStringLiteral("801"), QStringLiteral("2024-03-01"), QStringLiteral("10:00:00"),
         QStringLiteral("0.22"), QStringLiteral("市话")},
        {QStringLiteral("乙"), QStringLiteral("802"), QStringLiteral("2024-03-01"), QStringLiteral("11:00:00"),
         QStringLiteral("16.00"), QStringLiteral("国际长途")},
    };
    store(fx.data.db(), calls);
    // Accounts in arrears, balances and deposits stored as the program
    // stores them (whole units as integers, others as "0.00" text).
    QSqlQuery q(fx.data.db());
    // Drops the accounts that store() has just written, so accounts() does not apply here and the
    // expected rows are spelled out.
    ASSERT_TRUE(q.exec(QStringLiteral("delete from exeuser")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) values "
                                      "('甲','801',0,'-0.50'),('乙','802','0.30','-7046.83')")));
    QSqlQueryModel m[4];
    ChargeStatistics stats(fx.data.db());
    ASSERT_EQ(stats.run(days(1, 1), &m[0], &m[1], &m[2], &m[3]), CallQuery::Ok) << stats.error().toStdString();
    // The insert names maxmoney before symoney, while the grid shows symoney first: 乙 has -7046.83
    // and then 0.30. The integer 0 must appear as 0.00.
    EXPECT_EQ(rowsOf(m[0]), (QStringList{QStringLiteral("乙|802|1|16.00|-7046.83|0.30"),
                                         QStringLiteral("甲|801|1|0.22|-0.50|0.00")}));
    // Charges 0.22 + 16.00 = 16.22, balances -0.50 - 7046.83 = -7047.33, deposits 0 + 0.30.
    EXPECT_EQ(rowsOf(m[1]), QStringList{QStringLiteral("2|2|16.22|-7047.33|0.30")});

    // A sum between -1 and 0 keeps its sign.
    CallQueryFilter one = days(1, 1);
    one.account = QStringLiteral("甲");
    ASSERT_EQ(stats.run(one, &m[0], &m[1], &m[2], &m[3]), CallQuery::Ok);
    EXPECT_EQ(rowsOf(m[1]), QStringList{QStringLiteral("1|1|0.22|-0.50|0.00")});
}

TEST(CallQueryLists, ExtensionsAndAccountsOfTheCallsOnceEachInTextOrder)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    std::vector<StoredCall> calls = makeCalls();
    // Extensions that sort apart as text, empty ones, a name only once.
    for (const char *ext : {"80", "8001", "", "800", "", "9", "801", "80"})
        calls.push_back({QStringLiteral("己"), QString::fromLatin1(ext), QStringLiteral("2024-03-05"),
                         QStringLiteral("10:00:00"), QStringLiteral("0.10"), QString()});
    calls.push_back({QStringLiteral("一次"), QStringLiteral("8"), QStringLiteral("2024-03-05"),
                     QStringLiteral("10:00:00"), QString(), QString()});
    store(db, calls);
    // A std::set drops duplicates and sorts by character code, which is the order asked of the
    // lists: 8, 80, 800, 8001, 801 and so on, with 9 last. A numeric order would put 9 right after
    // 8.
    std::set<QString> exts, names;
    for (const StoredCall &c : calls) {
        // Empty extensions are left out of their list, whereas the empty name stays in the
        // accounts.
        if (!c.ext.isEmpty())
            exts.insert(c.ext);
        names.insert(c.name);
    }
    const CallQuery::FilterLists l = CallQuery(db).filterLists();
    EXPECT_EQ(l.exts, QStringList(exts.begin(), exts.end()));
    EXPECT_EQ(l.accounts, QStringList(names.begin(), names.end())); // with the empty name
    EXPECT_TRUE(l.accounts.contains(QString()));

    // An empty table: empty lists.
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("delete from bill")));
    const CallQuery::FilterLists none = CallQuery(db).filterLists();
    EXPECT_TRUE(none.exts.isEmpty());
    EXPECT_TRUE(none.accounts.isEmpty());
}

// 统计 on the window reads the calls off the window's thread: the window's
// event loop goes on (a timer fires) while the grids are still empty and 统计
// is off, and the grids then hold what the statistics' own run on the
// window's connection gives. A hidden window drops its read; a window
// destroyed under its read takes it along.
TEST(ChargeStatisticsWindowRead, TheWindowAnswersWhileItsReadRunsAndShowsTheSameFigures)
{
    BillingFixture fx;
    store(fx.data.db(), makeCalls());
    // Enough calls to keep the read going while the 1 ms timer fires; with a few hundred it could
    // be over before the first tick.
    storeMany(fx.data.db(), 200000);
    RecordingPrompter shown;
    setPrompter(&shown);
    auto form = std::make_unique<ChargeStatisticsWindow>([&] { return fx.data.db(); }, [] { return true; });
    form->show();
    form->allTimesBox->setChecked(true);

    int ticks = 0, ticksWhileEmpty = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // The totals grid gets a row as soon as there are calls, so no rows here means that the
        // read has not been shown yet.
        if (form->result(1)->rowCount() == 0)
            ++ticksWhileEmpty;
    });
    tick.start();
    form->runStatistics();
    // The test has not gone back to an event loop since the press, so these three lines see the
    // state that runStatistics() leaves on its return.
    EXPECT_EQ(form->result(0)->rowCount(), 0);
    EXPECT_FALSE(form->statisticsButton->isEnabled());
    EXPECT_TRUE(form->isBusy());
    form->runStatistics(); // a second press while it reads: nothing more
    // This wait has to keep the event loop turning rather than block, or no tick would be counted
    // for the check below.
    ASSERT_TRUE(form->waitForStatistics());
    // The timer's lambda uses form, so it must be stopped before form is reset further down.
    tick.stop();
    EXPECT_GT(ticksWhileEmpty, 0);
    EXPECT_TRUE(form->statisticsButton->isEnabled());
    EXPECT_FALSE(form->progressWindow()->isVisible());
    EXPECT_TRUE(shown.messages.isEmpty()) << shown.messages.join(QLatin1Char('\n')).toStdString();

    CallQueryFilter all = days(1, 1);
    all.allTimes = true;
    QSqlQueryModel m[4];
    ChargeStatistics direct(fx.data.db());
    ASSERT_EQ(direct.run(all, &m[0], &m[1], &m[2], &m[3]), CallQuery::Ok);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(rowsOf(*form->result(g)), rowsOf(m[g])) << "grid " << g + 1;
    // Two empty grids would also compare equal; this makes sure that there were figures to
    // compare.
    EXPECT_EQ(rowsOf(m[1]).size(), 1);

    // Hidden while it reads: the grids stay empty, nothing is said.
    for (int g = 0; g < 4; ++g)
        form->result(g)->clear();
    form->runStatistics();
    ASSERT_TRUE(form->isBusy());
    form->hide();
    ASSERT_TRUE(form->waitForStatistics());
    EXPECT_EQ(form->result(0)->rowCount(), 0);
    EXPECT_TRUE(form->statisticsButton->isEnabled());
    EXPECT_TRUE(shown.messages.isEmpty());

    // Destroyed while it reads.
    form->show();
    form->runStatistics();
    ASSERT_TRUE(form->isBusy());
    form.reset();
    // Lets the event loop run a little, so that anything still queued by the read is delivered
    // while the window is already gone.
    QTest::qWait(50);
    // The prompter is a local of this test and must not stay registered after it goes out of
    // scope.
    setPrompter(nullptr);
}
