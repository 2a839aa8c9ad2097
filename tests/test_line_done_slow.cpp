// 全部清除 at the switch's real 2400 baud (256 frames, 32 s of line): the
// success message comes once the last frame has arrived at the switch, and
// the grid empties each password as its frames arrive, never ahead of them.
#include "config/editpipeline.h"
#include "config/gridcells.h"
#include "support/linefixture.h"

class LineDoneSlow : public LineFixture
{
};

TEST_F(LineDoneSlow, ClearAllSaysSoOnceTheLastFrameHasArrived)
{
    ConfigGrid &pas = core->grids.PasGrid;
    for (int n = 1; n <= 64; ++n)
        pas.setCell(PasCol::Password, n, QString::number(5000 + n));
    // Each time a password is emptied, the switch already has its frames.
    int ahead = 0;
    QObject::connect(&pas, &QAbstractItemModel::dataChanged, &sim, [&](const QModelIndex &from, const QModelIndex &) {
        const int n = from.row() + 1;
        if (from.column() + 1 == PasCol::Password && pas.cell(PasCol::Password, n).isEmpty()
            && arrivals.size() < 4 * n - 1)
            ++ahead;
    });
    core->editor.clearAllPasswords();
    ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 60000));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("全部清除成功！")});
    ASSERT_EQ(arrivals.size(), 256);
    EXPECT_GE(prompts.shownAt[0], lastArrival() - kJitterMs) << "the message came before the last frame had arrived";
    EXPECT_EQ(ahead, 0) << "passwords emptied before their frames had arrived";
    for (int n = 1; n <= 64; ++n)
        EXPECT_EQ(pas.cell(PasCol::Password, n), QString()) << n;
    EXPECT_EQ(sim.image().mid(0x18 * 256, 256), QByteArray(256, char(0x88)));
}
