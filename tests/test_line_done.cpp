// "Done" comes from the line, at 2400 baud on a pty whose far end (the
// switch simulator) takes the bytes at the line's rate: a message or state
// that says the switch has the data comes once the last frame has arrived
// there; a send cut short (the switch hangs up, a port's bytes cannot be
// built) says how far it came, and the grids show what went, as the switch
// does; 上传备份's pauses between pages are measured at the switch. Single
// cell edits and group uploads at 9600 baud: done once their last frame has
// arrived, and a cut one says how far it came.
#include "config/consolekeys.h"
#include "config/editpipeline.h"
#include "config/extbatch.h"
#include "config/gridcells.h"
#include "config/memorymapupload.h"
#include "config/trunkbatch.h"
#include "config/wizardsender.h"
#include "link/commandframe.h"
#include "store/inifile.h"
#include "support/linefixture.h"
#include "transfer/backupupload.h"
#include "transfer/pageupload.h"

#include <QRegularExpression>
#include <QThread>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
} // namespace

class LineDone : public LineFixture
{
protected:
    explicit LineDone(int baud = 2400) : LineFixture(baud) {}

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

    // Frames that leave the line within the writer's counting margin, and
    // the one on the line: those a hang-up may leave uncounted.
    int marginFrames() const { return core->writer.arrivalMarginMs() / frameMs() + 2; }

    // The count in a message that says how far a send came.
    static int framesWent(const QString &text)
    {
        const QRegularExpressionMatch went = QRegularExpression(u("发到交换机的有(\\d+)个")).match(text);
        EXPECT_TRUE(went.hasMatch()) << text.toStdString();
        return went.hasMatch() ? went.captured(1).toInt() : -1;
    }

    // What 全部清除 cut short says and leaves, against what the switch has:
    // it does not say 成功; it counts no more frames than the switch got
    // (and at most `uncounted` fewer); the passwords it names cleared are
    // the ones the grid shows empty, and each of those is cleared in the
    // switch; a password the switch holds otherwise than the grid shows it
    // carries the changed mark.
    void expectClearAllAsTheSwitchHasIt(const QString &text, const QByteArray &before, int uncounted)
    {
        EXPECT_FALSE(text.contains(u("成功"))) << text.toStdString();
        EXPECT_TRUE(text.startsWith(u("全部清除没有完成！"))) << text.toStdString();
        const int went = framesWent(text);
        const int atSwitch = int(sim.frames().size());
        EXPECT_LE(went, atSwitch) << "counted frames the switch did not get";
        EXPECT_GE(went, atSwitch - uncounted);
        const int cleared = went / 4;
        if (cleared > 0) {
            EXPECT_TRUE(text.contains(u("随身密码第1-%1个已清除").arg(cleared))) << text.toStdString();
        }
        const ConfigGrid &pas = core->grids.PasGrid;
        for (int n = 1; n <= 64; ++n) {
            SCOPED_TRACE(n);
            const int at = 0x18 * 256 + 4 * (n - 1);
            const QByteArray held = sim.image().mid(at, 4);
            if (n <= cleared) {
                EXPECT_EQ(pas.cell(PasCol::Password, n), QString());
                EXPECT_EQ(held, QByteArray(4, char(0x88)));
                continue;
            }
            EXPECT_EQ(pas.cell(PasCol::Password, n), QString::number(5000 + n));
            if (held != before.mid(at, 4)) {
                EXPECT_EQ(pas.mark(PasCol::Password, n), ConfigGrid::ChangedMark) << held.toHex().constData();
                EXPECT_EQ(pas.mark(0, n), ConfigGrid::ChangedMark);
            }
        }
    }
};

// 全部清除 (256 frames, 32 s of line) and the switch hangs up in the middle
// of password 7: no success message; the message says how many frames went
// (never more than the switch got: those that left within the counting
// margin before the hang-up are not counted) and what the grid shows, as the
// switch has it.
TEST_F(LineDone, ClearAllCutByAHangUpShowsWhatWasCleared)
{
    const QByteArray before = sim.image();
    core->editor.clearAllPasswords();
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 26; }, 10000));
    sim.hangUp();
    ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 5000)) << "no message after the hang-up";
    spin(2 * kFrameMs); // nothing more comes
    ASSERT_EQ(prompts.messages.size(), 1);
    expectClearAllAsTheSwitchHasIt(prompts.messages[0], before, marginFrames());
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
    // Never more than the switch got; those within the margin are not counted.
    EXPECT_LE(went.captured(1).toInt(), sim.frames().size());
    EXPECT_GE(went.captured(1).toInt(), sim.frames().size() - marginFrames());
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

