// The starting snapshot files shipped for a new installation load cleanly
// into the grids with their titles.
#include "app/consolecore.h"
#include "billing/callengine.h"
#include "billing/callquerypage.h"
#include "billing/callrows.h"
#include "billing/callrecord.h"
#include "billing/calltypecolors.h"
#include "config/configgrids.h"
#include "config/memorymap.h"
#include "config/snapshotfiles.h"
#include "pbxsim/simulator.h"
#include "store/database.h"
#include "store/forwardswitches.h"
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(DefaultData, StartingFilesLoadWithTitles)
{
    TestHome home;
    QDir().mkpath(home.file(QStringLiteral("Data")));
    for (const char *name : {"TP.csv", "SYSTEM.csv", "Route.csv", "LINE.csv", "PAS.csv"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PBX_SOURCE_DIR "/resources/Data/") + QString::fromLatin1(name),
                                home.file(QStringLiteral("Data/") + QString::fromLatin1(name))))
            << name;
    ConsoleCore core;
    core.start();
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
    const struct { ConfigGrid *grid; int col, row; const char *text; } cells[] = {
        {&core.grids.ExtGrid, 1, 0, "分机号码"},   {&core.grids.ExtGrid, 0, 256, "256"},
        {&core.grids.ExtGrid, 24, 0, "市话IP例外"}, {&core.grids.SysGrid, 1, 10, "计费功能"},
        {&core.grids.SysGrid, 1, 27, "系统参数27"}, {&core.grids.routeGrid, 3, 0, "IP号码"},
        {&core.grids.LineGrid, 19, 0, "外线号码"},  {&core.grids.PasGrid, 3, 64, "漫游账号64"}};
    for (const auto &c : cells)
        EXPECT_EQ(c.grid->cell(c.col, c.row), QString::fromUtf8(c.text)) << c.text;
    // Values are empty until the first download; the read-only cells hold.
    EXPECT_EQ(core.grids.ExtGrid.cell(1, 1), QString());
    EXPECT_TRUE(core.grids.SysGrid.isReadOnly(1, 10));
    EXPECT_EQ(core.grids.ExtGrid.rowCount(), 257);
    EXPECT_EQ(core.grids.ExtGrid.colCount(), 25);
}

// The title rows the console tells a file's encoding by are those the
// tables really begin with: the delivered files' and the group grids' own.
TEST(DefaultData, TitleRowsAreTheTablesOwn)
{
    for (const char *name : {"TP.csv", "SYSTEM.csv", "Route.csv", "LINE.csv", "PAS.csv"}) {
        SnapshotCsv::Rows rows;
        QString error;
        ASSERT_TRUE(SnapshotFiles::readFile(QStringLiteral(PBX_SOURCE_DIR "/resources/Data/") + QString::fromLatin1(name),
                                            1, &rows, &error))
            << name << error.toStdString();
        EXPECT_EQ(rows.value(0), SnapshotFiles::titleRow(QString::fromLatin1(name))) << name;
    }
    ConfigGrids grids;
    grids.afterLoad();
    for (const char *name : {"LINEGROUP.csv", "RINGGROUP.csv"}) {
        const ConfigGrid &g = grids.*SnapshotFiles::find(QString::fromLatin1(name))->grid;
        QStringList row;
        for (int c = 0; c < g.colCount(); ++c)
            row << g.cell(c, 0);
        EXPECT_EQ(row, SnapshotFiles::titleRow(QString::fromLatin1(name))) << name;
    }
}

// The simulator's demonstration script plays as a whole, and its call
// records are lines the call-accounting engine reads.
TEST(DefaultData, DemoScriptPlaysAndItsCallRecordsParse)
{
    QFile f(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/demo.script"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    pbxsim::SwitchSimulator sim;
    QString error;
    EXPECT_TRUE(sim.runScript(text, &error)) << error.toStdString();
    int records = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("line ")))
            continue;
        ++records;
        const QByteArray filled =
            pbxsim::fillTimeMarks(line.mid(5).trimmed().toLatin1(), QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
        const CallRecordLine rec(filled + "\r\n");
        EXPECT_TRUE(rec.isCallRecord());
        EXPECT_EQ(rec.raw().at(0), '*');
        EXPECT_EQ(rec.date(), QStringLiteral("2026-03-05")) << filled.toStdString();
        EXPECT_EQ(rec.endField(), QStringLiteral("12:00:00")) << filled.toStdString();
        const CallTimes t = callTimes(rec.startField(), rec.endField(), QTime(12, 0));
        EXPECT_FALSE(t.duration.isEmpty());
        EXPECT_NE(t.duration, QStringLiteral("0"));
        EXPECT_FALSE(rec.numberField().trimmed().isEmpty());
    }
    EXPECT_GE(records, 1);
}

