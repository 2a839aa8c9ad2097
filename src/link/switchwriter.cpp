#include "link/switchwriter.h"

#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <memory>

SwitchWriter::SwitchWriter(SwitchLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    // Pauses are the switch's minimum: a precise timer never fires early.
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &SwitchWriter::pump);
    m_meter.setSingleShot(true);
    m_meter.setTimerType(Qt::PreciseTimer);
    connect(&m_meter, &QTimer::timeout, this, &SwitchWriter::pump);
    m_leftTimer.setSingleShot(true);
    m_leftTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_leftTimer, &QTimer::timeout, this, &SwitchWriter::fireLeft);
    m_countTimer.setSingleShot(true);
    m_countTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_countTimer, &QTimer::timeout, this, [this] { fireCounts(); });
    connect(&m_link.port(), &ComPort::bytesHandedOver, this, &SwitchWriter::onHandedOver);
    connect(&m_link.port(), &ComPort::closed, this, &SwitchWriter::onPortClosed);
    connect(&m_link.port(), &ComPort::opened, this, [this] { m_notTaking.clear(); });
    m_clock.start();
}

int SwitchWriter::lineTimeMs(int bytes) const
{
    const PortSettings s = m_link.port().settings();
    const int baud = std::max(1, s.baudRate());
    const int dataBits = std::clamp(s.dataBits.toInt(), 5, 8);
    const int parityBits = s.parity.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 ? 0 : 1;
    const int stopBits = s.stopBits == QLatin1String("1") ? 1 : 2;
    const qint64 bits = qint64(bytes) * (1 + dataBits + parityBits + stopBits);
    return static_cast<int>((bits * 1000 + baud - 1) / baud);
}

qint64 SwitchWriter::lineBusyMs() const
{
    // What the driver has not taken yet goes on the line after what it has.
    const qint64 now = m_clock.elapsed();
    const qint64 waiting = m_written - m_handed;
    return std::max(m_lineFreeAt, now) + (waiting > 0 ? lineTimeMs(int(waiting)) : 0) - now;
}

template <class Fate>
SwitchWriter::Watch<Fate> SwitchWriter::watchWritten(std::function<void(Fate)> cb) const
{
    Watch<Fate> w{m_written, -1, std::move(cb)};
    // Taken already: it is out at the latest when what was taken after it is.
    if (w.end <= m_handed)
        w.leftAt = m_lineFreeAt - lineTimeMs(int(m_handed - w.end));
    return w;
}

template <class Fate>
void SwitchWriter::stamp(std::deque<Watch<Fate>> &watches, qint64 start, qint64 bytes) const
{
    for (Watch<Fate> &w : watches)
        if (w.leftAt < 0 && w.end <= m_handed + bytes)
            w.leftAt = start + lineTimeMs(int(w.end - m_handed));
}

void SwitchWriter::onHandedOver(qint64 bytes)
{
    // Bytes written past the writer (none should be) are not followed.
    bytes = std::min(bytes, m_written - m_handed);
    if (bytes <= 0)
        return;
    const qint64 start = std::max(m_lineFreeAt, m_clock.elapsed());
    stamp(m_watches, start, bytes);
    stamp(m_counts, start, bytes);
    m_handed += bytes;
    m_lineFreeAt = start + lineTimeMs(int(bytes));
    fireLeft();
    fireCounts();
}

