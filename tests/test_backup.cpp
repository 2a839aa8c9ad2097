/*
 * Tests backing up the configuration grids to a zip archive and restoring them, mostly end to end
 * through BackupCommands in a temporary program folder. The usual path saves the grids as CSV
 * files in Data, packs those into an archive, changes the grids, opens the archive and compares
 * grid texts, messages and the files in Back. saveBeforeBackup has to come before writeBackup,
 * which packs what was saved. A refused restore is mostly judged by its message, an unchanged grid
 * snapshot and a Back folder that still holds just its earlier file. Archives that a normal backup
 * would not produce are built entry by entry or by changing bytes.
 */
#include "config/configgrids.h"
#include "store/backuparchive.h"
#include "config/backupcommands.h"
#include "store/programfolder.h"
#include "config/snapshotcsv.h"
#include "config/snapshotfiles.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// One archive entry for makeZip. Tests pass these in a vector and not a map, so an archive can
// hold the same name twice and in a chosen order.
struct Entry
{
    QString name;
    QByteArray data;
    quint32 unixMode = 0100644; // regular file; 0120777 a link, 040755 a folder
};

// Writes the entries in the given order, replacing any file already at the path. A failed ASSERT
// returns from this function only: the calling test is marked as failed but goes on running.
void makeZip(const QString &path, const QVector<Entry> &entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry &e : entries) {
        QuaZipNewInfo info(e.name);
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes: 0120777 is
        // 0xA1FF, so a link gets 0xA1FF0000. This is how a reader can tell a link or folder from a
        // regular file.
        info.externalAttr = e.unixMode << 16;
        QuaZipFile out(&zip);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly, info));
        out.write(e.data);
        out.close();
    }
    // Closing writes the central directory, so the error state means something only after it.
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);
}

// Reads an archive with QuaZip alone, so the checks on a written backup do not depend on the
// restore code. An archive that cannot be opened gives an empty map, and of two entries with the
// same name the later one's data remains.
QMap<QString, QByteArray> zipContents(const QString &path, QMap<QString, int> *methods = nullptr)
{
    QMap<QString, QByteArray> result;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        QuaZipFile in(&zip);
        in.open(QIODevice::ReadOnly);
        result.insert(info.name, in.readAll());
        if (methods)
            methods->insert(info.name, info.method);
    }
    return result;
}

// Every file below `dir` (links too), relative to it.
QStringList allFiles(const QString &dir)
{
    QStringList files;
    // Hidden brings in dot files and System brings in dangling links, so leftovers of either kind
    // are seen. Folders are walked but not listed, which is why the tests look for stray folders
    // with a separate entryList.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // The iterator follows the file system's order; sorting makes the list comparable with a
    // literal one.
    files.sort();
    return files;
}

// Fills the whole grid, titles included, with texts that hold a comma and quotes and so exercise
// the CSV quoting. With the tag 新, column 1 of row 0 gets 新格,"1"-0, while column 2 of row 3 stays
// empty because 2 + 3 divides by 5.
void fill(ConfigGrid &g, const QString &tag)
{
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.colCount(); ++c)
            g.setCell(c, r, (r + c) % 5 == 0 ? QString() : QStringLiteral("%1格,\"%2\"-%3").arg(tag).arg(c).arg(r));
}

// The file's name becomes part of the tag, so the grids get different texts and a file loaded into
// the wrong grid would show in a comparison.
void fillAll(ConfigGrids &grids, const QString &tag)
{
    // f.grid is a pointer to a member of ConfigGrids, so the one table of files works on whichever
    // grids object is passed in.
    for (const SnapshotFiles::File &f : SnapshotFiles::files())
        fill(grids.*f.grid, tag + QString::fromLatin1(f.name));
    // Fixed titles and status cells are the grids' own after every load.
    grids.afterLoad();
}

// The result is indexed by row and then column, the reverse of the argument order of cell(c, r). A
// changed row or column count makes two results unequal as well.
QVector<QVector<QString>> cellsOf(const ConfigGrid &g)
{
    QVector<QVector<QString>> cells(g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.colCount(); ++c)
            cells[r] << g.cell(c, r);
    return cells;
}

using Snapshot = QVector<QVector<QVector<QString>>>;
// Copies the texts of the grids that have a snapshot file, in the order of SnapshotFiles::files().
// Being plain values, two snapshots can be compared with == after the grids have changed.
Snapshot snapshotOf(ConfigGrids &grids)
{
    Snapshot s;
    for (const SnapshotFiles::File &f : SnapshotFiles::files())
        s << cellsOf(grids.*f.grid);
    return s;
}

// The wake-up table the snapshot files save as MCALL.csv.
void giveWakeUpTable(SnapshotFiles &files)
{
    // Writes fixed bytes that a test can look for in the archive. Tests that do not install this
    // saver get a backup of the seven grid files without MCALL.csv.
    files.wakeUpTableSaver = [](const QString &path, QString *error) {
        return ProgramFolder::writeReplacing(path, QByteArray("wake,up\r\n"), error);
    };
}

// A program folder inside a sandbox, so tests can see anything written
// beside it.
struct Sandbox
{
    // The home member is constructed first and makes the temporary root the program folder; this
    // body then moves the program folder down to prog. A file written one level above it still
    // lands inside the temporary root, where allFiles can find it.
    Sandbox()
    {
        QDir(home.path()).mkpath(QStringLiteral("prog/Data"));
        QDir(home.path()).mkpath(QStringLiteral("prog/Back"));
        ProgramFolder::set(home.file(QStringLiteral("prog")));
    }
    QString prog(const QString &rel) const { return home.file(QStringLiteral("prog/") + rel); }
    TestHome home;
};

} // namespace

