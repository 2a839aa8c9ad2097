// The one writer to the switch, against the simulator on a pty at 2400 baud:
// the queue's order, the pause counted from when a frame has left the line,
// the guard, write failures, jobs dropped before their first frame, metering
// and the outcome of a job written at once.
#include "core/linkstate.h"
#include "config/backupcommands.h"
#include "link/switchwriter.h"
#include "support/simfixture.h"

namespace {

Command cmd(int b1, int b2, int b3)
{
    return Command{static_cast<quint8>(b1), static_cast<quint8>(b2), static_cast<quint8>(b3)};
}

WriteJob job(QVector<Command> frames, int pauseMs = 0, const QString &what = {})
{
    WriteJob j;
    j.frames = std::move(frames);
    j.pauseAfterMs = pauseMs;
    j.what = what;
    return j;
}

// One frame's line time at 2400 baud, 8N1: 30 bytes x 10 bits.
constexpr int kFrameMs = 125;
// Arrival times are read by the simulator in the same event loop as the
// writer writes: a frame read a little late shortens the gap after it.
constexpr int kJitterMs = 10;

} // namespace

class WriterTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        setLineRate("2400");
        ASSERT_TRUE(openPort());
        sim.clearLog();
    }
    bool waitIdle(int msecs = 5000)
    {
        return waitFor([&] { return !core->writer.isBusy(); }, msecs);
    }
    QList<int> firstBytes() const
    {
        QList<int> out;
        for (const pbxsim::Frame &f : sim.frames())
            out.append(f.b1);
        return out;
    }
    SwitchWriter &w() { return core->writer; }
    // The port open (a case before may have closed it), the writer idle and
    // the line quiet.
    void readyForAJob()
    {
        if (!core->comPort.isOpen()) {
            ASSERT_TRUE(openPort());
        }
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(w().waitForLine(5000));
    }
};

TEST_F(WriterTest, LineTimeAtThePortsSettings)
{
    struct Case {
        const char *baud, *dataBits, *parity, *stopBits;
        int bytes, ms;
    } cases[] = {
        {"2400", "8", "None", "1", 30, 125},
        {"2400", "8", "Even", "1", 30, 138}, // 11 bits a byte, rounded up
        {"2400", "8", "None", "2", 30, 138},
        {"9600", "8", "None", "1", 30, 32},
        {"1200", "7", "Odd", "1", 1, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud + std::string(" ") + c.parity);
        PortSettings s = core->comPort.settings();
        s.baudWord = QString::fromLatin1(c.baud);
        s.dataBits = QString::fromLatin1(c.dataBits);
        s.parity = QString::fromLatin1(c.parity);
        s.stopBits = QString::fromLatin1(c.stopBits);
        core->comPort.setSettings(s);
        EXPECT_EQ(w().lineTimeMs(c.bytes), c.ms);
    }
}

// A job without pause or metering on an idle writer is written inside
// submit(); its outcome comes back, done has run once.
TEST_F(WriterTest, AnUnpacedJobOnAnIdleWriterIsWrittenAtOnce)
{
    int doneCalls = 0;
    WriteJob j = job({cmd(0x14, 1, 2), cmd(0x14, 1, 3)});
    j.done = [&](const WriteOutcome &o) {
        ++doneCalls;
        EXPECT_TRUE(o.ok);
    };
    const std::optional<WriteOutcome> o = w().submit(std::move(j));
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->ok);
    EXPECT_EQ(o->sent, 2);
    EXPECT_EQ(o->total, 2);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(w().isBusy());
    ASSERT_TRUE(waitFrames(2));
    EXPECT_EQ(sim.frames()[1].b3, 3);
}

// submit() returns the outcome of its own job, even when that job's done
// queues another one that also finishes at once.
TEST_F(WriterTest, TheOutcomeReturnedIsTheSubmittedJobs)
{
    core->link.setLinkState(LinkText::LinkUp);
    std::optional<WriteOutcome> inner;
    WriteJob first = job({cmd(0x14, 1, 2), cmd(0x14, 1, 3)});
    first.done = [&](const WriteOutcome &) { inner = w().submit(job({cmd(0x14, 1, 4)})); };
    const std::optional<WriteOutcome> o = w().submit(std::move(first));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->total, 2);
    EXPECT_EQ(o->sent, 2);
    EXPECT_FALSE(inner.has_value()); // queued behind, written once the first was done
    ASSERT_TRUE(waitFrames(3));
    EXPECT_EQ(firstBytes(), (QList<int>{0x14, 0x14, 0x14}));
}

