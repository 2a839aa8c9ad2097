// Pictures of the configuration pages for a person to look at. Runs only
// when PBX_SCREENSHOT_DIR names a folder (under a real X display).
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "config/memorymap.h"
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <QTableView>

#include <gtest/gtest.h>

TEST(ConfigScreens, EveryConfigurationPage)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PBX_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    TestHome home;
    ConsoleCore core;
    core.start();
    MainWindow form(core);
    form.resize(1366, 768);
    form.show();
    // The simulator's sample configuration, so the pages look like a
    // configured switch.
    QFile sample(QStringLiteral(PBX_SOURCE_DIR "/tools/pbxsim/sample.img"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    memmap::applyTexts(core.grids, memmap::decodeImage(sample.readAll()));
    const struct { int page; const char *name; const char *file; } pages[] = {
        {2, "分机设置", "ext"},   {3, "系统设置", "system"},    {4, "中继设置", "trunk"},
        {5, "随身密码", "password"}, {8, "中继分组", "trunkgroup"}, {9, "响铃组", "ringgroup"}};
    for (const auto &p : pages) {
        form.showSettingsPage(p.page, QString::fromUtf8(p.name));
        spin(200);
        EXPECT_TRUE(form.grab().save(dir + QStringLiteral("/page-%1.png").arg(QString::fromLatin1(p.file))));
    }
}
