#include "billing/keptcalls.h"

#include "store/programfolder.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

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

} // namespace

QString KeptCalls::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("Data/BILLWAIT.txt"));
}

KeptCalls::KeptCalls(QString path) : m_path(std::move(path)) {}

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
    while (from < all.size()) {
        qsizetype end = all.indexOf('\n', from);
        end = end < 0 ? all.size() : end + 1;
        const QByteArray line = all.mid(from, end - from);
        if (!line.trimmed().isEmpty())
            m_lines.append(line);
        from = end;
    }
}

bool KeptCalls::append(const QByteArray &line, QString *error)
{
    load();
    m_lines.append(line);
    if (m_fileBehind)
        return rewrite(error);
    ProgramFolder::ensureParent(m_path);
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

bool KeptCalls::dropFirst(qsizetype count, QString *error)
{
    m_lines.remove(0, std::min(count, m_lines.size()));
    return rewrite(error);
}

bool KeptCalls::rewrite(QString *error)
{
    if (m_lines.isEmpty()) {
        m_fileBehind = QFile::exists(m_path) && !QFile::remove(m_path);
        if (m_fileBehind && error)
            *error = QStringLiteral("无法删除文件 ") + m_path;
        return !m_fileBehind;
    }
    QByteArray all;
    for (const QByteArray &l : std::as_const(m_lines))
        all += l;
    m_fileBehind = !ProgramFolder::writeReplacing(m_path, all, error);
    return !m_fileBehind;
}
