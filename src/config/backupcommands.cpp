/*
 * Packs the data folder into a backup archive, and brings an archive's table files back into the
 * Back folder and the grids. Saving takes two calls around the caller's file dialog:
 * saveBeforeBackup brings the files on disk up to date, then writeBackup archives them. Opening
 * runs through openBackup, which checks for work in progress, lets restore act without messages
 * and reports the result. restore unpacks into a temporary folder, parses everything, swaps the
 * folders and touches the grids last, so a bad archive is refused before anything in use changes.
 */
#include "config/backupcommands.h"

#include "core/prompter.h"
#include "config/configgrids.h"
#include "store/backuparchive.h"
#include "store/programfolder.h"
#include "config/snapshotfiles.h"
#include "link/switchwriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

// A free name beside Back for the previous restore's files:
// "Back.old-" + date and time (a number added when it is taken).
QString previousBackName(const QString &root)
{
    // The stamp counts whole seconds, so two restores within one second ask for the same name; the
    // loop then gives the second one the ending "-2", the next "-3".
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = root + QStringLiteral("/Back.old-") + stamp;
    // exists() follows a link and is false when its target is gone, yet the link still occupies
    // the name; hence the separate test for links.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = root + QStringLiteral("/Back.old-") + stamp + QStringLiteral("-%1").arg(n);
    return name;
}

} // namespace

BackupCommands::BackupCommands(SnapshotFiles &snapshots, const SwitchWriter *writer)
    : m_snapshots(snapshots), m_writer(writer)
{
}

bool BackupCommands::mayOpenBackup()
{
    // Without a writer no configuration work can be known here, so the empty text lets the backup
    // be opened.
    const QString busy = m_writer ? m_writer->configurationBusyText(QStringLiteral("打开备份")) : QString();
    if (busy.isEmpty())
        return true;
    prompter().information(busy);
    return false;
}

QString BackupCommands::backFolder()
{
    return ProgramFolder::file(QStringLiteral("Back"));
}

bool BackupCommands::saveBeforeBackup()
{
    QString error;
    if (m_snapshots.saveForBackup(&error))
        return true;
    prompter().information(QStringLiteral("备份失败?") + error);
    return false;
}

bool BackupCommands::writeBackup(const QString &chosenName)
{
    const QString archive = BackupArchive::withDefaultSuffix(chosenName);
    QString error;
    // The source is the folder on disk, not the grids: an edit made after saveBeforeBackup is not
    // passed on here.
    if (!BackupArchive::create(SnapshotFiles::dataFolder(), archive, &error)) {
        prompter().information(QStringLiteral("备份失败?") + error);
        return false;
    }
    prompter().information(QStringLiteral("备份成功！"));
    return true;
}

QStringList BackupCommands::restoredFileNames()
{
    QStringList names;
    for (const SnapshotFiles::File &file : SnapshotFiles::files())
        names << QString::fromLatin1(file.name);
    // Added separately because it is not taken from files(): restore unpacks this file, but its
    // reading loop walks files() alone.
    names << SnapshotFiles::wakeUpFileName();
    return names;
}

QString BackupCommands::skippedNotice(const QStringList &skipped)
{
    constexpr int NamesShown = 10;
    const auto listed = [](const QStringList &names) {
        // With 12 names the text lists ten and ends in " 等", while the message around it still
        // gives the full count of 12.
        QString text = names.mid(0, NamesShown).join(QStringLiteral("、"));
        if (names.size() > NamesShown)
            text += QStringLiteral(" 等");
        return text;
    };
    QStringList foreign;
    QStringList foldered;
    for (const QString &name : skipped)
        (BackupArchive::inFolder(name) ? foldered : foreign) << name;
    QStringList lines;
    if (!foreign.isEmpty())
        lines << QStringLiteral("备份中另有 %1 个文件不是本系统的表格数据文件，未取出：%2")
                     .arg(foreign.size())
                     .arg(listed(foreign));
    // The console writes its files at the archive's top level only: a file
    // in a folder is no table of it, whatever its name.
    if (!foldered.isEmpty())
        lines << QStringLiteral("备份中有 %1 个文件位于文件夹中（本系统的备份不含文件夹），未取出：%2")
                     .arg(foldered.size())
                     .arg(listed(foldered));
    // No skipped names give an empty text, which restore and openBackup test before they add a
    // line break and the notice.
    return lines.join(QLatin1Char('\n'));
}