// The pause after a frame starts when the frame has left the line; a job
// submitted inside another job's pause waits for it, and jobs keep their
// order without interleaving.
TEST_F(WriterTest, JobsWaitForAPauseAndKeepTheirOrder)
{
    std::vector<int> doneOrder;
    WriteJob paced = job({cmd(0x81, 4, 7), cmd(0x82, 4, 0x30)}, 200);
    paced.done = [&](const WriteOutcome &o) {
        EXPECT_TRUE(o.ok);
        doneOrder.push_back(1);
    };
    EXPECT_FALSE(w().submit(std::move(paced)).has_value());
    ASSERT_TRUE(waitFrames(1));
    // Inside the pause after the hour frame.
    WriteJob quick = job({cmd(0x02, 0x10, 1), cmd(0x02, 0x11, 2), cmd(0x02, 0x12, 3)});
    quick.done = [&](const WriteOutcome &) { doneOrder.push_back(2); };
    EXPECT_FALSE(w().submit(std::move(quick)).has_value());
    WriteJob single = job({cmd(0x05, 0x38, 6)});
    single.done = [&](const WriteOutcome &) { doneOrder.push_back(3); };
    EXPECT_FALSE(w().submit(std::move(single)).has_value());
    ASSERT_TRUE(waitFrames(6));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(firstBytes(), (QList<int>{0x81, 0x82, 0x02, 0x02, 0x02, 0x05}));
    EXPECT_EQ(doneOrder, (std::vector<int>{1, 2, 3}));
    const auto &f = sim.frames();
    EXPECT_GE(f[1].atMs - f[0].atMs, 200 + kFrameMs - kJitterMs);
    // Nothing inside the pause after the minute frame either.
    EXPECT_GE(f[2].atMs - f[1].atMs, 200 + kFrameMs - kJitterMs);
    EXPECT_EQ(sim.malformedFrames(), 0);
}

TEST_F(WriterTest, ARefusedGuardSendsNothing)
{
    struct Case {
        const char *what;
        SendCheck check;
        bool linkUp, portOpen;
        GuardResult expected;
    } cases[] = {
        {"link down", SendCheck::LinkThenPort, false, true, GuardResult::LinkDown},
        {"port closed", SendCheck::LinkThenPort, true, false, GuardResult::PortClosed},
        {"link only, port closed", SendCheck::LinkOnly, true, false, GuardResult::Ok},
        {"port only, link down", SendCheck::PortOnly, false, true, GuardResult::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core->link.setLinkState(c.linkUp ? LinkText::LinkUp : LinkText::LinkFailed);
        if (c.portOpen)
            ASSERT_TRUE(openPort());
        else
            core->comPort.close();
        int doneCalls = 0;
        WriteJob j = job({cmd(0x14, 1, 2)});
        j.check = c.check;
        j.done = [&](const WriteOutcome &o) {
            ++doneCalls;
            EXPECT_EQ(o.guard, c.expected);
        };
        const std::optional<WriteOutcome> o = w().submit(std::move(j));
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->guard, c.expected);
        EXPECT_EQ(doneCalls, 1);
        if (c.expected != GuardResult::Ok) {
            EXPECT_EQ(o->sent, 0);
        }
    }
}

