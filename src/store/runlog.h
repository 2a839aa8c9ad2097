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
// between lines, unbuffered: a line is in the file once its call returns,
// except the received chunks given to holdRunLogHexAndRaw, which wait in
// memory until the next flush (see there).
// The functions may be called from any thread.
namespace RunLog {
bool writeRunLog(const QString &text);
bool writeRunLogRaw(const QString &prefix, const QByteArray &raw);
// Received bytes, as the receive trace keeps every chunk: `hexPrefix` and the
// bytes as upper-case hexadecimal text, then `rawPrefix` and the bytes as they
// came; the two lines in one write.
bool writeRunLogHexAndRaw(const QString &hexPrefix, const QString &rawPrefix, const QByteArray &bytes);
// The same two lines, stamped now but held in memory, so that a line arriving
// byte by byte costs no file write per byte. Held lines keep their place
// among the receive trace's lines: they are written ahead of the next line
// written to it, by flushRunLog, once 16 KiB are held, and when the program
// ends. The caller flushes them soon (the receive path: at a line end, when
// the line falls silent, and within a quarter of a second).
bool holdRunLogHexAndRaw(const QString &hexPrefix, const QString &rawPrefix, const QByteArray &bytes);
// Writes the held lines now (true when there were none).
bool flushRunLog();
bool hasHeldRunLogLines();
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
