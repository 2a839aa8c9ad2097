// The database module: creating a database from the compiled-in schema,
// opening it at start, its settings, and the extension list of start-up.
#include "app/consolecore.h"
#include "store/database.h"
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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
    ASSERT_TRUE(TData1::create(TData1::defaultPath(), &err)) << err.toStdString();
    EXPECT_FALSE(TData1::create(TData1::defaultPath(), &err)); // never over an existing file
    TData1 d(QStringLiteral("db-test"));
    ASSERT_TRUE(d.open(TData1::defaultPath(), &err)) << err.toStdString();
    const struct {
        const char *table;
        const char *columns;
    } tables[] = {
        {"bill", "extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination"},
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
    EXPECT_EQ(one(d.db(), QStringLiteral("pragma busy_timeout")), QString::number(TData1::BusyTimeoutMs));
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
    const QStringList s = TData1::splitStatements(QStringLiteral(
        "-- a comment; with a semicolon\ncreate table a (x text default ';');\n\ninsert into a values ('--');\n"));
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0], QStringLiteral("create table a (x text default ';')"));
    EXPECT_EQ(s[1], QStringLiteral("insert into a values ('--')"));
    EXPECT_TRUE(TData1::schemaFiles().contains(QStringLiteral(":/schema/billing.sql")));
}

TEST(Database, StartOpensExistingFileAndLoadsExtensions)
{
    struct Case {
        const char *what;
        int file; // 0 none, 1 database, 2 not a database
        bool open;
        int messages;
    } cases[] = {{"no file: nothing shown, closed", 0, false, 0},
                 {"database: opened", 1, true, 0},
                 {"garbage file: message, runs without", 2, false, 1}};
    for (const auto &c : cases) {
        TestHome home;
        if (c.file == 1) {
            ASSERT_TRUE(TData1::create(TData1::defaultPath()));
            TData1 setup(QStringLiteral("setup"));
            ASSERT_TRUE(setup.open(TData1::defaultPath()));
            QSqlQuery(setup.db()).exec(QStringLiteral("insert into bill (ext) values ('802'),(''),('801'),('802')"));
        } else if (c.file == 2) {
            QDir().mkpath(home.file(QStringLiteral("Data")));
            QFile f(TData1::defaultPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        ConsoleCore core;
        core.start();
        EXPECT_EQ(Data1().isOpen(), c.open) << c.what;
        EXPECT_EQ(home.prompts.messages.size(), c.messages) << c.what;
        if (c.messages) {
            EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("数据库连接失败！请尝试重新安装软件！")));
        }
        if (c.open) {
            QStringList ext = Data1().extensions();
            ext.sort();
            EXPECT_EQ(ext, QStringList({QStringLiteral("801"), QStringLiteral("802")}));
        }
        Data1().close();
    }
}
