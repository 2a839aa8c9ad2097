/*
 * Holds a settings file as a list of lines, each with its raw bytes beside the text, section, key
 * and value parsed from them. load() fills the list, lookups search it from the top, setValue()
 * replaces or inserts single lines, and save() joins the raw bytes again. The encoding load()
 * finds is shared state: newLine() encodes with it and save() may switch it. The static read() and
 * write() run that cycle on a fresh object for one key.
 */
#include "store/inifile.h"

#include "store/gbk.h"

#include "store/programfolder.h"
#include "store/safefile.h"

#include <QFileInfo>

namespace {
// Larger than any settings file: a bigger one is not read.
constexpr qint64 MaxIniBytes = 4 * 1024 * 1024;
} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load()
{
    m_lines.clear();
    m_encoding = gbk::Encoding::Gbk;
    m_error.clear();
    // exists() follows links and is false for a link whose target is gone; the second test sends
    // such a link on to readRegular() instead of taking it for an empty file.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    QByteArray bytes;
    if (!SafeFile::readRegular(m_path, MaxIniBytes, &bytes, &m_error))
        return false;
    // Found once for the whole file, so that all lines share it. The BOM is cut off here, or a
    // heading on the first line would not start with "["; bytes() puts it back.
    m_encoding = gbk::detect(bytes);
    if (m_encoding == gbk::Encoding::Utf8WithBom)
        bytes.remove(0, gbk::utf8Bom().size());
    QString section;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        Line line;
        qsizetype stop = pos;
        // Splitting before decoding works because neither GBK nor UTF-8 uses the bytes 0x0A and
        // 0x0D inside a longer character.
        while (stop < bytes.size() && bytes[stop] != '\n' && bytes[stop] != '\r')
            ++stop;
        line.bytes = bytes.mid(pos, stop - pos);
        qsizetype next = stop;
        // Takes "\r\n" as one end: for "a\r\nb" stop is 1 and next becomes 3, so the next line
        // starts at "b".
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            ++next;
        line.end = bytes.mid(stop, next - stop);
        pos = next;

        line.text = gbk::decodeAs(m_encoding == gbk::Encoding::Gbk ? gbk::Encoding::Gbk : gbk::Encoding::Utf8,
                                  line.bytes);
        const QString t = line.text.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            // The heading line carries its own section name, so findSectionEnd() finds a section
            // that has no keys yet.
            section = t.mid(1, t.size() - 2).trimmed();
            line.section = section;
        } else {
            line.section = section;
            const int eq = line.text.indexOf(QLatin1Char('='));
            // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". Comments and lines
            // starting with "=" keep an empty key, which findKey() passes over.
            if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
                line.key = line.text.left(eq).trimmed();
                line.value = line.text.mid(eq + 1).trimmed();
            }
        }
        m_lines.push_back(line);
    }
    return true;
}

QByteArray IniFile::bytes() const
{
    QByteArray out;
    if (m_encoding == gbk::Encoding::Utf8WithBom)
        out += gbk::utf8Bom();
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        out += l.bytes;
        // A line that had no end (the last one) gets one when lines follow.
        out += l.end.isEmpty() && i + 1 < m_lines.size() ? QByteArrayLiteral("\r\n") : l.end;
    }
    return out;
}

bool IniFile::save()
{
    QByteArray out = bytes();
    // The file must read back in the encoding its lines were written in. New
    // UTF-8 lines can make a UTF-8 file without its BOM GBK throughout, and
    // new GBK lines can leave a file that had bytes no encoding reads UTF-8
    // throughout: such a file gets the BOM, and its new lines go in UTF-8.
    const bool writtenAsUtf8 = m_encoding != gbk::Encoding::Gbk;
    // Both UTF-8 forms count as one side of this test. A file that already has its BOM is detected
    // by it and does not come in here.
    if ((gbk::detect(out) != gbk::Encoding::Gbk) != writtenAsUtf8) {
        m_encoding = gbk::Encoding::Utf8WithBom;
        // Only lines from newLine() are encoded again, from their text; lines read from the file
        // keep their bytes.
        for (Line &l : m_lines)
            if (l.written)
                l.bytes = l.text.toUtf8();
        out = bytes();
    }
    m_error.clear();
    return ProgramFolder::writeReplacing(m_path, out, &m_error);
}

// Encodes in the current m_encoding, so load() must come before any change to an existing file.
// The line end is "\r\n"; setValue() puts a replaced line's own end back.
IniFile::Line IniFile::newLine(const QString &text, const QString &section, const QString &key,
                               const QString &value) const
{
    Line line;
    line.bytes = gbk::encodeAs(m_encoding, text);
    line.written = true;
    line.end = QByteArrayLiteral("\r\n");
    line.text = text;
    line.section = section;
    line.key = key;
    line.value = value;
    return line;
}

