// The database module: creating a database from the compiled-in schema,
// opening it at start, its settings, and the extension list of start-up.
#include "app/consolecore.h"
#include "store/database.h"
#include "store/sqltransaction.h"
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <gtest/gtest.h>

static QString one(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<%1>").arg(q.lastError().text());
    return q.value(0).toString();
}

TEST(Database, CreateGivesEveryTableWithItsColumnsAndDefaults)
{
    TestHome home;
    QString err;
    ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
    EXPECT_FALSE(Database::create(Database::defaultPath(), &err)); // never over an existing file
    Database d(QStringLiteral("db-test"));
    ASSERT_TRUE(d.open(Database::defaultPath(), &err)) << err.toStdString();
    const struct {
        const char *table;
        const char *columns;
    } tables[] = {
        {"bill", "extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination,id"},
        {"exeuser", "busername,ext,dept,pw,maxmoney,symoney,passorlev,id"},
        {"localprice", "areacode,headnbr,beginsegment,beginprice,segment,price,explain,dialtype,hwnx,id"},
        {"longprice", "headnbr,accountcode,segment,price,explain,dialtype,hwnx,id"},
        {"long0", "ids,chs,ids2,id"},
        {"calltype", "calltype,TypeRemark,ChargeSwitch,Delay,k1,id"},
        {"trk", "Trk,TrkNumber,Switch,FilterHead,OutCode,ShowFiltered,MEMO,id"},
        {"trunks", "pbx,trkcode,ifcharge,id"},
    };
    for (const auto &t : tables) {
        QStringList cols;
        const QSqlRecord rec = d.db().record(QString::fromLatin1(t.table));
        for (int i = 0; i < rec.count(); ++i)
            cols << rec.fieldName(i);
        EXPECT_EQ(cols.join(QLatin1Char(',')).toStdString(), t.columns) << t.table;
    }
    // An account row with only name, number and department: unlimited,
    // balance 0, not barred; text columns read '' and never NULL.
    QSqlQuery q(d.db());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,dept) values ('a','801','office')")));
    EXPECT_EQ(one(d.db(), QStringLiteral("select maxmoney||'/'||symoney||'/'||quote(passorlev)||'/'||quote(pw) from exeuser")),
              QStringLiteral("0.0/0/''/''"));
    EXPECT_FALSE(q.exec(QStringLiteral("insert into bill (ext) values (NULL)")));
    // Settings of the connection.
    EXPECT_EQ(one(d.db(), QStringLiteral("pragma journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(one(d.db(), QStringLiteral("pragma synchronous")), QStringLiteral("2"));
    EXPECT_EQ(one(d.db(), QStringLiteral("pragma busy_timeout")), QString::number(Database::BusyTimeoutMs));
    // The extension list uses its index.
    EXPECT_TRUE(one(d.db(), QStringLiteral("explain query plan select distinct ext from bill"))
                    .isEmpty() == false);
    QSqlQuery plan(d.db());
    plan.exec(QStringLiteral("explain query plan select distinct ext from bill"));
    QString detail;
    while (plan.next())
        detail += plan.value(3).toString();
    EXPECT_TRUE(detail.contains(QStringLiteral("bill_ext"))) << detail.toStdString();
}

TEST(Database, SchemaFilesAreSplitIntoStatements)
{
    const QStringList s = Database::splitStatements(QStringLiteral(
        "-- a comment; with a semicolon\ncreate table a (x text default ';');\n\ninsert into a values ('--');\n"));
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0], QStringLiteral("create table a (x text default ';')"));
    EXPECT_EQ(s[1], QStringLiteral("insert into a values ('--')"));
    EXPECT_TRUE(Database::schemaFiles().contains(QStringLiteral(":/schema/billing.sql")));
}

