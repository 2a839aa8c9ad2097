#pragma once
#include <QByteArray>
#include <QString>

// The two day logs under LOG: the receive trace LOG/<yyyymmdd>.LOG and the
// download trace LOG/<yyyy-mm-dd>.LOG. One line each call:
// "yyyy-mm-dd hh:mm:ss--" + text + CR LF. Texts are written in code page 936;
// raw received bytes are written unchanged. A line that cannot be written is
// counted and otherwise ignored: logging never stops receiving.
namespace RunLog {
bool writeRunLog(const QString &text);
bool writeRunLogRaw(const QString &prefix, const QByteArray &raw);
// The download's day log (WriteLog).
bool writeLog(const QString &text);
int failedWrites();
} // namespace RunLog

inline bool WriteRunLog(const QString &text) { return RunLog::writeRunLog(text); }
inline bool WriteLog(const QString &text) { return RunLog::writeLog(text); }
