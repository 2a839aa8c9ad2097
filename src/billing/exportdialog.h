#pragma once
#include "billing/gridexport.h"

#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QWidget;

// Pieces the query tab and the statistics window share.
namespace billingui {

// The group "选择话务类型" with the eight call-type boxes CheckBox1..8.
QGroupBox *makeCallTypeBoxes(QWidget *parent, QCheckBox *boxes[8]);

// Asks for the file name of an export.
using AskFileName = std::function<QString(const QString &proposed, const QString &filter)>;
// A save dialog starting in the working folder.
AskFileName saveDialog(QWidget *parent, const QString &caption);

// An export from start to end: the proposed name D1 + "--" + D2 with the
// file type's filter, the name completed with its extension (asking before
// a completed name overwrites a file), the file written, and "导出成功!" or
// "导出失败?", followed by the reason when `showReason` (the statistics);
// the call query shows "导出失败?" alone and the reason goes to the run log.
// A spreadsheet's cells take the types of `types`.
void exportRows(const AskFileName &ask, const QString &d1, const QString &d2, bool spreadsheet,
                const QStringList &titles, const gridexport::RowSource &rows, const gridexport::CellTypes &types,
                bool showReason);

} // namespace billingui
