#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The two day logs under LOG: the receive trace LOG/<yyyymmdd>.LOG and the
// download trace LOG/<yyyy-mm-dd>.LOG. One line each call:
// "yyyy-mm-dd hh:mm:ss--" + text + CR LF. Texts are written in code page 936;
// raw received bytes are written unchanged. A line that cannot be written is
// otherwise ignored (logging never stops receiving); the first such failure
// is noted once as a warning on standard error.
namespace RunLog {
bool writeRunLog(const QString &text);
bool writeRunLogRaw(const QString &prefix, const QByteArray &raw);
// The download's day log (WriteLog).
bool writeLog(const QString &text);
// Several lines of the download's day log, written at once.
bool writeLogLines(const QStringList &texts);
} // namespace RunLog

inline bool WriteRunLog(const QString &text) { return RunLog::writeRunLog(text); }
inline bool WriteLog(const QString &text) { return RunLog::writeLog(text); }
