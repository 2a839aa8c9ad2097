#pragma once
// Shared set-up of the fuzz targets: one application object and a throwaway
// program folder whose LOG is a plain file, so the run logs cannot grow
// without end while a target runs for minutes.
#include "store/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

inline QTemporaryDir &home()
{
    static QTemporaryDir dir;
    return dir;
}

inline void init(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    ProgramFolder::set(home().path());
    QDir(home().path()).mkpath(QStringLiteral("Data"));
    QFile log(home().path() + QStringLiteral("/LOG"));
    log.open(QIODevice::WriteOnly);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace fuzzsupport
