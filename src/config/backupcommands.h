#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class SnapshotFiles;
class SwitchWriter;

// 备份数据 and 打开备份 without their file dialogs: the main window asks for
// the archive's name and calls these; messages go through the prompter.
class BackupCommands
{
public:
    // With `writer`, 打开备份 waits for the configuration work it is sending.
    explicit BackupCommands(SnapshotFiles &snapshots, const SwitchWriter *writer = nullptr);

    // 打开备份, before its dialog: refused, with a message naming the work,
    // while configuration frames are going out (they read and write the
    // grids the backup would replace).
    bool mayOpenBackup();
    static QString backFolder(); // program folder + "Back"

    // 备份数据, before its dialog: writes every snapshot file (and the
    // wake-up table) to Data so the archive holds the grids as they are now.
    // A file that cannot be written: message, no dialog, no archive.
    bool saveBeforeBackup();
    // 备份数据, after its dialog: ".QB" added to a name without a dot, the
    // archive written, "备份成功！" or "备份失败?" + the reason.
    bool writeBackup(const QString &chosenName);

    // 打开备份: unpacks the archive's table files (the seven grid files and
    // MCALL.csv, at its top level, by their exact names, each at most once)
    // into a fresh folder, reads the grid files from it into staging rows
    // and only when everything was read makes it the Back folder and
    // replaces the grids' texts in one step (MCALL.csv is not read). The
    // archive's other entries (files in folders included) are not unpacked;
    // their names go to `skipped`. An archive without any grid file, or
    // with one of the table files twice, is refused; so is one with a grid
    // file of more lines than its grid has (see SnapshotFiles::File::lines;
    // empty last lines do not count). The previous Back folder is kept
    // beside it as "Back.old-" + date and time (an empty one is removed);
    // only the files of this archive are read. Any failure leaves the grids
    // and the Back folder as they were. Without messages.
    bool restore(const QString &archivePath, QString *error, QStringList *skipped = nullptr);
    // The names of the files the restore takes from an archive.
    static QStringList restoredFileNames();
    // What "打开备份成功！" adds about the entries a restore left out: empty
    // for none, else their number and the first few names, the files in
    // folders on a line of their own.
    static QString skippedNotice(const QStringList &skipped);
    // 打开备份 with its messages; `showSystemPage` runs after a successful
    // restore, before "打开备份成功！".
    bool openBackup(const QString &archivePath, const std::function<void()> &showSystemPage = {});

private:
    SnapshotFiles &m_snapshots;
    const SwitchWriter *m_writer = nullptr;
};