// A path without a dot gains .QB. Even a dot at the very end, as in /cfg/backup1., counts as a
// suffix and keeps the path as it is.
TEST(BackupArchive, DefaultSuffixByFileName)
{
    const struct { const char *chosen; const char *archive; } cases[] = {
        {"/cfg/backup1", "/cfg/backup1.QB"},
        {"/cfg.old/backup1", "/cfg.old/backup1"}, // a dot in a folder counts too
        {"/home/a.b/cfg/backup1", "/home/a.b/cfg/backup1"},
        {"/cfg/backup1.zip", "/cfg/backup1.zip"},
        {"/cfg/backup1.", "/cfg/backup1."},
        {"/cfg/备份", "/cfg/备份.QB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupArchive::withDefaultSuffix(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.archive));
}

// A null base marks a name that must be refused. Accepted names are cut down to their last part
// with either slash as separator, so a\b\PAS.csv gives PAS.csv. The refused rows have a .. step, a
// leading slash, a drive letter, nothing after the last separator, no text at all or a line break.
TEST(BackupArchive, SafeEntryNames)
{
    const struct { const char *entry; const char *base; } cases[] = {
        {"TP.csv", "TP.csv"},           {"Data/TP.csv", "TP.csv"},  {"a/b/c/LINE.csv", "LINE.csv"},
        {"a\\b\\PAS.csv", "PAS.csv"},   {"./SYSTEM.csv", "SYSTEM.csv"},
        {"../x.csv", nullptr},          {"a/../../x.csv", nullptr}, {"..\\x.csv", nullptr},
        {"/etc/x.csv", nullptr},        {"\\x.csv", nullptr},       {"C:/x.csv", nullptr},
        {"c:x.csv", nullptr},           {"dir/", nullptr},          {"", nullptr},
        {"a/..", nullptr},              {"x\ny.csv", nullptr},
    };
    for (const auto &c : cases) {
        QString base;
        QString error;
        const bool ok = BackupArchive::safeEntryName(QString::fromUtf8(c.entry), &base, &error);
        EXPECT_EQ(ok, c.base != nullptr) << c.entry;
        // The base name is compared only for accepted entries; a refusal has to bring an error
        // text instead.
        if (c.base)
            EXPECT_EQ(base, QString::fromUtf8(c.base)) << c.entry;
        else
            EXPECT_FALSE(error.isEmpty()) << c.entry;
    }
}

TEST(Backup, BackupThenRestoreRoundTrip)
{
    Sandbox box;
    ConfigGrids grids;
    fillAll(grids, QStringLiteral("备份"));
    SnapshotFiles files(grids);
    giveWakeUpTable(files);
    // Other CSV files in Data and its subfolders go in too, at the top level;
    // hidden and non-CSV files do not.
    writeBytes(box.prog("Data/sub/deeper/extra.csv"), "extra\r\n");
    writeBytes(box.prog("Data/.hidden.csv"), "hidden\r\n");
    writeBytes(box.prog("Data/notes.txt"), "notes\r\n");
    // Shares its name with the grid's own Data/TP.csv once the folders are dropped. The archive
    // must carry the grid's file under that name, which the comparison with SnapshotCsv::format
    // below checks.
    writeBytes(box.prog("Data/sub/TP.csv"), "not the grid\r\n");

    BackupCommands backup(files);
    ASSERT_TRUE(backup.saveBeforeBackup());
    const QString chosen = box.home.file(QStringLiteral("cfg/backup1"));
    // ".QB" is added unless the temporary folder's path holds a dot.
    const QString written = BackupArchive::withDefaultSuffix(chosen);
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    ASSERT_TRUE(backup.writeBackup(chosen));
    EXPECT_EQ(box.home.prompts.messages, QStringList{QStringLiteral("备份成功！")});

    QMap<QString, int> methods;
    const auto contents = zipContents(written, &methods);
    // QMap returns its keys sorted by character code, capitals before small letters. That puts
    // Route.csv after RINGGROUP.csv and extra.csv last.
    EXPECT_EQ(QStringList(contents.keys()),
              (QStringList{"LINE.csv", "LINEGROUP.csv", "MCALL.csv", "PAS.csv", "RINGGROUP.csv", "Route.csv",
                           "SYSTEM.csv", "TP.csv", "extra.csv"}));
    EXPECT_EQ(contents.value("TP.csv"), SnapshotCsv::format(grids.ExtGrid));
    EXPECT_EQ(contents.value("MCALL.csv"), QByteArray("wake,up\r\n"));
    for (auto it = methods.cbegin(); it != methods.cend(); ++it)
        EXPECT_EQ(it.value(), Z_DEFLATED) << it.key().toStdString();

    const Snapshot before = snapshotOf(grids);
    // Other texts go into the grids before the restore; otherwise a restore that loaded nothing
    // would pass the comparison too.
    fillAll(grids, QStringLiteral("改过"));
    box.home.prompts.messages.clear();
    int pageShown = 0;
    // The restore takes the written path, suffix included, whereas writeBackup was given the
    // chosen one. The callback counts how often the page is asked for, and one success must ask
    // once.
    ASSERT_TRUE(backup.openBackup(written, [&] { ++pageShown; }));
    EXPECT_EQ(pageShown, 1);
    EXPECT_EQ(box.home.prompts.messages,
              QStringList{QStringLiteral("打开备份成功！\n备份中另有 1 个文件不是本系统的表格数据文件，未取出：extra.csv")});
    EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
    // extra.csv stays in the archive, while MCALL.csv is taken out to Back although no grid is
    // loaded from it.
    EXPECT_EQ(allFiles(box.prog("Back")),
              (QStringList{"LINE.csv", "LINEGROUP.csv", "MCALL.csv", "PAS.csv", "RINGGROUP.csv", "Route.csv",
                           "SYSTEM.csv", "TP.csv"}));
    // No staging folders left beside Back.
    EXPECT_EQ(QDir(box.prog("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Back", "Data"}));
}

// A backup into an existing archive replaces entries of the same name and keeps the others. No
// wake-up saver is installed, so there are seven grid files: with keep.txt that makes 8 entries,
// and 7 once the plain text file has been replaced.
TEST(Backup, ExistingArchiveIsUpdated)
{
    Sandbox box;
    const QString archive = box.home.file(QStringLiteral("old.QB"));
    makeZip(archive, {{"keep.txt", "kept"}, {"TP.csv", "old grid"}});
    ConfigGrids grids;
    fill(grids.ExtGrid, QStringLiteral("新"));
    SnapshotFiles files(grids);
    BackupCommands backup(files);
    ASSERT_TRUE(backup.saveBeforeBackup());
    ASSERT_TRUE(backup.writeBackup(archive));
    const auto contents = zipContents(archive);
    EXPECT_EQ(contents.value("keep.txt"), QByteArray("kept"));
    EXPECT_EQ(contents.value("TP.csv"), SnapshotCsv::format(grids.ExtGrid));
    EXPECT_EQ(contents.size(), 8);

    // A file that is no archive is replaced by one.
    const QString notZip = box.home.file(QStringLiteral("plain.QB"));
    writeBytes(notZip, "just text");
    ASSERT_TRUE(backup.writeBackup(notZip));
    EXPECT_EQ(zipContents(notZip).size(), 7);
}

// An archive that cannot be written whole (here: over a file-size limit, as
// on a full disk) leaves the user's previous archive exactly as it was, and
// the backup says it failed and where.
TEST(Backup, ArchiveThatCannotBeWrittenKeepsThePreviousOne)
{
    Sandbox box;
    ConfigGrids grids;
    fill(grids.ExtGrid, QStringLiteral("旧"));
    SnapshotFiles files(grids);
    BackupCommands backup(files);
    const QString archive = box.home.file(QStringLiteral("keep.QB"));
    ASSERT_TRUE(backup.saveBeforeBackup());
    ASSERT_TRUE(backup.writeBackup(archive));
    const QByteArray good = readBytes(archive);
    // Makes sure that the archive is well above the 100 bytes allowed below, so that the second
    // write has to hit the limit.
    ASSERT_GT(good.size(), 200);

    fill(grids.ExtGrid, QStringLiteral("新"));
    // The new texts are saved to Data before the limit applies, which leaves the archive as the
    // only thing that can fail to be written.
    ASSERT_TRUE(backup.saveBeforeBackup());
    box.home.prompts.messages.clear();
    bool written = true;
    {
        // The inner scope ends the limit before the checks, so it covers nothing but writeBackup.
        FileSizeLimit limit(100);
        written = backup.writeBackup(archive);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(archive), good);
    // The failed write has to remove its own temporary file as well as leave the old archive
    // alone.
    EXPECT_EQ(savingLeftovers(box.home.path()), QStringList());
    ASSERT_EQ(box.home.prompts.messages.size(), 1);
    EXPECT_TRUE(box.home.prompts.messages[0].startsWith(QStringLiteral("备份失败?无法写入备份文件 ") + archive
                                                         + QStringLiteral("：文件超过了允许的大小")))
        << box.home.prompts.messages[0].toStdString();
}

TEST(Backup, GridFileThatCannotBeSavedStopsTheBackup)
{
    Sandbox box;
    // A folder now has the name that the grid file needs, so saving it fails whatever rights the
    // test runs with.
    QDir().mkpath(box.prog("Data/TP.csv"));
    ConfigGrids grids;
    SnapshotFiles files(grids);
    BackupCommands backup(files);
    EXPECT_FALSE(backup.saveBeforeBackup());
    ASSERT_EQ(box.home.prompts.messages.size(), 1);
    EXPECT_TRUE(box.home.prompts.messages[0].startsWith(QStringLiteral("备份失败?无法保存数据文件 Data\\TP.csv")));
}

// A restored grid file may bring as many lines as its grid has (title row
// included); one more refuses the whole archive, however the lines are
// filled, and nothing changes: not the grids, not Back.
TEST(Backup, RestoreTakesNoMoreLinesThanEachGridHas)
{
    struct Case {
        QString what;
        QString file;
        QByteArray data;
        bool accepted;
    };
    QVector<Case> cases;
    // Each grid file gets two cases around its own limit, taken from the table of files, so a
    // changed line count needs no change here.
    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        const QString name = QString::fromLatin1(f.name);
        SnapshotCsv::Rows rows;
        // Makes one row more than the grid has. For a grid of 10 lines these are rows 0 to 10:
        // mid(0, 10) is the accepted file and the full set the refused one.
        for (int r = 0; r < f.lines + 1; ++r)
            rows << QStringList{QString::number(r), QStringLiteral("x"), QStringLiteral("值%1").arg(r)};
        cases.append({name + QStringLiteral(" at its lines"), name, SnapshotCsv::format(rows.mid(0, f.lines)), true});
        cases.append({name + QStringLiteral(" one line over"), name, SnapshotCsv::format(rows), false});
    }
    cases.append({QStringLiteral("SYSTEM.csv of 40 lines"), QStringLiteral("SYSTEM.csv"),
                  QByteArray("a,b\r\n").repeated(40), false});
    // Blank lines before a row count as lines.
    cases.append({QStringLiteral("a million blank lines, then a row"), QStringLiteral("SYSTEM.csv"),
                  QByteArray("\r\n").repeated(1000000) + "x,y\r\n", false});
    cases.append({QStringLiteral("250,000 blank lines, then a row"), QStringLiteral("LINEGROUP.csv"),
                  QByteArray("\n").repeated(250000) + "x,y", false});
    // The two filled rows alone would fit. With the 300 blank lines between them the file counts
    // 302 lines, and that is over the limit of its grid.
    cases.append({QStringLiteral("titles, blank lines, a row"), QStringLiteral("TP.csv"),
                  QByteArray("a,b\r\n") + QByteArray("\r\n").repeated(300) + "c,d\r\n", false});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        Sandbox box;
        // A file from before the restore. If it is still alone in Back afterwards, the folder was
        // neither replaced nor added to.
        writeBytes(box.prog("Back/previous.csv"), "previous");
        const QString archive = box.home.file(QStringLiteral("rows.QB"));
        // A second, short table file goes along to show that one file with too many lines refuses
        // the whole archive. It is Route.csv, or PAS.csv when the case is about Route.csv itself,
        // because a table file given twice would be refused for that reason instead.
        makeZip(archive, {{c.file, c.data}, {QStringLiteral("Route.csv") == c.file ? QStringLiteral("PAS.csv")
                                                                                   : QStringLiteral("Route.csv"),
                                             "x,y\r\n"}});
        ConfigGrids grids;
        fillAll(grids, QStringLiteral("原"));
        const Snapshot before = snapshotOf(grids);
        SnapshotFiles files(grids);
        const SnapshotFiles::File *f = SnapshotFiles::find(c.file);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(BackupCommands(files).openBackup(archive), c.accepted);
        ASSERT_EQ(box.home.prompts.messages.size(), 1);
        if (c.accepted) {
            EXPECT_EQ(box.home.prompts.messages[0], QStringLiteral("打开备份成功！"));
            const ConfigGrid &g = grids.*f->grid;
            EXPECT_EQ(g.rowCount(), f->lines);
            // Looks at the third column of the last line, so a file that was cut short by one row
            // would be noticed.
            EXPECT_EQ(g.cell(2, f->lines - 1), QStringLiteral("值%1").arg(f->lines - 1));
            continue;
        }
        // The text holds %2 twice, and a single arg call fills both places with the grid's line
        // count.
        EXPECT_EQ(box.home.prompts.messages[0],
                  QStringLiteral("打开备份失败?备份中的 %1 多于 %2 行（该表格含标题行共 %2 行），不是本系统的表格数据文件")
                      .arg(c.file)
                      .arg(f->lines));
        EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
        EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"previous.csv"});
        // A staging folder or a Back folder set aside would appear here as a third name.
        EXPECT_EQ(QDir(box.prog("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Back", "Data"}));
    }
}