// A write the port refuses ends that job with what was sent; the next job
// in the queue still runs.
TEST_F(WriterTest, AFailedWriteEndsItsJobOnly)
{
    int writes = 0;
    w().setFrameWriter([&](const Command &c, QString *error) {
        if (++writes == 2) {
            *error = QStringLiteral("串口写入失败：I/O error");
            return false;
        }
        return w().writeToPort(c, error);
    });
    std::optional<WriteOutcome> first, second;
    WriteJob a = job({cmd(0x81, 1, 7), cmd(0x82, 1, 0x30), cmd(0x81, 2, 7)}, 50);
    a.done = [&](const WriteOutcome &o) { first = o; };
    WriteJob b = job({cmd(0x14, 1, 2)});
    b.done = [&](const WriteOutcome &o) { second = o; };
    w().submit(std::move(a));
    w().submit(std::move(b));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->ok);
    EXPECT_EQ(first->sent, 1);
    EXPECT_EQ(first->total, 3);
    EXPECT_EQ(first->error, QStringLiteral("串口写入失败：I/O error"));
    EXPECT_TRUE(second->ok);
    ASSERT_TRUE(waitFrames(2));
    spin(100);
    EXPECT_EQ(firstBytes(), (QList<int>{0x81, 0x14}));
}

// Jobs dropped while they wait are named and told; the running one ends
// whole. A job whose `starting` declines is dropped unsent, and `starting`
// may still set the frames.
TEST_F(WriterTest, DroppedAndDeclinedJobsSendNothing)
{
    QList<bool> dropped;
    auto track = [&](WriteJob j) {
        j.done = [&](const WriteOutcome &o) { dropped.append(o.dropped); };
        return j;
    };
    w().submit(track(job({cmd(0x81, 1, 7), cmd(0x82, 1, 0x30)}, 200, QStringLiteral("叫醒 8001"))));
    w().submit(track(job({cmd(0x81, 2, 7), cmd(0x82, 2, 0x30)}, 200, QStringLiteral("叫醒 8002"))));
    w().submit(track(job({cmd(0x14, 1, 2)}, 0)));
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(w().pendingWork(), (QStringList{QStringLiteral("叫醒 8001"), QStringLiteral("叫醒 8002"), QString()}));
    EXPECT_EQ(w().dropWaiting(QStringLiteral("程序退出")), (QStringList{QStringLiteral("叫醒 8002"), QString()}));
    EXPECT_EQ(dropped, (QList<bool>{true, true}));
    EXPECT_TRUE(w().finishRunning(3000));
    EXPECT_EQ(dropped, (QList<bool>{true, true, false}));
    ASSERT_TRUE(waitFrames(2));
    spin(100);
    EXPECT_EQ(sim.frames().size(), 2);
    EXPECT_EQ(sim.frames()[1].b1, 0x82); // the pair on the line went out whole
    EXPECT_EQ(sim.frames()[1].b2, 1);

    sim.clearLog();
    WriteJob declined = job({cmd(0x14, 1, 2)}, 0);
    declined.starting = [](QVector<Command> &) { return false; };
    const std::optional<WriteOutcome> o = w().submit(std::move(declined));
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->dropped);
    EXPECT_EQ(o->sent, 0);
    WriteJob late = job({cmd(0x14, 1, 2)}, 0);
    late.starting = [](QVector<Command> &frames) {
        frames = {cmd(0x14, 9, 9), cmd(0x14, 9, 8)};
        return true;
    };
    const std::optional<WriteOutcome> o2 = w().submit(std::move(late));
    ASSERT_TRUE(o2.has_value());
    EXPECT_EQ(o2->total, 2);
    ASSERT_TRUE(waitFrames(2));
    EXPECT_EQ(sim.frames()[0].b2, 9);
}

// A metered job keeps at most one frame ahead of the line: twelve frames at
// 2400 baud take at least eleven frame times, and the event loop runs between
// them.
TEST_F(WriterTest, AMeteredJobFollowsTheLine)
{
    QVector<Command> frames;
    for (int i = 0; i < 12; ++i)
        frames.append(cmd(0x18, i, 0x88));
    int progressCalls = 0;
    WriteJob j = job(frames);
    j.metered = true;
    j.progress = [&](int sent, int total) {
        ++progressCalls;
        EXPECT_EQ(total, 12);
        EXPECT_EQ(sent, progressCalls);
    };
    EXPECT_FALSE(w().submit(std::move(j)).has_value());
    EXPECT_EQ(progressCalls, 0); // nothing inside submit(): the window keeps answering
    ASSERT_TRUE(waitFrames(12, 5000));
    const auto &f = sim.frames();
    EXPECT_GE(f[11].atMs - f[0].atMs, 10 * kFrameMs - kJitterMs);
    EXPECT_EQ(progressCalls, 12);
}