void SwitchWriter::onPortClosed()
{
    // Asked before anything else is told: whether the far end had gone.
    const bool hangUp = m_link.port().closingOnHangUp();
    // What the driver had not taken never goes out; what it had goes on.
    const qint64 lost = m_written - m_handed;
    m_written = m_handed;
    if (m_current && lost > 0) {
        // The running job's last frames among them are not reported sent,
        // and the job ends there.
        Running &r = *m_current;
        const int dropped = int(std::min<qint64>(r.outcome.sent, (lost + kFrameSize - 1) / kFrameSize));
        if (dropped > 0) {
            r.outcome.sent -= dropped;
            r.job.frames.resize(r.outcome.sent);
            r.outcome.error = QStringLiteral("串口已关闭，%1 个命令没有发出").arg(dropped);
        }
    }
    // What was out before the close is told first. What was not (the driver
    // never took it, or still held it) is not known to reach the switch: a
    // far end that hung up never gets it.
    fireLeft();
    // Closed by the console on a connected port: what is past its margin is
    // at the switch. After a hang-up nothing more counts: the line was cut
    // some time before the port saw it.
    fireCounts([hangUp] { return !hangUp; });
    m_countTimer.stop();
    const qint64 now = m_clock.elapsed();
    std::deque<LineWatch> gone;
    while (!m_watches.empty() && (m_watches.back().leftAt < 0 || m_watches.back().leftAt > now)) {
        gone.push_front(std::move(m_watches.back()));
        m_watches.pop_back();
    }
    std::deque<CountWatch> uncounted;
    uncounted.swap(m_counts);
    m_lineFreeAt = std::min(m_lineFreeAt, now);
    for (LineWatch &w : gone)
        w.cb(false);
    // A frame whose first byte was due out before the close, give or take
    // a frame time of the reckoning, may be there in part.
    const int frameMs = lineTimeMs(kFrameSize);
    for (CountWatch &w : uncounted)
        w.cb(w.leftAt >= 0 && w.leftAt - frameMs < now + frameMs ? Reach::Maybe : Reach::None);
}

void SwitchWriter::whenCounted(std::function<void(Reach)> cb)
{
    m_counts.push_back(watchWritten(std::move(cb)));
    fireCounts();
}

void SwitchWriter::fireCounts()
{
    // Asked of the port when a frame is due: a hang-up it has not reported
    // yet counts too.
    fireCounts([this] { return !m_link.port().hungUp(); });
}

void SwitchWriter::fireCounts(const std::function<bool()> &connected)
{
    if (m_counting)
        return;
    m_counting = true;
    m_countTimer.stop();
    const qint64 margin = arrivalMarginMs();
    std::optional<bool> isConnected; // asked once
    while (!m_counts.empty() && m_counts.front().leftAt >= 0) {
        const qint64 wait = m_counts.front().leftAt + margin - m_clock.elapsed();
        if (wait > 0) {
            m_countTimer.start(int(wait));
            break;
        }
        if (!isConnected)
            isConnected = connected();
        if (!*isConnected) {
            // The port's own report and close follow; asked again meanwhile.
            m_countTimer.start(HangUpNoticeMs);
            break;
        }
        std::function<void(Reach)> cb = std::move(m_counts.front().cb);
        m_counts.pop_front();
        cb(Reach::Whole);
    }
    m_counting = false;
}

bool SwitchWriter::onLine(const OnLine &o) const
{
    if (o.frame == 0)
        return false;
    if (o.end > m_handed)
        return true;
    // Its watch may not have run yet (the event loop was held): out at the
    // latest when what the driver took after it is.
    return m_lineFreeAt - lineTimeMs(int(m_handed - o.end)) > m_clock.elapsed();
}

void SwitchWriter::whenLineFree(std::function<void(bool)> cb)
{
    m_watches.push_back(watchWritten(std::move(cb)));
    fireLeft();
}

bool SwitchWriter::waitForLine(int msecs)
{
    // What has left while the event loop was held is done with first.
    fireLeft();
    if (lineBusyMs() <= 0)
        return true;
    QEventLoop loop;
    auto out = std::make_shared<bool>(false);
    auto quit = std::make_shared<bool>(false);
    whenLineFree([out, quit, l = &loop](bool left) {
        if (*quit)
            return;
        *out = left;
        l->quit();
    });
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
    // The watch may outlive the loop.
    *quit = true;
    return *out || lineBusyMs() <= 0;
}

