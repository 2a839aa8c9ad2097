/*
 * Replaces files in one step and reads them under a size limit. A ReplacingFile is used in the
 * order open, write as often as needed, commit; a system error in one of them goes through fail,
 * which removes the temporary file and makes later calls return false. Until the rename in commit,
 * the target's name still leads to the old file. replace and probeWritable run the whole sequence,
 * while readRegular fills a growing buffer from a descriptor.
 */
#include "store/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

constexpr int NewFileMode = 0666; // narrowed by the umask, as any new file

// A free name beside `target` for its temporary file, created exclusively.
int createBeside(const QString &target, QByteArray *temp)
{
    // A name already taken costs one attempt; any other error ends the search at once, with errno
    // left for open to read.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Always seven characters (2^32 in base 36), built anew: every name
        // takes the same steps, whatever the number.
        const QString suffix = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 7, 36, QLatin1Char('0'));
        *temp = QFile::encodeName(target + QStringLiteral(".saving-") + suffix);
        const int fd = ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

QString reason(int error)
{
    QString words;
    switch (error) {
    case ENOSPC: words = QStringLiteral("磁盘空间不足"); break;
    case EFBIG: words = QStringLiteral("文件超过了允许的大小"); break;
    case EDQUOT: words = QStringLiteral("超出了磁盘配额"); break;
    case EACCES:
    case EPERM: words = QStringLiteral("没有写入权限"); break;
    case EROFS: words = QStringLiteral("文件系统是只读的"); break;
    case ENOENT: words = QStringLiteral("文件夹不存在"); break;
    case EISDIR: words = QStringLiteral("同名的文件夹已存在"); break;
    case EIO: words = QStringLiteral("磁盘读写错误"); break;
    default: words = QStringLiteral("写入失败"); break;
    }
    return words + QStringLiteral("（") + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("）");
}

ReplacingFile::ReplacingFile(const QString &target)
{
    // A link is followed: the file it leads to is replaced, the link stays.
    const QFileInfo info(target);
    m_target = info.isSymLink() ? info.symLinkTarget() : target;
}

ReplacingFile::~ReplacingFile()
{
    if (!m_committed)
        discard();
}

void ReplacingFile::discard()
{
    // Both members are reset, so a second run, as from the destructor after fail, does nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
}

bool ReplacingFile::fail(int error)
{
    m_failed = true;
    // The words are made from the number passed in, as the close and unlink in discard may change
    // errno.
    m_error = reason(error);
    discard();
    return false;
}

bool ReplacingFile::open()
{
    if (m_failed)
        return false;
    m_fd = createBeside(m_target, &m_temp);
    if (m_fd < 0) {
        const int e = errno;
        m_temp.clear();
        return fail(e);
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    // fchmod is not narrowed by the umask: an old file of mode 0664 gives a new one of 0664 even
    // under umask 022. Without an old file the mode given at creation stays.
    if (::stat(QFile::encodeName(m_target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool ReplacingFile::write(const QByteArray &bytes)
{
    if (m_failed || m_fd < 0)
        return false;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // One call may take only a part: if 4 of 10 bytes are taken, p moves on by 4 and the next
    // round offers the other 6. Empty input skips the loop and succeeds.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_failed || m_fd < 0)
        return false;
    // Flushed before the rename, so that after a power loss the target's name does not lead to
    // contents that never reached the disk.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    // Forgotten before the close, whose failure leads to discard: that would otherwise close the
    // same number again, which another thread may have been given meanwhile.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_temp.constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(errno);
    m_committed = true;
    // The new name itself reaches the disk with its folder.
    syncFolderOf(m_target);
    return true;
}

void syncFolderOf(const QString &filePath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool replace(const QString &filePath, const QByteArray &bytes, QString *error)
{
    ReplacingFile f(filePath);
    if (f.open() && f.write(bytes) && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

bool readRegular(const QString &filePath, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    auto failWith = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Opened without waiting: a FIFO opened for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return failWith(QStringLiteral("无法读取文件（%1）").arg(QString::fromLocal8Bit(std::strerror(e))));
    }
    // Asked of the open descriptor, so type and size belong to the file being read even if the
    // path is renamed meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failWith(QStringLiteral("不是普通文件（可能是文件夹、管道或设备），没有读取"));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return failWith(QStringLiteral("文件过大（%1 字节）").arg(st.st_size));
    }
    // Room for what the file holds now and one byte more, which tells a file
    // that grew while it was read; it grows further only while the file does,
    // never beyond the limit and one byte.
    QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(st.st_size, maxBytes) + 1), Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == buffer.size()) {
            // With maxBytes 100 and a file of 40 bytes that keeps growing, the buffer goes 41, 82,
            // 101; at 101 bytes used the loop ends and the file is refused below. A file of
            // exactly 100 is accepted, its end met with one byte to spare.
            if (used > maxBytes)
                break;
            buffer.resize(static_cast<qsizetype>(std::min<qint64>(qint64(used) * 2, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, buffer.data() + used, static_cast<size_t>(buffer.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            return failWith(QStringLiteral("无法读取文件（%1）").arg(QString::fromLocal8Bit(std::strerror(e))));
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    if (used > maxBytes)
        return failWith(QStringLiteral("文件过大（超过 %1 字节）").arg(maxBytes));
    buffer.truncate(used);
    *bytes = std::move(buffer);
    return true;
}

bool existsButNotRegular(const QString &filePath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(filePath).constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode);
}

bool probeWritable(const QString &folder, QString *error)
{
    // Takes the same steps as a real save, so creating, flushing and renaming are all tried, not
    // just the folder's permissions.
    ReplacingFile probe(folder + QStringLiteral("/.write-test"));
    if (probe.open() && probe.write(QByteArray(1, '\n')) && probe.commit()) {
        QFile::remove(folder + QStringLiteral("/.write-test"));
        return true;
    }
    if (error)
        *error = probe.errorString();
    return false;
}

} // namespace SafeFile
