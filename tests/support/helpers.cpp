/*
 * Gives tests whole-file access, a temporary cap on file size, a search for files left by a save,
 * and a program folder of their own. The cap is process-wide and lasts as long as its object.
 */
#include "support/helpers.h"

#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

FileSizeLimit::FileSizeLimit(quint64 bytes)
{
    // The signal is ignored before the limit drops, and the destructor undoes both in reverse
    // order, so no write meets the limit with the default action, which ends the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_previous = limit.rlim_cur;
    // Only the soft limit changes, so the destructor may raise it again without privileges.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ADD_FAILURE() << "cannot limit the file size";
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_previous;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_previousHandler);
}

QStringList savingLeftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.saving-*")}, QDir::Files | QDir::Hidden);
}

TestHome::TestHome()
{
    ProgramFolder::set(m_dir.path());
    setPrompter(&prompts);
}

TestHome::~TestHome()
{
    setPrompter(nullptr);
}