// The same console at 9600 baud: the sends below need a line that takes the
// frames at its pace, not 2400's.
class LineCut : public LineDone
{
protected:
    LineCut() : LineDone(9600) {}

    // One send of a grid: how it starts, how many frames it has, the words
    // that say it is done, and what the grid keeps when it is cut short.
    struct Send
    {
        const char *what;
        int frames;
        std::function<void()> start;
        std::function<bool()> succeeded;
        std::function<void()> checkCut;
    };
    // The sends of the single cells and the group double clicks.
    QList<Send> sends()
    {
        ConfigGrids &g = core->grids;
        auto panel9Is = [this](const char *word) {
            return [this, word] { return core->panels.text(StatusPanels::Operation) == u(word); };
        };
        auto edit = [this](GridId grid, int col, int row, const QString &text) {
            ConfigGrid &cells = core->grids.grid(grid);
            const QString old = cells.cell(col, row);
            cells.setCell(col, row, text);
            core->editor.endEdit({grid, col, row, old});
        };
        auto failed = [this] { EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传失败")); };
        auto changedWithTitles = [&g](GridId grid, int col, int row) {
            const ConfigGrid &cells = g.grid(grid);
            EXPECT_EQ(cells.mark(col, row), ConfigGrid::ChangedMark);
            EXPECT_EQ(cells.mark(0, row), ConfigGrid::ChangedMark);
            EXPECT_EQ(cells.mark(col, 0), ConfigGrid::ChangedMark);
        };
        const QString dial = QStringLiteral("1234567890123456");
        return {
            {"speed dial 1 of 16 digits", 32, [=] { edit(GridId::Pas, 2, 1, dial); }, panel9Is("上传成功"),
             [=, &g] {
                 EXPECT_EQ(g.PasGrid.cell(2, 1), dial);
                 changedWithTitles(GridId::Pas, 2, 1);
                 failed();
             }},
            {"portable password 9", 4, [=] { edit(GridId::Pas, 1, 9, QStringLiteral("4321")); }, panel9Is("上传成功"),
             [=, &g] {
                 EXPECT_EQ(g.PasGrid.cell(1, 9), QStringLiteral("4321"));
                 changedWithTitles(GridId::Pas, 1, 9);
             }},
            {"own number of trunk 3", 8,
             [=, &g] {
                 g.SysGrid.setCell(2, 6, u("开通"));
                 g.LineGrid.setCell(5, 3, u("开通"));
                 edit(GridId::Line, 19, 3, QStringLiteral("12345678"));
             },
             panel9Is("上传完成"),
             [=] {
                 changedWithTitles(GridId::Line, 19, 3);
                 failed();
             }},
            {"IP number 1", 16, [=] { edit(GridId::Route, 3, 1, QStringLiteral("17951")); },
             [&g] { return g.routeGrid.cell(4, 5) == u("  上传成功"); },
             [=, &g] {
                 changedWithTitles(GridId::Route, 3, 1);
                 EXPECT_EQ(g.routeGrid.cell(4, 5), u("  无法使用串口通信，上传失败！"));
             }},
            {"number of port 9", 4, [=] { edit(GridId::Ext, 1, 9, QStringLiteral("1999")); },
             [&g] { return g.ExtGrid.mark(1, 9) == ConfigGrid::UploadedMark; },
             [=] { changedWithTitles(GridId::Ext, 1, 9); }},
            {"trunk group 3", 32,
             [this] {
                 core->editor.toggleTrunkGroupMember(3, 2);
                 core->editor.toggleTrunkGroupMember(3, 5);
                 core->editor.uploadTrunkGroup(3, 0);
             },
             panel9Is("上传完成"),
             [=, &g] {
                 failed();
                 EXPECT_EQ(g.LineGroupGrid.cell(0, 3), GridEditor::DblClickToUpload);
                 for (int c = 0; c <= 32; ++c)
                     EXPECT_EQ(g.LineGroupGrid.mark(c, 3), ConfigGrid::ChangedMark) << c;
             }},
            {"day ring group 4", 31,
             [this, edit] {
                 edit(GridId::RingGroup, 2, 4, QStringLiteral("1003"));
                 core->editor.uploadRingGroup(4, 0);
             },
             panel9Is("上传成功"),
             [=, &g] {
                 failed();
                 EXPECT_EQ(g.RingGroupGrid.cell(0, 4), GridEditor::DblClickToUpload);
                 EXPECT_EQ(g.RingGroupGrid.mark(2, 4), ConfigGrid::ChangedMark);
             }},
        };
    }
};

// A single cell edit and a group double click say they are done (上传成功,
// 上传完成, the uploaded mark) only once their last frame has arrived at the
// switch, not when the frames were handed to the port.
TEST_F(LineCut, ASendSaysItIsDoneOnceItsLastFrameHasArrived)
{
    for (const Send &send : sends()) {
        SCOPED_TRACE(send.what);
        ASSERT_TRUE(quiet());
        arrivals.clear();
        core->panels.setText(StatusPanels::Operation, QString());
        qint64 doneAt = -1;
        int framesAtDone = -1;
        auto look = [&] {
            if (doneAt < 0 && send.succeeded()) {
                doneAt = clock.elapsed();
                framesAtDone = int(arrivals.size());
            }
        };
        QList<QMetaObject::Connection> watching;
        watching << QObject::connect(&core->panels, &StatusPanels::changed, &sim, look);
        for (int i = 0; i < GridIdCount; ++i) {
            ConfigGrid &grid = core->grids.grid(static_cast<GridId>(i));
            watching << QObject::connect(&grid, &QAbstractItemModel::dataChanged, &sim, look);
            watching << QObject::connect(&grid, &QAbstractItemModel::headerDataChanged, &sim, look);
        }
        send.start();
        ASSERT_TRUE(waitFor([&] { return doneAt >= 0; }, 10000)) << "never said done";
        for (const auto &c : std::as_const(watching))
            QObject::disconnect(c);
        ASSERT_TRUE(quiet());
        EXPECT_EQ(arrivals.size(), send.frames);
        EXPECT_EQ(framesAtDone, send.frames) << "done before the last frame had arrived";
        EXPECT_GE(doneAt, lastArrival());
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u("|")).toStdString();
    }
}

