#include "store/runlog.h"

#include "store/gbk.h"
#include "store/programfolder.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

namespace {
bool g_failureNoted = false;

bool failed(const QString &path, const QString &why)
{
    if (!g_failureNoted) {
        g_failureNoted = true;
        qWarning().noquote() << "log lines cannot be written to" << path << "(" + why + ");"
                             << "further failures are not reported";
    }
    return false;
}

// Appends one line per payload, all in one open of the file.
bool appendLines(const QString &fileName, const QList<QByteArray> &payloads)
{
    const QString path = ProgramFolder::file(QStringLiteral("LOG/") + fileName);
    QFile f(path);
    if (!f.open(QIODevice::Append)) {
        // The folder may have been removed while the program runs.
        ProgramFolder::ensureParent(path);
        if (!f.open(QIODevice::Append))
            return failed(path, f.errorString());
    }
    const QByteArray stamp = gbk::encode(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("--"));
    QByteArray lines;
    for (const QByteArray &payload : payloads) {
        lines += stamp;
        lines += payload;
        lines += "\r\n";
    }
    if (f.write(lines) != lines.size())
        return failed(path, f.errorString());
    return true;
}

bool appendLine(const QString &fileName, const QByteArray &payload)
{
    return appendLines(fileName, {payload});
}

QString downloadLogName()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".LOG");
}

QString runLogName() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"); }
} // namespace

namespace RunLog {

bool writeRunLog(const QString &text) { return appendLine(runLogName(), gbk::encode(text)); }

bool writeRunLogRaw(const QString &prefix, const QByteArray &raw)
{
    return appendLine(runLogName(), gbk::encode(prefix) + raw);
}

bool writeLog(const QString &text)
{
    return appendLine(downloadLogName(), gbk::encode(text));
}

bool writeLogLines(const QStringList &texts)
{
    if (texts.isEmpty())
        return true;
    QList<QByteArray> payloads;
    payloads.reserve(texts.size());
    for (const QString &t : texts)
        payloads.append(gbk::encode(t));
    return appendLines(downloadLogName(), payloads);
}

} // namespace RunLog