// Empty lines at the end of a grid file are no rows: a file of its grid's
// lines plus empty last lines (as an editor leaves them) is taken whole, and
// a file of nothing but blank lines changes nothing.
TEST(Backup, EmptyLastLinesDoNotCountAgainstAGridsLines)
{
    struct Case {
        QString what;
        QString file;
        QByteArray tail; // after the file's full set of lines
        bool onlyTail;   // the file is the tail alone
    };
    // The second tail is four empty lines, ended by CRLF, LF, a lone CR and CRLF again, so each
    // kind of line end is tried after a full file.
    const QVector<Case> cases = {
        {QStringLiteral("SYSTEM.csv, one empty last line"), QStringLiteral("SYSTEM.csv"), "\r\n", false},
        {QStringLiteral("SYSTEM.csv, empty last lines of every ending"), QStringLiteral("SYSTEM.csv"), "\r\n\n\r\r\n",
         false},
        {QStringLiteral("TP.csv, one empty last line"), QStringLiteral("TP.csv"), "\r\n", false},
        {QStringLiteral("RINGGROUP.csv, LF ends"), QStringLiteral("RINGGROUP.csv"), "\n\n", false},
        {QStringLiteral("SYSTEM.csv of a million blank lines"), QStringLiteral("SYSTEM.csv"),
         QByteArray("\r\n").repeated(1000000), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        Sandbox box;
        const SnapshotFiles::File *f = SnapshotFiles::find(c.file);
        ASSERT_NE(f, nullptr);
        SnapshotCsv::Rows rows;
        for (int r = 0; r < f->lines; ++r)
            rows << QStringList{QString::number(r), QStringLiteral("x"), QStringLiteral("值%1").arg(r)};
        const QByteArray data = c.onlyTail ? c.tail : SnapshotCsv::format(rows) + c.tail;
        const QString archive = box.home.file(QStringLiteral("tail.QB"));
        makeZip(archive, {{c.file, data}});
        ConfigGrids grids;
        fillAll(grids, QStringLiteral("原"));
        const Snapshot before = snapshotOf(grids);
        SnapshotFiles files(grids);
        EXPECT_TRUE(BackupCommands(files).openBackup(archive));
        EXPECT_EQ(box.home.prompts.messages, QStringList{QStringLiteral("打开备份成功！")});
        const ConfigGrid &g = grids.*f->grid;
        // A million blank lines hold no row, so the restore succeeds and no cell changes. The test
        // before this one refuses the same lines once a row follows them, because then they count.
        if (c.onlyTail) {
            EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
            continue;
        }
        EXPECT_EQ(g.rowCount(), f->lines);
        EXPECT_EQ(g.cell(2, f->lines - 1), QStringLiteral("值%1").arg(f->lines - 1));
    }
}

// 打开备份 takes only the console's own table files from an archive; the
// others stay in the archive and are named. An archive of more entries than
// a backup of this system holds is refused before any entry is read, and
// nothing changes.
TEST(Backup, RestoreTakesOnlyTheTableFilesAndBoundsTheEntries)
{
    {
        Sandbox box;
        const QString archive = box.home.file(QStringLiteral("mixed.QB"));
        // Names are matched with their letter case, so tp.csv is reported among the unknown files
        // next to extra.csv. The message counts files at the top level, two here, apart from those
        // in folders, one here.
        makeZip(archive, {{"TP.csv", "端口,号码\r\n1,8001\r\n"},
                          {"MCALL.csv", "wake\r\n"},
                          {"extra.csv", "x\r\n"},
                          {"sub/notes.txt", "n"},
                          {"tp.csv", "another letter case"}});
        ConfigGrids grids;
        SnapshotFiles files(grids);
        ASSERT_TRUE(BackupCommands(files).openBackup(archive));
        EXPECT_EQ(box.home.prompts.messages,
                  QStringList{QStringLiteral("打开备份成功！\n备份中另有 2 个文件不是本系统的表格数据文件，未取出："
                                             "extra.csv、tp.csv\n备份中有 1 个文件位于文件夹中（本系统的备份不含文件夹），"
                                             "未取出：sub/notes.txt")});
        EXPECT_EQ(allFiles(box.prog("Back")), (QStringList{"MCALL.csv", "TP.csv"}));
        // Column 1 of row 1 is the second field of the second line, which shows that the title
        // line was loaded as row 0.
        EXPECT_EQ(grids.ExtGrid.cell(1, 1), QStringLiteral("8001"));
    }

    // Entries of one empty byte string each, written straight into a zip of
    // stored entries (what a hostile archive of 50,000 entries looks like).
    const auto manyEntries = [](int count, const std::function<QString(int)> &nameOf) {
        QByteArray local;
        QByteArray central;
        // Appends the lowest bytes of v, least significant first, as zip stores its numbers:
        // 0x031E in two bytes becomes 1E 03.
        const auto le = [](QByteArray &to, quint32 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                to += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        for (int i = 0; i < count; ++i) {
            const QByteArray name = nameOf(i).toUtf8();
            // Taken before the local header is added, because the central directory points to each
            // entry by this position. A local header is 30 bytes plus the name, so after e0.csv
            // with its 6 characters the next entry starts at 36.
            const quint32 offset = static_cast<quint32>(local.size());
            local += "PK\x03\x04";
            le(local, 10, 2);        // version needed
            le(local, 0, 2);         // flags
            le(local, 0, 2);         // stored
            le(local, 0, 4);         // time, date
            le(local, 0, 4);         // crc of nothing
            le(local, 0, 4);         // compressed size
            le(local, 0, 4);         // uncompressed size
            le(local, name.size(), 2);
            le(local, 0, 2);
            local += name;
            central += "PK\x01\x02";
            le(central, 0x031E, 2); // made by: unix
            le(central, 10, 2);
            le(central, 0, 2);
            le(central, 0, 2);
            le(central, 0, 4);
            le(central, 0, 4);
            le(central, 0, 4);
            le(central, 0, 4);
            le(central, name.size(), 2);
            le(central, 0, 2);       // extra
            le(central, 0, 2);       // comment
            le(central, 0, 2);       // disk
            le(central, 0, 2);       // internal attributes
            // Marks a regular file, 0x81A4 in the upper half, so the entries cannot be refused as
            // links or folders and only their number or names matter.
            le(central, 0100644u << 16, 4);
            le(central, offset, 4);
            central += name;
        }
        QByteArray zip = local + central;
        // The end record gives the entry count twice, for this disk and in total, in two bytes
        // each; 50,000 still fits below 65,536. The central directory follows the local entries at
        // once, so its offset is their total size.
        zip += "PK\x05\x06";
        le(zip, 0, 4);
        le(zip, count, 2);
        le(zip, count, 2);
        le(zip, central.size(), 4);
        le(zip, local.size(), 4);
        le(zip, 0, 2);
        return zip;
    };

    struct Case {
        QString what;
        QByteArray zip;
        bool accepted;
    };
    // The last two cases hold the limit from both sides. For 50,000 entries named TP.csv the
    // expected message speaks of the count and not of the repeated name, so the count has to be
    // judged first.
    const QVector<Case> cases = {
        {QStringLiteral("50,000 empty entries"),
         manyEntries(50000, [](int i) { return QStringLiteral("e%1.csv").arg(i); }), false},
        {QStringLiteral("50,000 empty TP.csv"), manyEntries(50000, [](int) { return QStringLiteral("TP.csv"); }),
         false},
        {QStringLiteral("one over the bound"),
         manyEntries(BackupArchive::MaxEntries + 1, [](int i) { return QStringLiteral("e%1.csv").arg(i); }), false},
        {QStringLiteral("at the bound"),
         manyEntries(BackupArchive::MaxEntries, [](int i) { return i ? QStringLiteral("e%1.csv").arg(i)
                                                                     : QStringLiteral("TP.csv"); }),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        Sandbox box;
        writeBytes(box.prog("Back/previous.csv"), "previous");
        const QString archive = box.home.file(QStringLiteral("many.QB"));
        // The bytes go to disk directly, without makeZip, since the archive is already complete.
        writeBytes(archive, c.zip);
        ConfigGrids grids;
        fillAll(grids, QStringLiteral("原"));
        const Snapshot before = snapshotOf(grids);
        SnapshotFiles files(grids);
        EXPECT_EQ(BackupCommands(files).openBackup(archive), c.accepted);
        ASSERT_EQ(box.home.prompts.messages.size(), 1);
        EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed"; // empty files change no cell
        if (c.accepted) {
            // Entry 0 is TP.csv, which leaves MaxEntries - 1 unknown files. The message gives the
            // full number but names only e1.csv to e10.csv and ends with 等, so a long list cannot
            // fill the box.
            EXPECT_TRUE(box.home.prompts.messages[0].startsWith(
                QStringLiteral("打开备份成功！\n备份中另有 %1 个文件不是本系统的表格数据文件，未取出：e1.csv、e2.csv")
                    .arg(BackupArchive::MaxEntries - 1)))
                << box.home.prompts.messages[0].toStdString();
            EXPECT_TRUE(box.home.prompts.messages[0].endsWith(QStringLiteral("e10.csv 等")));
            EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"TP.csv"});
            continue;
        }
        // The message reports the real number of entries: MaxEntries + 1 in the case just over the
        // bound and 50,000 in the other refused ones.
        EXPECT_TRUE(box.home.prompts.messages[0].startsWith(QStringLiteral("打开备份失败?备份文件含有 %1 个条目（本系统的备份最多 %2 个）")
                                                                .arg(c.what == QStringLiteral("one over the bound")
                                                                         ? BackupArchive::MaxEntries + 1
                                                                         : 50000)
                                                                .arg(BackupArchive::MaxEntries)))
            << box.home.prompts.messages[0].toStdString();
        EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"previous.csv"});
        EXPECT_EQ(QDir(box.prog("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Back", "Data"}));
    }
}