// The switch hangs up after the twelfth frame of a send: the send never says
// it is done; one message says how many frames went (no more than the switch
// got); what did not arrive whole keeps the changed mark, and a group's row
// title still asks for the double click.
TEST_F(LineCut, ASendCutShortSaysHowFarItCame)
{
    for (const Send &send : sends()) {
        if (send.frames <= 12)
            continue;
        SCOPED_TRACE(send.what);
        prompts.messages.clear();
        bool saidDone = false;
        const auto watch = QObject::connect(&core->panels, &StatusPanels::changed, &sim, [&] {
            saidDone = saidDone || send.succeeded();
        });
        send.start();
        ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 12; }, 5000));
        sim.hangUp();
        ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 5000)) << "no message after the hang-up";
        spin(core->writer.arrivalMarginMs()); // nothing more is said
        QObject::disconnect(watch);
        EXPECT_FALSE(saidDone || send.succeeded()) << "said done";
        ASSERT_EQ(prompts.messages.size(), 1);
        const QString text = prompts.messages[0];
        EXPECT_TRUE(text.startsWith(u("上传没有完成！"))) << text.toStdString();
        EXPECT_FALSE(text.contains(u("成功"))) << text.toStdString();
        EXPECT_TRUE(text.contains(u("共%1个命令").arg(send.frames))) << text.toStdString();
        const int went = framesWent(text);
        EXPECT_LE(went, sim.frames().size()) << "counted frames the switch did not get";
        EXPECT_GE(went, sim.frames().size() - marginFrames());
        send.checkCut();
        reconnect();
        if (HasFatalFailure())
            return;
    }
}

// 全部清除 and the switch hangs up in the middle of a frame: that frame, and
// those that left the line just before it, are not counted, also when the
// port reports the hang-up late (the console busy elsewhere when the line is
// cut, while the line's reckoning puts more frames out that never arrive).
// The message and the grid claim no more than the switch has.
TEST_F(LineCut, AHangUpCountsOnlyWhatTheSwitchHas)
{
    const struct
    {
        const char *what;
        int busyMs;
    } cases[] = {
        {"the hang-up seen at once", 0},
        {"the console busy when the line is cut", 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= 64; ++n)
            core->grids.PasGrid.setCell(PasCol::Password, n, QString::number(5000 + n));
        core->grids.PasGrid.clearMarks();
        prompts.messages.clear();
        const QByteArray before = sim.image();
        core->editor.clearAllPasswords();
        // Half of frame 21 is through.
        ASSERT_TRUE(waitFor([&] { return sim.receivedBytes().size() >= 20 * kFrameSize + 15; }, 10000));
        sim.hangUp();
        if (c.busyMs > 0)
            QThread::msleep(c.busyMs); // nothing of the console runs meanwhile
        ASSERT_TRUE(waitFor([&] { return !prompts.messages.isEmpty(); }, 5000)) << "no message after the hang-up";
        ASSERT_EQ(prompts.messages.size(), 1);
        expectClearAllAsTheSwitchHasIt(prompts.messages[0], before, marginFrames() + c.busyMs / frameMs());
        EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("清除失败"));
        reconnect();
        if (HasFatalFailure())
            return;
    }
}
