/*
 * Writes the changed marks of the grids out as a short text list and sets them again from such a
 * list. Both directions use the snapshot file table, which pairs a file name with a grid, so a
 * mark is stored under the name of the file that holds its grid's texts. apply has to run after
 * the grids are loaded: it checks positions against their present size and rewrites group titles
 * that a load sets back to plain numbers.
 */
#include "config/changedmarks.h"

#include "config/configgrids.h"
#include "config/editpipeline.h"
#include "config/snapshotfiles.h"

QString ChangedMarks::fileName()
{
    return QStringLiteral("CHANGED.txt");
}

QByteArray ChangedMarks::format(const ConfigGrids &grids)
{
    QByteArray out;
    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        const ConfigGrid &grid = grids.*f.grid;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.colCount(); ++c)
                if (grid.mark(c, r) == ConfigGrid::ChangedMark)
                    out += QByteArray(f.name) + ',' + QByteArray::number(c) + ',' + QByteArray::number(r) + "\r\n";
    }
    return out;
}

void ChangedMarks::apply(const QByteArray &text, const QStringList &loaded, ConfigGrids &grids)
{
    // Lines end in CR LF, so a split at LF leaves a CR for trimmed() to drop. The empty piece
    // behind the last line has one field, not three, and is skipped.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 3)
            continue;
        const QString name = QString::fromLatin1(fields[0]);
        const SnapshotFiles::File *f = SnapshotFiles::find(name);
        bool colOk = false, rowOk = false;
        const int c = fields[1].toInt(&colOk);
        const int r = fields[2].toInt(&rowOk);
        ConfigGrid *grid = f ? &(grids.*f->grid) : nullptr;
        if (!grid || !loaded.contains(name) || !colOk || !rowOk || c < 0 || r < 0 || c >= grid->colCount()
            || r >= grid->rowCount())
            continue;
        grid->setMark(c, r, ConfigGrid::ChangedMark);
    }
    // A group edited and not uploaded (or cut short) waits for its double
    // click again; the load gave its title the group number.
    for (ConfigGrid *groups : {&grids.LineGroupGrid, &grids.RingGroupGrid})
        for (int r = 1; r < groups->rowCount(); ++r)
            if (groups->mark(0, r) == ConfigGrid::ChangedMark && groups->cell(0, r) != QStringLiteral("夜间响铃组"))
                groups->setCell(0, r, GridEditor::DblClickToUpload);
}