// A job asks `stopBefore` before each frame after its first: once it names
// a reason the rest is not sent, the job reports the frames sent with that
// reason, and the next job goes on.
TEST_F(WriterTest, AJobStopsBeforeItsNextFrameWhenAsked)
{
    for (const bool metered : {true, false}) {
        SCOPED_TRACE(metered ? "metered" : "paced");
        sim.clearLog();
        QVector<Command> frames;
        for (int i = 0; i < 8; ++i)
            frames.append(cmd(0x18, i, 0x88));
        int asked = 0;
        bool stop = false;
        std::optional<WriteOutcome> first, second;
        WriteJob j = job(frames, metered ? 0 : 20);
        j.metered = metered;
        j.stopBefore = [&] {
            ++asked;
            return stop ? QStringLiteral("已注销") : QString();
        };
        j.progress = [&](int sent, int) { stop = stop || sent == 3; };
        j.done = [&](const WriteOutcome &o) { first = o; };
        WriteJob next = job({cmd(0x14, 1, 2)});
        next.done = [&](const WriteOutcome &o) { second = o; };
        w().submit(std::move(j));
        w().submit(std::move(next));
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(first && second);
        EXPECT_GT(asked, 0);
        EXPECT_FALSE(first->ok);
        EXPECT_EQ(first->sent, 3);
        EXPECT_EQ(first->total, 8);
        EXPECT_EQ(first->error, QStringLiteral("已注销"));
        EXPECT_TRUE(second->ok);
        ASSERT_TRUE(waitFrames(4));
        spin(100);
        EXPECT_EQ(firstBytes(), (QList<int>{0x18, 0x18, 0x18, 0x14}));
    }
}

TEST_F(WriterTest, ConfigurationWorkIsNamedUntilItsLastFrameHasLeft)
{
    EXPECT_TRUE(w().configurationWork().isEmpty());
    EXPECT_TRUE(w().configurationBusyText(QStringLiteral("下载数据")).isEmpty());

    // A run is open from its start to its end, gaps between its jobs too.
    const quint64 run = w().openConfigurationWork(QStringLiteral("分机批量设置"));
    EXPECT_EQ(w().configurationWork(), QStringList{QStringLiteral("分机批量设置")});
    EXPECT_EQ(w().configurationBusyText(QStringLiteral("下载数据")),
              QStringLiteral("正在向交换机发送配置数据（分机批量设置），请等发送结束后再下载数据。"));
    w().closeConfigurationWork(run);
    EXPECT_TRUE(w().configurationWork().isEmpty());

    // Other senders are no configuration work.
    w().submit(job({cmd(0x66, 0x8C, 0x26)}, 0, QStringLiteral("校准时间")));
    EXPECT_TRUE(w().configurationWork().isEmpty());
    ASSERT_TRUE(waitIdle());
    spin(2 * kFrameMs);

    // A configuration job: while it waits, while it runs, and while its last
    // frame is still on the line after the writer is done with it.
    WriteJob edit = job({cmd(0x14, 0x00, 1), cmd(0x14, 0x01, 2)}, 0, QStringLiteral("修改设置"));
    edit.configuration = true;
    edit.metered = true;
    QStringList atDone;
    edit.done = [&](const WriteOutcome &) { atDone = w().configurationWork(); };
    w().submit(std::move(edit));
    EXPECT_EQ(w().configurationWork(), QStringList{QStringLiteral("修改设置")});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(atDone, QStringList{QStringLiteral("修改设置")});
    spin(3 * kFrameMs);
    EXPECT_TRUE(w().configurationWork().isEmpty());
}

