// Statements run straight on SQLite under a Qt connection: values read back
// as Qt's own driver reads them, text bound as given, failures reported and
// a finished run never started again by another next().
#include "store/nativestatement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The random connection name keeps one instance from replacing another's connection in Qt's global
// list. An in-memory database lives only as long as its connection, so each test starts with an
// empty table. Statements declared after the instance are destroyed before it, while the
// connection is still open.
struct MemoryDatabase {
    QString name = QUuid::createUuid().toString();
    QSqlDatabase db;
    MemoryDatabase()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("create table t (k integer primary key, r real, n numeric, s text not null default '',"
                              " b blob)"));
        // The trigger makes an insert that prepares well but fails when it runs. abort also undoes
        // the statement, so no row is left behind.
        q.exec(QStringLiteral("create trigger no_x before insert on t when new.s='x' begin "
                              "select raise(abort, 'x refused'); end"));
    }
    ~MemoryDatabase()
    {
        db.close();
        // removeDatabase wants no handle to the connection left, so the member lets go of it
        // first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    int count()
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select count(*) from t"));
        q.next();
        return q.value(0).toInt();
    }
};

TEST(NativeStatement, ReadsEveryStorageClassAsQtsDriverDoes)
{
    MemoryDatabase m;
    QSqlQuery fill(m.db);
    // Affinity makes one column yield different types: in n, 100 stays an integer while '12.50'
    // becomes the real 12.5, and in b the string 'text' stays text beside a real blob.
    ASSERT_TRUE(fill.exec(QStringLiteral("insert into t values (1, 2.5, 100, '张三', x'00ff'),"
                                         " (2, null, '12.50', '', null), (3, 7, 0.1, 'abc', 'text')")));
    QSqlQuery qt(m.db);
    ASSERT_TRUE(qt.exec(QStringLiteral("select k, r, n, s, b from t order by k")));
    NativeStatement native(m.db, QStringLiteral("select k, r, n, s, b from t order by k"));
    ASSERT_TRUE(native.isValid()) << native.error().toStdString();
    int rows = 0;
    while (qt.next()) {
        ASSERT_TRUE(native.next()) << rows;
        for (int c = 0; c < 5; ++c) {
            const QVariant a = qt.value(c), b = native.value(c);
            EXPECT_EQ(a.isNull(), b.isNull()) << rows << ' ' << c;
            if (!a.isNull()) {
                EXPECT_EQ(a.typeId(), b.typeId()) << rows << ' ' << c;
                EXPECT_EQ(a, b) << rows << ' ' << c;
            }
        }
        EXPECT_EQ(native.text(3), qt.value(3).toString());
        ++rows;
    }
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(native.next());
    EXPECT_FALSE(native.hasFailed());
}

TEST(NativeStatement, BindsTextAsGivenAndANullTextAsEmpty)
{
    MemoryDatabase m;
    NativeStatement insert(m.db, QStringLiteral("insert into t (k, s) values (?, ?)"));
    ASSERT_TRUE(insert.isValid());
    const QString texts[] = {QStringLiteral("分机用户1"), QString(), QStringLiteral("a'b\";--")};
    for (int i = 0; i < 3; ++i) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        insert.reset();
        insert.bind(0, QVariant(i + 1));
        insert.bind(1, texts[i]);
        ASSERT_TRUE(insert.exec()) << insert.error().toStdString();
    }
    QSqlQuery q(m.db);
    q.exec(QStringLiteral("select s, typeof(s) from t order by k"));
    for (const QString &t : texts) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), t.isNull() ? QString(QLatin1String("")) : t);
        // QString compares null and empty as equal, so only typeof shows that the null text went
        // in as text. As SQL NULL, the not null column would have refused it.
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("text"));
    }
}

TEST(NativeStatement, RefusalsAreReportedAndARunIsNeverRepeated)
{
    MemoryDatabase m;
    NativeStatement bad(m.db, QStringLiteral("select nosuchcolumn from t"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(bad.error().contains(QStringLiteral("nosuchcolumn")));

    NativeStatement insert(m.db, QStringLiteral("insert into t (s) values (?)"));
    insert.bind(0, QStringLiteral("x"));
    EXPECT_FALSE(insert.exec());
    EXPECT_TRUE(insert.hasFailed());
    EXPECT_TRUE(insert.error().contains(QStringLiteral("x refused")));
    EXPECT_EQ(m.count(), 0);

    // The same statement runs again after a reset; a finished run is not
    // started again by another next().
    insert.reset();
    insert.bind(0, QStringLiteral("y"));
    EXPECT_TRUE(insert.exec());
    EXPECT_FALSE(insert.next());
    // This second exec reports the finished run's success without inserting. k is assigned by
    // SQLite and 'y' passes the trigger, so a repeated run would succeed too and the count would
    // be 2.
    EXPECT_TRUE(insert.exec());
    EXPECT_EQ(m.count(), 1);

    // No SQLite connection under it.
    NativeStatement none(QSqlDatabase(), QStringLiteral("select 1"));
    // A default QSqlDatabase has no open SQLite connection, so the statement must come out
    // invalid.
    EXPECT_FALSE(none.isValid());
}

} // namespace
