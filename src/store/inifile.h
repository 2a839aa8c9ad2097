#pragma once
#include "store/gbk.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A settings file in the Windows INI form, stored in code page 936.
// Sections and keys are matched without regard to case, and every line the
// console does not change (other sections, other keys, comments) is written
// back byte for byte, line end included, because several windows and other
// tools share one file. The encoding is found by gbk::detect: a file found
// in UTF-8 (with or without its BOM) is read and written in UTF-8, its BOM
// kept; one whose new lines would make it read in the other encoding gets
// the BOM (see save()).
class IniFile
{
public:
    explicit IniFile(QString path);

    // Reads the file; a missing file is an empty one. Returns false only when
    // an existing file cannot be read (errorString() says why: a FIFO or a
    // folder is not read at all).
    bool load();
    // Writes the whole file back through a temporary file; returns false when
    // it cannot be written (errorString() says why), the file then keeps its
    // previous bytes.
    bool save();
    QString errorString() const { return m_error; }
    gbk::Encoding encoding() const { return m_encoding; }

    QString path() const { return m_path; }
    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    bool boolValue(const QString &section, const QString &key, bool fallback) const;
    // The same; a value that is no switch word is named in `problems`
    // (file, section, key, value and the value used instead).
    bool boolValue(const QString &section, const QString &key, bool fallback, QStringList *problems) const;
    // "设置文件 <name> 中 [<section>] <key>=<value> 无法识别，改用 <used>。"
    static QString unreadableValueText(const QString &path, const QString &section, const QString &key,
                                       const QString &value, const QString &used);
    void setValue(const QString &section, const QString &key, const QString &value);
    void setBool(const QString &section, const QString &key, bool value);
    QStringList sections() const;
    // True when the file has no line but blank ones.
    bool isBlank() const;

    // One-key helpers: open, change one key, close, as the settings windows do.
    static QString read(const QString &path, const QString &section, const QString &key,
                        const QString &fallback = {});
    // A failed write leaves the file as it was; `error` then holds the
    // sentence for the user (failedSaveText).
    static bool write(const QString &path, const QString &section, const QString &key,
                      const QString &value, QString *error = nullptr);
    // "无法保存设置文件 <name>：<why>".
    static QString failedSaveText(const QString &path, const QString &why);

private:
    struct Line {
        QByteArray bytes;  // the line as read, without its line end
        QByteArray end;    // "\r\n", "\n", "\r" or nothing (the last line)
        QString text;      // the line's text
        QString section;   // section this line belongs to
        QString key;       // non-empty for key=value lines
        QString value;
        bool written = false; // made by this console, not read from the file
    };
    // The file as save() writes it, in m_encoding.
    QByteArray bytes() const;
    int findKey(const QString &section, const QString &key) const;
    int findSectionEnd(const QString &section) const;

    Line newLine(const QString &text, const QString &section, const QString &key = {},
                 const QString &value = {}) const;

    QString m_path;
    QVector<Line> m_lines;
    gbk::Encoding m_encoding = gbk::Encoding::Gbk;
    QString m_error;
};
