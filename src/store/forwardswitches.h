#pragma once
#include <QString>
#include <QStringList>

// The three forwarding switches of the menu 系统管理 › 串口转发, kept in
// login.ini: [sys] sendcom (forwarding on), [sys] sendtxt (to the monthly
// file instead of the forwarding port), [Bill] BillSty (special format).
struct ForwardSwitches {
    bool forwarding = false; // 允许转发 (N22)
    bool toFile = false;     // 文件转发 (N29)
    bool special = false;    // 特殊格式 (N202)

    // A value that is no switch word is off, and named in `problems`.
    void load(const QString &loginIni, QStringList *problems = nullptr);
    bool saveForwarding(const QString &loginIni, QString *error = nullptr) const;
    bool saveToFile(const QString &loginIni, QString *error = nullptr) const;
    bool saveSpecial(const QString &loginIni, QString *error = nullptr) const;

    // Enabling rules of the menu items.
    bool fileItemEnabled() const { return forwarding; }
    bool formatItemEnabled() const { return forwarding; }
    bool portSettingsEnabled() const { return forwarding && !toFile; }
    QString fileCaption() const { return toFile ? QStringLiteral("文件转发") : QStringLiteral("串口转发"); }
    QString formatCaption() const { return special ? QStringLiteral("特殊格式") : QStringLiteral("普通格式"); }
};

// Status panel 12: "联机端口号：" + switch port + "  " + the forwarding part.
namespace PortsPanel {
QString text(const QString &switchPort, const QString &tail);
QString notForwarding();                          // "不转发"
QString notForwardingFromSettings();              // "转发端口号：无"
QString toFile();                                 // "文件转发"
QString toPort(const QString &forwardPort);       // "转发端口号：" + name
QString toPortFailed(const QString &forwardPort); // ... + "打开失败"
QString toPortLost(const QString &forwardPort);   // the port went away while open (hang-up)
} // namespace PortsPanel
