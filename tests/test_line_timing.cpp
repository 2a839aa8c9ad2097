// Order and timing around the one writer, at 2400 baud on a pty whose far
// end (the switch simulator) takes the bytes at the line's rate, as a switch
// on a serial line does: the waits for the switch start when a frame has
// left the line, the download begins when its request has, pauses are
// measured on the line, and the port is not closed under frames that are
// queued or still on their way. Messages go to a prompter that holds the
// caller in its own event loop, as a message box does.
#include "app/mainwindow.h"
#include "app/rights.h"
#include "billing/billingswitch.h"
#include "config/batchrunner.h"
#include "config/configdelegate.h"
#include "config/editpipeline.h"
#include "config/memorymapupload.h"
#include "config/wakeupservice.h"
#include "core/linkstate.h"
#include "pbxsim/sampleimage.h"
#include "support/linefixture.h"
#include "transfer/downloadcontrol.h"
#include "transfer/pageupload.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// A batch that numbers ports 1-6 from 7001: four frames a port.
QVector<BatchStep> renumberingSteps()
{
    QVector<BatchStep> steps;
    for (int p = 1; p <= 6; ++p)
        steps.push_back({p, [p] {
                             return QList<BatchGroup>{{memmap::upload::extNumber(p, QString::number(7000 + p)), {}}};
                         }});
    return steps;
}

} // namespace

class LineTiming : public LineFixture
{
protected:
    void SetUp() override
    {
        LineFixture::SetUp();
        if (HasFatalFailure())
            return;
        QObject::connect(&core->link, &SwitchLink::linkStateChanged, &sim,
                         [this](const QString &t) { linkStates.push_back({t, clock.elapsed()}); });
    }

    int arrivalOf(quint8 b1, quint8 b2, quint8 b3) const
    {
        for (int i = 0; i < arrivals.size(); ++i)
            if (arrivals[i].b1 == b1 && arrivals[i].b2 == b2 && arrivals[i].b3 == b3)
                return i;
        return -1;
    }
    qint64 stateAt(const QString &text) const
    {
        for (const auto &s : linkStates)
            if (s.first == text)
                return s.second;
        return -1;
    }

    // Counts the switch port's openings and the settings dialogs, each
    // dialog rejected as soon as it shows.
    void watchPortSettings()
    {
        QObject::connect(&core->comPort, &ComPort::opened, &sim, [this] { ++opens; });
        QObject::connect(&dialogCloser, &QTimer::timeout, &sim, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ++dialogs;
                d->reject();
            }
        });
        dialogCloser.start(20);
    }

    int opens = 0;
    int dialogs = 0;
    QTimer dialogCloser;
    QVector<QPair<QString, qint64>> linkStates;
};

// 检测联机 right after a speed-dial edit (32 frames, 4 s of line): the
// switch hears the test only once the edit is through, so the 600 ms run
// from then. An answering switch never reads as lost; a silent one does,
// 600 ms after the test frame has reached it.
TEST_F(LineTiming, TheLinkTestTimesOutFromTheMomentItsFrameHasLeft)
{
    ConfigCellDelegate delegate(&core->grids.PasGrid);
    attachEditor(core->editor, &delegate, core->grids.PasGrid);
    const struct {
        const char *what;
        bool silent;
        int row;
    } cases[] = {{"an answering switch", false, 3}, {"a silent switch", true, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quiet());
        core->link.setLinkState(LinkText::LinkUp);
        arrivals.clear();
        linkStates.clear();
        sim.setSilent(c.silent);
        ConfigGrid &pas = core->grids.PasGrid;
        const QString old = pas.cell(2, c.row);
        emit delegate.editStarted(2, c.row, old);
        ASSERT_TRUE(pas.setData(pas.index(c.row - 1, 1), QStringLiteral("*%1").arg(c.row), Qt::EditRole));
        emit delegate.editEnded(2, c.row);
        ASSERT_TRUE(waitFor([&] { return core->writer.isBusy() || !arrivals.isEmpty(); }, 2000));
        const qint64 pressed = clock.elapsed();
        core->link.setLinkState(LinkText::Trying);
        ASSERT_TRUE(core->link.testLink());

        ASSERT_TRUE(waitFor([&] { return arrivalOf(0x88, 0x55, 0x55) >= 0; }, 15000));
        const Arrival test = arrivals[arrivalOf(0x88, 0x55, 0x55)];
        EXPECT_EQ(arrivalOf(0x88, 0x55, 0x55), 32) << "behind the 32 frames of the edit";
        EXPECT_GE(test.ms - pressed, 31 * kFrameMs) << "the line ran at 2400 baud";
        if (!c.silent) {
            ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 5000));
            spin(800); // past a time-out counted from the test frame's arrival
            EXPECT_EQ(stateAt(LinkText::LinkFailed), -1) << "an answering switch read as lost";
            EXPECT_TRUE(core->link.isLinkUp());
        } else {
            ASSERT_TRUE(waitFor([&] { return stateAt(LinkText::LinkFailed) >= 0; }, 5000));
            const qint64 failed = stateAt(LinkText::LinkFailed);
            EXPECT_GE(failed - test.ms, 600 - 2 * kFrameMs) << "the 600 ms counted before the switch had the test";
        }
    }
    sim.setSilent(false);
}

