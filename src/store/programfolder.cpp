#include "store/programfolder.h"

#include <QSaveFile>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_folder;
}

namespace ProgramFolder {

void set(const QString &dir)
{
    g_folder = QDir(dir).absolutePath();
}

QString path()
{
    if (g_folder.isEmpty()) {
        if (QCoreApplication::instance())
            g_folder = QCoreApplication::applicationDirPath();
        else
            g_folder = QDir::currentPath();
    }
    return g_folder;
}

QString file(const QString &relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path() + QLatin1Char('/') + rel;
}

bool ensureFolders()
{
    bool ok = true;
    for (const char *name : {"Data", "LOG", "Bill", "Back"})
        ok = QDir().mkpath(file(QString::fromLatin1(name))) && ok;
    return ok;
}

bool ensureParent(const QString &filePath)
{
    return QDir().mkpath(QFileInfo(filePath).absolutePath());
}

} // namespace ProgramFolder

bool ProgramFolder::writeReplacing(const QString &filePath, const QByteArray &bytes, QString *error)
{
    ensureParent(filePath);
    QSaveFile f(filePath);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}