void SwitchWriter::fireLeft()
{
    if (m_firing)
        return;
    m_firing = true;
    m_leftTimer.stop();
    while (!m_watches.empty() && m_watches.front().leftAt >= 0) {
        const qint64 wait = m_watches.front().leftAt - m_clock.elapsed();
        if (wait > 0) {
            m_leftTimer.start(int(wait));
            break;
        }
        std::function<void(bool)> cb = std::move(m_watches.front().cb);
        m_watches.pop_front();
        cb(true);
    }
    m_firing = false;
}

bool SwitchWriter::holdForLine(int ms)
{
    if (lineBusyMs() <= 0) {
        if (ms <= 0)
            return false;
        m_pause.start(ms);
        return true;
    }
    m_waitingForLine = true;
    whenLineFree([this, ms](bool) {
        m_waitingForLine = false;
        // Also when the port closed: the next write reports it.
        m_pause.start(std::max(0, ms));
    });
    return true;
}

bool SwitchWriter::writeToPort(const Command &cmd, QString *error)
{
    return m_link.port().write(buildFrame(cmd), error);
}

std::optional<WriteOutcome> SwitchWriter::submit(WriteJob job)
{
    Running r{std::move(job), {}, m_nextId++, false};
    r.outcome.total = r.job.frames.size();
    r.outcome.guard = m_link.checkGuard(r.job.check);
    if (!m_notTaking.isEmpty() && !r.job.atExit) {
        r.outcome.guard = GuardResult::Ok;
        r.outcome.dropped = true;
        r.outcome.stopped = true;
        r.outcome.error = m_notTaking;
    } else if (r.outcome.guard == GuardResult::Ok && r.job.configuration) {
        // Not while the switch dumps, nor between the jobs of a run it is
        // not part of.
        const QString action = r.job.what.isEmpty() ? QStringLiteral("修改设置") : r.job.what;
        QString refused = configurationReadBusyText(action);
        if (refused.isEmpty() && !openRuns().contains(r.job.what))
            refused = runBusyText(action);
        if (!refused.isEmpty()) {
            r.outcome.dropped = true;
            r.outcome.error = refused;
        }
    }
    if (r.outcome.guard != GuardResult::Ok || r.outcome.dropped) {
        if (r.job.done)
            r.job.done(r.outcome);
        if (r.job.left)
            r.job.left(false);
        if (r.job.settled)
            r.job.settled(0, 0);
        return r.outcome;
    }
    if (r.job.waitsForConfiguration && mustWaitAside()) {
        r.waitedAside = true;
        m_aside.push_back(std::move(r));
        noteBusy();
        return std::nullopt;
    }
    const bool idle = !queueBusy() && !m_pumping;
    const bool waitsBefore = r.job.pauseBeforeMs > 0 || (r.job.quietLineFirst && lineBusyMs() > 0);
    const bool immediate = idle && !r.job.metered && r.job.pauseAfterMs == 0 && !waitsBefore;
    const quint64 id = r.id;
    m_queue.push_back(std::move(r));
    noteBusy();
    if (!immediate) {
        // Started from the event loop, so a caller's state is settled before
        // the first frame and its first progress report.
        if (idle)
            QTimer::singleShot(0, this, &SwitchWriter::pump);
        return std::nullopt;
    }
    m_immediateId = id;
    m_immediateOutcome.reset();
    pump();
    m_immediateId = 0;
    // Nothing else was queued, so the job ran to its end inside pump().
    std::optional<WriteOutcome> out = std::move(m_immediateOutcome);
    m_immediateOutcome.reset();
    return out;
}

std::optional<WriteOutcome> SwitchWriter::send(const Command &cmd, SendCheck check,
                                               std::function<void(const WriteOutcome &)> done)
{
    WriteJob job;
    job.frames = {cmd};
    job.check = check;
    job.done = std::move(done);
    return submit(std::move(job));
}

