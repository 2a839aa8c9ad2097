#pragma once
#include "config/snapshotcsv.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class ConfigGrid;
class ConfigGrids;

// The grid snapshot files in the program's Data folder: the seven
// configuration grids between runs (they also hold the grids' row and column
// titles). Loaded once at start, saved at exit and before every backup.
class SnapshotFiles
{
public:
    struct File
    {
        const char *name;               // exact name and letter case
        ConfigGrid ConfigGrids::*grid;
        // Lines of the file (title row included): the most taken at start,
        // and the most a restored backup may bring (a file with more is
        // refused, so no grid ever grows beyond them).
        int lines;
    };
    // In the order they are loaded.
    static const std::array<File, 7> &files();
    static const File *find(const QString &name);

    // The wake-up table's own file, kept beside the grid files.
    static QString wakeUpFileName() { return QStringLiteral("MCALL.csv"); }

    explicit SnapshotFiles(ConfigGrids &grids);

    static QString dataFolder();            // program folder + "Data"
    static QString path(const QString &name); // program folder + "Data/" + name

    // Start: loads every grid whose file exists (a missing file: nothing
    // said, the grid stays as it is); a file that cannot be read or is not a
    // well-formed snapshot is reported through the prompter and leaves its
    // grid untouched, the others still load. Then the read-only cells.
    //
    // A file that could not be loaded is kept: it is renamed aside (name +
    // ".damaged-" + date and time, which the message names), and its grid is
    // not saved at exit or before a backup while it still holds only what
    // the window gave it (a download or restored backup fills it, and then
    // it is saved again). When the file cannot be renamed, its grid is never
    // saved over it in this run.
    void loadAll();
    // The name a damaged file is kept under, made at `when`.
    static QString damagedName(const QString &name, const QDateTime &when);

    // A table whose file could not be loaded at start, and what it held
    // right after the start. It is saved over its file only once the file
    // was moved aside and the table holds something of its own.
    struct Unloaded {
        QByteArray asStarted;
        bool keptAside = false;
        bool maySave(const QByteArray &now) const { return keptAside && now != asStarted; }
    };
    // Start: reads Data/<name> (at most `maxRows` lines) into `rows`. A
    // missing file gives false and leaves `unloaded` empty. A file that
    // cannot be read or is no well-formed snapshot is renamed aside (see
    // damagedName) and reported: the message names the file, the reason,
    // `notLoaded` (what the user goes without) and where the file is kept;
    // `unloaded` then says whether it could be moved.
    static bool loadOrKeepAside(const QString &name, int maxRows, const QString &notLoaded, SnapshotCsv::Rows *rows,
                                std::optional<Unloaded> *unloaded);

    // Exit: TP, SYSTEM, Route, LINE, LINEGROUP, RINGGROUP, PAS, then the
    // wake-up table and the cells that carry the changed mark (see
    // ChangedMarks; loaded again by loadAll). Every file is written whole to
    // a temporary file that then replaces the old one, so a failed write
    // keeps the previous file. Returns false with the failures (one per
    // line) in `error`.
    bool saveAll(QString *error);
    // Before a backup: TP, MCALL, SYSTEM, Route, LINE, PAS, LINEGROUP,
    // RINGGROUP. Stops at the first failure.
    bool saveForBackup(QString *error);

    // Writes the wake-up table to the given path (its owner installs it);
    // unset, the wake-up table is not written.
    std::function<bool(const QString &path, QString *error)> wakeUpTableSaver;

    // The title row a table's file begins with (the delivered files' titles,
    // the fixed ones of the group grids, the wake-up table's); empty for a
    // name that is no table's.
    static QStringList titleRow(const QString &name);

    // Reads one grid file into rows (no grid touched).
    // A FIFO, device or folder is refused without being opened for reading;
    // `encoding` tells a file found in UTF-8. A file named as one of the
    // tables has its encoding judged by that table's title row too (see
    // SnapshotCsv::parse).
    static bool readFile(const QString &filePath, int maxRows, SnapshotCsv::Rows *rows, QString *error,
                         gbk::Encoding *encoding = nullptr);
    // Writes one grid whole through a temporary file.
    static bool saveGrid(const ConfigGrid &grid, const QString &filePath, QString *error);


    ConfigGrids &grids() { return m_grids; }

private:
    bool saveNamed(const QString &name, QString *error);
    // The changed marks of the grids (ChangedMarks): put back on the grids
    // whose files were `loaded`; saved, or the file removed when no cell
    // carries the mark.
    void loadChangedMarks(const QStringList &loaded);
    bool saveChangedMarks(QString *error);
    static constexpr qint64 kChangedMarksMaxBytes = 1024 * 1024;

    ConfigGrids &m_grids;
    // Grids whose file could not be loaded.
    QHash<QString, Unloaded> m_unloaded;
};