bool BackupCommands::restore(const QString &archivePath, QString *error, QStringList *skipped)
{
    const QString root = ProgramFolder::path();
    QDir().mkpath(root);
    // Made inside the program folder so that it can become Back by a plain rename within one
    // folder. Until auto-removal is switched off, each early return below also deletes it with
    // whatever was unpacked.
    QTemporaryDir staging(root + QStringLiteral("/Back-new-XXXXXX"));
    if (!staging.isValid()) {
        if (error)
            *error = QStringLiteral("无法在 %1 建立临时文件夹").arg(QDir::toNativeSeparators(root));
        return false;
    }
    QStringList written;
    QStringList left;
    const bool extracted = BackupArchive::extract(archivePath, staging.path(), restoredFileNames(), &written, &left, error);
    // Handed over before the result is looked at, so the caller gets the names after a failed
    // extraction too.
    if (skipped)
        *skipped = left;
    if (!extracted)
        return false;

    // One parsed file waiting for its grid. The pointer is used again after the reading loop has
    // ended, so the entries of files() must stay in place until then.
    struct Staged
    {
        const SnapshotFiles::File *file;
        SnapshotCsv::Rows rows;
    };
    std::vector<Staged> staged;
    for (const SnapshotFiles::File &file : SnapshotFiles::files()) {
        const QString name = QString::fromLatin1(file.name);
        const QString p = QDir(staging.path()).filePath(name);
        // A grid file absent from the archive is no error: nothing is staged for it and its grid
        // keeps its present texts.
        if (!QFileInfo::exists(p))
            continue;
        Staged s{&file, {}};
        QString why;
        // One line more than the grid has is enough to tell a file too long:
        // the rest is never read into rows.
        if (!SnapshotFiles::readFile(p, file.lines + 1, &s.rows, &why)) {
            if (error)
                *error = QStringLiteral("备份中的 %1 无法载入：%2").arg(name, why);
            return false;
        }
        // For a grid of 65 lines the call above asks for at most 66 rows: 65 or fewer pass, 66
        // refuse the whole archive, including files already staged.
        if (s.rows.size() > file.lines) {
            if (error)
                *error = QStringLiteral("备份中的 %1 多于 %2 行（该表格含标题行共 %2 行），不是本系统的表格数据文件")
                             .arg(name)
                             .arg(file.lines);
            return false;
        }
        staged.push_back(std::move(s));
    }
    // An archive without a single grid file would restore nothing: it is
    // no backup of this system, whatever else it holds.
    if (staged.empty()) {
        if (error) {
            QStringList names;
            for (const SnapshotFiles::File &file : SnapshotFiles::files())
                names << QString::fromLatin1(file.name);
            *error = QStringLiteral("备份中没有本系统的表格数据文件（%1），不是本系统的备份文件")
                         .arg(names.join(QStringLiteral("、")));
            if (const QString notice = skippedNotice(left); !notice.isEmpty())
                *error += QLatin1Char('\n') + notice;
        }
        return false;
    }

    // The unpacked folder becomes Back. The previous one is kept beside it
    // under its own name, so none of its files is lost and none is read as
    // part of this backup.
    const QString back = backFolder();
    // Stays empty when there was no Back; the steps below read that as nothing to put back and
    // nothing to tidy up.
    QString old;
    const QFileInfo backInfo(back);
    if (backInfo.exists() || backInfo.isSymLink()) {
        old = previousBackName(root);
        if (!QDir().rename(back, old)) {
            if (error)
                *error = QStringLiteral("无法替换文件夹 %1").arg(QDir::toNativeSeparators(back));
            return false;
        }
    }
    // The previous folder has already been moved aside, so a failure here has to give it its name
    // back, or the program would be left without Back.
    if (!QDir().rename(staging.path(), back)) {
        if (!old.isEmpty())
            QDir().rename(old, back);
        if (error)
            *error = QStringLiteral("无法替换文件夹 %1").arg(QDir::toNativeSeparators(back));
        return false;
    }
    // The folder now lives on as Back; the temporary object must no longer try to clean up after
    // itself.
    staging.setAutoRemove(false);
    // Qt creates a temporary folder for its owner alone. This widens it to 0755, so other accounts
    // can list and read Back but not write to it.
    QFile::setPermissions(back, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // An empty folder holds nothing to keep.
    if (!old.isEmpty() && !QFileInfo(old).isSymLink())
        QDir().rmdir(old);

    // Nothing from here on returns false. Only grids with a staged file are filled, and afterLoad
    // runs once, after the last of them, so it sees the complete new set.
    ConfigGrids &grids = m_snapshots.grids();
    for (const Staged &s : staged)
        SnapshotCsv::apply(s.rows, grids.*(s.file->grid));
    grids.afterLoad();
    return true;
}

bool BackupCommands::openBackup(const QString &archivePath, const std::function<void()> &showSystemPage)
{
    // Asked again although the caller may have asked before its dialog: configuration work can
    // have begun while the dialog was open.
    if (!mayOpenBackup())
        return false;
    QString error;
    QStringList skipped;
    if (!restore(archivePath, &error, &skipped)) {
        prompter().information(QStringLiteral("打开备份失败?") + error);
        return false;
    }
    if (showSystemPage)
        showSystemPage();
    const QString notice = skippedNotice(skipped);
    prompter().information(QStringLiteral("打开备份成功！") + (notice.isEmpty() ? QString() : QLatin1Char('\n') + notice));
    return true;
}