// The console's own backup holds its table files at the archive's top
// level, under their exact names, once each; that is all 打开备份 takes. A
// file in a folder is never read as a table, whatever its name; it is named
// as not taken. One of the table files twice cannot be told apart and
// refuses the archive; so does an archive without any grid file. Either
// way the grids and Back keep nothing of what was not taken.
TEST(Backup, OnlyTopLevelTableFilesAreTakenOnceEach)
{
    // %1 takes the number of files and %2 their names, exactly as they are stored in the archive,
    // backslashes and ./ included.
    const QString foldered = QStringLiteral("备份中有 %1 个文件位于文件夹中（本系统的备份不含文件夹），未取出：%2");
    struct Case {
        QString what;
        bool withConsoleBackup; // the console's own archive first, then `extra`
        QVector<Entry> extra;
        bool accepted;
        QString said;
    };
    // In the folder case four files are counted, since the entry a/ is a folder itself.
    // ./SYSTEM.csv counts as lying in a folder, and Data/TP.csv beside TP.csv is no second TP.csv.
    // An archive needs at least one grid file at the top level; MCALL.csv alone does not make it a
    // backup.
    const QVector<Case> cases = {
        {QStringLiteral("the console's own archive"), true, {}, true, QStringLiteral("打开备份成功！")},
        {QStringLiteral("Data/TP.csv after TP.csv, with other files"),
         true,
         {{"readme.txt", "read me"}, {"PBXDatabase.db", "db"}, {"Data/TP.csv", "x"}},
         true,
         QStringLiteral("打开备份成功！\n备份中另有 2 个文件不是本系统的表格数据文件，未取出：readme.txt、PBXDatabase.db\n")
             + foldered.arg(1).arg(QStringLiteral("Data/TP.csv"))},
        {QStringLiteral("table names in folders, any separator"),
         true,
         {{"a/", {}, 040755}, {"a/b/LINE.csv", "x"}, {"c\\PAS.csv", "x"}, {"./SYSTEM.csv", "x"}, {"MCALL.csv/TP.csv", "x"}},
         true,
         QStringLiteral("打开备份成功！\n")
             + foldered.arg(4).arg(QStringLiteral("a/b/LINE.csv、c\\PAS.csv、./SYSTEM.csv、MCALL.csv/TP.csv"))},
        {QStringLiteral("a second TP.csv"), true, {{"TP.csv", "x"}}, false,
         QStringLiteral("打开备份失败?备份中有不止一个 TP.csv，无法确定哪一个是表格数据，不是本系统的备份文件")},
        {QStringLiteral("a second MCALL.csv"), true, {{"MCALL.csv", "x"}}, false,
         QStringLiteral("打开备份失败?备份中有不止一个 MCALL.csv，无法确定哪一个是表格数据，不是本系统的备份文件")},
        {QStringLiteral("the Data folder zipped whole"),
         false,
         {{"Data/", {}, 040755}, {"Data/TP.csv", "x"}, {"Data/SYSTEM.csv", "x"}},
         false,
         QStringLiteral("打开备份失败?备份中没有本系统的表格数据文件（TP.csv、SYSTEM.csv、Route.csv、LINE.csv、PAS.csv、"
                        "LINEGROUP.csv、RINGGROUP.csv），不是本系统的备份文件\n")
             + foldered.arg(2).arg(QStringLiteral("Data/TP.csv、Data/SYSTEM.csv"))},
        {QStringLiteral("only the wake-up table"), false, {{"MCALL.csv", "wake\r\n"}}, false,
         QStringLiteral("打开备份失败?备份中没有本系统的表格数据文件（TP.csv、SYSTEM.csv、Route.csv、LINE.csv、PAS.csv、"
                        "LINEGROUP.csv、RINGGROUP.csv），不是本系统的备份文件")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        Sandbox box;
        ConfigGrids grids;
        fillAll(grids, QStringLiteral("备份"));
        SnapshotFiles files(grids);
        giveWakeUpTable(files);
        BackupCommands backup(files);
        const QString own = box.home.file(QStringLiteral("own.QB"));
        ASSERT_TRUE(backup.saveBeforeBackup());
        ASSERT_TRUE(backup.writeBackup(own));
        // Kept from the moment of the backup, because the grids get other texts before the
        // restore. An accepted archive has to bring exactly these back.
        const Snapshot backedUp = snapshotOf(grids);
        QVector<Entry> entries;
        if (c.withConsoleBackup) {
            // The entries are read into a list and written anew by makeZip. A map such as
            // zipContents returns could not carry the second TP.csv that some cases append.
            QuaZip zip(own);
            ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
            for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
                QuaZipFile in(&zip);
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                entries.append({in.getActualFileName(), in.readAll()});
            }
        }
        entries += c.extra;
        const QString archive = box.home.file(QStringLiteral("restore.QB"));
        makeZip(archive, entries);

        writeBytes(box.prog("Back/previous.csv"), "previous");
        // Makes the current grids differ from the backed-up ones, so a refused restore and a
        // successful one cannot look alike.
        fillAll(grids, QStringLiteral("改过"));
        const Snapshot before = snapshotOf(grids);
        box.home.prompts.messages.clear();
        EXPECT_EQ(backup.openBackup(archive), c.accepted);
        EXPECT_EQ(box.home.prompts.messages, QStringList{c.said});
        if (!c.accepted) {
            EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
            EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"previous.csv"});
            continue;
        }
        // Exactly the backed-up grids: nothing read from the extra entries.
        EXPECT_TRUE(snapshotOf(grids) == backedUp) << "grid texts differ from the backup";
        EXPECT_EQ(allFiles(box.prog("Back")),
                  (QStringList{"LINE.csv", "LINEGROUP.csv", "MCALL.csv", "PAS.csv", "RINGGROUP.csv", "Route.csv",
                               "SYSTEM.csv", "TP.csv"}));
        // The grid holds the restored texts by now, so its CSV form must match the file in Back
        // byte for byte. The x of an extra entry would show here.
        EXPECT_EQ(readBytes(box.prog("Back/TP.csv")), SnapshotCsv::format(grids.ExtGrid));
    }
}