TEST_F(WriterTest, OpeningABackupWaitsForConfigurationWork)
{
    const quint64 run = w().openConfigurationWork(QStringLiteral("上传备份"));
    const QString before = core->grids.ExtGrid.cell(1, 1);
    EXPECT_FALSE(BackupCommands(core->snapshots, &w()).openBackup(home.file(QStringLiteral("none.QB"))));
    EXPECT_EQ(home.prompts.messages,
              QStringList{QStringLiteral("正在向交换机发送配置数据（上传备份），请等发送结束后再打开备份。")});
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 1), before);
    w().closeConfigurationWork(run);
    // Free again: the archive itself is looked at (and is missing here).
    home.prompts.messages.clear();
    EXPECT_FALSE(BackupCommands(core->snapshots, &w()).openBackup(home.file(QStringLiteral("none.QB"))));
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("打开备份失败?")));
}

// A job's `left` follows its last frame down the line: once its line time
// (and that of the frames ahead of it) has run out, or never (false) when
// nothing was written or the port closed before the driver took the frame.
TEST_F(WriterTest, AJobHearsWhenItsLastFrameHasLeft)
{
    const struct {
        const char *what;
        int framesAhead;     // written at once by an earlier job
        bool portClosed;     // the port is closed before the driver has the frame
        bool linkDown;       // the job's guard refuses it
        bool left;
        int atLeastMs;       // after the submit
    } cases[] = {
        {"a frame on a quiet line", 0, false, false, true, kFrameMs},
        {"behind eight frames", 8, false, false, true, 9 * kFrameMs},
        {"refused by its guard", 0, false, true, false, 0},
        {"cut off by a close", 2, true, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        readyForAJob();
        if (HasFatalFailure())
            return;
        core->link.setLinkState(c.linkDown ? LinkText::LinkFailed : LinkText::LinkUp);
        sim.clearLog();
        QElapsedTimer t;
        t.start();
        QVector<Command> ahead;
        for (int i = 0; i < c.framesAhead; ++i)
            ahead.append(cmd(0x18, i, 0x11));
        if (!ahead.isEmpty())
            w().submit(job(ahead));
        WriteJob j = job({cmd(0x18, 0x40, 0x22)});
        j.check = SendCheck::LinkThenPort;
        std::optional<bool> left;
        qint64 leftAt = -1;
        bool doneFirst = false;
        j.done = [&](const WriteOutcome &) { doneFirst = !left.has_value(); };
        j.left = [&](bool l) {
            left = l;
            leftAt = t.elapsed();
        };
        w().submit(std::move(j));
        if (c.portClosed)
            core->comPort.close(); // in the same turn of the event loop: nothing reached the driver
        ASSERT_TRUE(waitFor([&] { return left.has_value(); }, 5000));
        EXPECT_TRUE(doneFirst);
        EXPECT_EQ(*left, c.left);
        EXPECT_GE(leftAt, c.atLeastMs - kJitterMs);
        if (c.portClosed) {
            spin(3 * kFrameMs);
            EXPECT_TRUE(sim.frames().isEmpty());
        }
    }
}

// A frame counts as at the switch (lineProgress, settled) only once the port
// was still connected the counting margin after it left the line. When the
// port closes as the last frame leaves, the frames within the margin are not
// counted; they may have reached the switch (`reached`).
TEST_F(WriterTest, AFrameCountsAtTheSwitchOnceTheMarginHasPassed)
{
    const struct
    {
        const char *what;
        bool closeAsTheLastLeaves;
    } cases[] = {
        {"the port stays open", false},
        {"the port closed as the last frame leaves", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        readyForAJob();
        if (HasFatalFailure())
            return;
        QElapsedTimer t;
        t.start();
        WriteJob j = job({cmd(0x18, 0, 1), cmd(0x18, 1, 2), cmd(0x18, 2, 3)});
        QList<qint64> countedAt;
        j.lineProgress = [&](int out, int total) {
            EXPECT_EQ(total, 3);
            EXPECT_EQ(out, countedAt.size() + 1);
            countedAt << t.elapsed();
        };
        j.left = [&](bool) {
            if (c.closeAsTheLastLeaves)
                core->comPort.close();
        };
        std::optional<QPair<int, int>> settled;
        j.settled = [&](int out, int reached) {
            EXPECT_EQ(out, countedAt.size()) << "settled before the last count";
            settled = {out, reached};
        };
        w().submit(std::move(j));
        ASSERT_TRUE(waitFor([&] { return settled.has_value(); }, 5000));
        if (!c.closeAsTheLastLeaves) {
            EXPECT_EQ(*settled, (QPair<int, int>{3, 3}));
            for (int i = 0; i < countedAt.size(); ++i)
                EXPECT_GE(countedAt[i], (i + 1) * kFrameMs + w().arrivalMarginMs() - kJitterMs) << i;
        } else {
            EXPECT_LT(settled->first, 3) << "counted a frame still within its margin";
            EXPECT_GE(settled->first, 1) << "the first frame was past its margin";
            EXPECT_EQ(settled->second, 3);
        }
    }
}

// A close before the driver has taken a frame drops it: the job does not
// count it as sent and ends there.
TEST_F(WriterTest, AFrameDroppedByACloseIsNotReportedSent)
{
    WriteJob j = job({cmd(0x18, 0, 1), cmd(0x18, 1, 2), cmd(0x18, 2, 3)}, 200, QStringLiteral("叫醒 8001"));
    // Right after the second frame is written, in the same turn of the event loop.
    j.progress = [&](int sent, int) {
        if (sent == 2)
            core->comPort.close();
    };
    std::optional<WriteOutcome> out;
    j.done = [&](const WriteOutcome &o) { out = o; };
    w().submit(std::move(j));
    ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 5000));
    EXPECT_FALSE(out->ok);
    EXPECT_EQ(out->sent, 1);
    EXPECT_FALSE(out->error.isEmpty());
    spin(3 * kFrameMs);
    ASSERT_EQ(sim.frames().size(), 1);
    EXPECT_EQ(sim.frames()[0].b2, 0);
}

