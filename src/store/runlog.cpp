#include "store/runlog.h"

#include "store/gbk.h"
#include "store/programfolder.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {
// Lines come from the window thread and from the call worker.
QMutex g_mutex;
bool g_failureNoted = false;
RunLog::Clock g_clock = nullptr;

bool failed(const QString &path, const QString &why)
{
    if (!g_failureNoted) {
        g_failureNoted = true;
        qWarning().noquote() << "log lines cannot be written to" << path << "(" + why + ");"
                             << "further failures are not reported";
    }
    return false;
}

// A day file kept open between lines. It is unbuffered: every line reaches
// the file as it is written, so a crash loses none. Once a second (`second`
// changes) the path is checked to still name the open file: after the file
// or the LOG folder was removed or the file moved away, it is opened again.
class DayFile
{
public:
    bool append(const QString &path, const QByteArray &lines, quint64 second)
    {
        const bool check = second != m_checked;
        m_checked = second;
        if ((!m_file.isOpen() || path != m_path || (check && !namesOpenFile())) && !reopen(path))
            return failed(path, m_file.errorString());
        if (m_file.write(lines) != lines.size()) {
            const QString why = m_file.errorString();
            m_file.close(); // opened again for the next line
            return failed(path, why);
        }
        return true;
    }

private:
    bool namesOpenFile() const
    {
        struct stat st;
        return ::stat(m_nativePath.constData(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
    }

    bool reopen(const QString &path)
    {
        m_file.close();
        m_path = path;
        m_nativePath = QFile::encodeName(path);
        m_file.setFileName(path);
        const QIODevice::OpenMode mode = QIODevice::Append | QIODevice::Unbuffered;
        if (!m_file.open(mode)) {
            // The folder may have been removed while the program runs.
            ProgramFolder::ensureParent(path);
            if (!m_file.open(mode))
                return false;
        }
        struct stat st;
        if (::fstat(m_file.handle(), &st) != 0) {
            m_file.close();
            return false;
        }
        m_device = st.st_dev;
        m_inode = st.st_ino;
        return true;
    }

    QFile m_file;
    QString m_path;
    QByteArray m_nativePath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    quint64 m_checked = 0;
};

enum class Kind { Run, Download };

// The clock as the lines need it: the stamp and the names of the two day
// files, worked out again only when the second changes (reading the local
// time costs more than writing a line).
class Stamp
{
public:
    void update()
    {
        if (g_clock) {
            const QDateTime now = g_clock();
            const int second = now.time().msecsSinceStartOfDay() / 1000;
            if (now.date() != m_date || second != m_time.msecsSinceStartOfDay() / 1000)
                set(now.date(), now.time());
            return;
        }
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        if (second != m_second || m_date.isNull()) {
            const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
            set(now.date(), now.time());
        }
        m_second = second;
    }
    const QByteArray &text() const { return m_text; }
    // Changes with every new second of the clock.
    quint64 tick() const { return m_tick; }
    const QString &dayName(Kind kind) const { return kind == Kind::Run ? m_runName : m_downloadName; }

private:
    void set(const QDate &date, const QTime &time)
    {
        m_text = (date.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("HH:mm:ss--"))).toLatin1();
        if (date != m_date) {
            m_runName = date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG");
            m_downloadName = date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".LOG");
        }
        m_date = date;
        m_time = time;
        ++m_tick;
        m_second = -1; // a clock of the caller's: compared by its fields
    }

    qint64 m_second = -1;
    quint64 m_tick = 0;
    QDate m_date;
    QTime m_time;
    QByteArray m_text;
    QString m_runName;
    QString m_downloadName;
};

// One day log: its open file, the path it was worked out for and the
// buffer its lines are put together in.
struct DayLog {
    DayFile file;
    QString folder;
    QString name;
    QString path;
    QByteArray lines;
};

// Lines held in memory for the receive trace: stamped when they were held,
// they reach `path` with the next write of any line of that log, or when
// flushed (RunLog::flushRunLog).
struct HeldLines {
    QString path;
    QByteArray lines;
    quint64 tick = 0;
};

// The state of both logs; the held lines are written when the program ends.
struct Logs {
    Stamp stamp;
    DayLog day[2];
    HeldLines held;

    ~Logs()
    {
        QMutexLocker lock(&g_mutex);
        writeHeld();
    }

    DayLog &of(Kind kind)
    {
        stamp.update();
        DayLog &log = day[kind == Kind::Run ? 0 : 1];
        const QString folder = ProgramFolder::path();
        if (log.name != stamp.dayName(kind) || log.folder != folder) {
            log.folder = folder;
            log.name = stamp.dayName(kind);
            log.path = ProgramFolder::file(QStringLiteral("LOG/") + log.name);
        }
        return log;
    }

    bool writeHeld()
    {
        if (held.lines.isEmpty())
            return true;
        const bool written = day[0].file.append(held.path, held.lines, held.tick);
        held.lines.resize(0);
        if (held.lines.capacity() > HeldKeptBytes)
            held.lines = QByteArray();
        return written;
    }

