// "Done" comes from the line, at 2400 baud on a pty whose far end (the
// switch simulator) takes the bytes at the line's rate: a message or state
// that says the switch has the data comes once the last frame has arrived
// there; a send cut short (the switch hangs up, a port's bytes cannot be
// built) says how far it came, and the grids show what went, as the switch
// does; 上传备份's pauses between pages are measured at the switch.
#include "config/consolekeys.h"
#include "config/editpipeline.h"
#include "config/extbatch.h"
#include "config/gridcells.h"
#include "config/memorymapupload.h"
#include "config/trunkbatch.h"
#include "config/wizardsender.h"
#include "store/inifile.h"
#include "support/linefixture.h"
#include "transfer/backupupload.h"
#include "transfer/pageupload.h"

#include <QRegularExpression>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
} // namespace

class LineDone : public LineFixture
{
protected:
    void SetUp() override
    {
        LineFixture::SetUp();
        if (HasFatalFailure())
            return;
        core->session.logIn(QStringLiteral("admin"), Rights::all());
        ConfigGrids &g = core->grids;
        for (int p = 1; p <= 256; ++p)
            g.ExtGrid.setCell(ExtCol::Number, p, QString::number(1000 + p));
        for (int n = 1; n <= 64; ++n)
            g.PasGrid.setCell(PasCol::Password, n, QString::number(5000 + n));
    }
};

// 全部清除 (256 frames, 32 s of line) and the switch hangs up in the middle
// of password 7: no success message; the message says how many frames went
// and what the grid shows; passwords 1-6 are empty in the grid as in the
// switch, password 7 (half of it in the switch) keeps its text marked as due
// for upload, 8-64 keep theirs, as the switch does.
TEST_F(LineDone, ClearAllCutByAHangUpShowsWhatWasCleared)
{
    const QByteArray before = sim.image();
    core->editor.clearAllPasswords();
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 26; }, 10000));
    sim.hangUp();
    ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 5000)) << "no message after the hang-up";
    spin(2 * kFrameMs); // nothing more comes
    ASSERT_EQ(prompts.messages.size(), 1);
    const QString text = prompts.messages[0];
    EXPECT_FALSE(text.contains(u("成功"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u("全部清除没有完成！"))) << text.toStdString();
    const QRegularExpressionMatch went = QRegularExpression(u("发到交换机的有(\\d+)个")).match(text);
    ASSERT_TRUE(went.hasMatch()) << text.toStdString();
    EXPECT_NEAR(went.captured(1).toInt(), 26, 1) << "frames that went";
    EXPECT_TRUE(text.contains(u("随身密码第1-6个已清除；第7个只清除了一部分"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("第8-64个保持原样"))) << text.toStdString();

    const ConfigGrid &pas = core->grids.PasGrid;
    for (int n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        const QByteArray atSwitch = sim.image().mid(0x18 * 256 + 4 * (n - 1), 4);
        if (n <= 6) {
            EXPECT_EQ(pas.cell(PasCol::Password, n), QString());
            EXPECT_EQ(atSwitch, QByteArray(4, char(0x88)));
        } else if (n == 7) {
            EXPECT_EQ(pas.cell(PasCol::Password, n), QStringLiteral("5007"));
            EXPECT_EQ(pas.mark(PasCol::Password, n), ConfigGrid::ChangedMark);
            EXPECT_EQ(atSwitch.left(2), QByteArray(2, char(0x88)));
        } else {
            EXPECT_EQ(pas.cell(PasCol::Password, n), QString::number(5000 + n));
            EXPECT_EQ(atSwitch, before.mid(0x18 * 256 + 4 * (n - 1), 4));
        }
    }
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("清除失败"));
}

