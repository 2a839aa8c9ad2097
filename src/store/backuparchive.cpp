#include "store/backuparchive.h"

#include "store/programfolder.h"
#include "store/safefile.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

constexpr qint64 ArchiveReadWholeBytes = 16 * 1024 * 1024;

bool isFolderEntry(const QString &name)
{
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

// Reads the current entry of `zip` whole, at most MaxEntryBytes; a short
// read (damaged data) or a wrong checksum is an error. At most one byte
// more than the declared size is asked for (the buffer is sized for what is
// asked); an entry that holds more or less than it declares fails the size
// or the checksum check.
bool readEntry(QuaZip &zip, const QuaZipFileInfo64 &info, QByteArray *data, QString *error)
{
    const QString &name = info.name;
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("无法读取备份中的 %1（错误码 %2）").arg(name).arg(in.getZipError()));
    const quint64 wanted = std::min(info.uncompressedSize, static_cast<quint64>(BackupArchive::MaxEntryBytes)) + 1;
    *data = in.read(static_cast<qint64>(wanted));
    const bool tooLarge = data->size() > BackupArchive::MaxEntryBytes;
    in.close();
    if (tooLarge)
        return fail(error, QStringLiteral("备份中的 %1 过大").arg(name));
    if (in.getZipError() != UNZ_OK || static_cast<quint64>(data->size()) != info.uncompressedSize)
        return fail(error, QStringLiteral("备份中的 %1 已损坏（错误码 %2）").arg(name).arg(in.getZipError()));
    return true;
}

bool writeEntry(QuaZip &zip, const QuaZipNewInfo &info, const QByteArray &data, QString *error)
{
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, 6))
        return fail(error, QStringLiteral("无法写入 %1（错误码 %2）").arg(info.name).arg(out.getZipError()));
    const bool written = out.write(data) == data.size();
    out.close();
    if (!written || out.getZipError() != ZIP_OK)
        return fail(error, QStringLiteral("无法写入 %1（错误码 %2）").arg(info.name).arg(out.getZipError()));
    return true;
}

} // namespace

namespace BackupArchive {

QString dialogFilter()
{
    return QStringLiteral("QB文件 (*.QB)");
}

QString withDefaultSuffix(const QString &chosen)
{
    if (chosen.isEmpty() || chosen.contains(QLatin1Char('.')))
        return chosen;
    return chosen + QStringLiteral(".QB");
}

QStringList collectFiles(const QString &dataFolder)
{
    const QDir::Filters filters = QDir::Files | QDir::NoSymLinks;
    const QStringList patterns = {QStringLiteral("*.csv")};
    QStringList top;
    QStringList nested;
    QDirIterator it(dataFolder, patterns, filters, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo fi(file);
        if (fi.isHidden())
            continue;
        (QDir(fi.absolutePath()) == QDir(dataFolder) ? top : nested) << file;
    }
    top.sort();
    nested.sort();
    QStringList result;
    QSet<QString> names;
    for (const QString &file : top + nested) {
        const QString name = QFileInfo(file).fileName();
        if (names.contains(name))
            continue;
        names.insert(name);
        result << file;
    }
    return result;
}

bool create(const QString &dataFolder, const QString &archivePath, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return fail(error, QStringLiteral("无法建立压缩文件（错误码 %1）").arg(zip.getZipError()));

    QSet<QString> names;
    for (const QString &file : collectFiles(dataFolder)) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("无法读取 %1（%2）").arg(file, in.errorString()));
        const QByteArray data = in.readAll();
        const QString name = QFileInfo(file).fileName();
        if (!writeEntry(zip, QuaZipNewInfo(name, file), data, error))
            return false;
        names.insert(name);
    }

    // An existing archive keeps its entries that the Data folder does not
    // replace. A file that is no archive at all is simply replaced; a FIFO
    // or device is not opened (reading it could wait for ever).
    if (SafeFile::existsButNotRegular(archivePath))
        return fail(error, QStringLiteral("%1 不是普通文件").arg(QDir::toNativeSeparators(archivePath)));
    if (QFileInfo::exists(archivePath)) {
        QuaZip old(archivePath);
        if (old.open(QuaZip::mdUnzip)) {
            for (bool more = old.goToFirstFile(); more; more = old.goToNextFile()) {
                QuaZipFileInfo64 info;
                if (!old.getCurrentFileInfo(&info))
                    return fail(error, QStringLiteral("原有备份文件已损坏，无法更新"));
                if (names.contains(info.name))
                    continue;
                QByteArray data;
                if (!isFolderEntry(info.name) && !readEntry(old, info, &data, error))
                    return false;
                if (!writeEntry(zip, QuaZipNewInfo(info), data, error))
                    return false;
                names.insert(info.name);
            }
            if (old.getZipError() != UNZ_OK && old.getZipError() != UNZ_END_OF_LIST_OF_FILE)
                return fail(error, QStringLiteral("原有备份文件已损坏，无法更新"));
        }
    }

    zip.close();
    if (zip.getZipError() != ZIP_OK)
        return fail(error, QStringLiteral("无法建立压缩文件（错误码 %1）").arg(zip.getZipError()));
    // Written beside the target and moved over it once complete: a failed
    // write leaves the previous archive as it was.
    QString why;
    if (!ProgramFolder::writeReplacing(archivePath, bytes, &why))
        return fail(error, QStringLiteral("无法写入备份文件 %1：%2").arg(QDir::toNativeSeparators(archivePath), why));
    return true;
}

