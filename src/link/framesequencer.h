#pragma once
#include "link/commandframe.h"

#include <QObject>
#include <QTimer>
#include <QVector>

class SwitchLink;

// Sends a list of frames from a timer, pausing after each one, so the window
// keeps working while a slow sequence (the clock set, the wake-up pairs)
// goes out. Stops at the first write error.
class FrameSequencer : public QObject
{
    Q_OBJECT
public:
    explicit FrameSequencer(SwitchLink &link, QObject *parent = nullptr);

    // Starts sending; false when a sequence is still running.
    bool start(const QVector<Command> &frames, int pauseAfterMs);
    bool isRunning() const { return m_running; }
    void abort();

signals:
    void progress(int sent, int total);
    // ok is false when a write failed; `error` then tells why and `sent`
    // frames went out before it.
    void finished(bool ok, const QString &error, int sent);

private:
    void sendNext();

    SwitchLink &m_link;
    QTimer m_timer;
    QVector<Command> m_frames;
    int m_next = 0;
    bool m_running = false;
};
