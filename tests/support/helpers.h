#pragma once
#include "core/prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QByteArray>
#include <QStringList>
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

// While it lives, no file this process writes may grow beyond `bytes`
// (RLIMIT_FSIZE), and a write past it fails with EFBIG instead of killing
// the process (SIGXFSZ ignored, as the console does at start).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    quint64 m_previous = 0;
    void (*m_previousHandler)(int) = nullptr;
};

// The temporary files a save leaves in `folder` (none when it tidied up).
QStringList savingLeftovers(const QString &folder);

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