// 下载数据 while a wake-up send (four pairs, 200 ms after each frame) holds
// the writer: the request waits its turn, and a call record the switch sends
// meanwhile is live data. The dump that answers the request is parsed.
TEST_F(LineTiming, TheDownloadBeginsWhenItsRequestHasLeft)
{
    sim.image() = pbxsim::sampleImage();
    QList<QByteArray> lines;
    const auto price = core->rx.callRecord;
    core->rx.callRecord = [&](const QByteArray &l) {
        lines << l;
        if (price)
            price(l);
    };
    QList<bool> ended;
    QObject::connect(&core->download, &DownloadControl::finished, &sim, [&](bool ok) { ended << ok; });
    core->grids.SysGrid.setCell(2, 25, u("开"));
    QVector<WakeUpService::Entry> entries;
    for (int p = 1; p <= 4; ++p) {
        WakeUpService::Entry e;
        e.port = static_cast<quint8>(p - 1);
        e.time = QTime(7, p);
        e.what = QStringLiteral("叫醒 %1").arg(8000 + p);
        entries.push_back(e);
    }
    bool wakeUpsDone = false;
    core->wakeUp.send(entries, [&](bool, const QString &, int, bool) { wakeUpsDone = true; });
    ASSERT_TRUE(waitFor([&] { return !arrivals.isEmpty(); }, 3000));

    core->download.startDownload();
    const QByteArray record = "*8002 01 00 25-03-14 06:58:05 06:59:40 87654321\r\n";
    sim.send(record);
    ASSERT_TRUE(waitFor([&] { return !lines.isEmpty(); }, 3000)) << "the call record was not read as live data";
    EXPECT_EQ(lines.value(0), record);
    EXPECT_EQ(arrivalOf(0x88, 0x88, 0x88), -1) << "the request left while the wake-ups were still going";

    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }, 30000));
    EXPECT_EQ(ended, QList<bool>{true});
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u(" / ")).toStdString();
    EXPECT_TRUE(wakeUpsDone);
    const int request = arrivalOf(0x88, 0x88, 0x88);
    EXPECT_EQ(request, 8) << "behind the eight wake-up frames";
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 1), u("8001"));
}

// The extension upload: the records follow the numbers 200 ms after the last
// number frame has left the line, not 200 ms after the numbers were handed
// to the writer.
TEST_F(LineTiming, TheUploadsPauseBeforeTheRecordsIsMeasuredOnTheLine)
{
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    ConfigGrid &ext = core->grids.ExtGrid;
    for (int p = 1; p <= 3; ++p) {
        ext.setCell(1, p, QString::number(8000 + p));
        ext.setMark(1, p, ConfigGrid::ChangedMark);
        ext.setMark(2, p, ConfigGrid::ChangedMark);
    }
    PageUpload &up = core->uploads.page(UploadPage::Extensions);
    bool finished = false;
    QObject::connect(&up, &PageUpload::finished, &sim, [&] { finished = true; });
    up.startShowing();
    up.startUpload();
    ASSERT_TRUE(waitFor([&] { return finished; }, 30000));
    ASSERT_EQ(up.result().status, PageResult::Sent);
    ASSERT_TRUE(quiet());
    int lastNumber = -1, firstRecord = -1;
    for (int i = 0; i < arrivals.size(); ++i) {
        if (arrivals[i].b1 >= 0x14 && arrivals[i].b1 <= 0x17)
            lastNumber = i;
        if (firstRecord < 0 && arrivals[i].b1 >= 0x04 && arrivals[i].b1 <= 0x0B)
            firstRecord = i;
    }
    ASSERT_EQ(lastNumber, 11); // three ports of four digit frames
    ASSERT_EQ(firstRecord, 12);
    // The record frame arrives when its own last bit has: 200 ms of quiet
    // line and its 125 ms.
    EXPECT_GE(arrivals[firstRecord].ms - arrivals[lastNumber].ms, 200 + kFrameMs - 20);
}

