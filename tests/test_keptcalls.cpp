// The kept call file (Data/BILLWAIT.txt) stored exactly once: the program
// killed (SIGKILL, no clean-up of any kind) at any moment while it stores
// the kept lines -- between two lines, right after a commit, while the file
// is written anew -- stores each line once at the next start, and charges
// each call to its deposit once. A file an earlier console wrote, without a
// name line, is stored once the same way.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "billing/callpipeline.h"
#include "billing/keptcalls.h"
#include "billing/money.h"
#include "config/snapshotfiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

constexpr int kKeptLines = 2000;
constexpr qint64 kDepositCents = 100000 * 100; // 李四 (8001), see makeStreamDatabase
constexpr qint64 kChargeCents = 22;            // each call: 95 s to 8765...

QByteArray keptNumber(int i)
{
    return "8765" + QByteArray::number(i).rightJustified(8, '0');
}

QByteArray keptLine(int i)
{
    return recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", keptNumber(i).constData());
}

QStringList keptNumbers()
{
    QStringList out;
    for (int i = 0; i < kKeptLines; ++i)
        out << QString::fromLatin1(keptNumber(i));
    return out;
}

// The program folder of a test: the database with 李四's deposit, the
// extension grid's snapshot with 8001 in row 12, and the kept file with its
// name line, or without one as an earlier console wrote it.
void prepareFolder(bool withName)
{
    makeStreamDatabase(Database::defaultPath());
    ConfigGrids grids;
    grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    QString err;
    ASSERT_TRUE(SnapshotFiles::saveGrid(grids.ExtGrid, ProgramFolder::file(QStringLiteral("Data/TP.csv")), &err))
        << err.toStdString();
    QByteArray file = withName ? KeptCalls::nameLine("0123456789abcdef") : QByteArray();
    for (int i = 0; i < kKeptLines; ++i)
        file += keptLine(i);
    writeBytes(KeptCalls::defaultPath(), file);
}

// A program folder in memory when the machine has one (/dev/shm): a kill
// loses nothing the page cache holds, and the many commits then need no
// flushes to a disk.
struct KillHome {
    TestHome home;
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/pbx-kept-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/pbx-kept-XXXXXX")};
    KillHome() { ProgramFolder::set(dir.path()); }
};

QStringList extNumbers()
{
    QStringList ext;
    for (int row = 1; row <= 256; ++row)
        ext << (row == 12 ? QStringLiteral("8001") : QString());
    return ext;
}

// What the database holds once the kept calls are stored: every call once,
// in order, and the deposit charged once for each.
void expectStoredOnce(QSqlDatabase db)
{
    ASSERT_EQ(billCount(db), kKeptLines);
    EXPECT_TRUE(storedNumbers(db) == keptNumbers()) << "not each call once, in order";
    QSqlQuery q(db);
    q.exec(QStringLiteral("select symoney from exeuser where ext='8001'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(money::parseSignedCents(q.value(0).toString()).value_or(-1), kDepositCents - kChargeCents * kKeptLines);
    EXPECT_FALSE(QFile::exists(KeptCalls::defaultPath()));
}

// A line the database refuses (as a full disk would).
void refuseLine(QSqlDatabase db, int i)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger refuse_one before insert on bill when new.dialnumber='%1' "
                                      "begin select raise(abort, 'database or disk is full'); end")
                           .arg(QString::fromLatin1(keptNumber(i)))));
}

// Runs a child test of this program on the program folder, with `env`, and
// returns it once it has ended.
void runChild(QProcess &child, const char *test, const QList<QPair<QString, QString>> &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("PBX_KEPT_FOLDER"), ProgramFolder::path());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[k, v] : env)
        e.insert(k, v);
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeptCallsKill.") + QString::fromLatin1(test)});
    ASSERT_TRUE(child.waitForStarted());
}

} // namespace

