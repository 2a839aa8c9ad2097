#pragma once
#include "store/gbk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class ConfigGrid;

// The comma-separated text of a grid snapshot: one line per grid row (row 0,
// the titles, first), every column of the row (column 0 first), so that line
// r, field c is cell (c, r). Code page 936, lines ending CR LF. A field that
// holds a comma, a double quote or a line break is put in double quotes with
// inner double quotes doubled, and so is a first cell whose bytes would begin
// as the UTF-8 byte-order mark; every other field is written as it is.
namespace SnapshotCsv {

using Rows = QVector<QStringList>;

// Largest snapshot file read, and the most fields a line may have: anything
// beyond is not a grid snapshot.
constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;
constexpr int MaxFields = 256;

// The field as it goes into a line.
QString quoteField(const QString &text);
// Every row of `rows`, each line ending CR LF, as GBK bytes.
QByteArray format(const Rows &rows);
// The whole grid (titles included) as GBK bytes.
QByteArray format(const ConfigGrid &grid);
// The same, false when a cell holds a character GBK cannot store (`where`
// names the first such cell: "第 r 行第 c 列", counted from the titles).
bool formatExact(const ConfigGrid &grid, QByteArray *bytes, QString *where);

// The separator a file uses, found on its first line outside quotes: the
// comma whenever there is one, else a semicolon, else a tab; comma by default.
QChar detectSeparator(const QString &text);

// Reads GBK bytes into rows, at most `maxRows` lines (0: all). Line ends may
// be CR LF, LF or CR; quoted fields may hold line breaks; empty lines at the
// end of the text are no rows (an empty line between rows is one). The
// encoding is found by gbk::detect: a file in UTF-8 with its BOM, or without
// it and not GBK throughout, is read as UTF-8, and `encoding` says so. Bytes
// that read whole both ways are GBK unless `titles` (the title row the
// table expects) is given and only the UTF-8 reading's first line holds one
// of its titles beyond ASCII.
// Returns false with a Chinese reason in `error` (line number included)
// when the text is not a well-formed snapshot: bytes that are neither GBK
// nor UTF-8, an unclosed quote, text after a closing quote, NUL bytes, too
// many fields or too large a file.
bool parse(const QByteArray &bytes, int maxRows, Rows *rows, QString *error, gbk::Encoding *encoding = nullptr,
           const QStringList &titles = {});

// Puts `rows` into the grid in one step: the grid grows to hold every line
// and field, it never shrinks; cells the rows do not reach keep their text.
// Marks and read-only flags stay.
void apply(const Rows &rows, ConfigGrid &grid);

} // namespace SnapshotCsv