QStringList SwitchWriter::pendingWork() const
{
    QStringList out;
    if (m_current)
        out.append(m_current->job.what);
    for (const Running &r : m_queue)
        out.append(r.job.what);
    for (const Running &r : m_aside)
        out.append(r.job.what);
    return out;
}

void SwitchWriter::noteBusy()
{
    if (!m_wasBusy) {
        m_wasBusy = true;
        emit busyChanged(true);
    }
}

void SwitchWriter::releaseAside()
{
    if (m_aside.empty() || mustWaitAside())
        return;
    while (!m_aside.empty()) {
        m_queue.push_back(std::move(m_aside.front()));
        m_aside.pop_front();
    }
    // From the event loop: the caller (a run's end, a download's parse) is
    // settled before the first frame.
    if (!m_pumping)
        QTimer::singleShot(0, this, &SwitchWriter::pump);
}

quint64 SwitchWriter::openConfigurationWork(const QString &what)
{
    const quint64 id = m_nextId++;
    m_configWork.append({id, what});
    return id;
}

void SwitchWriter::closeConfigurationWork(quint64 id)
{
    for (qsizetype i = 0; i < m_configWork.size(); ++i)
        if (m_configWork[i].first == id) {
            m_configWork.removeAt(i);
            break;
        }
    releaseAside();
}

QStringList SwitchWriter::openRuns() const
{
    QStringList out;
    for (const auto &w : m_configWork)
        if (!out.contains(w.second))
            out.append(w.second);
    return out;
}

QString SwitchWriter::runBusyText(const QString &action) const
{
    const QStringList runs = openRuns();
    return runs.isEmpty() ? QString() : workBusyText(runs, action);
}

bool SwitchWriter::waitForRuns(int msecs)
{
    if (m_configWork.isEmpty())
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_configWork.isEmpty())
            loop.quit();
    });
    poll.start(10);
    limit.start(msecs);
    loop.exec();
    return m_configWork.isEmpty();
}

QString SwitchWriter::configurationRefusal(const QString &action) const
{
    const QString reading = configurationReadBusyText(action);
    return reading.isEmpty() ? runBusyText(action) : reading;
}

QStringList SwitchWriter::configurationWork() const
{
    QStringList out;
    auto add = [&out](const QString &what) {
        const QString name = what.isEmpty() ? QStringLiteral("修改设置") : what;
        if (!out.contains(name))
            out.append(name);
    };
    for (const auto &w : m_configWork)
        add(w.second);
    if (m_current && m_current->job.configuration)
        add(m_current->job.what);
    for (const Running &r : m_queue)
        if (r.job.configuration)
            add(r.job.what);
    if (onLine(m_configOnLine))
        add(m_configOnLine.what);
    return out;
}

QStringList SwitchWriter::workOnLine() const
{
    QStringList out = configurationWork();
    auto add = [&out](const QString &what) {
        const QString name = what.isEmpty() ? QStringLiteral("其他数据") : what;
        if (!out.contains(name))
            out.append(name);
    };
    for (const QString &what : pendingWork())
        add(what);
    if (onLine(m_lastOnLine))
        add(m_lastOnLine.what);
    if (out.isEmpty() && (pausing() || lineBusyMs() > 0))
        add({});
    return out;
}

QString SwitchWriter::lineBusyText(const QString &action) const
{
    const QStringList work = workOnLine();
    if (work.isEmpty())
        return {};
    return QStringLiteral("正在向交换机发送数据（%1），请等发送结束后再%2。").arg(work.join(QStringLiteral("、")), action);
}

QString SwitchWriter::configurationBusyText(const QString &action) const
{
    const QStringList work = configurationWork();
    if (work.isEmpty())
        return {};
    return workBusyText(work, action);
}

QString SwitchWriter::workBusyText(const QStringList &work, const QString &action)
{
    return QStringLiteral("正在向交换机发送配置数据（%1），请等发送结束后再%2。")
        .arg(work.join(QStringLiteral("、")), action);
}