// One sandbox serves all the archives, so anything that one of them leaves behind is found by the
// checks of that round.
TEST(Backup, HostileArchivesNeverWriteOutsideBack)
{
    Sandbox box;
    const QString outside = box.home.file(QStringLiteral("outside.csv"));
    // The first two archives start with a good TP.csv, which must not be taken either: one bad
    // entry refuses them whole. A link entry carries its target as data. The last archive first
    // makes a link and then repeats its name, so that a plain write to the second entry would go
    // through the link.
    const QVector<QVector<Entry>> archives = {
        {{"TP.csv", "a,b\r\n"}, {"../outside.csv", "escaped"}},
        {{"TP.csv", "a,b\r\n"}, {"sub/../../outside.csv", "escaped"}},
        {{"..\\outside.csv", "escaped"}},
        {{outside, "escaped"}}, // absolute path
        {{"C:/outside.csv", "escaped"}},
        {{"TP.csv", "../outside.csv", 0120777}}, // a link
        {{"link", outside.toUtf8(), 0120777}, {"link", "through the link"}},
    };
    int n = 0;
    for (const auto &entries : archives) {
        SCOPED_TRACE(n);
        writeBytes(box.prog("Back/previous.csv"), "previous");
        ConfigGrids grids;
        fill(grids.ExtGrid, QStringLiteral("原"));
        const Snapshot before = snapshotOf(grids);
        SnapshotFiles files(grids);
        const QString archive = box.home.file(QStringLiteral("hostile%1.QB").arg(n++));
        // The expected refusals concern names and entry types, so makeZip stores both exactly as
        // given.
        makeZip(archive, entries);
        box.home.prompts.messages.clear();
        EXPECT_FALSE(BackupCommands(files).openBackup(archive));
        ASSERT_EQ(box.home.prompts.messages.size(), 1);
        EXPECT_TRUE(box.home.prompts.messages[0].startsWith(QStringLiteral("打开备份失败?")));
        EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
        // exists() follows a link and is false when the target is absent, so isSymLink is asked as
        // well to notice a dangling one.
        EXPECT_FALSE(QFileInfo(outside).exists() || QFileInfo(outside).isSymLink());
        // Where drive letters mean nothing, this is a relative path, looked up below the working
        // directory and so outside the sandbox that is listed next.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("C:/outside.csv")));
        // Back is as it was; nothing else appeared anywhere in the sandbox.
        EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"previous.csv"});
        // Lists the whole temporary root and not just prog, so a file that got out would be seen
        // under whatever name it has. The archives are the test's own files and are taken off the
        // list first.
        QStringList everything = allFiles(box.home.path());
        everything.removeIf([](const QString &f) { return f.endsWith(QLatin1String(".QB")); });
        EXPECT_EQ(everything, QStringList{"prog/Back/previous.csv"});
    }
}

