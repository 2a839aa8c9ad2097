// 下载数据 pressed while a batch run sends at the switch's real line rate
// (2400 baud): the download waits for the run instead of interleaving with
// it. Labelled `slow`; run with PBX_SLOW_TESTS=1 scripts/test.sh or ctest -L slow.
#include "config/extbatch.h"
#include "support/downloadfixture.h"

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
constexpr int kPorts = 10; // four digit frames each: about 5 s at 2400 baud
} // namespace

class BatchThenDownloadSlow : public DownloadFixture
{
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        if (HasFatalFailure())
            return;
        setLineRate("2400");
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }));
        for (int p = 1; p <= 256; ++p)
            core->grids.ExtGrid.setCell(1, p, QString::number(1000 + p));
        spin(300);
        sim.clearLog();
        home.prompts.messages.clear();
        home.prompts.questions.clear();
    }
    bool dumpRequested() const
    {
        for (const pbxsim::Frame &f : sim.frames())
            if (f.b1 == 0x88 && f.b2 == 0x88 && f.b3 == 0x88)
                return true;
        return false;
    }
};

TEST_F(BatchThenDownloadSlow, DownloadInTheMiddleOfARenumberingIsRefusedAndWorksAfterIt)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in;
    in.somePorts = true;
    in.fromPort = QStringLiteral("1");
    in.toPort = QString::number(kPorts);
    in.renumber = true;
    in.startNumber = QStringLiteral("8001");
    batch.sendBatch(in);
    ASSERT_TRUE(batch.isSending());
    home.prompts.questions.clear(); // the batch's own confirmation

    // Frame 12 of 40 is out: 下载数据.
    ASSERT_TRUE(waitFrames(12, 10000));
    core->download.startDownload();
    EXPECT_EQ(home.prompts.messages,
              QStringList{u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再下载数据。")});
    EXPECT_TRUE(home.prompts.questions.isEmpty()); // not even asked
    EXPECT_FALSE(core->rx.downloadMode());

    // The run goes on to its end, with no dump request among its frames.
    ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 20000));
    ASSERT_TRUE(waitFrames(4 * kPorts, 3000));
    spin(300);
    EXPECT_EQ(sim.frames().size(), 4 * kPorts);
    EXPECT_FALSE(dumpRequested());
    EXPECT_EQ(core->grids.ExtGrid.cell(1, kPorts), QString::number(8000 + kPorts));

    // Afterwards the download runs and reads what the run wrote.
    home.prompts.messages.clear();
    ASSERT_TRUE(download(60000));
    EXPECT_TRUE(dumpRequested());
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 1), QStringLiteral("8001"));
    EXPECT_EQ(core->grids.ExtGrid.cell(1, kPorts), QString::number(8000 + kPorts));
}