// Senders whose end means "the switch has it": each reports its end once its
// last frame has arrived at the switch, not when it was handed to the driver.
TEST_F(LineDone, SuccessComesWhenTheLastFrameHasArrived)
{
    ConsoleKeys keys(core->grids, core->writer, [this] { return core->loginIni(); });
    TrunkBatch batch(core->grids, core->writer, core->panels);
    WizardSender wizard(core->grids, core->writer);
    qint64 endedAt = -1;
    int framesAtEnd = -1;
    auto ended = [&] {
        endedAt = clock.elapsed();
        framesAtEnd = int(arrivals.size());
    };
    QObject::connect(&batch, &BatchWindowLogic::runEnded, &sim, ended);
    QObject::connect(&core->uploads.page(UploadPage::Trunks), &PageUpload::finished, &sim, ended);
    prompts.shown = [&](const QString &) {
        ended();
        EXPECT_EQ(IniFile::read(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K29")), u("41"))
            << "the keys are stored when the message shows";
    };
    core->grids.LineGrid.setCell(1, 1, u("开"));
    core->grids.LineGrid.setCell(1, 2, u("开"));

    const struct {
        const char *what;
        int frames;
        std::function<void()> send;
        std::function<void()> check;
    } cases[] = {
        {"专用话机 恢复默认", 20,
         [&] {
             QVector<int> selection(ConsoleKeys::KeyCount, -1);
             keys.restoreDefaults(selection);
         },
         [&] {
             EXPECT_EQ(prompts.messages, QStringList{u("请将专用话机的电话线拔下，放完电后再接线！")});
             EXPECT_EQ(keys.stateText(), u("上传完成"));
         }},
        {"a trunk batch's end", 6,
         [&] {
             TrunkBatchInput in;
             in.someTrunks = true;
             in.fromTrunk = QStringLiteral("3");
             in.toTrunk = QStringLiteral("8");
             in.option(TrunkOption::NightRing) = {true, u("第4组")};
             batch.sendBatch(in);
         },
         [&] {
             EXPECT_EQ(batch.stateText(), u("上传结束"));
             EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传成功"));
             EXPECT_EQ(core->grids.LineGrid.cell(16, 8), u("第4组"));
         }},
        {"a wizard step", 8,
         [&] {
             wizard::Step step;
             for (int p = 0; p < 2; ++p)
                 step.writes += memmap::upload::extNumber(40 + p, QString::number(7040 + p));
             step.cells = {{GridId::Ext, ExtCol::Number, 40, QStringLiteral("7040")},
                           {GridId::Ext, ExtCol::Number, 41, QStringLiteral("7041")}};
             wizard.run({step}, [&](const WriteOutcome &o) {
                 ended();
                 EXPECT_TRUE(o.ok);
                 EXPECT_EQ(o.sent, 8);
             });
         },
         [&] { EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, 41), QStringLiteral("7041")); }},
        {"a page upload", -1,
         [&] {
             for (int t = 1; t <= 2; ++t)
                 core->grids.LineGrid.setMark(1, t, ConfigGrid::ChangedMark);
             PageUpload &up = core->uploads.page(UploadPage::Trunks);
             up.startShowing();
             up.startUpload();
         },
         [&] { EXPECT_EQ(core->uploads.page(UploadPage::Trunks).result().status, PageResult::Sent); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quiet());
        arrivals.clear();
        prompts.messages.clear();
        endedAt = framesAtEnd = -1;
        c.send();
        ASSERT_TRUE(waitFor([&] { return endedAt >= 0; }, 20000)) << "no end";
        ASSERT_TRUE(quiet());
        if (c.frames > 0) {
            ASSERT_EQ(arrivals.size(), c.frames);
        }
        EXPECT_GE(framesAtEnd, arrivals.size() - 1);
        EXPECT_GE(endedAt, lastArrival() - kJitterMs) << "the end came before the last frame had arrived";
        c.check();
    }
}

// A trunk batch whose operator number no port holds any more when its turn
// comes (renumbered meanwhile) cannot finish: it says so and never says
// 上传结束; the trunks sent have the operator in the grid and in the switch,
// the others keep what they had in both.
TEST_F(LineDone, ABatchThatCannotFinishSaysSo)
{
    TrunkBatch batch(core->grids, core->writer, core->panels);
    const QByteArray before = sim.image();
    TrunkBatchInput in;
    in.someTrunks = true;
    in.fromTrunk = QStringLiteral("1");
    in.toTrunk = QStringLiteral("12");
    in.setOperator = true;
    in.operatorNumber = QStringLiteral("1030");
    QStringList states;
    QObject::connect(&batch, &BatchWindowLogic::stateChanged, &sim, [&] { states << batch.stateText(); });
    batch.sendBatch(in);
    ASSERT_TRUE(batch.isSending());
    ASSERT_TRUE(waitFor([&] { return arrivals.size() >= 3; }, 5000));
    // Port 30 gets another number, as a renumbering would give it.
    core->grids.ExtGrid.setCell(ExtCol::Number, 30, QStringLiteral("8030"));
    ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 10000));
    ASSERT_TRUE(quiet());

    EXPECT_FALSE(states.contains(u("上传结束"))) << states.join(u("|")).toStdString();
    EXPECT_EQ(batch.stateText(), u("上传失败"));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传失败"));
    const int sent = int(arrivals.size());
    EXPECT_GE(sent, 3);
    EXPECT_LT(sent, 12);
    ASSERT_EQ(prompts.messages.size(), 1);
    const QString text = prompts.messages[0];
    EXPECT_TRUE(text.startsWith(u("批量设置无法完成：外线%1").arg(sent + 1))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("1030"))) << text.toStdString();
    for (int t = 1; t <= 12; ++t) {
        SCOPED_TRACE(t);
        const int at = 0x02 * 256 + 8 * (t - 1) + 6;
        if (t <= sent) {
            EXPECT_EQ(core->grids.LineGrid.cell(LineCol::Operator, t), QStringLiteral("1030"));
            EXPECT_EQ(quint8(sim.image().at(at)), 0x1D);
        } else {
            EXPECT_EQ(core->grids.LineGrid.cell(LineCol::Operator, t), QString());
            EXPECT_EQ(sim.image().at(at), before.at(at));
        }
    }
}