void SwitchWriter::beginConfigurationRead(const QString &what)
{
    m_configRead = what;
}

void SwitchWriter::endConfigurationRead()
{
    m_configRead.clear();
    releaseAside();
}

QString SwitchWriter::configurationReadBusyText(const QString &action) const
{
    if (m_configRead.isEmpty())
        return {};
    return QStringLiteral("正在从交换机%1，请等%1结束后再%2。").arg(m_configRead, action);
}

QStringList SwitchWriter::dropWaiting(const QString &why)
{
    std::deque<Running> dropped;
    dropped.swap(m_queue);
    for (Running &r : m_aside)
        dropped.push_back(std::move(r));
    m_aside.clear();
    QStringList what;
    for (Running &r : dropped) {
        what.append(r.job.what);
        r.outcome.error = why;
        r.outcome.dropped = true;
        r.outcome.stopped = true;
        if (r.job.done)
            r.job.done(r.outcome);
        if (r.job.left)
            r.job.left(false);
        if (r.job.settled)
            r.job.settled(0, 0);
    }
    // A done callback may have queued more; those go too.
    if (!m_queue.empty() || !m_aside.empty())
        what += dropWaiting(why);
    if (!isBusy() && m_wasBusy) {
        m_wasBusy = false;
        emit busyChanged(false);
    }
    return what;
}

bool SwitchWriter::finishRunning(int msecs)
{
    if (!m_current && !pausing())
        return !isBusy();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (!m_current && !pausing())
            loop.quit();
    };
    // The pause and meter timers run pump(); look after each of them.
    const auto c1 = connect(&m_pause, &QTimer::timeout, &loop, check, Qt::QueuedConnection);
    const auto c2 = connect(&m_meter, &QTimer::timeout, &loop, check, Qt::QueuedConnection);
    const auto c3 = connect(this, &SwitchWriter::busyChanged, &loop, check, Qt::QueuedConnection);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(10);
    limit.start(msecs);
    loop.exec();
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    return !m_current && !pausing();
}

void SwitchWriter::cancelAll(const QString &why)
{
    dropWaiting(why);
    if (m_current) {
        // The frame in flight has left; the rest of the job is not sent.
        m_current->outcome.error = why;
        m_current->outcome.stopped = true;
        m_current->job.frames.resize(m_current->outcome.sent);
    }
}