// The first match wins: a repeated key further down is neither read nor changed. Sections are
// compared by name, so two blocks with the same heading act as one.
int IniFile::findKey(const QString &section, const QString &key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0
            && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Gives the section's last line that is not blank, or -1. With "[A]", "x=1", a blank line and
// "[B]" it returns 1 for A, and setValue() inserts at 2, ahead of the blank line.
int IniFile::findSectionEnd(const QString &section) const
{
    int last = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.section.compare(section, Qt::CaseInsensitive) == 0) {
            // Keep new keys ahead of trailing blank lines of the section.
            if (!l.text.trimmed().isEmpty())
                last = i;
        }
    }
    return last;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const int i = findKey(section, key);
    return i < 0 ? fallback : m_lines[i].value;
}

bool IniFile::boolValue(const QString &section, const QString &key, bool fallback) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return fallback;
    const QString v = m_lines[i].value.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("-1"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false"))
        return false;
    return fallback;
}

// A missing key is no problem, but a key with an empty value is. The word list here must stay the
// same as the words the other overload tests for.
bool IniFile::boolValue(const QString &section, const QString &key, bool fallback, QStringList *problems) const
{
    const bool v = boolValue(section, key, fallback);
    const QString word = value(section, key).trimmed().toLower();
    static const QStringList words = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("-1"),
                                      QStringLiteral("0"), QStringLiteral("false")};
    if (problems && contains(section, key) && !words.contains(word))
        *problems << unreadableValueText(m_path, section, key, value(section, key),
                                         fallback ? QStringLiteral("1") : QStringLiteral("0"));
    return v;
}

QString IniFile::unreadableValueText(const QString &path, const QString &section, const QString &key,
                                     const QString &value, const QString &used)
{
    return QStringLiteral("设置文件 %1 中 [%2] %3=%4 无法识别，改用 %5。")
        .arg(QFileInfo(path).fileName(), section, key, value, used);
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const int i = findKey(section, key);
    if (i >= 0) {
        // The key keeps its own spelling and the line its own end.
        if (m_lines[i].value == value)
            return;
        const QByteArray end = m_lines[i].end;
        // The line is built anew, so spaces around "=" go: "Port = COM1" set to COM5 becomes
        // "Port=COM5".
        m_lines[i] = newLine(m_lines[i].key + QLatin1Char('=') + value, m_lines[i].section, m_lines[i].key, value);
        if (!end.isEmpty())
            m_lines[i].end = end;
        return;
    }
    const Line line = newLine(key + QLatin1Char('=') + value, section, key, value);
    const int end = findSectionEnd(section);
    if (end < 0) {
        // The separating blank line is left out at the top of an empty file or after a line that
        // is already blank.
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines.push_back(newLine(QString(), m_lines.last().section));
        m_lines.push_back(newLine(QLatin1Char('[') + section + QLatin1Char(']'), section));
        m_lines.push_back(line);
    } else {
        m_lines.insert(end + 1, line);
    }
}

void IniFile::setBool(const QString &section, const QString &key, bool value)
{
    // Switches are kept as "1" and "0" in the settings files.
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (!l.section.isEmpty() && !out.contains(l.section, Qt::CaseInsensitive))
            out << l.section;
    return out;
}

bool IniFile::isBlank() const
{
    for (const Line &l : m_lines)
        if (!l.text.trimmed().isEmpty())
            return false;
    return true;
}

QString IniFile::read(const QString &path, const QString &section, const QString &key,
                      const QString &fallback)
{
    IniFile f(path);
    // The result can be ignored: a failed load leaves no lines, so value() returns the fallback.
    f.load();
    return f.value(section, key, fallback);
}

bool IniFile::write(const QString &path, const QString &section, const QString &key,
                    const QString &value, QString *error)
{
    IniFile f(path);
    // save() is reached only after a good load; otherwise a file that could not be read would be
    // replaced by one holding just this key.
    if (f.load()) {
        // A key that already holds the value leaves the file untouched.
        if (f.contains(section, key) && f.value(section, key) == value)
            return true;
        f.setValue(section, key, value);
        if (f.save())
            return true;
    }
    if (error)
        *error = failedSaveText(path, f.errorString());
    return false;
}

QString IniFile::failedSaveText(const QString &path, const QString &why)
{
    return QStringLiteral("无法保存设置文件 %1：%2").arg(QFileInfo(path).fileName(), why);
}
