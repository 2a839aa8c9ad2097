// A download at the switch's real line rate (2400 baud: about three minutes).
// Labelled `slow`; run with PBX_SLOW_TESTS=1 scripts/test.sh or ctest -L slow.
#include "pbxsim/sampleimage.h"
#include "support/downloadfixture.h"

#include <QElapsedTimer>

using DownloadSlow = DownloadFixture;

TEST_F(DownloadSlow, WholeDumpAt2400Baud)
{
    sim.image() = pbxsim::sampleImage();
    sim.setBaud(2400);
    ASSERT_TRUE(openPort());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(download(400000));
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
    // 40960 bytes at 240 bytes a second, and the 2 s of the end test.
    EXPECT_GT(t.elapsed(), 150000);
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 1), QStringLiteral("8001"));
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 256), QStringLiteral("8256"));
    EXPECT_EQ(core->grids.SysGrid.cell(2, 9), QStringLiteral("1234"));
    EXPECT_EQ(core->grids.LineGrid.cell(19, 1), QStringLiteral("83001001"));
}