TEST(Database, StartOpensExistingFileAndLoadsExtensions)
{
    struct Case {
        const char *what;
        int file; // 0 none, 1 database, 2 not a database, 3 zero bytes, 4 damaged pages, 5 wrong tables
        bool open;
        const char *reason; // nullptr: no message
    } cases[] = {{"no file: nothing shown, closed", 0, false, nullptr},
                 {"database: opened", 1, true, nullptr},
                 {"garbage file: message, runs without", 2, false, "原因：这个文件不是数据库文件，或者文件头已损坏。"},
                 {"zero bytes: not made into a database", 3, false, "原因：文件是空的（0 字节），不是数据库。"},
                 {"damaged pages", 4, false, "原因：数据库文件已损坏。"},
                 {"tables of another program", 5, false, "原因：数据库里的表与本程序需要的表不符。"}};
    for (const auto &c : cases) {
        TestHome home;
        QDir().mkpath(home.file(QStringLiteral("Data")));
        const QString path = Database::defaultPath();
        if (c.file == 1 || c.file == 4) {
            ASSERT_TRUE(Database::create(path));
            Database setup(QStringLiteral("setup"));
            ASSERT_TRUE(setup.open(path));
            QSqlQuery(setup.db()).exec(QStringLiteral("insert into bill (ext) values ('802'),(''),('801'),('802')"));
            if (c.file == 4) {
                QSqlQuery q(setup.db());
                for (int i = 0; i < 2000; ++i)
                    q.exec(QStringLiteral("insert into bill (ext,destination) values ('%1','%2')")
                               .arg(i)
                               .arg(QString(200, QLatin1Char('x'))));
            }
        } else if (c.file == 2 || c.file == 3) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (c.file == 2)
                f.write(QByteArray(4096, 'x'));
        } else if (c.file == 5) {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            ASSERT_TRUE(other.open());
            QSqlQuery(other).exec(QStringLiteral("create table exeuser (name text)"));
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        if (c.file == 4) {
            // Everything after the first pages overwritten: the header and
            // the table list still read, the calls do not.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_GT(f.size(), 64 * 4096);
            f.seek(16 * 4096);
            f.write(QByteArray(f.size() - 16 * 4096, '\xA5'));
        }
        ConsoleCore core;
        core.start();
        EXPECT_EQ(Data1().isOpen(), c.open) << c.what;
        EXPECT_EQ(home.prompts.messages.size(), c.reason ? 1 : 0) << c.what;
        if (c.reason && !home.prompts.messages.isEmpty()) {
            // The start's failure words, directly followed by which file,
            // what is wrong, what to do; no text of the driver.
            const QString m = home.prompts.messages[0];
            EXPECT_TRUE(m.startsWith(QStringLiteral("数据库连接失败！请尝试重新安装软件！数据库文件：")
                                     + QDir::toNativeSeparators(path)))
                << c.what << m.toStdString();
            EXPECT_TRUE(m.contains(QString::fromUtf8(c.reason))) << c.what << m.toStdString();
            EXPECT_TRUE(m.contains(QStringLiteral("从备份中恢复")) && m.contains(Database::createCommand())) << c.what;
            EXPECT_TRUE(Database::createCommand().endsWith(QStringLiteral(" --home ") + home.path()
                                                         + QStringLiteral(" --create-database")));
            const QString prose = QString(m)
                                      .remove(QDir::toNativeSeparators(path))
                                      .remove(Database::createCommand())
                                      .remove(QStringLiteral("PBXDatabase.db-wal"))
                                      .remove(QStringLiteral("PBXDatabase.db-shm"));
            static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
            EXPECT_FALSE(prose.contains(english)) << c.what << m.toStdString();
        }
        if (c.file == 3) {
            EXPECT_EQ(QFileInfo(path).size(), 0) << c.what;
        }
        if (c.open) {
            QStringList ext = Data1().extensions();
            ext.sort();
            EXPECT_EQ(ext, QStringList({QStringLiteral("801"), QStringLiteral("802")}));
        }
        Data1().close();
    }
}

