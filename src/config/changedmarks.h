#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class ConfigGrids;

// The cells of the configuration grids that carry the changed mark (edited
// and not at the switch yet: a send cut short, a group not uploaded), kept
// between runs beside the snapshot files. The snapshots hold the grids'
// texts only, so without it a text the switch does not have would come back
// looking as if the switch had it.
namespace ChangedMarks {

// The file in the Data folder.
QString fileName();

// One line per marked cell, "<snapshot file name>,<col>,<row>" (ASCII,
// CR LF); empty when no cell carries the changed mark.
QByteArray format(const ConfigGrids &grids);

// Puts the changed mark on the cells `text` names, in the grids whose
// snapshot files are among `loaded`; a trunk-group or ring-group row whose
// title is marked reads "双击上传" again. Lines that name no such cell are
// passed over.
void apply(const QByteArray &text, const QStringList &loaded, ConfigGrids &grids);

} // namespace ChangedMarks
