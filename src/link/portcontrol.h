#pragma once
#include <QObject>
#include <QString>

class ComPort;
struct ForwardSwitches;
class StatusPanels;
class SwitchLink;
struct PortSettings;

// The menu 系统管理's port settings and call-record forwarding switches:
// both ports' settings files (commset.ini, commset2.ini), the three
// forwarding switches in login.ini, status panel 12 and the link test after
// the switch port moves.
class PortControl : public QObject
{
    Q_OBJECT
public:
    PortControl(ComPort &switchPort, ComPort &forwardPort, SwitchLink &link, ForwardSwitches &forward,
                StatusPanels &panels, QObject *parent = nullptr);

    // 允许转发 (menu item N22): forwarding on or off; on opens the
    // forwarding port unless records go to files.
    void toggleForwarding();
    // 文件转发 / 串口转发 (N29): records to Bill files or to the port.
    void toggleFileForwarding();
    // 特殊格式 / 普通格式 (N202): the 51-character line or the raw line.
    void toggleSpecialFormat();

    // After the switch-port settings dialog (confirmed or not): store,
    // reopen, panel 12, link test. `fromMenu` selects 通信参数's panel text.
    // Refused, with nothing stored, while frames are queued or on the line.
    void applySwitchPortSettings(const PortSettings &s, bool fromMenu);
    // While a download runs, the writer has frames queued or running, or
    // configuration work is open or still on the line, the switch port must
    // not be closed: says what is going on and that `action` waits for it;
    // true when refused.
    // The last frames of other finished work are waited for.
    // Without waitForTail the last frames are not waited for (nor refused).
    bool refuseWhileSending(const QString &action, bool waitForTail = true) const;
    static QString changeSettingsAction() { return QStringLiteral("更改通信参数"); }
    // How long a close waits for the last frames of finished work to leave.
    static constexpr int kLineTailWaitMs = 2000;
    // After the forwarding-port settings dialog.
    void applyForwardPortSettings(const PortSettings &s);
    QString portsPanelTail(bool fromMenu) const;

    static QString settingsFile(); // login.ini

signals:
    void switchesChanged();

private:
    // Opens the forwarding port for the records as a forwarding switch
    // turns it on; panel 12 says whether it opened, a refusal says why.
    void openForwardPort(const QString &switchPort);

    ComPort &m_switchPort;
    ComPort &m_forwardPort;
    SwitchLink &m_link;
    ForwardSwitches &m_forward;
    StatusPanels &m_panels;
};