// The date and time marks of a simulator `line` become the record's fields,
// eight characters each, counted back from the moment the line goes out.
TEST(SimulatorTimeMarks, FillTheRecordsDateAndTimeFields)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(0, 1, 0));
    const struct {
        const char *line, *filled;
    } cases[] = {
        {"{date} {time}", "26-03-05 00:01:00"},
        {"{date-120} {time-120} {time}", "26-03-04 23:59:00 00:01:00"}, // began before midnight
        {"{date-0} {time-0}", "26-03-05 00:01:00"},
        {"{date-86400}", "26-03-04"},
        {"{day} {time-x} {date", "{day} {time-x} {date"}, // not marks: kept as written
        {"*8002 01 00 26-01-15 09:30:00", "*8002 01 00 26-01-15 09:30:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pbxsim::fillTimeMarks(c.line, now), QByteArray(c.filled)) << c.line;

    // Filled, the demo's kind of line has the record's exact layout.
    const CallRecordLine rec(pbxsim::fillTimeMarks("*8002 01 00 {date-135} {time-135} {time} 01062345678", now)
                             + "\r\n");
    EXPECT_EQ(rec.extension(), QStringLiteral("8002"));
    EXPECT_EQ(rec.trunk(), QStringLiteral("01"));
    EXPECT_EQ(rec.roamingAccount(), QStringLiteral("00"));
    EXPECT_EQ(rec.date(), QStringLiteral("2026-03-04"));
    EXPECT_EQ(rec.startField(), QStringLiteral("23:58:45"));
    EXPECT_EQ(rec.endField(), QStringLiteral("00:01:00"));
    EXPECT_EQ(rec.numberField().trimmed(), QStringLiteral("01062345678"));
    EXPECT_EQ(callTimes(rec.startField(), rec.endField(), QTime()).duration, QStringLiteral("135"));
}

// The marks are filled when the line is sent, not when the script is read:
// a line queued behind a pause carries the time it went out at.
TEST(SimulatorTimeMarks, FilledWhenTheLineGoesOut)
{
    pbxsim::SwitchSimulator sim;
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    QDateTime clock(QDate(2026, 3, 5), QTime(9, 0, 0));
    sim.now = [&] { return clock; };
    ASSERT_TRUE(sim.runScript(QStringLiteral("pause 200\nline *8001 01 00 {date} {time-30} {time} 87654321\n"),
                              &error))
        << error.toStdString();
    clock = QDateTime(QDate(2026, 3, 6), QTime(10, 20, 30)); // the pause passes
    const int fd = ::open(sim.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray got;
    waitFor([&] {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        return got.endsWith("\r\n");
    });
    ::close(fd);
    EXPECT_EQ(got, QByteArray("*8001 01 00 26-03-06 10:20:00 10:20:30 87654321\r\n"));
}

// A demonstration program folder: a new database with the sample tariffs
// and the sample switch's extension grid (what the first download brings).
// Every call of the demo script, sent today, is priced with its call type
// and a colour for it, charged to the right account, and listed by the
// call query as it starts (the last 30 days).
TEST(DemoTariffs, DemoCallsOfTodayArePricedColouredChargedAndFound)
{
    TestHome home;
    QString err;
    ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
    Database data(QStringLiteral("demo-test"));
    ASSERT_TRUE(data.open(Database::defaultPath(), &err)) << err.toStdString();
    const QString sql =
        QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/resources/demo/sample-tariffs.sql")));
    const QStringList statements = Database::splitStatements(sql);
    ASSERT_FALSE(statements.isEmpty());
    for (const QString &stmt : statements) {
        QSqlQuery q(data.db());
        ASSERT_TRUE(q.exec(stmt)) << stmt.toStdString() << q.lastError().text().toStdString();
    }

    ConfigGrids grids;
    memmap::applyTexts(grids, memmap::decodeImage(readBytes(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/sample.img"))));
    ForwardSwitches sw;
    CallRecordEngine engine(data, grids.extNumbers(), sw);
    QStringList reports;
    engine.report = [&](const QString &t) { reports << t; };
    QHash<QString, qint64> balances; // account -> balance after its last call
    engine.arrears = [&](const Deduction &d) {
        balances[d.roamingAccount.isEmpty() ? d.extension : d.roamingAccount] = d.balanceCents;
    };

    const struct {
        const char *number, *type, *charge, *explain;
    } expected[] = {
        {"01062345678", "国内长途", "0.90", "北京"},   // 135 s, 0.30 a minute
        {"87654321", "市话", "0.44", "本地"},          // 250 s: 0.22 for 3 min, then 0.11 a minute
        {"13812345678", "移动网", "0.80", "手机"},     // 75 s, 5 s free, 0.40 a minute
        {"17909075512345678", "IP电话", "1.80", "IP长途"}, // 320 s, 0.30 a minute
        {"0012125550123", "国际长途", "16.00", "美国"}, // 61 s, 8.00 a minute
    };
    const QString script = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/demo.script")));
    const QHash<QString, QColor> colours = calltypecolor::load(data.db());
    const QDateTime sent = QDateTime::currentDateTime();
    size_t n = 0;
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("line ")))
            continue;
        ASSERT_LT(n, std::size(expected)) << line.toStdString();
        const auto &want = expected[n++];
        const QByteArray record = pbxsim::fillTimeMarks(line.mid(5).trimmed().toLatin1(), sent) + "\r\n";
        const CallRecordEngine::Result r = engine.PriceCallRecord(record);
        ASSERT_EQ(r.outcome, CallRecordEngine::Stored) << record.toStdString() << reports.join('\n').toStdString();
        EXPECT_TRUE(r.priced) << record.toStdString();
        EXPECT_NE(r.gridRow, 0) << "extension not in the sample switch's grid: " << record.toStdString();
        EXPECT_EQ(r.row[FNumber], QString::fromLatin1(want.number));
        EXPECT_EQ(r.row[FType], QString::fromUtf8(want.type)) << want.number;
        EXPECT_EQ(r.row[FCharge], QString::fromLatin1(want.charge)) << want.number;
        EXPECT_EQ(r.row[FExplain], QString::fromUtf8(want.explain)) << want.number;
        const QDate began = sent.addSecs(-r.row[FDuration].toLongLong()).date();
        EXPECT_EQ(r.row[FDate], began.toString(QStringLiteral("yyyy-MM-dd"))) << want.number;
        EXPECT_TRUE(colours.contains(r.row[FType])) << "no colour for " << want.type;
    }
    EXPECT_EQ(n, std::size(expected));
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    // The limited accounts: extension 8002 (200.00) paid its two calls, the
    // roaming account 05 (100.00) the international one.
    EXPECT_EQ(balances.value(QStringLiteral("8002")), 20000 - 90 - 180);
    EXPECT_EQ(balances.value(QStringLiteral("05")), 10000 - 1600);
    EXPECT_EQ(balances.size(), 2);

    CallQueryPage page([&] { return data.db(); }, {});
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(page.results()->rowCount(), int(std::size(expected)));
}

// The first administrator's step: the README's command sets the master
// password for the program folder that scripts/run.sh runs the console in,
// and the script itself prints that command while the folder has none and
// no terminal is there to ask for it.
TEST(DefaultData, FirstAdministratorStepNamesTheRunScriptsFolder)
{
    const QString readme = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/README.md")));
    const QString script = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/scripts/run.sh")));
    ASSERT_TRUE(script.contains(QStringLiteral("\nhome=build/home\n")));
    EXPECT_TRUE(readme.contains(QStringLiteral("    build/pbxconsole --set-master-password --home build/home")));
    EXPECT_FALSE(readme.contains(QStringLiteral("--set-master-password [--master-user NAME] [--home DIR]")));

    // The script's first-run step (scripts/runsteps.sh), run on its own
    // without a terminal for a folder with and without master.ini, as
    // run.sh calls it.
    ASSERT_TRUE(script.contains(QStringLiteral("\nfirst_run_master \"$home\" build/pbxconsole\n")));
    TestHome home;
    for (const bool haveMaster : {false, true}) {
        if (haveMaster)
            writeBytes(home.file(QStringLiteral("master.ini")), "[Master]\n");
        QProcess bash;
        bash.setWorkingDirectory(QStringLiteral(PBX_SOURCE_DIR));
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("set -euo pipefail\nhome=\"$1\"\n. scripts/runsteps.sh\nfirst_run_master \"$home\" build/pbxconsole\n"),
                    QStringLiteral("note"), home.path()});
        bash.closeWriteChannel();
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.exitCode(), 0);
        const QString said = QString::fromUtf8(bash.readAllStandardError());
        if (haveMaster) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(QStringLiteral("    build/pbxconsole --set-master-password --home \"")
                                      + home.path() + QStringLiteral("\"")))
                << said.toStdString();
        }
    }
}
