/*
 * Reads the three forwarding switches from the ini file, writes each back on its own, and builds
 * the port panel's texts. Loading fills the fields; a save writes the field's current value, so
 * callers set the field first.
 */
#include "store/forwardswitches.h"

#include "store/inifile.h"

void ForwardSwitches::load(const QString &loginIni, QStringList *problems)
{
    IniFile ini(loginIni);
    ini.load();
    // False is the fallback for all three switches, and they share one `problems` list.
    forwarding = ini.boolValue(QStringLiteral("sys"), QStringLiteral("sendcom"), false, problems);
    toFile = ini.boolValue(QStringLiteral("sys"), QStringLiteral("sendtxt"), false, problems);
    special = ini.boolValue(QStringLiteral("Bill"), QStringLiteral("BillSty"), false, problems);
}

static QString boolWord(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

bool ForwardSwitches::saveForwarding(const QString &loginIni, QString *error) const
{
    // Writes this one key only; changes to the other two fields stay in memory until their own
    // save.
    return IniFile::write(loginIni, QStringLiteral("sys"), QStringLiteral("sendcom"), boolWord(forwarding), error);
}

bool ForwardSwitches::saveToFile(const QString &loginIni, QString *error) const
{
    return IniFile::write(loginIni, QStringLiteral("sys"), QStringLiteral("sendtxt"), boolWord(toFile), error);
}

bool ForwardSwitches::saveSpecial(const QString &loginIni, QString *error) const
{
    return IniFile::write(loginIni, QStringLiteral("Bill"), QStringLiteral("BillSty"), boolWord(special), error);
}

namespace PortsPanel {
QString text(const QString &switchPort, const QString &tail)
{
    // With switch port COM1 and the tail toPort("COM2") this gives "联机端口号：COM1  转发端口号：COM2".
    return QStringLiteral("联机端口号：") + switchPort + QStringLiteral("  ") + tail;
}
QString notForwarding() { return QStringLiteral("不转发"); }
QString notForwardingFromSettings() { return QStringLiteral("转发端口号：无"); }
QString toFile() { return QStringLiteral("文件转发"); }
QString toPort(const QString &forwardPort) { return QStringLiteral("转发端口号：") + forwardPort; }
// Extends toPort's text, so a change of wording there shows here and in toPortLost.
QString toPortFailed(const QString &forwardPort) { return toPort(forwardPort) + QStringLiteral("打开失败"); }
QString toPortLost(const QString &forwardPort) { return toPort(forwardPort) + QStringLiteral("已断开"); }
} // namespace PortsPanel