// A job that waits for configuration (a deposit's barring) is never refused:
// during a configuration read or open configuration work it waits aside, and
// other jobs pass it; it goes once the read and the work are over, and it
// rebuilds its frames then. At the exit it is dropped like a waiting job.
TEST_F(WriterTest, AJobThatWaitsForConfigurationGoesAfterTheReadAndTheRun)
{
    struct Seen
    {
        bool waited = false;
        std::optional<WriteOutcome> outcome;
    };
    auto barring = [&](Seen &seen) {
        WriteJob j = job({cmd(0x05, 0x38, 0x07)}, 0, QStringLiteral("押金 801"));
        j.waitsForConfiguration = true;
        j.afterWaiting = [&seen](QVector<Command> &frames) {
            seen.waited = true;
            frames = {cmd(0x05, 0x38, 0x06)};
        };
        j.done = [&seen](const WriteOutcome &o) { seen.outcome = o; };
        return j;
    };
    const struct {
        const char *what;
        std::function<std::function<void()>()> open; // opens, returns the close
    } cases[] = {
        {"a download", [&] {
             w().beginConfigurationRead(QStringLiteral("下载数据"));
             return std::function<void()>([&] { w().endConfigurationRead(); });
         }},
        {"a batch", [&] {
             const quint64 id = w().openConfigurationWork(QStringLiteral("分机批量设置"));
             return std::function<void()>([&, id] { w().closeConfigurationWork(id); });
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitIdle());
        sim.clearLog();
        const std::function<void()> close = c.open();
        Seen seen;
        EXPECT_FALSE(w().submit(barring(seen)).has_value());
        EXPECT_EQ(w().pendingWork(), QStringList{QStringLiteral("押金 801")});
        EXPECT_TRUE(w().isBusy());
        // A job that does not wait passes it.
        w().send(cmd(0x66, 0x06, 0x06));
        ASSERT_TRUE(waitFrames(1));
        spin(3 * kFrameMs);
        ASSERT_EQ(sim.frames().size(), 1);
        EXPECT_EQ(sim.frames()[0].b1, 0x66);
        EXPECT_FALSE(seen.outcome.has_value());

        close();
        ASSERT_TRUE(waitFrames(2));
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(seen.outcome.has_value());
        EXPECT_TRUE(seen.outcome->ok);
        EXPECT_TRUE(seen.waited);
        EXPECT_EQ(sim.frames()[1].b1, 0x05);
        EXPECT_EQ(sim.frames()[1].b3, 0x06) << "the frames as rebuilt after the wait";
    }

    // On an idle writer it goes at once, as it is.
    sim.clearLog();
    Seen now;
    const std::optional<WriteOutcome> o = w().submit(barring(now));
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->ok);
    EXPECT_FALSE(now.waited);
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(sim.frames()[0].b3, 0x07);

    // The exit drops it, as stopped.
    ASSERT_TRUE(waitIdle());
    w().beginConfigurationRead(QStringLiteral("下载数据"));
    Seen dropped;
    w().submit(barring(dropped));
    EXPECT_EQ(w().dropWaiting(QStringLiteral("程序退出")), QStringList{QStringLiteral("押金 801")});
    ASSERT_TRUE(dropped.outcome.has_value());
    EXPECT_TRUE(dropped.outcome->dropped);
    EXPECT_TRUE(dropped.outcome->stopped);
    EXPECT_FALSE(w().isBusy());
    w().endConfigurationRead();
}

