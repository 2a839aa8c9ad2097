#include "config/snapshotcsv.h"

#include "config/configgrid.h"
#include "store/gbk.h"

#include <algorithm>

namespace SnapshotCsv {

QString quoteField(const QString &text)
{
    const bool needsQuotes = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                             || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray format(const Rows &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += QLatin1Char(',');
            text += quoteField(row[c]);
        }
        text += QLatin1String("\r\n");
    }
    QByteArray bytes = gbk::encode(text);
    // Bytes that begin as the UTF-8 byte-order mark are read as UTF-8. A
    // first cell whose GBK bytes begin so ("锘" and a character led by BF)
    // and that went out without quotes gets them: the file then begins '"'.
    if (bytes.startsWith(gbk::utf8Bom())) {
        const QByteArray first = gbk::encode(rows.first().first());
        bytes = '"' + first + '"' + bytes.mid(first.size());
    }
    return bytes;
}

bool formatExact(const ConfigGrid &grid, QByteArray *bytes, QString *where)
{
    *bytes = format(grid);
    if (!bytes->contains('?'))
        return true;
    // A '?' may stand for a character GBK has no place for: find the cell.
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.colCount(); ++c) {
            bool exact = true;
            gbk::encode(grid.cell(c, r), &exact);
            if (!exact) {
                if (where)
                    *where = QStringLiteral("第 %1 行第 %2 列").arg(r + 1).arg(c + 1);
                return false;
            }
        }
    return true;
}

QByteArray format(const ConfigGrid &grid)
{
    Rows rows;
    rows.reserve(grid.rowCount());
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList row;
        row.reserve(grid.colCount());
        for (int c = 0; c < grid.colCount(); ++c)
            row << grid.cell(c, r);
        rows << row;
    }
    return format(rows);
}

QChar detectSeparator(const QString &text)
{
    bool inQuotes = false;
    int semicolons = 0;
    int tabs = 0;
    for (QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            break;
        if (ch == QLatin1Char(','))
            return ch;
        if (ch == QLatin1Char(';'))
            ++semicolons;
        else if (ch == QLatin1Char('\t'))
            ++tabs;
    }
    if (semicolons > 0)
        return QLatin1Char(';');
    if (tabs > 0)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

namespace {

// Reads text into rows (see parse); false with the reason in `error`.
bool parseText(const QString &text, int maxRows, Rows *rows, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QChar sep = detectSeparator(text);
    // Empty last lines are no rows: the text ends at its last line that
    // holds something. (Inside an unclosed quote the end is an error anyway.)
    qsizetype n = text.size();
    while (n > 0 && (text[n - 1] == QLatin1Char('\r') || text[n - 1] == QLatin1Char('\n')))
        --n;
    qsizetype i = 0;
    int line = 1; // physical line, for messages
    while (i < n && (maxRows <= 0 || rows->size() < maxRows)) {
        const int rowLine = line;
        QStringList row;
        bool rowDone = false;
        while (!rowDone) {
            QString field;
            if (i < n && text[i] == QLatin1Char('"')) {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar ch = text[i];
                    if (ch == QLatin1Char('"')) {
                        if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                            field += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (ch == QLatin1Char('\n') || (ch == QLatin1Char('\r') && !(i + 1 < n && text[i + 1] == QLatin1Char('\n'))))
                        ++line;
                    field += ch;
                    ++i;
                }
                if (!closed)
                    return fail(QStringLiteral("第 %1 行的引号没有结束").arg(rowLine));
                if (i < n && text[i] != sep && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
                    return fail(QStringLiteral("第 %1 行的引号后面多出了文字").arg(line));
            } else {
                while (i < n && text[i] != sep && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
                    field += text[i++];
            }
            row << field;
            if (row.size() > MaxFields)
                return fail(QStringLiteral("第 %1 行的字段超过 %2 个").arg(rowLine).arg(MaxFields));
            if (i >= n) {
                rowDone = true;
            } else if (text[i] == sep) {
                ++i;
            } else { // line end: CR LF, LF or CR
                if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                    ++i;
                ++i;
                ++line;
                rowDone = true;
            }
        }
        rows->append(row);
    }
    return true;
}

// The title cells beyond ASCII that the first line of `text` holds where
// `titles` expects them: a cell in ASCII reads the same in GBK and UTF-8 and
// tells nothing.
int titlesMatched(const QString &text, const QStringList &titles)
{
    Rows first;
    if (!parseText(text, 1, &first, nullptr) || first.isEmpty())
        return 0;
    int matched = 0;
    for (int c = 0; c < std::min<int>(first[0].size(), titles.size()); ++c) {
        const QString &cell = first[0][c];
        if (cell == titles[c] && std::any_of(cell.begin(), cell.end(), [](QChar ch) { return ch.unicode() >= 0x80; }))
            ++matched;
    }
    return matched;
}

} // namespace

bool parse(const QByteArray &bytes, int maxRows, Rows *rows, QString *error, gbk::Encoding *encoding,
           const QStringList &titles)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    rows->clear();
    if (bytes.size() > MaxFileBytes)
        return fail(QStringLiteral("文件过大（%1 字节），不是表格数据文件").arg(bytes.size()));
    if (bytes.contains('\0'))
        return fail(QStringLiteral("文件中含有二进制数据，不是表格数据文件"));

    gbk::Encoding found = gbk::detect(bytes);
    // Bytes both encodings read whole are GBK, unless the title row says
    // otherwise: only the UTF-8 reading gives the titles the table has.
    if (!titles.isEmpty() && gbk::readsBothWays(bytes)
        && titlesMatched(gbk::decodeAs(gbk::Encoding::Gbk, bytes), titles) == 0
        && titlesMatched(gbk::decodeAs(gbk::Encoding::Utf8, bytes), titles) > 0)
        found = gbk::Encoding::Utf8;
    if (encoding)
        *encoding = found;
    bool exact = true;
    const QString text = gbk::decodeAs(found, bytes, &exact);
    if (!exact)
        return fail(QStringLiteral("文件中有既不是 GBK 也不是 UTF-8 编码的字节，不是表格数据文件"));
    return parseText(text, maxRows, rows, error);
}

void apply(const Rows &rows, ConfigGrid &grid)
{
    int cols = grid.colCount();
    for (const QStringList &row : rows)
        cols = std::max<int>(cols, row.size());
    const int rowCount = std::max<int>(grid.rowCount(), rows.size());
    if (cols != grid.colCount() || rowCount != grid.rowCount())
        grid.resize(cols, rowCount);
    grid.setAllCells(rows);
}

} // namespace SnapshotCsv
