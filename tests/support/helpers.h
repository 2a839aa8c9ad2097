#pragma once
#include "core/prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QByteArray>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Runs the event loop until `done` holds or `msecs` pass; returns done().
inline bool waitFor(const std::function<bool()> &done, int msecs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > msecs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for `msecs`.
inline void spin(int msecs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Whole-file reads and writes for fixtures; a failed write fails the test.
QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// A fresh program folder for one test, and a prompter that records messages.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString &rel) const { return m_dir.filePath(rel); }
    RecordingPrompter prompts;

private:
    QTemporaryDir m_dir;
};
