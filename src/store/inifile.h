#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// A settings file in the Windows INI form, stored in code page 936.
// Sections and keys are matched without regard to case, and every line the
// console does not know (other sections, other keys, comments) is kept as it
// was, because several windows share one file.
class IniFile
{
public:
    explicit IniFile(QString path);

    // Reads the file; a missing file is an empty one. Returns false only when
    // an existing file cannot be read.
    bool load();
    // Writes the whole file back; returns false when it cannot be written.
    bool save() const;

    QString path() const { return m_path; }
    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    bool boolValue(const QString &section, const QString &key, bool fallback) const;
    void setValue(const QString &section, const QString &key, const QString &value);
    void setBool(const QString &section, const QString &key, bool value);
    QStringList sections() const;

    // One-key helpers: open, change one key, close, as the settings windows do.
    static QString read(const QString &path, const QString &section, const QString &key,
                        const QString &fallback = {});
    static bool write(const QString &path, const QString &section, const QString &key,
                      const QString &value);

private:
    struct Line {
        QString text;      // the whole line as read (for unknown lines)
        QString section;   // section this line belongs to
        QString key;       // non-empty for key=value lines
        QString value;
    };
    int findKey(const QString &section, const QString &key) const;
    int findSectionEnd(const QString &section) const;

    QString m_path;
    QVector<Line> m_lines;
};
