/*
 * Keeps the one folder that the console's paths are built from, and creates, checks and writes
 * below it. The folder is set by set() or chosen at the first path() call and then kept, so set()
 * has to run before any path is handed out. Replacing a file goes through SafeFile once the parent
 * folder has been made.
 */
#include "store/programfolder.h"

#include "store/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
QString g_folder;
}

namespace ProgramFolder {

void set(const QString &dir)
{
    // Made absolute now, so that a later change of the working directory does not move it.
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

QString shellWord(const QString &word)
{
    static const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-");
    // An empty word must be quoted too, or it would vanish from the command line.
    const bool literal =
        !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return plain.contains(c); });
    if (literal)
        return word;
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and the quoting reopened: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString consoleCommand(const QString &option)
{
    const QString program = QCoreApplication::applicationFilePath().isEmpty()
                                ? QStringLiteral("pbxconsole")
                                : QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // The option is appended as it stands; the caller quotes it where needed.
    return shellWord(program) + QStringLiteral(" --home ") + shellWord(QDir::toNativeSeparators(path()))
           + QLatin1Char(' ') + option;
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
    // mkpath() stands before "&& ok" so that the remaining folders are still tried after one
    // fails. It also succeeds for a folder that exists.
    for (const char *name : {"Data", "LOG", "Bill", "Back"})
        ok = QDir().mkpath(file(QString::fromLatin1(name))) && ok;
    return ok;
}

QStringList startProblems()
{
    QStringList problems;
    QStringList missing;
    for (const char *name : {"Data", "LOG", "Bill", "Back"})
        if (!QDir().mkpath(file(QString::fromLatin1(name))))
            missing << QString::fromLatin1(name);
    const QString where = QDir::toNativeSeparators(path());
    if (!missing.isEmpty())
        problems << QStringLiteral("无法在程序目录 %1 中建立文件夹 %2。").arg(where, missing.join(QStringLiteral("、")));
    QString why;
    const QString data = file(QStringLiteral("Data"));
    // Data is probed only when it is a folder; if it could not be made, the sentence above already
    // names it.
    if (!SafeFile::probeWritable(path(), &why)
        || (QFileInfo(data).isDir() && !SafeFile::probeWritable(data, &why)))
        problems << QStringLiteral("程序目录 %1 无法写入：%2。数据文件、设置和日志都无法保存，退出时所做的修改会丢失；"
                                   "请检查该目录的权限和磁盘空间。")
                        .arg(where, why);
    return problems;
}

bool ensureParent(const QString &filePath)
{
    return QDir().mkpath(QFileInfo(filePath).absolutePath());
}

} // namespace ProgramFolder

bool ProgramFolder::writeReplacing(const QString &filePath, const QByteArray &bytes, QString *error)
{
    ensureParent(filePath);
    return SafeFile::replace(filePath, bytes, error);
}
