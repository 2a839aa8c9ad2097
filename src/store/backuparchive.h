#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The backup archive: a zip (deflate, level 6) of the snapshot files, each
// entry under its file name alone. The console only ever extracts an archive
// into a folder of its own, taking its table files from the top level by
// their exact names and refusing anything that could reach outside it.
namespace BackupArchive {

// File type of the archive dialogs.
QString dialogFilter(); // "QB文件 (*.QB)"

// The name chosen in the save dialog, with ".QB" appended when it holds no
// "." anywhere: a dot in a folder's name counts too.
QString withDefaultSuffix(const QString &chosen);

// Every *.csv file under `dataFolder`, subfolders included, hidden files and
// links left out; the top folder's files first, then the subfolders'. A name
// met again in a later folder is left out (entries are stored by name alone).
QStringList collectFiles(const QString &dataFolder);

// Writes the archive of collectFiles(dataFolder) to `archivePath`. An
// existing archive is updated: entries of the same name are replaced, its
// other entries stay. The archive is built whole and replaces the old file
// in one step. Returns false with a Chinese reason.
bool create(const QString &dataFolder, const QString &archivePath, QString *error);

// The checked name an entry is written under: its base name. Returns false
// (with the reason) for an absolute path ("/x", "\x", "C:x"), a ".." part, an
// empty name or a name that is only a folder.
bool safeEntryName(const QString &entryName, QString *baseName, QString *error);

// Limits of what one archive may unpack to. The console's own archive holds
// its eight table files and whatever other CSV files Data held: an archive of
// more entries is no backup of this system and is refused before any entry
// is read.
constexpr qint64 MaxEntryBytes = 16 * 1024 * 1024;
constexpr qint64 MaxTotalBytes = 128 * 1024 * 1024;
constexpr int MaxEntries = 1024;

// True when the entry's name has a folder part ("Data/TP.csv", "a\\b.csv",
// "./TP.csv"): the console's own archives hold their files at the top level
// only.
bool inFolder(const QString &entryName);

// Extracts the file entries at the archive's top level whose name is
// exactly one of `taken` into `destFolder` (which must exist). Every other
// file entry (another name, another letter case, or any name in a folder,
// "Data/TP.csv" included) is left in the archive unread and its name added
// to `skipped`; folder entries are passed over. A name of `taken` met twice
// refuses the archive (which of them is the table cannot be told), as do
// absolute names, ".." parts, links, oversize entries and more than
// MaxEntries entries. Returns the names written.
bool extract(const QString &archivePath, const QString &destFolder, const QStringList &taken, QStringList *written,
             QStringList *skipped, QString *error);

} // namespace BackupArchive
