#include "link/switchwriter.h"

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

std::optional<WriteOutcome> SwitchWriter::submit(WriteJob job)
{
    Running r{std::move(job), {}};
    r.outcome.total = r.job.frames.size();
    r.outcome.guard = m_link.checkGuard(r.job.check);
    if (r.outcome.guard != GuardResult::Ok) {
        if (r.job.done)
            r.job.done(r.outcome);
        return r.outcome;
    }
    const bool wasBusy = isBusy() || m_pumping;
    m_queue.push_back(std::move(r));
    if (!wasBusy)
        emit busyChanged(true);
    const bool immediate = !wasBusy && !m_queue.back().job.metered && m_queue.back().job.pauseAfterMs == 0;
    if (!immediate) {
        if (!wasBusy)
            QTimer::singleShot(0, this, &SwitchWriter::pump);
        return std::nullopt;
    }
    pump();
    // Nothing else was queued, so the job ran to its end inside pump().
    return m_lastOutcome;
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

void SwitchWriter::cancelAll(const QString &why)
{
    std::deque<Running> dropped;
    dropped.swap(m_queue);
    for (Running &r : dropped) {
        r.outcome.error = why;
        if (r.job.done)
            r.job.done(r.outcome);
    }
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
        if (r.outcome.sent >= r.job.frames.size()) {
            r.outcome.ok = r.outcome.error.isEmpty();
            finishCurrent();
            continue;
        }
        QString error;
        const QByteArray frame = buildFrame(r.job.frames[r.outcome.sent]);
        if (!m_link.port().write(frame, &error)) {
            r.outcome.error = error;
            finishCurrent();
            continue;
        }
        ++r.outcome.sent;
        if (r.job.progress)
            r.job.progress(r.outcome.sent, r.outcome.total);
        if (r.job.pauseAfterMs > 0) {
            // The pause starts when the frame has left: everything still
            // queued at the port goes out first.
            const int queued = std::max<qint64>(m_link.port().bytesToWrite(), frame.size());
            m_pause.start(lineTimeMs(queued) + r.job.pauseAfterMs);
            break;
        }
        if (r.job.metered) {
            m_meter.start(lineTimeMs(int(m_link.port().bytesToWrite())));
            break;
        }
    }
    m_pumping = false;
    if (!isBusy())
        emit busyChanged(false);
}

void SwitchWriter::finishCurrent()
{
    Running r = std::move(*m_current);
    m_current.reset();
    m_lastOutcome = r.outcome;
    if (r.job.done)
        r.job.done(r.outcome);
}
