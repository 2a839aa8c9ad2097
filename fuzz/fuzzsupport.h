#pragma once
// Shared set-up of the fuzz targets: one application object and a throwaway
// program folder, on a memory file system when there is one (the targets
// write files for every input). The run log's clock stands still on one
// day whose two day logs are links to /dev/null: the console's own logging
// runs for every line, and nothing grows while a target runs for hours.
#include "store/programfolder.h"
#include "store/runlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QTemporaryDir>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace fuzzsupport {

inline QString scratchRoot()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// The folder is named after the process ("pbx-fuzz-<pid>-XXXXXX"): a target
// that stops on a crash leaves it behind, and the next target started
// removes the folders of processes that no longer run. The process number
// has seven digits, so every run's paths have one length and the code that
// handles them takes the same steps.
inline QTemporaryDir &home()
{
    static QTemporaryDir dir(scratchRoot()
                             + QStringLiteral("/pbx-fuzz-%1-XXXXXX").arg(::getpid(), 7, 10, QLatin1Char('0')));
    return dir;
}

inline void removeLeftFolders()
{
    QDir root(scratchRoot());
    for (const QString &name : root.entryList({QStringLiteral("pbx-fuzz-*-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = name.section(QLatin1Char('-'), 2, 2).toInt(&isNumber);
        if (isNumber && pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH)
            QDir(root.filePath(name)).removeRecursively();
    }
}

inline QDateTime logClock()
{
    static const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0));
    return noon;
}

inline void init(int *argc, char ***argv)
{
    // The same hash order in every run: an input takes the same paths each time.
    QHashSeed::setDeterministicGlobalSeed();
    static QCoreApplication app(*argc, *argv);
    removeLeftFolders();
    if (!home().isValid())
        std::abort();
    ProgramFolder::set(home().path());
    QDir(home().path()).mkpath(QStringLiteral("Data"));
    QDir(home().path()).mkpath(QStringLiteral("LOG"));
    RunLog::setClock(&logClock);
    for (const char *name : {"LOG/20240101.LOG", "LOG/2024-01-01.LOG"})
        if (!QFile::link(QStringLiteral("/dev/null"), home().filePath(QString::fromLatin1(name))))
            std::abort();
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace fuzzsupport