// A renumbering batch and the switch hangs up in the middle of a port: the
// batch says where it stopped and how many frames went, and the grid shows
// the numbers the switch got.
TEST_F(LineDone, ABatchCutByAHangUpSaysHowFarItCame)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    const QByteArray before = sim.image();
    ExtBatchInput in;
    in.somePorts = true;
    in.fromPort = QStringLiteral("1");
    in.toPort = QStringLiteral("8");
    in.renumber = true;
    in.startNumber = QStringLiteral("8001");
    batch.sendBatch(in);
    ASSERT_TRUE(batch.isSending());
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 14; }, 5000));
    sim.hangUp();
    ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 3000));

    EXPECT_EQ(batch.stateText(), u("上传失败"));
    ASSERT_EQ(prompts.messages.size(), 1);
    const QString text = prompts.messages[0];
    EXPECT_TRUE(text.contains(u("批量设置停在4端口"))) << text.toStdString();
    const QRegularExpressionMatch went = QRegularExpression(u("发到交换机的命令共(\\d+)个")).match(text);
    ASSERT_TRUE(went.hasMatch()) << text.toStdString();
    EXPECT_NEAR(went.captured(1).toInt(), 14, 1);
    for (int p = 1; p <= 8; ++p) {
        SCOPED_TRACE(p);
        const QByteArray atSwitch = sim.image().mid(0x14 * 256 + 4 * (p - 1), 4);
        if (p <= 3) {
            EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, p), QString::number(8000 + p));
            const char digits[] = {8, 0, 0, char(p)};
            EXPECT_EQ(atSwitch, QByteArray(digits, 4)) << atSwitch.toHex().constData();
        } else {
            EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, p), QString::number(1000 + p));
            if (p > 4) {
                EXPECT_EQ(atSwitch, before.mid(0x14 * 256 + 4 * (p - 1), 4));
            }
        }
    }
}

// 上传备份 of the trunks (two records) and the extension numbers (three
// ports): between the pages the chooser waits 200 ms and the extension
// window 400 ms before it starts, so at the switch the first number frame
// arrives at least 600 ms and its own line time after the last trunk frame.
// The end message comes after the last frame has arrived.
TEST_F(LineDone, BackupUploadPausesAreMeasuredAtTheSwitch)
{
    ConfigGrids &g = core->grids;
    for (int p = 4; p <= 256; ++p)
        g.ExtGrid.setCell(ExtCol::Number, p, QString());
    g.LineGrid.setCell(1, 1, u("开"));
    g.LineGrid.setCell(1, 2, u("开"));
    BackupUploadChooser &chooser = core->upSel;
    chooser.untickAll();
    chooser.setChecked(BackupUploadChooser::TrunksItem, true);
    chooser.setChecked(BackupUploadChooser::NumbersItem, true);
    chooser.uploadChosen();
    ASSERT_TRUE(waitFor([&] { return !chooser.running(); }, 30000));
    ASSERT_TRUE(quiet());

    int lastTrunk = -1, firstNumber = -1;
    for (int i = 0; i < arrivals.size(); ++i) {
        if (arrivals[i].b1 == 0x02)
            lastTrunk = i;
        if (firstNumber < 0 && arrivals[i].b1 >= 0x14 && arrivals[i].b1 <= 0x17)
            firstNumber = i;
    }
    ASSERT_GE(lastTrunk, 0);
    ASSERT_EQ(firstNumber, lastTrunk + 1);
    ASSERT_EQ(arrivals.size(), firstNumber + 12);
    const qint64 gap = arrivals[firstNumber].ms - arrivals[lastTrunk].ms;
    EXPECT_GE(gap, BackupUploadChooser::StepWaitMs + 400 + kFrameMs - 10) << "measured at the switch";
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(u("上传备份成功！"))) << prompts.messages[0].toStdString();
    EXPECT_GE(prompts.shownAt[0], lastArrival() - kJitterMs);
}