TEST(Backup, FailedRestoreLeavesGridsAndBackUnchanged)
{
    Sandbox box;
    const QString good = box.home.file(QStringLiteral("good.QB"));
    // Two hundred lines of differing numbers, from 0,0 and 7919,104729 onwards, give the first
    // entry a body of compressed data to damage.
    QByteArray bigGrid;
    for (int r = 0; r < 200; ++r)
        bigGrid += QByteArray::number(r * 7919) + "," + QByteArray::number(r * 104729) + "\r\n";
    makeZip(good, {{"TP.csv", bigGrid}, {"SYSTEM.csv", "x,y\r\n"}});
    // A valid archive whose data is damaged: every byte of the first entry's
    // compressed data flipped (local header: 30 bytes, name, extra field).
    const QString damaged = box.home.file(QStringLiteral("damaged.QB"));
    {
        QByteArray bytes = readBytes(good);
        // Reads two bytes, the lower one first. The quint8 casts keep bytes of 0x80 and above from
        // turning negative before they are combined.
        auto u16 = [&bytes](int at) { return quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8); };
        // The name's length is at offset 26 and the extra field's at 28. For TP.csv without an
        // extra field the data starts at 30 + 6 + 0 = 36.
        const int start = 30 + u16(26) + u16(28);
        // The compressed size takes four bytes from offset 18, read as two halves. It has to be in
        // the local header itself; a 0 there would leave nothing to damage, and the ASSERT stops
        // the test.
        const int size = u16(18) | (u16(20) << 16);
        ASSERT_GT(size, 0);
        // Only the data is flipped. The headers and the central directory stay readable, so the
        // archive still opens and the damage shows when TP.csv is unpacked.
        for (int i = start; i < start + size; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
        writeBytes(damaged, bytes);
    }
    const QString malformed = box.home.file(QStringLiteral("malformed.QB"));
    // TP.csv is well formed and comes first, while SYSTEM.csv has a quote that is not closed. The
    // snapshot check therefore fails if any grid is loaded before all the files have been parsed.
    makeZip(malformed, {{"TP.csv", "新,新\r\n"}, {"SYSTEM.csv", "\"unclosed,1\r\n"}});
    const QString notZip = box.home.file(QStringLiteral("text.QB"));
    writeBytes(notZip, "this is not an archive");
    const QString missing = box.home.file(QStringLiteral("missing.QB"));

    // Each case names a piece of the message that shows the cause: the file concerned when an
    // entry is bad, or a general text when the file is no archive or does not exist.
    const struct { const QString *archive; const char *reasonPart; } cases[] = {
        {&malformed, "SYSTEM.csv"}, {&damaged, "TP.csv"}, {&notZip, "不是可以读取的备份文件"},
        {&missing, "不是可以读取的备份文件"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive->toStdString());
        writeBytes(box.prog("Back/previous.csv"), "previous");
        ConfigGrids grids;
        fillAll(grids, QStringLiteral("原"));
        const Snapshot before = snapshotOf(grids);
        SnapshotFiles files(grids);
        box.home.prompts.messages.clear();
        EXPECT_FALSE(BackupCommands(files).openBackup(*c.archive));
        ASSERT_EQ(box.home.prompts.messages.size(), 1);
        EXPECT_TRUE(box.home.prompts.messages[0].startsWith(QStringLiteral("打开备份失败?")));
        EXPECT_TRUE(box.home.prompts.messages[0].contains(QString::fromUtf8(c.reasonPart)))
            << box.home.prompts.messages[0].toStdString();
        EXPECT_TRUE(snapshotOf(grids) == before) << "grid texts changed";
        EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"previous.csv"});
        EXPECT_EQ(QDir(box.prog("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Back", "Data"}));
    }
}

