/*
 * Moves one serial port's settings between a struct and a section of an INI file through IniFile.
 * load() starts from the values the object already holds and overwrites only those whose keys are
 * present, so the defaults set beforehand survive a missing key. A bad word does not stop it: the
 * field takes a fallback and a sentence is added to the returned list. save() writes the fields
 * back into the same keys.
 */
#include "store/portsettings.h"

#include "store/inifile.h"

#include <QFileInfo>
#include <QStringList>

namespace {
// Returns the list's own spelling, so " none " becomes "None" and later code can compare with
// "Custom" exactly.
QString matchWord(const QString &value, const QStringList &words, const QString &fallback)
{
    for (const QString &w : words)
        if (w.compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            return w;
    return fallback;
}
} // namespace

const QStringList &PortSettings::baudWords()
{
    static const QStringList words = {
        QStringLiteral("Custom"), QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),
        QStringLiteral("1200"),   QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
        QStringLiteral("14400"),  QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("56000"),
        QStringLiteral("57600"),  QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")};
    return words;
}

// A word that is no number gives 0, as toInt() does on failure.
int PortSettings::baudRate() const
{
    if (baudWord.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0)
        return customBaud;
    return baudWord.toInt();
}

PortSettings PortSettings::switchDefaults()
{
    // Only the port is set here; the rest comes from the struct's initialisers, such as 2400 baud.
    PortSettings s;
    s.port = QStringLiteral("COM1");
    return s;
}

PortSettings PortSettings::forwardDefaults()
{
    PortSettings s;
    s.port = QStringLiteral("COM5");
    return s;
}

QStringList PortSettings::load(const QString &iniPath, const QString &section)
{
    QStringList problems;
    const QString file = QFileInfo(iniPath).fileName();
    IniFile ini(iniPath);
    if (!ini.load()) {
        problems << QStringLiteral("无法读取设置文件 %1（%2），[%3] 的通信参数使用默认值：端口 %4，%5 波特。")
                        .arg(file, ini.errorString(), section, port)
                        .arg(baudRate());
        return problems;
    }
    if (!ini.sections().contains(section, Qt::CaseInsensitive)) {
        // IniFile reads a missing file as an empty one, so neither a missing nor a blank file is
        // reported.
        if (!ini.isBlank())
            problems << QStringLiteral("设置文件 %1 中找不到 [%2] 段，通信参数使用默认值：端口 %3，%4 波特。")
                            .arg(file, section, port)
                            .arg(baudRate());
        return problems;
    }
    // A word not recognised takes its key's fallback, and is named.
    const auto word = [&](const QString &key, const QStringList &words, const QString &fallback, QString *into) {
        if (!ini.contains(section, key))
            return;
        const QString value = ini.value(section, key);
        *into = matchWord(value, words, fallback);
        // matchWord() returns either the word given, apart from case, or the fallback, so a
        // difference here means the word was not in the list.
        if (into->compare(value.trimmed(), Qt::CaseInsensitive) != 0)
            problems << IniFile::unreadableValueText(iniPath, section, key, value, fallback);
    };
    if (ini.contains(section, QStringLiteral("Port")))
        port = ini.value(section, QStringLiteral("Port"));
    // The fallback is not the struct's default: without the key the rate stays as it was (2400
    // from the initialiser), while "BaudRate=abc" gives 9600.
    word(QStringLiteral("BaudRate"), baudWords(), QStringLiteral("9600"), &baudWord);
    if (ini.contains(section, QStringLiteral("BaudRate")) && baudWord == QLatin1String("Custom")) {
        bool ok = false;
        // A missing CustomBaudRate reads as 9600 without a sentence; "0", "-5" or "abc" also give
        // 9600 but are named.
        const QString text = ini.value(section, QStringLiteral("CustomBaudRate"), QStringLiteral("9600"));
        const int v = text.toInt(&ok);
        customBaud = ok && v > 0 ? v : 9600;
        if (!(ok && v > 0))
            problems << IniFile::unreadableValueText(iniPath, section, QStringLiteral("CustomBaudRate"), text,
                                                     QStringLiteral("9600"));
    }
    word(QStringLiteral("StopBits"), {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")},
         QStringLiteral("1"), &stopBits);
    word(QStringLiteral("DataBits"),
         {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}, QStringLiteral("8"),
         &dataBits);
    word(QStringLiteral("Parity"),
         {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
          QStringLiteral("Space")},
         QStringLiteral("None"), &parity);
    // As with BaudRate, an unknown word gives "Custom", while a missing key keeps the current
    // value.
    word(QStringLiteral("FlowControl"),
         {QStringLiteral("Hardware"), QStringLiteral("Software"), QStringLiteral("None"), QStringLiteral("Custom")},
         QStringLiteral("Custom"), &flowControl);
    return problems;
}

bool PortSettings::save(const QString &iniPath, const QString &section) const
{
    // The file is read first so that its other sections and keys are kept; if that fails, nothing
    // is written.
    IniFile ini(iniPath);
    if (!ini.load())
        return false;
    ini.setValue(section, QStringLiteral("Port"), port);
    ini.setValue(section, QStringLiteral("BaudRate"), baudWord);
    // With a listed rate the key is not touched, so a custom rate saved earlier stays in the file.
    if (baudWord == QLatin1String("Custom"))
        ini.setValue(section, QStringLiteral("CustomBaudRate"), QString::number(customBaud));
    ini.setValue(section, QStringLiteral("StopBits"), stopBits);
    ini.setValue(section, QStringLiteral("DataBits"), dataBits);
    ini.setValue(section, QStringLiteral("Parity"), parity);
    ini.setValue(section, QStringLiteral("FlowControl"), flowControl);
    return ini.save();
}