void SwitchWriter::pump()
{
    if (m_pumping || pausing() || m_meter.isActive())
        return;
    m_pumping = true;
    for (;;) {
        if (!m_current) {
            if (m_queue.empty())
                break;
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Running &r = *m_current;
        if (!r.started) {
            r.started = true;
            if (r.waitedAside && r.job.afterWaiting)
                r.job.afterWaiting(r.job.frames);
            if (r.job.starting && !r.job.starting(r.job.frames)) {
                r.outcome.dropped = true;
                finishCurrent();
                continue;
            }
            r.outcome.total = r.job.frames.size();
            if ((r.job.quietLineFirst || r.job.pauseBeforeMs > 0) && !r.job.frames.isEmpty()
                && holdForLine(r.job.pauseBeforeMs))
                break;
        }
        if (r.outcome.sent > 0 && r.outcome.sent < r.job.frames.size() && r.job.stopBefore) {
            if (const QString why = r.job.stopBefore(); !why.isEmpty()) {
                r.outcome.error = why;
                r.job.frames.resize(r.outcome.sent);
            }
        }
        if (r.outcome.sent >= r.job.frames.size()) {
            r.outcome.ok = r.outcome.error.isEmpty();
            finishCurrent();
            continue;
        }
        if (r.job.metered) {
            // Keep at most one frame ahead of the line.
            const qint64 ahead = lineBusyMs() - lineTimeMs(kFrameSize);
            if (ahead > 0) {
                m_meter.start(int(ahead));
                break;
            }
        }
        QString error;
        const Command &cmd = r.job.frames[r.outcome.sent];
        // Counted before the write, so a hand-over reported inside it is
        // followed too.
        m_written += kFrameSize;
        const bool written = m_frameWriter ? m_frameWriter(cmd, &error) : writeToPort(cmd, &error);
        if (!written) {
            m_written -= kFrameSize;
            r.outcome.error = error;
            finishCurrent();
            continue;
        }
        const quint64 frame = ++m_frameCount;
        m_lastOnLine = {r.job.what, frame, m_written};
        if (r.job.configuration)
            m_configOnLine = m_lastOnLine;
        whenLineFree([this, frame](bool) {
            if (m_lastOnLine.frame == frame)
                m_lastOnLine = {};
            if (m_configOnLine.frame == frame)
                m_configOnLine = {};
        });
        if (r.job.lineProgress || r.job.settled) {
            whenCounted([atSwitch = r.atSwitch, out = r.outcome.sent + 1, total = r.outcome.total,
                         lineProgress = r.job.lineProgress](Reach reach) {
                if (reach == Reach::None)
                    return;
                atSwitch->reached = std::max(atSwitch->reached, out);
                if (reach != Reach::Whole)
                    return;
                atSwitch->out = out;
                if (lineProgress)
                    lineProgress(out, total);
            });
        }
        // A replaced writer has no driver behind it: taken at once.
        if (m_frameWriter)
            onHandedOver(kFrameSize);
        ++r.outcome.sent;
        if (r.job.progress)
            r.job.progress(r.outcome.sent, r.outcome.total);
        // The pause starts when the frame has left the line.
        if (r.job.pauseAfterMs > 0 && holdForLine(r.job.pauseAfterMs))
            break;
        if (r.job.metered) {
            m_meter.start(0); // back to the event loop between frames
            break;
        }
    }
    m_pumping = false;
    if (!isBusy() && m_wasBusy) {
        m_wasBusy = false;
        emit busyChanged(false);
    }
}

void SwitchWriter::finishCurrent()
{
    Running r = std::move(*m_current);
    m_current.reset();
    if (r.id == m_immediateId)
        m_immediateOutcome = r.outcome;
    // Followed from the last frame written, before done may write more.
    std::function<void(bool)> left = std::move(r.job.left);
    if (left && r.outcome.sent > 0) {
        whenLineFree(std::move(left));
        left = nullptr;
    }
    std::function<void(int, int)> settled = std::move(r.job.settled);
    if (settled && r.outcome.sent > 0) {
        // Told after the count of the job's last frame.
        whenCounted([atSwitch = r.atSwitch, settled](Reach) { settled(atSwitch->out, atSwitch->reached); });
        settled = nullptr;
    }
    if (r.job.done)
        r.job.done(r.outcome);
    if (left)
        left(false);
    if (settled)
        settled(0, 0);
}

void followLine(WriteJob &job, QObject *context, std::function<void(int)> progress,
                std::function<void(const WriteOutcome &)> ended)
{
    auto outcome = std::make_shared<WriteOutcome>();
    job.lineProgress = [progress = std::move(progress)](int out, int) {
        if (progress)
            progress(out);
    };
    job.done = [outcome](const WriteOutcome &o) { *outcome = o; };
    job.settled = [outcome, guard = QPointer<QObject>(context), ended = std::move(ended)](int out, int reached) {
        WriteOutcome o = *outcome;
        if (o.guard == GuardResult::Ok && !o.dropped) {
            if (out < o.total && o.error.isEmpty())
                o.error = o.ok ? SwitchWriter::LineCutText : QStringLiteral("数据写入串口失败。");
            o.sent = out;
            o.reached = std::max(out, reached);
            o.ok = o.sent == o.total && o.error.isEmpty();
        }
        // Told from the event loop: this report may come from inside the
        // port's own handling.
        if (guard)
            QTimer::singleShot(0, guard.data(), [o, ended] {
                if (ended)
                    ended(o);
            });
    };
}