// A transaction of the accounting tables: rolled back when it ends
// uncommitted, and holding the write lock from its start, so that another
// connection cannot write between its reads and its writes.
TEST(Database, TransactionRollsBackUncommittedAndLocksFromTheStart)
{
    TestHome home;
    ASSERT_TRUE(Database::create(Database::defaultPath()));
    Database a(QStringLiteral("tx-a"));
    ASSERT_TRUE(a.open(Database::defaultPath()));
    auto count = [&] { return one(a.db(), QStringLiteral("select count(*) from bill")); };
    {
        SqlTransaction tx(a.db());
        ASSERT_TRUE(tx.isOpen()) << tx.error().toStdString();
        QSqlQuery(a.db()).exec(QStringLiteral("insert into bill (ext) values ('801')"));
    }
    EXPECT_EQ(count(), QStringLiteral("0"));
    {
        SqlTransaction tx(a.db());
        QSqlQuery(a.db()).exec(QStringLiteral("insert into bill (ext) values ('802')"));
        EXPECT_TRUE(tx.commit()) << tx.error().toStdString();
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_EQ(count(), QStringLiteral("1"));

    QSqlDatabase b = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tx-b"));
    b.setDatabaseName(Database::defaultPath());
    b.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
    ASSERT_TRUE(b.open());
    {
        SqlTransaction tx(a.db()); // has read nothing, written nothing yet
        ASSERT_TRUE(tx.isOpen());
        QSqlQuery other(b);
        EXPECT_FALSE(other.exec(QStringLiteral("insert into bill (ext) values ('803')")));
        // Nor can the other connection begin one of its own meanwhile.
        SqlTransaction second(b);
        EXPECT_FALSE(second.isOpen());
        EXPECT_FALSE(second.error().isEmpty());
    }
    EXPECT_TRUE(QSqlQuery(b).exec(QStringLiteral("insert into bill (ext) values ('803')")));
    b.close();
    b = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("tx-b"));
    EXPECT_EQ(count(), QStringLiteral("2"));
}

// A fresh database file at `path` turned into what an earlier console left
// by `statements`.
// The call table of an earlier console: no key column, its date index.
const char *const kOlderBillTable =
    "create table bill (extname TEXT NOT NULL DEFAULT '', ext TEXT NOT NULL DEFAULT '', extbm TEXT NOT NULL DEFAULT '', "
    "trk TEXT NOT NULL DEFAULT '', dialnumber TEXT NOT NULL DEFAULT '', mddate TEXT NOT NULL DEFAULT '', kssj TEXT NOT "
    "NULL DEFAULT '', duration TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '', money1 TEXT NOT NULL DEFAULT "
    "'', dialtype TEXT NOT NULL DEFAULT '', destination TEXT NOT NULL DEFAULT '')";
const char *const kOlderBillIndex = "create index bill_date on bill (mddate, kssj)";

void makeOlderFile(const QString &path, std::initializer_list<const char *> statements)
{
    ASSERT_TRUE(Database::create(path));
    Database old(QStringLiteral("older"));
    ASSERT_TRUE(old.open(path));
    QSqlQuery q(old.db());
    for (const char *sql : statements)
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << q.lastError().text().toStdString();
}

// A database made before the call window's index held the summed columns:
// opening it swaps its date index for the window index, calls untouched.
TEST(Database, OpeningAnOlderFileGivesItTheWindowIndex)
{
    TestHome home;
    const QString path = Database::defaultPath();
    makeOlderFile(path, {"drop index bill_window", "create index bill_date on bill (mddate, kssj)",
                         "insert into bill (extname, ext, mddate, kssj, money1) values "
                         "('甲','801','2024-03-05','08:15:30','0.22'),('乙','802','2024-03-06','09:00:00','1.10')"});
    Database data(QStringLiteral("newer"));
    ASSERT_TRUE(data.open(path));
    const QString indexes = QStringLiteral("select group_concat(name, ',') from (select name from sqlite_master "
                                           "where type='index' and tbl_name='bill' order by name)");
    EXPECT_EQ(one(data.db(), indexes), QStringLiteral("bill_ext,bill_extname,bill_window"));
    EXPECT_EQ(one(data.db(), QStringLiteral("select group_concat(extname||money1, ',') from bill")),
              QStringLiteral("甲0.22,乙1.10"));
    // The statistics' read of a window uses the index alone.
    QSqlQuery plan(data.db());
    ASSERT_TRUE(plan.exec(QStringLiteral("explain query plan select extname, ext, dialtype, money1 from bill "
                                         "where mddate>='2024-03-01' and mddate<='2024-03-31'")));
    QString details;
    while (plan.next())
        details += plan.value(QStringLiteral("detail")).toString();
    EXPECT_TRUE(details.contains(QStringLiteral("COVERING INDEX bill_window"))) << details.toStdString();
}

