/*
 * Turns rows pushed by a callback source into padded text or a one-sheet workbook, and brings the
 * result to its target path only once it is complete. Text takes two passes over the source, the
 * first to measure the columns and the second to write them. The workbook takes one pass,
 * streaming the sheet's XML into a zip archive held in memory. Cell strings are written inline in
 * the sheet, so the package needs no shared-string part. A source that returns false ends either
 * export with the reason it gave.
 */
#include "billing/gridexport.h"

#include "store/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QBuffer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <vector>

namespace gridexport {

namespace {

// Ranges of Unicode code points shown two columns wide: Hangul, kana, Chinese characters and
// full-width forms among them. The argument must be a whole code point, since the last range lies
// beyond what one UTF-16 unit can hold.
bool wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int displayWidth(const QString &text)
{
    int w = 0;
    // UCS-4 joins surrogate pairs, so a rare Chinese character outside the basic plane counts
    // once, as 2, rather than as two units. "A中" gives 1 + 2 = 3.
    for (char32_t c : text.toUcs4())
        w += wide(c) ? 2 : 1;
    return w;
}

bool writeText(const QString &path, const QStringList &titles, const RowSource &rows, QString *error)
{
    std::vector<int> widths;
    // Grows the list when a row has more cells than those before it, so columns without a title
    // get a width too.
    auto measure = [&widths](const QStringList &cells) {
        if (widths.size() < size_t(cells.size()))
            widths.resize(size_t(cells.size()), 0);
        for (qsizetype i = 0; i < cells.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], displayWidth(cells[i]));
    };
    measure(titles);
    // The measuring pass runs before the file is opened: a source that fails here leaves the
    // target untouched.
    if (!rows(measure, error))
        return false;

    SafeFile::ReplacingFile f(path);
    if (!f.open()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(path, f.errorString());
        return false;
    }
    auto write = [&](const QStringList &cells) {
        QString line;
        // Relies on the first pass having seen the same rows: the index stays in range and the
        // padding is at least one blank only for measured cells. In a column 6 wide, "中" takes 2
        // and is followed by 6 - 2 + 1 = 5 blanks.
        for (qsizetype i = 0; i < cells.size(); ++i)
            line += cells[i] + QString(widths[size_t(i)] - displayWidth(cells[i]) + 1, QLatin1Char(' '));
        line += QStringLiteral("\r\n");
        f.write(line.toUtf8()); // a failure stays with the file: later writes and the commit fail
    };
    write(titles);
    // Returning here skips the commit, the step that puts the new text in the target's place.
    if (!rows(write, error))
        return false;
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(path, f.errorString());
        return false;
    }
    return true;
}

namespace {

// The fixed parts of a one-sheet workbook (Office Open XML).
const char *const kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
// A reader starts at this part, which leads to the workbook; the workbook's own relationships then
// lead to the sheet and the styles. The targets must match the part names used in writeXlsx.
const char *const kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The sheet's r:id must equal the Id of the worksheet entry in kWorkbookRels.
const char *const kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// Targets here are relative to the xl folder, unlike those in kRootRels, which start from the
// package root.
const char *const kWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";
// Cell style 0: general; 1: the built-in number format 2, "0.00", for money.
const char *const kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "</styleSheet>";

// The row limit of an .xlsx sheet. The title row counts towards it, which leaves 1048575 rows for
// data.
constexpr qint64 kMaxSheetRows = 1048576;

// Column letters of a 0-based column: A .. Z, AA ...
QString columnName(qsizetype c)
{
    QString name;
    // Letters have no zero digit, so one is taken off before each division. Column 25 has n = 26:
    // 25 % 26 gives Z and 25 / 26 ends the loop. Column 26 has n = 27: 26 % 26 gives A, then n = 1
    // gives another A, hence "AA".
    for (qsizetype n = c + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(char16_t(u'A' + (n - 1) % 26)));
    return name;
}

// Characters XML 1.0 cannot carry are left out.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    // Escaping comes after the filter and turns <, >, & and the double quote into entities that
    // XML defines as well as HTML.
    return out.toHtmlEscaped();
}

bool writePart(QuaZip &zip, const QString &name, const std::function<bool(QuaZipFile &)> &body, QString *error)
{
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) {
        if (error)
            *error = QStringLiteral("无法写入 %1（%2）").arg(name).arg(zip.getZipError());
        return false;
    }
    // The entry is closed whatever the body returned, and closing can itself raise a zip error, so
    // the error is read after it. When the body fails, its own reason is left as it stands and not
    // replaced by a zip code.
    const bool ok = body(f);
    f.close();
    if (ok && f.getZipError() != 0) {
        if (error)
            *error = QStringLiteral("无法写入 %1（%2）").arg(name).arg(f.getZipError());
        return false;
    }
    return ok;
}

