#include "billing/keptcalls.h"

#include "billing/sqlstep.h"
#include "store/database.h"
#include "store/programfolder.h"
#include "store/safefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const QByteArray kNameMark = QByteArrayLiteral("#BILLWAIT ");
constexpr int kNameDigits = 16;

// The bytes written reach the disk before the line counts as kept.
bool syncToDisk(QFile &f)
{
    if (!f.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(f.handle()) == 0;
#else
    return ::fsync(f.handle()) == 0;
#endif
}

QByteArray newName()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(kNameDigits, '0');
}

// A file written before files were named: named by a digest of its bytes,
// which stay as they are until the file is next written.
QByteArray nameOfContent(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(kNameDigits);
}

// ---- table keptcalls: how many lines of the file named `file` are stored

std::optional<qsizetype> storedCount(Database &db, const QByteArray &file, QString *error)
{
    try {
        QSqlQuery &q = runPrepared(db, QStringLiteral("select stored from keptcalls where file = :file"),
                                   {{":file", QString::fromLatin1(file)}});
        const qsizetype n = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return n;
    } catch (const SqlFail &e) {
        *error = e.text;
        return std::nullopt;
    }
}

// Inside the transaction of the line that makes it `stored`.
void setStoredCount(Database &db, const QByteArray &file, qsizetype stored)
{
    runPrepared(db, QStringLiteral("insert or replace into keptcalls (file, stored) values (:file, :stored)"),
                {{":file", QString::fromLatin1(file)}, {":stored", qint64(stored)}})
        .finish();
}

// The name is gone from the disk: its count is of no more use. A refusal
// leaves a row nothing reads again.
void forgetStoredCount(Database &db, const QByteArray &file)
{
    try {
        runPrepared(db, QStringLiteral("delete from keptcalls where file = :file"), {{":file", QString::fromLatin1(file)}})
            .finish();
    } catch (const SqlFail &) {
    }
}

} // namespace

QString KeptCalls::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("Data/BILLWAIT.txt"));
}

KeptCalls::KeptCalls(QString path) : m_path(std::move(path)) {}

QByteArray KeptCalls::nameLine(const QByteArray &name)
{
    return kNameMark + name + "\r\n";
}

void KeptCalls::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    qsizetype from = 0;
    bool first = true;
    while (from < all.size()) {
        qsizetype end = all.indexOf('\n', from);
        // A last line without its end (a write cut short): the next change
        // writes the file whole, so that no line is appended onto it.
        if (end < 0)
            m_fileBehind = true;
        end = end < 0 ? all.size() : end + 1;
        const QByteArray line = all.mid(from, end - from);
        from = end;
        if (first && line.startsWith(kNameMark)) {
            m_name = line.mid(kNameMark.size()).trimmed();
            first = false;
            continue;
        }
        first = false;
        if (!line.trimmed().isEmpty())
            m_lines.append(line);
    }
    if (m_name.isEmpty() && !m_lines.isEmpty()) {
        m_name = nameOfContent(all);
        // Appending would change the bytes that name it: the next change
        // writes the file whole, with its name line.
        m_fileBehind = true;
    }
}

bool KeptCalls::append(const QByteArray &line, QString *error)
{
    load();
    m_lines.append(line);
    if (m_fileBehind || !QFile::exists(m_path)) {
        // A new file is written whole, name line first.
        if (m_name.isEmpty())
            m_name = newName();
        return rewrite(error);
    }
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_fileBehind = true;
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.write(line) != line.size() || !syncToDisk(f)) {
        // A part of the line may stand in the file: it is written whole
        // with the next change.
        m_fileBehind = true;
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

KeptCalls::Stored KeptCalls::store(Database &db, CallRecordEngine &engine,
                                   const std::function<void(const CallRecordEngine::Result &)> &taken)
{
    Stored out;
    load();
    if (isEmpty())
        return out;
    if (!m_doneKnown) {
        // How far an earlier run came with this file before it stopped.
        const std::optional<qsizetype> n = storedCount(db, m_name, &out.refusal);
        if (!n) {
            out.stopped = true;
            return out;
        }
        out.before = std::min(std::max(*n, m_done), m_lines.size()) - m_done;
        m_done += out.before;
        m_doneKnown = true;
    }
    // Each line's transaction carries the file's count with it.
    struct Hook {
        CallRecordEngine &engine;
        ~Hook() { engine.inCallTransaction = {}; }
    } hook{engine};
    while (m_done < m_lines.size()) {
        const qsizetype next = m_done + 1;
        engine.inCallTransaction = [&db, name = m_name, next] { setStoredCount(db, name, next); };
        const CallRecordEngine::Result r = engine.PriceCallRecord(m_lines[m_done]);
        if (r.outcome == CallRecordEngine::StoreFailed) {
            out.stopped = true;
            break;
        }
        m_done = next;
        ++out.lines;
        if (taken)
            taken(r);
    }
    if (m_done > 0) {
        QByteArray retired;
        if (rewrite(&out.rewriteError, &retired) && !retired.isEmpty())
            forgetStoredCount(db, retired);
    }
    return out;
}

bool KeptCalls::rewrite(QString *error, QByteArray *retired)
{
    // Only a known count lets the stored lines go: otherwise the file keeps
    // its name and every line, and the database's count goes on counting
    // from its top.
    const qsizetype drop = m_doneKnown ? m_done : 0;
    const QList<QByteArray> rest = m_lines.mid(drop);
    const bool renamed = drop > 0 || m_name.isEmpty();
    const QByteArray name = renamed ? newName() : m_name;
    auto written = [&] {
        if (drop > 0 && retired)
            *retired = m_name;
        m_name = rest.isEmpty() ? QByteArray() : name;
        m_lines = rest;
        m_done = 0;
        // A new name has no count in the database yet.
        m_doneKnown = m_doneKnown || renamed || rest.isEmpty();
        m_fileBehind = false;
        if (rewriting)
            rewriting(Rewrite::Replaced);
        return true;
    };
    auto failed = [&](const QString &why) {
        m_fileBehind = true;
        if (error)
            *error = why;
        return false;
    };
    if (rest.isEmpty()) {
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            return failed(QStringLiteral("无法删除文件 ") + m_path);
        SafeFile::syncFolderOf(m_path);
        return written();
    }
    ProgramFolder::ensureParent(m_path);
    QByteArray all = nameLine(name);
    for (const QByteArray &l : rest)
        all += l;
    SafeFile::ReplacingFile f(m_path);
    if (!f.open() || !f.write(all))
        return failed(f.errorString());
    if (rewriting)
        rewriting(Rewrite::Written);
    if (!f.commit())
        return failed(f.errorString());
    return written();
}