// 通信参数 and the installation wizard's port step during a batch: refused
// with a message that names the batch, before the settings dialog; the port
// stays open and every frame of the batch reaches the switch. Once the
// batch is through, the settings go ahead.
TEST_F(LineTiming, ThePortIsNotReopenedUnderABatch)
{
    MainWindow form(*core);
    watchPortSettings();
    const QString commset = home.file(QStringLiteral("commset.ini"));
    const struct {
        const char *what;
        std::function<void()> open;
    } cases[] = {
        {"通信参数", [&] { form.menuAction(QStringLiteral("N2"))->trigger(); }},
        {"the wizard's port step", [&] { form.portSettingsForWizard(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quiet());
        QFile::remove(commset);
        arrivals.clear();
        prompts.messages.clear();
        opens = dialogs = 0;
        BatchRunner runner(core->writer);
        std::optional<BatchRunner::Outcome> outcome;
        runner.finished = [&](const BatchRunner::Outcome &o) { outcome = o; };
        ASSERT_TRUE(runner.start(renumberingSteps(), u("分机参数批量设置")));
        ASSERT_TRUE(waitFor([&] { return !arrivals.isEmpty(); }, 3000));
        c.open();
        ASSERT_EQ(prompts.messages.size(), 1) << "no refusal";
        EXPECT_TRUE(prompts.messages[0].contains(u("分机参数批量设置"))) << prompts.messages[0].toStdString();
        EXPECT_TRUE(prompts.messages[0].contains(u("更改通信参数"))) << prompts.messages[0].toStdString();
        EXPECT_EQ(dialogs, 0);
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 15000));
        EXPECT_EQ(outcome->end, BatchRunner::End::Done);
        EXPECT_EQ(outcome->stepsDone, 6);
        ASSERT_TRUE(quiet());
        EXPECT_EQ(opens, 0) << "the port was closed and opened under the batch";
        EXPECT_FALSE(QFile::exists(commset));
        ASSERT_EQ(arrivals.size(), 24);
        for (int p = 1; p <= 6; ++p)
            EXPECT_EQ(sim.byteAt(0x14, 4 * (p - 1)), 7) << p;

        // With the batch through, the settings are stored and the port reopened.
        c.open();
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(opens, 1);
        EXPECT_TRUE(QFile::exists(commset));
        EXPECT_EQ(prompts.messages.size(), 1);
    }
}

// The two master switches, 通信参数 and the installation wizard's port step
// while a download reads the switch (the dump pauses midway): refused with
// the cell edit's message before anything changes, nothing is sent and the
// port stays open. After the download the grids, the two boxes and the
// switch agree.
TEST_F(LineTiming, MasterSwitchesAndThePortSettingsAreRefusedDuringADownload)
{
    MainWindow form(*core); // made logged out
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    auto *billing = form.findChild<BillingSwitchPanel *>();
    ASSERT_NE(billing, nullptr);
    watchPortSettings();
    QList<bool> ended;
    QObject::connect(&core->download, &DownloadControl::finished, &sim, [&](bool ok) { ended << ok; });

    // Billing and wake-up on, at the switch and in the grid.
    sim.image() = pbxsim::sampleImage();
    ConfigGrid &sys = core->grids.SysGrid;
    sys.setCell(2, 10, u("开"));
    sys.setCell(2, 25, u("开"));
    const memmap::ByteWrite bothOn = memmap::Encoder(core->grids).systemByte(memmap::SystemByte::WakeUpAndBilling);
    sim.setByte(bothOn.page, bothOn.address, bothOn.value);
    pbxsim::DumpPlan plan;
    plan.mode = pbxsim::DumpPlan::Pause;
    plan.pauseAt = 20480;
    plan.pauseMs = 1500;
    sim.setDumpPlan(plan);

    const struct {
        const char *what;
        std::function<void()> act;
        const char *action;
    } cases[] = {
        {"计费功能-系统总开关 → 关",
         [&] {
             billing->unlockBox->setChecked(true);
             billing->chooseSwitchWord(1);
         },
         "修改设置"},
        {"叫醒功能-系统总开关 → 关",
         [&] {
             core->wakeUp.unlockSwitchBox(true);
             core->wakeUp.chooseWakeUpSwitch(1);
         },
         "修改设置"},
        {"通信参数", [&] { form.menuAction(QStringLiteral("N2"))->trigger(); }, "更改通信参数"},
        {"the wizard's port step", [&] { form.portSettingsForWizard(); }, "更改通信参数"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quiet());
        core->wakeUp.setSwitchItem(0);
        billing->showWord(u("开"));
        arrivals.clear();
        prompts.messages.clear();
        ended.clear();
        opens = dialogs = 0;
        core->download.startDownload();
        // In the pause halfway through the dump.
        ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() >= plan.pauseAt; }, 10000));
        c.act();
        ASSERT_EQ(prompts.messages.size(), 1) << "no refusal";
        EXPECT_EQ(prompts.messages[0], u("正在从交换机下载数据，请等下载数据结束后再") + u(c.action) + u("。"));
        EXPECT_EQ(billing->switchBox->currentText(), u("开"));
        EXPECT_EQ(core->wakeUp.switchItem(), 0);

        ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }, 20000));
        EXPECT_EQ(ended, QList<bool>{true});
        ASSERT_TRUE(quiet());
        EXPECT_EQ(prompts.messages.size(), 1) << prompts.messages.join(u(" / ")).toStdString();
        ASSERT_EQ(arrivals.size(), 1) << "sent during the download";
        EXPECT_EQ(arrivalOf(0x88, 0x88, 0x88), 0);
        EXPECT_EQ(opens, 0) << "the port was closed and opened under the download";
        EXPECT_EQ(dialogs, 0);
        // The switch, the grid and the boxes agree.
        EXPECT_EQ(sim.byteAt(bothOn.page, bothOn.address), bothOn.value);
        EXPECT_EQ(sys.cell(2, 10), u("开"));
        EXPECT_EQ(sys.cell(2, 25), u("开"));
        EXPECT_EQ(memmap::Encoder(core->grids).systemByte(memmap::SystemByte::WakeUpAndBilling).value, bothOn.value);
        EXPECT_EQ(billing->switchBox->currentText(), u("开"));
        EXPECT_EQ(core->wakeUp.switchItem(), 0);
    }
}