// "12", "-0.50", "0.00167": a number a cell can hold exactly as written.
bool plainDecimal(const QString &text)
{
    // Skips a leading minus, then counts the digits before the point: at least one and at most 15,
    // the number of decimal digits a double is sure to hold. "-0.50" starts at 1 with the point at
    // 2, so it has one such digit. ".5" and "-" have none and are refused.
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const qsizetype end = dot < 0 ? text.size() : dot;
    if (end == i || end - i > 15)
        return false;
    for (; i < text.size(); ++i) {
        if (i == dot) {
            // A point at the very end, as in "5.", is refused. Only the first point gets here; a
            // second one fails the digit test below.
            if (i + 1 == text.size())
                return false;
            continue;
        }
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A text that passes plainDecimal holds only digits, a minus and a point, so it goes in unescaped.
// Other text passes through xmlText, and xml:space keeps its leading and trailing blanks. Both
// values are handed to a single arg call, so a "%1" inside a cell's text is not taken for a
// placeholder.
QString cellXml(const QString &ref, const QString &text, CellType type)
{
    if (type != CellType::Text && plainDecimal(text))
        return QStringLiteral("<c r=\"%1\"%2><v>%3</v></c>")
            .arg(ref, type == CellType::Money ? QStringLiteral(" s=\"1\"") : QString(), text);
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">%2</t></is></c>")
        .arg(ref, xmlText(text));
}

bool writeFixed(QuaZip &zip, const QString &name, const char *text, QString *error)
{
    return writePart(zip, name, [text](QuaZipFile &f) { return f.write(text) >= 0; }, error);
}

} // namespace

bool writeXlsx(const QString &path, const QStringList &titles, const RowSource &rows, QString *error,
               const CellTypes &types)
{
    // Built whole in memory, then written beside the target and put in its
    // place once complete (SafeFile::replace).
    QByteArray bytes;
    bool ok = false;
    {
        // The buffer and the archive live in this block only, so both are finished with the bytes
        // before these are handed to SafeFile::replace.
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate)) {
            if (error)
                *error = QStringLiteral("无法创建文件 %1").arg(path);
            return false;
        }
        // The chain stops at the first part that fails; the archive is still closed below.
        ok = writeFixed(zip, QStringLiteral("[Content_Types].xml"), kContentTypes, error)
             && writeFixed(zip, QStringLiteral("_rels/.rels"), kRootRels, error)
             && writeFixed(zip, QStringLiteral("xl/workbook.xml"), kWorkbook, error)
             && writeFixed(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), kWorkbookRels, error)
             && writeFixed(zip, QStringLiteral("xl/styles.xml"), kStyles, error)
             && writePart(
                 zip, QStringLiteral("xl/worksheets/sheet1.xml"),
                 [&](QuaZipFile &f) {
                     bool written = f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                                            "2006/main\"><sheetData>")
                                    >= 0;
                     qint64 row = 0;
                     bool tooMany = false;
                     bool titleRow = true;
                     auto write = [&](const QStringList &cells) {
                         // A sink has no way to tell the source to stop. After a failed write or
                         // too many rows, the remaining calls simply do nothing while the source
                         // runs to its end.
                         if (!written || tooMany)
                             return;
                         if (++row > kMaxSheetRows) {
                             tooMany = true;
                             return;
                         }
                         QString xml = QStringLiteral("<row r=\"%1\">").arg(row);
                         for (qsizetype c = 0; c < cells.size(); ++c) {
                             // An empty cell is left out, but the column still advances and the
                             // next cell carries its own reference: "a", "", "b" in row 2 become
                             // A2 and C2.
                             if (cells[c].isEmpty())
                                 continue;
                             // Titles are text even above a Number or Money column.
                             const CellType type =
                                 titleRow || c >= types.size() ? CellType::Text : types[c];
                             xml += cellXml(columnName(c) + QString::number(row), cells[c], type);
                         }
                         titleRow = false;
                         xml += QStringLiteral("</row>");
                         written = f.write(xml.toUtf8()) >= 0;
                     };
                     // Must come before the source runs: the first call of the sink is taken as
                     // the title row and clears the flag.
                     write(titles);
                     if (!rows(write, error))
                         return false;
                     if (tooMany) {
                         if (error)
                             *error = QStringLiteral("行数超过电子表格的上限 %1 行").arg(kMaxSheetRows);
                         return false;
                     }
                     return written && f.write("</sheetData></worksheet>") >= 0;
                 },
                 error);
        // Closing writes the archive's directory, without which the parts cannot be found, so an
        // error here fails the export even when every part went in.
        zip.close();
        if (ok && zip.getZipError() != 0) {
            ok = false;
            if (error)
                *error = QStringLiteral("无法写入文件 %1").arg(path);
        }
    }
    if (!ok)
        return false;
    QString why;
    if (!SafeFile::replace(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(path, why);
        return false;
    }
    return true;
}

QString textFileName(const QString &chosen)
{
    // Looks at the whole string and minds case: "a.txt.bak" stays as it is, while "a.TXT" becomes
    // "a.TXT.txt".
    return chosen.contains(QLatin1String(".txt")) ? chosen : chosen + QStringLiteral(".txt");
}

QString xlsxFileName(const QString &chosen)
{
    // Only the last path component is tested, so a dot in a folder name does not count: "v1.2/out"
    // becomes "v1.2/out.xlsx", while "report.v2" stays.
    return QFileInfo(chosen).fileName().contains(QLatin1Char('.')) ? chosen : chosen + QStringLiteral(".xlsx");
}

QString proposedName(const QString &d1, const QString &d2, const QString &suffix)
{
    return d1 + QStringLiteral("--") + d2 + suffix;
}

} // namespace gridexport