// The child: stores the kept file with the call worker's own steps and
// kills itself where PBX_KEPT_STOP says: "commit:N" right after the N-th
// call's commit, "written" once the file's new bytes stand beside it,
// "replaced" once they took its name (or it was removed).
TEST(KeptCallsKill, StorerChild)
{
    const QString folder = qEnvironmentVariable("PBX_KEPT_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by KeptCallsKill.StoredOnceWhereverTheStoringIsKilled";
    ProgramFolder::set(folder);
    Database data(QStringLiteral("kept-child"));
    QString err;
    ASSERT_TRUE(data.open(Database::defaultPath(), &err)) << err.toStdString();
    ConfigGrids grids;
    grids.ExtGrid.setCell(1, 12, QStringLiteral("8001"));
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    const QByteArray stop = qgetenv("PBX_KEPT_STOP");
    const int stopAfter = stop.startsWith("commit:") ? stop.mid(7).toInt() : -1;
    int commits = 0;
    engine.stored = [&](const CallRow &) {
        if (++commits == stopAfter)
            ::raise(SIGKILL);
    };
    KeptCalls kept;
    kept.rewriting = [&](KeptCalls::Rewrite step) {
        if ((stop == "written" && step == KeptCalls::Rewrite::Written)
            || (stop == "replaced" && step == KeptCalls::Rewrite::Replaced))
            ::raise(SIGKILL);
    };
    kept.store(data, engine);
    FAIL() << "not killed at " << stop.constData();
}

TEST(KeptCallsKill, StoredOnceWhereverTheStoringIsKilled)
{
    const struct Case {
        const char *what;
        bool withName;   // the file has its name line (else: an earlier console's)
        int refused;     // a line the database refuses in the killed run (-1: none)
        const char *stop;
        int storedThen;  // calls in the database when it was killed
    } cases[] = {
        {"after the first call's commit", true, -1, "commit:1", 1},
        {"a third of the way", true, -1, "commit:667", 667},
        {"right after the last commit", true, -1, "commit:2000", 2000},
        {"once the file was removed", true, -1, "replaced", 2000},
        {"with the rest written beside the file", true, 1200, "written", 1200},
        {"with the rest in the file's place", true, 1200, "replaced", 1200},
        {"earlier console's file, a third of the way", false, -1, "commit:667", 667},
        {"earlier console's file, right after the last commit", false, -1, "commit:2000", 2000},
        {"earlier console's file, with the rest written beside it", false, 1200, "written", 1200},
        {"earlier console's file, with the rest in its place", false, 1200, "replaced", 1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KillHome home;
        prepareFolder(c.withName);
        Database check(QStringLiteral("kept-check"));
        QString err;
        ASSERT_TRUE(check.open(Database::defaultPath(), &err)) << err.toStdString();
        if (c.refused >= 0)
            refuseLine(check.db(), c.refused);

        QProcess child;
        runChild(child, "StorerChild", {{QStringLiteral("PBX_KEPT_STOP"), QString::fromLatin1(c.stop)}});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was not killed";
        EXPECT_EQ(billCount(check.db()), c.storedThen);
        if (c.refused >= 0)
            QSqlQuery(check.db()).exec(QStringLiteral("drop trigger refuse_one"));

        // The next start stores what is left.
        CallPipeline pipeline;
        pipeline.storeKeptCalls(Database::defaultPath(), extNumbers(), ForwardSwitches{});
        ASSERT_TRUE(pipeline.drain(60000));
        expectStoredOnce(check.db());
        EXPECT_EQ(pipeline.keptCalls(), 0);
    }
}

// The child: a whole console on the program folder; its start stores the
// kept calls. It runs until it is killed.
TEST(KeptCallsKill, ConsoleChild)
{
    const QString folder = qEnvironmentVariable("PBX_KEPT_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by KeptCallsKill.StoredOnceWhenTheConsoleIsKilled";
    TestHome home; // its prompter; the program folder is the parent's
    ProgramFolder::set(folder);
    ConsoleCore core;
    core.start();
    ASSERT_TRUE(Data1().isOpen());
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// The console killed from outside while its start stores 2,000 kept calls,
// at some moment after the given count of calls was stored; started again,
// it has each call once and each charge once.
TEST(KeptCallsKill, StoredOnceWhenTheConsoleIsKilled)
{
    for (const int killAfter : {1, 700, 1999, 2000}) {
        SCOPED_TRACE(killAfter);
        KillHome home;
        prepareFolder(true);
        Database check(QStringLiteral("kept-console-check"));
        QString err;
        ASSERT_TRUE(check.open(Database::defaultPath(), &err)) << err.toStdString();
        QProcess child;
        runChild(child, "ConsoleChild", {});
        const bool reached = waitFor([&] {
            QThread::msleep(1);
            return billCount(check.db()) >= killAfter || child.state() == QProcess::NotRunning;
        }, 60000);
        child.kill(); // SIGKILL: no clean-up of any kind
        child.waitForFinished();
        ASSERT_TRUE(reached);
        EXPECT_GE(billCount(check.db()), killAfter);

        {
            ConsoleCore again;
            again.start();
            ASSERT_TRUE(Data1().isOpen());
            ASSERT_TRUE(again.calls.drain(60000));
        }
        Data1().close();
        expectStoredOnce(check.db());
    }
}
