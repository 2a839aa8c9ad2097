#include "store/portsettings.h"

#include "store/inifile.h"

#include <QStringList>

namespace {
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

int PortSettings::baudRate() const
{
    if (baudWord.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0)
        return customBaud;
    return baudWord.toInt();
}

PortSettings PortSettings::switchDefaults()
{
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

void PortSettings::load(const QString &iniPath, const QString &section)
{
    IniFile ini(iniPath);
    ini.load();
    if (ini.contains(section, QStringLiteral("Port")))
        port = ini.value(section, QStringLiteral("Port"));
    if (ini.contains(section, QStringLiteral("BaudRate"))) {
        baudWord = matchWord(ini.value(section, QStringLiteral("BaudRate")), baudWords(), QStringLiteral("9600"));
        if (baudWord == QLatin1String("Custom")) {
            bool ok = false;
            const int v = ini.value(section, QStringLiteral("CustomBaudRate"), QStringLiteral("9600")).toInt(&ok);
            customBaud = ok && v > 0 ? v : 9600;
        }
    }
    if (ini.contains(section, QStringLiteral("StopBits")))
        stopBits = matchWord(ini.value(section, QStringLiteral("StopBits")),
                             {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, QStringLiteral("1"));
    if (ini.contains(section, QStringLiteral("DataBits")))
        dataBits = matchWord(ini.value(section, QStringLiteral("DataBits")),
                             {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
                             QStringLiteral("8"));
    if (ini.contains(section, QStringLiteral("Parity")))
        parity = matchWord(ini.value(section, QStringLiteral("Parity")),
                           {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
                            QStringLiteral("Space")},
                           QStringLiteral("None"));
    if (ini.contains(section, QStringLiteral("FlowControl")))
        flowControl = matchWord(ini.value(section, QStringLiteral("FlowControl")),
                                {QStringLiteral("Hardware"), QStringLiteral("Software"), QStringLiteral("None"),
                                 QStringLiteral("Custom")},
                                QStringLiteral("Custom"));
}

bool PortSettings::save(const QString &iniPath, const QString &section) const
{
    IniFile ini(iniPath);
    if (!ini.load())
        return false;
    ini.setValue(section, QStringLiteral("Port"), port);
    ini.setValue(section, QStringLiteral("BaudRate"), baudWord);
    if (baudWord == QLatin1String("Custom"))
        ini.setValue(section, QStringLiteral("CustomBaudRate"), QString::number(customBaud));
    ini.setValue(section, QStringLiteral("StopBits"), stopBits);
    ini.setValue(section, QStringLiteral("DataBits"), dataBits);
    ini.setValue(section, QStringLiteral("Parity"), parity);
    ini.setValue(section, QStringLiteral("FlowControl"), flowControl);
    return ini.save();
}