// While a run is open, a configuration job from outside it is refused
// unsent with the run's words, whoever sends it; the run's own jobs, and
// jobs that are no configuration, go. After stopTakingWork only the exit
// notice goes.
TEST_F(WriterTest, NoConfigurationFrameGoesBetweenTheJobsOfARun)
{
    const QString run = QStringLiteral("分机批量设置");
    const quint64 id = w().openConfigurationWork(run);
    const struct {
        const char *what;
        QString name;
        bool configuration;
        bool goes;
    } cases[] = {
        {"a cell edit", QStringLiteral("修改设置"), true, false},
        {"a wizard's send", QStringLiteral("设置向导"), true, false},
        {"an unnamed configuration job", QString(), true, false},
        {"the run's own port", run, true, true},
        {"a clock set", QStringLiteral("校准时间"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitIdle());
        sim.clearLog();
        WriteJob j = job({cmd(0x05, 0x00, 0x07)}, 0, c.name);
        j.configuration = c.configuration;
        std::optional<WriteOutcome> seen;
        j.done = [&seen](const WriteOutcome &o) { seen = o; };
        const std::optional<WriteOutcome> o = w().submit(std::move(j));
        ASSERT_TRUE(seen.has_value());
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->ok, c.goes);
        EXPECT_EQ(o->dropped, !c.goes);
        if (c.goes) {
            EXPECT_TRUE(waitFrames(1));
        } else {
            const QString action = c.name.isEmpty() ? QStringLiteral("修改设置") : c.name;
            EXPECT_EQ(o->error, SwitchWriter::workBusyText({run}, action));
            spin(2 * kFrameMs);
            EXPECT_TRUE(sim.frames().isEmpty());
        }
    }
    // Closed: configuration goes again.
    w().closeConfigurationWork(id);
    WriteJob edit = job({cmd(0x05, 0x00, 0x06)}, 0, QStringLiteral("修改设置"));
    edit.configuration = true;
    ASSERT_TRUE(waitIdle());
    spin(2 * kFrameMs);
    sim.clearLog();
    const std::optional<WriteOutcome> after = w().submit(std::move(edit));
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->ok);
    ASSERT_TRUE(waitFrames(1));

    // The exit: nothing is taken but the exit notice.
    ASSERT_TRUE(waitIdle());
    sim.clearLog();
    w().stopTakingWork(QStringLiteral("程序退出，未发送"));
    const std::optional<WriteOutcome> late = w().submit(job({cmd(0x81, 1, 7)}, 0, QStringLiteral("叫醒 8001")));
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->dropped && late->stopped);
    WriteJob notice = job({cmd(0x66, 0x06, 0x08)}, 0, QStringLiteral("退出通知"));
    notice.atExit = true;
    const std::optional<WriteOutcome> last = w().submit(std::move(notice));
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->ok);
    ASSERT_TRUE(waitFrames(1));
    spin(2 * kFrameMs);
    ASSERT_EQ(sim.frames().size(), 1);
    EXPECT_EQ(sim.frames()[0].b1, 0x66);
}