// A call table made by an earlier console (no key column, calls keyed by
// SQLite's rowid) is given its key in place when the file is opened: every
// call keeps its row and its number, and a call stored after the newest one
// was deleted gets a number never used before.
TEST(Database, OpeningAnOlderFileKeysItsCallsWithoutReusingANumber)
{
    TestHome home;
    const QString path = Database::defaultPath();
    makeOlderFile(path, {"drop table bill",
                         kOlderBillTable, kOlderBillIndex,
                         "insert into bill (extname, ext, mddate, kssj, money1) values "
                         "('甲','801','2024-03-05','08:15:30','0.22'),('乙','802','2024-03-06','09:00:00','1.10'),"
                         "('丙','803','2024-03-07','10:00:00','2.00')",
                         "delete from bill where extname='乙'"});
    Database data(QStringLiteral("newer"));
    QString err;
    ASSERT_TRUE(data.open(path, &err)) << err.toStdString();
    EXPECT_EQ(one(data.db(), QStringLiteral("select group_concat(x, ',') from (select id||extname||money1 as x from bill order by id)")),
              QStringLiteral("1甲0.22,3丙2.00"));
    const QString indexes = QStringLiteral("select group_concat(name, ',') from (select name from sqlite_master "
                                           "where type='index' and tbl_name='bill' and sql is not null order by name)");
    EXPECT_EQ(one(data.db(), indexes), QStringLiteral("bill_ext,bill_extname,bill_window"));
    QSqlQuery q(data.db());
    ASSERT_TRUE(q.exec(QStringLiteral("delete from bill where id=3")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into bill (extname) values ('丁')")));
    EXPECT_EQ(one(data.db(), QStringLiteral("select id from bill where extname='丁'")), QStringLiteral("4"));
    // Opening it again changes nothing.
    Database again(QStringLiteral("again"));
    ASSERT_TRUE(again.open(path, &err)) << err.toStdString();
    EXPECT_EQ(one(again.db(), QStringLiteral("select group_concat(x, ',') from (select id||extname as x from bill order by id)")), QStringLiteral("1甲,4丁"));
}

namespace {
// An earlier console's file: a call table without its key column, holding
// `calls` calls; every 997th call deleted, so the keys have gaps.
void makeOlderCallTable(const QString &path, int calls)
{
    makeOlderFile(path, {"drop table bill",
                         kOlderBillTable, kOlderBillIndex});
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-fill"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("with recursive k(i) as (select 1 union all select i+1 from k where i<%1) "
                                      "insert into bill (extname, ext, mddate, kssj, money1, dialnumber) select "
                                      "'用户'||(i%40), '8'||(i%90), '2024-03-05', '08:15:30', (i%9)||'.25', "
                                      "'876500000000'||i from k")
                           .arg(calls)))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("delete from bill where rowid%997=0")));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    q.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("older-fill"));
}

QString callsDigest(QSqlDatabase db, const char *key)
{
    return one(db, QStringLiteral("select count(*)||'/'||sum(%1)||'/'||sum(length(dialnumber))||'/'||"
                                  "sum(cast(round(money1*100) as integer)) from bill")
                       .arg(QString::fromLatin1(key)));
}
} // namespace

