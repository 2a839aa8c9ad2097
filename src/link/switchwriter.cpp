#include "link/switchwriter.h"

#include <QEventLoop>

#include <algorithm>

SwitchWriter::SwitchWriter(SwitchLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    // Pauses are the switch's minimum: a precise timer never fires early.
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &SwitchWriter::pump);
    m_meter.setSingleShot(true);
    m_meter.setTimerType(Qt::PreciseTimer);
    connect(&m_meter, &QTimer::timeout, this, &SwitchWriter::pump);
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
    return std::max<qint64>(0, m_lineFreeAt - m_clock.elapsed());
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
    if (r.outcome.guard == GuardResult::Ok && r.job.configuration && configurationReadRunning()) {
        r.outcome.dropped = true;
        r.outcome.error = configurationReadBusyText(r.job.what.isEmpty() ? QStringLiteral("修改设置") : r.job.what);
    }
    if (r.outcome.guard != GuardResult::Ok || r.outcome.dropped) {
        if (r.job.done)
            r.job.done(r.outcome);
        return r.outcome;
    }
    const bool idle = !isBusy() && !m_pumping;
    const bool immediate = idle && !r.job.metered && r.job.pauseAfterMs == 0;
    const quint64 id = r.id;
    m_queue.push_back(std::move(r));
    if (!m_wasBusy) {
        m_wasBusy = true;
        emit busyChanged(true);
    }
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
    return out;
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
            return;
        }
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
    if (m_configOnLineUntil > m_clock.elapsed())
        add(m_configOnLine);
    return out;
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
    QStringList what;
    for (Running &r : dropped) {
        what.append(r.job.what);
        r.outcome.error = why;
        r.outcome.dropped = true;
        if (r.job.done)
            r.job.done(r.outcome);
    }
    // A done callback may have queued more; those go too.
    if (!m_queue.empty())
        what += dropWaiting(why);
    if (!isBusy() && m_wasBusy) {
        m_wasBusy = false;
        emit busyChanged(false);
    }
    return what;
}

bool SwitchWriter::finishRunning(int msecs)
{
    if (!m_current && !m_pause.isActive())
        return !isBusy();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (!m_current && !m_pause.isActive())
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
    return !m_current && !m_pause.isActive();
}

void SwitchWriter::cancelAll(const QString &why)
{
    dropWaiting(why);
    if (m_current) {
        // The frame in flight has left; the rest of the job is not sent.
        m_current->outcome.error = why;
        m_current->job.frames.resize(m_current->outcome.sent);
    }
}

void SwitchWriter::pump()
{
    if (m_pumping || m_pause.isActive() || m_meter.isActive())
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
            if (r.job.starting && !r.job.starting(r.job.frames)) {
                r.outcome.dropped = true;
                finishCurrent();
                continue;
            }
            r.outcome.total = r.job.frames.size();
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
        const bool written = m_frameWriter ? m_frameWriter(cmd, &error) : writeToPort(cmd, &error);
        if (!written) {
            r.outcome.error = error;
            finishCurrent();
            continue;
        }
        // The frame goes on the line after what is still on its way.
        m_lineFreeAt = std::max(m_lineFreeAt, m_clock.elapsed()) + lineTimeMs(kFrameSize);
        if (r.job.configuration) {
            m_configOnLine = r.job.what;
            m_configOnLineUntil = m_lineFreeAt;
        }
        ++r.outcome.sent;
        if (r.job.progress)
            r.job.progress(r.outcome.sent, r.outcome.total);
        if (r.job.pauseAfterMs > 0) {
            // The pause starts when the frame has left the port.
            m_pause.start(int(lineBusyMs()) + r.job.pauseAfterMs);
            break;
        }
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
    if (r.job.done)
        r.job.done(r.outcome);
}
