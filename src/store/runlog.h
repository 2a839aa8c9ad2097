#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The two day logs under LOG: the receive trace LOG/<yyyymmdd>.LOG and the
// download trace LOG/<yyyy-mm-dd>.LOG. One line each call:
// "yyyy-mm-dd hh:mm:ss--" + text + CR LF. Texts are written in code page 936;
// raw received bytes are written unchanged. A line that cannot be written is
// otherwise ignored (logging never stops receiving); the first such failure
// is noted once as a warning on standard error. Each day file stays open
// between lines, unbuffered: a line is in the file once its call returns.
// The functions may be called from any thread.
namespace RunLog {
bool writeRunLog(const QString &text);
bool writeRunLogRaw(const QString &prefix, const QByteArray &raw);
// Received bytes, as the receive trace keeps every chunk: `hexPrefix` and the
// bytes as upper-case hexadecimal text, then `rawPrefix` and the bytes as they
// came; the two lines in one write.
bool writeRunLogHexAndRaw(const QString &hexPrefix, const QString &rawPrefix, const QByteArray &bytes);
// The download's day log (WriteLog).
bool writeLog(const QString &text);
// Several lines of the download's day log, written at once.
bool writeLogLines(const QStringList &texts);
// The clock the stamps and the day of the file are read from; null (the
// default) is the PC clock.
using Clock = QDateTime (*)();
void setClock(Clock clock);
} // namespace RunLog

inline bool WriteRunLog(const QString &text) { return RunLog::writeRunLog(text); }
inline bool WriteLog(const QString &text) { return RunLog::writeLog(text); }