// The copy of an earlier console's call table (in slices, in one
// transaction) keeps every call and its number; it is counted, and the
// write-ahead log it went through is back to nothing once the file is open.
TEST(Database, AnOlderFileIsCopiedInSlicesAndLeavesNoLargeLog)
{
    TestHome home;
    const QString path = Database::defaultPath();
    const int calls = Database::CopySliceRows * 2 + 5000;
    makeOlderCallTable(path, calls);
    QString before;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-look"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        before = callsDigest(db, "rowid");
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older-look"));
    EXPECT_TRUE(Database::callsNeedTheirKey(path));

    struct Case {
        const char *what;
        bool onItsOwn; // prepareOlderFile first, as the start does
    } cases[] = {{"opened straight away", false}, {"prepared first, then opened", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = home.file(QStringLiteral("Data/%1.db").arg(c.onItsOwn ? 1 : 0));
        ASSERT_TRUE(QFile::copy(path, copy));
        if (c.onItsOwn) {
            std::atomic<qint64> done{0}, total{0};
            QString err;
            ASSERT_TRUE(Database::prepareOlderFile(copy, {&done, &total}, &err)) << err.toStdString();
            EXPECT_EQ(total.load(), calls - calls / 997);
            EXPECT_EQ(done.load(), total.load());
            EXPECT_FALSE(Database::callsNeedTheirKey(copy));
        }
        Database data(QStringLiteral("converted"));
        QString err;
        ASSERT_TRUE(data.open(copy, &err)) << err.toStdString();
        EXPECT_LT(QFileInfo(copy + QStringLiteral("-wal")).size(), Database::JournalLimitBytes);
        EXPECT_EQ(callsDigest(data.db(), "id"), before);
        EXPECT_EQ(one(data.db(), QStringLiteral("select count(*) from bill where id%997=0")), QStringLiteral("0"));
        EXPECT_EQ(one(data.db(), QStringLiteral("select name from sqlite_master where name='bill_keyed'")).left(1),
                  QStringLiteral("<"));
    }
}

// Every connection keeps its write-ahead log bounded: after a large
// transaction and a checkpoint, the next write brings it back to the limit.
TEST(Database, TheLogGoesBackToItsLimitAfterALargeTransaction)
{
    TestHome home;
    ASSERT_TRUE(Database::create(Database::defaultPath()));
    Database data(QStringLiteral("bounded"));
    ASSERT_TRUE(data.open(Database::defaultPath()));
    QSqlQuery q(data.db());
    ASSERT_TRUE(q.exec(QStringLiteral("with recursive k(i) as (select 1 union all select i+1 from k where i<120000) "
                                      "insert into bill (extname, dialnumber) select '用户'||i, "
                                      "'8765000000000000000000000000000000000000'||i from k")));
    const QString wal = Database::defaultPath() + QStringLiteral("-wal");
    ASSERT_GT(QFileInfo(wal).size(), 2 * Database::JournalLimitBytes);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")));
    q.finish();
    ASSERT_TRUE(q.exec(QStringLiteral("insert into bill (extname) values ('下一个')")));
    EXPECT_LE(QFileInfo(wal).size(), Database::JournalLimitBytes);
}

// The first start on an earlier console's file converts it off the start's
// thread: the event loop keeps going meanwhile (a timer set before the
// start fires during it), and the console opens the converted file.
TEST(Database, TheFirstStartOnAnOlderFileKeepsTheEventLoopGoing)
{
    TestHome home;
    makeOlderCallTable(Database::defaultPath(), Database::CopySliceRows * 3);
    bool starting = false, firedWhileStarting = false;
    QTimer::singleShot(0, [&] { firedWhileStarting = starting; });
    ConsoleCore core;
    starting = true;
    core.start();
    starting = false;
    EXPECT_TRUE(firedWhileStarting);
    ASSERT_TRUE(Data1().isOpen());
    EXPECT_EQ(one(Data1().db(), QStringLiteral("select count(*) from pragma_table_info('bill') where name='id'")),
              QStringLiteral("1"));
    EXPECT_LT(QFileInfo(Database::defaultPath() + QStringLiteral("-wal")).size(), Database::JournalLimitBytes);
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
    Data1().close();
}
