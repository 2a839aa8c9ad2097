#include "store/inifile.h"

#include "store/gbk.h"

#include <QFile>
#include <QSaveFile>

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load()
{
    m_lines.clear();
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = gbk::decode(f.readAll());
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        if (i == lines.size() - 1 && raw.isEmpty())
            break;
        Line line;
        line.text = raw;
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            line.section = section;
        } else {
            line.section = section;
            const int eq = raw.indexOf(QLatin1Char('='));
            if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
                line.key = raw.left(eq).trimmed();
                line.value = raw.mid(eq + 1).trimmed();
            }
        }
        m_lines.push_back(line);
    }
    return true;
}

bool IniFile::save() const
{
    QString out;
    for (const Line &l : m_lines) {
        out += l.text;
        out += QStringLiteral("\r\n");
    }
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(gbk::encode(out));
    return f.commit();
}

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

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const int i = findKey(section, key);
    Line line;
    line.section = section;
    line.key = key;
    line.value = value;
    line.text = key + QLatin1Char('=') + value;
    if (i >= 0) {
        line.key = m_lines[i].key;
        line.text = m_lines[i].key + QLatin1Char('=') + value;
        m_lines[i] = line;
        return;
    }
    const int end = findSectionEnd(section);
    if (end < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines.push_back(Line{QString(), m_lines.last().section, {}, {}});
        m_lines.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, {}, {}});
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

QString IniFile::read(const QString &path, const QString &section, const QString &key,
                      const QString &fallback)
{
    IniFile f(path);
    f.load();
    return f.value(section, key, fallback);
}

bool IniFile::write(const QString &path, const QString &section, const QString &key,
                    const QString &value)
{
    IniFile f(path);
    if (!f.load())
        return false;
    f.setValue(section, key, value);
    return f.save();
}