// The files of an earlier restore are never read as part of a later one,
// and never deleted: each restore keeps the previous Back folder beside the
// new one.
TEST(Backup, StaleFilesInBackAreKeptAsideAndNotLoaded)
{
    // Back starts with a grid file that the archive does not contain, which would be loaded if the
    // restore read whatever it finds there.
    Sandbox box;
    const QByteArray stale("陈旧,陈旧\r\n陈旧,陈旧\r\n");
    writeBytes(box.prog("Back/LINEGROUP.csv"), stale);
    writeBytes(box.prog("Back/sub/notes.txt"), "notes");
    const QString archive = box.home.file(QStringLiteral("partial.QB"));
    makeZip(archive, {{"TP.csv", "a,b\r\n"}});
    ConfigGrids grids;
    fill(grids.LineGroupGrid, QStringLiteral("现"));
    // fill also writes over the grid's fixed texts. afterLoad puts them back before the snapshot
    // is taken, so the restore's own load does not appear as a change.
    grids.afterLoad();
    const auto before = cellsOf(grids.LineGroupGrid);
    SnapshotFiles files(grids);
    ASSERT_TRUE(BackupCommands(files).openBackup(archive));
    // The archive brought no LINEGROUP.csv, so this grid keeps its current texts and takes nothing
    // from the old file.
    EXPECT_TRUE(cellsOf(grids.LineGroupGrid) == before) << "grid texts changed";
    EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"TP.csv"});
    const QStringList kept = QDir(box.prog("")).entryList({QStringLiteral("Back.old-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    // The folder set aside has to be complete, with its subfolder and with files that are no
    // tables.
    EXPECT_EQ(allFiles(box.prog(kept[0])), (QStringList{"LINEGROUP.csv", "sub/notes.txt"}));
    EXPECT_EQ(readBytes(box.prog(kept[0] + QStringLiteral("/LINEGROUP.csv"))), stale);

    // Restored again at once: the first archive's Back is kept too.
    makeZip(archive, {{"PAS.csv", "c,d\r\n"}});
    ASSERT_TRUE(BackupCommands(files).openBackup(archive));
    EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"PAS.csv"});
    QStringList all = QDir(box.prog("")).entryList({QStringLiteral("Back.old-*")}, QDir::Dirs);
    ASSERT_EQ(all.size(), 2);
    // Taking the first kept folder off the list leaves the one that the second restore set aside,
    // which holds the TP.csv of the first. The two restores follow each other directly, so the
    // folder names must differ even then.
    all.removeAll(kept[0]);
    EXPECT_EQ(allFiles(box.prog(all[0])), QStringList{"TP.csv"});
    EXPECT_EQ(allFiles(box.prog(kept[0])), (QStringList{"LINEGROUP.csv", "sub/notes.txt"}));
}