    // Held lines are written at this size without waiting for a flush.
    static constexpr qsizetype HeldMaxBytes = 16 * 1024;
    static constexpr qsizetype HeldKeptBytes = 64 * 1024;
};

Logs &logs()
{
    static Logs all;
    return all;
}

// Writes the lines `fill` puts together (each starting with the stamp it is
// given) to the day log in one write, after the lines held for it. The stamp
// and the day of the file come from one reading of the clock.
template<typename Fill>
bool append(Kind kind, const Fill &fill)
{
    QMutexLocker lock(&g_mutex);
    Logs &all = logs();
    DayLog &log = all.of(kind);
    if (kind == Kind::Run)
        all.writeHeld();
    log.lines.resize(0); // keeps its capacity for the next line
    fill(log.lines, all.stamp.text());
    const bool written = log.file.append(log.path, log.lines, all.stamp.tick());
    if (log.lines.capacity() > Logs::HeldKeptBytes)
        log.lines = QByteArray(); // not kept for a rare long line
    return written;
}

// Holds the lines `fill` puts together for the receive trace, stamped now.
template<typename Fill>
bool hold(const Fill &fill)
{
    QMutexLocker lock(&g_mutex);
    Logs &all = logs();
    const DayLog &log = all.of(Kind::Run);
    bool written = true;
    // Held lines go to the file of the day they were stamped on.
    if (all.held.path != log.path) {
        written = all.writeHeld();
        all.held.path = log.path;
    }
    all.held.tick = all.stamp.tick();
    fill(all.held.lines, all.stamp.text());
    if (all.held.lines.size() >= Logs::HeldMaxBytes)
        written = all.writeHeld() && written;
    return written;
}

// A prefix in code page 936, encoded again only when it changes (callers
// pass the same one line after line). Used under the lines' mutex.
class EncodedPrefix
{
public:
    const QByteArray &of(const QString &prefix)
    {
        if (prefix != m_prefix || m_encoded.isNull()) {
            m_prefix = prefix;
            m_encoded = gbk::encode(prefix);
        }
        return m_encoded;
    }

private:
    QString m_prefix;
    QByteArray m_encoded;
};

// Appends each byte as two upper-case hexadecimal digits.
void appendHex(QByteArray &out, const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + 2 * bytes.size());
    char *to = out.data() + at;
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        *to++ = digits[b >> 4];
        *to++ = digits[b & 0xF];
    }
}

// The two lines of a received chunk: as hexadecimal text, then raw.
void appendHexAndRaw(QByteArray &lines, const QByteArray &stamp, const QString &hexPrefix, const QString &rawPrefix,
                     const QByteArray &bytes)
{
    static EncodedPrefix hexEncoded;
    static EncodedPrefix rawEncoded;
    lines.append(stamp).append(hexEncoded.of(hexPrefix));
    appendHex(lines, bytes);
    lines.append("\r\n").append(stamp).append(rawEncoded.of(rawPrefix)).append(bytes).append("\r\n");
}

bool appendLine(Kind kind, const QByteArray &text)
{
    return append(kind, [&](QByteArray &lines, const QByteArray &stamp) {
        lines.append(stamp).append(text).append("\r\n");
    });
}
} // namespace

namespace RunLog {

bool writeRunLog(const QString &text) { return appendLine(Kind::Run, gbk::encode(text)); }

bool writeRunLogRaw(const QString &prefix, const QByteArray &raw)
{
    return append(Kind::Run, [&](QByteArray &lines, const QByteArray &stamp) {
        static EncodedPrefix encoded;
        lines.append(stamp).append(encoded.of(prefix)).append(raw).append("\r\n");
    });
}

bool writeRunLogHexAndRaw(const QString &hexPrefix, const QString &rawPrefix, const QByteArray &bytes)
{
    return append(Kind::Run, [&](QByteArray &lines, const QByteArray &stamp) {
        appendHexAndRaw(lines, stamp, hexPrefix, rawPrefix, bytes);
    });
}

bool holdRunLogHexAndRaw(const QString &hexPrefix, const QString &rawPrefix, const QByteArray &bytes)
{
    return hold([&](QByteArray &lines, const QByteArray &stamp) {
        appendHexAndRaw(lines, stamp, hexPrefix, rawPrefix, bytes);
    });
}

bool flushRunLog()
{
    QMutexLocker lock(&g_mutex);
    return logs().writeHeld();
}

bool hasHeldRunLogLines()
{
    QMutexLocker lock(&g_mutex);
    return !logs().held.lines.isEmpty();
}

bool writeLog(const QString &text)
{
    return appendLine(Kind::Download, gbk::encode(text));
}

bool writeLogLines(const QStringList &texts)
{
    if (texts.isEmpty())
        return true;
    QList<QByteArray> encoded;
    encoded.reserve(texts.size());
    for (const QString &t : texts)
        encoded.append(gbk::encode(t));
    return append(Kind::Download, [&](QByteArray &lines, const QByteArray &stamp) {
        for (const QByteArray &text : encoded)
            lines.append(stamp).append(text).append("\r\n");
    });
}

void setClock(Clock clock)
{
    QMutexLocker lock(&g_mutex);
    g_clock = clock;
}

} // namespace RunLog
