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

bool appendLine(const QString &fileName, const QByteArray &payload)
{
    const QString path = ProgramFolder::file(QStringLiteral("LOG/") + fileName);
    QFile f(path);
    if (!f.open(QIODevice::Append)) {
        // The folder may have been removed while the program runs.
        ProgramFolder::ensureParent(path);
        if (!f.open(QIODevice::Append))
            return failed(path, f.errorString());
    }
    QByteArray line = gbk::encode(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("--"));
    line += payload;
    line += "\r\n";
    if (f.write(line) != line.size())
        return failed(path, f.errorString());
    return true;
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
    return appendLine(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".LOG"),
                      gbk::encode(text));
}

} // namespace RunLog