// The restore has to replace the link itself. Writing through it would put TP.csv into the other
// folder, and emptying Back through it would delete precious.txt.
TEST(Backup, BackAsALinkIsReplacedWithoutTouchingItsTarget)
{
    Sandbox box;
    const QString elsewhere = box.home.file(QStringLiteral("elsewhere"));
    writeBytes(elsewhere + QStringLiteral("/precious.txt"), "precious");
    // Sandbox has made Back as an empty folder, and it must go before a link can take its name.
    QDir(box.prog("")).rmdir(QStringLiteral("Back"));
    ASSERT_TRUE(QFile::link(elsewhere, box.prog("Back")));
    const QString archive = box.home.file(QStringLiteral("a.QB"));
    makeZip(archive, {{"TP.csv", "a,b\r\n"}});
    ConfigGrids grids;
    SnapshotFiles files(grids);
    ASSERT_TRUE(BackupCommands(files).openBackup(archive));
    EXPECT_EQ(readBytes(elsewhere + QStringLiteral("/precious.txt")), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(box.prog("Back")).isSymLink());
    EXPECT_EQ(allFiles(box.prog("Back")), QStringList{"TP.csv"});
}

namespace {
// Sets the uncompressed size an archive of one entry declares for it, in
// its local header and in the central directory.
QByteArray withDeclaredSize(QByteArray zip, quint32 size)
{
    // Overwrites four bytes, lowest first: a size of 10 becomes 0A 00 00 00.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // EXPECT is used here because ASSERT works only in functions that return nothing.
    EXPECT_TRUE(zip.startsWith("PK\x03\x04"));
    // The single entry's local header starts at 0 and holds the uncompressed size at offset 22.
    // The central header holds it at offset 24, and both are changed so that they agree with each
    // other.
    put(22);
    // Searches from the end, so the same four bytes occurring by chance in the compressed data
    // before it are passed over.
    const qsizetype central = zip.lastIndexOf("PK\x01\x02");
    EXPECT_GT(central, 0);
    put(central + 24);
    return zip;
}
} // namespace

// Two reasons for refusal are told apart. An entry of MaxEntryBytes + 1 that declares its true
// size is too large (过大). The same data declared as MaxEntryBytes gets past that test and counts
// as damaged (损坏), because it unpacks to more than was declared.
TEST(BackupArchive, EntriesOverTheLimitOrUnlikeTheirDeclaredSizeAreRefused)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("t.QB"));
    const QString dest = dir.filePath(QStringLiteral("Back"));
    const QByteArray limit(BackupArchive::MaxEntryBytes, 'x');
    const QByteArray overLimit(BackupArchive::MaxEntryBytes + 1, 'x');
    struct Case {
        const char *what;
        QByteArray data;
        qint64 declared; // -1: as written
        bool accepted;
        const char *reason;
    };
    const Case cases[] = {
        {"declared as written", "0123456789", -1, true, ""},
        {"at the limit", limit, -1, true, ""},
        {"over the limit", overLimit, -1, false, "过大"},
        {"over the limit, declared at it", overLimit, BackupArchive::MaxEntryBytes, false, "损坏"},
        {"over the limit, declared small", overLimit, 10, false, "损坏"},
        {"more than declared", "0123456789", 4, false, "损坏"},
        {"one byte more than declared", "0123456789", 9, false, "损坏"},
        {"less than declared", "0123456789", 11, false, "损坏"},
        {"empty, declared one byte", "", 1, false, "损坏"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeZip(archive, {{QStringLiteral("TP.csv"), c.data}});
        // The archive is written properly first and only the declared size is changed afterwards,
        // so the data and its checksum stay right and the size is the only thing that disagrees.
        if (c.declared >= 0)
            writeBytes(archive, withDeclaredSize(readBytes(archive), static_cast<quint32>(c.declared)));
        // Each case gets an empty folder, so the check after a refusal sees only what this extract
        // call has left.
        QDir(dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dest));
        QStringList written;
        QString error;
        EXPECT_EQ(BackupArchive::extract(archive, dest, {QStringLiteral("TP.csv")}, &written, nullptr, &error),
                  c.accepted)
            << error.toStdString();
        if (c.accepted) {
            EXPECT_EQ(written, QStringList{"TP.csv"});
            EXPECT_EQ(readBytes(dest + QStringLiteral("/TP.csv")), c.data);
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
            // A wrong size may show only after much of the entry has been unpacked, so a refusal
            // also has to leave no partly written file behind and report none as written.
            EXPECT_TRUE(written.isEmpty());
            EXPECT_TRUE(QDir(dest).isEmpty());
        }
    }
}
