// The starting snapshot files shipped for a new installation load cleanly
// into the grids with their titles.
#include "app/consolecore.h"
#include "billing/callrecord.h"
#include "pbxsim/simulator.h"
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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
        const CallRecordLine rec(line.mid(5).trimmed().toLatin1() + "\r\n");
        EXPECT_TRUE(rec.isCallRecord());
        EXPECT_EQ(rec.raw().at(0), '*');
        EXPECT_EQ(rec.date().size(), 10) << rec.date().toStdString();
        const CallTimes t = callTimes(rec.startField(), rec.endField(), QTime(12, 0));
        EXPECT_FALSE(t.duration.isEmpty());
        EXPECT_NE(t.duration, QStringLiteral("0"));
        EXPECT_FALSE(rec.numberField().trimmed().isEmpty());
    }
    EXPECT_GE(records, 1);
}

// The first administrator's step: the README's command sets the master
// password for the program folder that scripts/run.sh runs the console in,
// and the script itself prints that command while the folder has none.
TEST(DefaultData, FirstAdministratorStepNamesTheRunScriptsFolder)
{
    const QString readme = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/README.md")));
    const QString script = QString::fromUtf8(readBytes(QStringLiteral(PBX_SOURCE_DIR "/scripts/run.sh")));
    ASSERT_TRUE(script.contains(QStringLiteral("\nhome=build/home\n")));
    EXPECT_TRUE(readme.contains(QStringLiteral("    build/pbxconsole --set-master-password --home build/home")));
    EXPECT_FALSE(readme.contains(QStringLiteral("--set-master-password [--master-user NAME] [--home DIR]")));

    // The script's first-run note, run on its own for a folder with and
    // without master.ini.
    const qsizetype from = script.indexOf(QStringLiteral("# A first run:"));
    ASSERT_GE(from, 0);
    const qsizetype to = script.indexOf(QStringLiteral("\nfi\n"), from);
    ASSERT_GT(to, from);
    const QString note = script.mid(from, to + 4 - from);
    TestHome home;
    for (const bool haveMaster : {false, true}) {
        if (haveMaster)
            writeBytes(home.file(QStringLiteral("master.ini")), "[Master]\n");
        QProcess bash;
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -euo pipefail\nhome=\"$1\"\n") + note,
                                            QStringLiteral("note"), home.path()});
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
