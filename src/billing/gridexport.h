#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Export of a result grid to a spreadsheet (.xlsx) or to fixed-width text.
// The rows are handed in by a source that reads them one by one, so a large
// result is written without being held in memory.
namespace gridexport {

using RowSink = std::function<void(const QStringList &cells)>;
// Calls the sink for every row in order; false (with the reason) on a failure.
using RowSource = std::function<bool(const RowSink &sink, QString *error)>;

// Text: one line (CR LF) per row, the titles first; every cell is followed
// by blanks up to the width of its column's widest cell plus one, a Chinese
// (wide) character counting two columns. UTF-8. The source is read twice.
bool writeText(const QString &path, const QStringList &titles, const RowSource &rows, QString *error);
// What a column's cells are in a workbook: text as shown (names, numbers
// dialled, dates, times), a number (counts, durations, rates) or an amount
// of money (a number shown "0.00"). A Number or Money cell whose text is not
// a plain decimal ("12", "-0.50") is written as text.
enum class CellType { Text, Number, Money };
using CellTypes = QVector<CellType>; // per column; columns past the end are Text

// A workbook (.xlsx, Office Open XML) with one sheet: the titles in the
// first row (text), then the rows, each cell of the type of its column. At
// most 1,048,576 rows.
bool writeXlsx(const QString &path, const QStringList &titles, const RowSource &rows, QString *error,
               const CellTypes &types = {});

// Display columns of a text: 2 for every wide character.
int displayWidth(const QString &text);

// The file name a save dialog's choice becomes: a text export appends ".txt"
// unless the name contains it; a spreadsheet export appends ".xlsx" when the
// name has no dot.
QString textFileName(const QString &chosen);
QString xlsxFileName(const QString &chosen);
// The proposed name: start date + "--" + end date + suffix.
QString proposedName(const QString &d1, const QString &d2, const QString &suffix);

} // namespace gridexport