// 退出系统: the exit notice (30 bytes, 125 ms at 2400 baud) is whole on the
// line before the port closes, since the close restores the port's former
// line settings at once.
TEST_F(LineTiming, TheExitNoticeIsOutBeforeThePortCloses)
{
    qint64 handedAt = -1;
    qint64 closedAt = -1;
    QObject::connect(&core->comPort, &ComPort::bytesHandedOver, &sim, [&] {
        if (handedAt < 0)
            handedAt = clock.elapsed();
    });
    QObject::connect(&core->comPort, &ComPort::closed, &sim, [&] { closedAt = clock.elapsed(); });
    ASSERT_TRUE(core->shutDown());
    ASSERT_GE(handedAt, 0);
    ASSERT_GE(closedAt, 0);
    EXPECT_GE(closedAt - handedAt, kFrameMs) << "closed under the notice";
    EXPECT_LT(closedAt - handedAt, 2000) << "the wait is bounded by the notice's line time";
    ASSERT_TRUE(waitFor([&] { return arrivalOf(0x66, 0x06, 0x08) >= 0; }, 3000));
    EXPECT_EQ(sim.malformedFrames(), 0);
    EXPECT_EQ(arrivals.size(), 1);
}

// The two master switches while a batch runs: refused with the held cell's
// message, nothing of them goes between the batch's ports, and the grid and
// the boxes keep what the switch holds.
TEST_F(LineTiming, MasterSwitchesAreRefusedDuringABatch)
{
    MainWindow form(*core); // made logged out
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    auto *billing = form.findChild<BillingSwitchPanel *>();
    ASSERT_NE(billing, nullptr);
    ConfigGrid &sys = core->grids.SysGrid;
    sys.setCell(2, 10, u("开"));
    sys.setCell(2, 25, u("开"));
    billing->showWord(u("开"));
    core->wakeUp.setSwitchItem(0);
    const memmap::ByteWrite bothOn = memmap::Encoder(core->grids).systemByte(memmap::SystemByte::WakeUpAndBilling);
    BatchRunner runner(core->writer);
    std::optional<BatchRunner::Outcome> outcome;
    runner.finished = [&](const BatchRunner::Outcome &o) { outcome = o; };
    ASSERT_TRUE(runner.start(renumberingSteps(), u("分机批量设置")));
    ASSERT_TRUE(waitFor([&] { return !arrivals.isEmpty(); }, 3000));

    billing->unlockBox->setChecked(true);
    billing->chooseSwitchWord(1);
    core->wakeUp.unlockSwitchBox(true);
    core->wakeUp.chooseWakeUpSwitch(1);
    const QString refused = u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再修改设置。");
    EXPECT_EQ(prompts.messages, (QStringList{refused, refused}));
    EXPECT_EQ(billing->switchBox->currentText(), u("开"));
    EXPECT_EQ(core->wakeUp.switchItem(), 0);

    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(outcome->end, BatchRunner::End::Done);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(arrivals.size(), 24);
    for (const Arrival &a : arrivals)
        EXPECT_FALSE(a.b1 == bothOn.page && a.b2 == bothOn.address) << "a master switch frame went out";
    EXPECT_EQ(sys.cell(2, 10), u("开"));
    EXPECT_EQ(sys.cell(2, 25), u("开"));
}
