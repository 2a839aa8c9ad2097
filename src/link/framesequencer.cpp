#include "link/framesequencer.h"

#include "link/switchlink.h"

FrameSequencer::FrameSequencer(SwitchLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    m_timer.setSingleShot(true);
    // The pauses are the switch's minimum: a coarse timer may fire up to 5 %
    // early, a precise one never does.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameSequencer::sendNext);
}

bool FrameSequencer::start(const QVector<Command> &frames, int pauseAfterMs)
{
    if (m_running)
        return false;
    m_frames = frames;
    m_next = 0;
    m_running = true;
    m_timer.setInterval(pauseAfterMs);
    sendNext();
    return true;
}

void FrameSequencer::abort()
{
    m_timer.stop();
    m_running = false;
}

void FrameSequencer::sendNext()
{
    if (!m_running)
        return;
    if (m_next >= m_frames.size()) {
        m_running = false;
        emit finished(true, QString(), m_next);
        return;
    }
    QString error;
    if (!m_link.SendCommand(m_frames[m_next], &error)) {
        m_running = false;
        emit finished(false, error, m_next);
        return;
    }
    ++m_next;
    emit progress(m_next, m_frames.size());
    m_timer.start(); // the pause after this frame
}