bool safeEntryName(const QString &entryName, QString *baseName, QString *error)
{
    QString n = entryName;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty())
        return fail(error, QStringLiteral("备份中有一个没有名字的条目"));
    for (QChar ch : n)
        if (ch.unicode() < 0x20)
            return fail(error, QStringLiteral("备份中的条目名含有控制字符"));
    if (n.startsWith(QLatin1Char('/')) || (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter()))
        return fail(error, QStringLiteral("备份中的条目 %1 使用了绝对路径").arg(entryName));
    const QStringList parts = n.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return fail(error, QStringLiteral("备份中的条目 %1 指向上级文件夹").arg(entryName));
    if (parts.isEmpty() || n.endsWith(QLatin1Char('/')) || parts.last() == QStringLiteral("."))
        return fail(error, QStringLiteral("备份中的条目 %1 不是文件").arg(entryName));
    if (baseName)
        *baseName = parts.last();
    return true;
}

bool inFolder(const QString &entryName)
{
    return entryName.contains(QLatin1Char('/')) || entryName.contains(QLatin1Char('\\'));
}

bool extract(const QString &archivePath, const QString &destFolder, const QStringList &taken, QStringList *written,
             QStringList *skipped, QString *error)
{
    // An archive of a usual size is read from memory: the zip reader seeks
    // before most of its small reads, and a file refills its buffer after
    // every seek. A larger one is read from the file.
    QFile file(archivePath);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QIODevice *device = &file;
    if (file.open(QIODevice::ReadOnly) && file.size() <= ArchiveReadWholeBytes) {
        bytes = file.readAll();
        file.close();
        device = &buffer;
    }
    QuaZip zip(device);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(error, QStringLiteral("%1 不是可以读取的备份文件").arg(QDir::toNativeSeparators(archivePath)));
    // The directory's own count bounds the walk below: the reader stops
    // after that many entries whatever the directory holds beyond them.
    const int entries = zip.getEntriesCount();
    if (entries < 0)
        return fail(error, QStringLiteral("备份文件的目录已损坏（错误码 %1）").arg(entries));
    if (entries > MaxEntries)
        return fail(error, QStringLiteral("备份文件含有 %1 个条目（本系统的备份最多 %2 个），不是本系统的备份文件")
                               .arg(entries)
                               .arg(MaxEntries));
    qint64 total = 0;
    QSet<QString> seen;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return fail(error, QStringLiteral("备份文件的目录已损坏"));
        if (info.isSymbolicLink())
            return fail(error, QStringLiteral("备份中的条目 %1 是一个链接，已拒绝").arg(info.name));
        if (isFolderEntry(info.name))
            continue; // files go to the restore folder by name alone
        QString base;
        if (!safeEntryName(info.name, &base, error))
            return false;
        // Only what the console writes is taken: its table files, at the
        // top level, under their own names.
        if (inFolder(info.name) || !taken.contains(base)) {
            if (skipped)
                *skipped << info.name;
            continue;
        }
        if (seen.contains(base))
            return fail(error, QStringLiteral("备份中有不止一个 %1，无法确定哪一个是表格数据，不是本系统的备份文件")
                                   .arg(base));
        seen.insert(base);
        if (info.uncompressedSize > static_cast<quint64>(MaxEntryBytes))
            return fail(error, QStringLiteral("备份中的 %1 过大").arg(info.name));
        QByteArray data;
        if (!readEntry(zip, info, &data, error))
            return false;
        total += data.size();
        if (total > MaxTotalBytes)
            return fail(error, QStringLiteral("备份文件解压后过大"));

        const QString target = QDir(destFolder).filePath(base);
        const QFileInfo existing(target);
        if (existing.isSymLink() || existing.exists()) {
            if (existing.isDir() && !existing.isSymLink())
                return fail(error, QStringLiteral("无法写入 %1").arg(base));
            QFile::remove(target);
        }
        QFile out(target);
        // NewOnly: created here, never through an existing file or link.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(error, QStringLiteral("无法写入 %1（%2）").arg(base, out.errorString()));
        if (out.write(data) != data.size() || !out.flush())
            return fail(error, QStringLiteral("无法写入 %1（%2）").arg(base, out.errorString()));
        out.close();
        if (written)
            *written << base;
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        return fail(error, QStringLiteral("备份文件的目录已损坏（错误码 %1）").arg(zip.getZipError()));
    return true;
}

} // namespace BackupArchive
