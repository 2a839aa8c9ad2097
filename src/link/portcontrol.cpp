#include "link/portcontrol.h"

#include "core/linkstate.h"
#include "core/prompter.h"
#include "core/statuspanels.h"
#include "link/comport.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"
#include "store/forwardswitches.h"
#include "store/programfolder.h"

namespace {
// A message followed by the port's own explanation (for example how to get
// the right to open it), as the link test shows it.
QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}
} // namespace

PortControl::PortControl(ComPort &switchPort, ComPort &forwardPort, SwitchLink &link, ForwardSwitches &forward,
                         StatusPanels &panels, QObject *parent)
    : QObject(parent), m_switchPort(switchPort), m_forwardPort(forwardPort), m_link(link), m_forward(forward),
      m_panels(panels)
{
    // The forwarding port closes itself when its device goes away; panel 12
    // must not go on naming it as the open forwarding port.
    connect(&m_forwardPort, &ComPort::lost, this, [this](const QString &) {
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(m_switchPort.settings().port,
                                                               PortsPanel::toPortLost(m_forwardPort.settings().port)));
    });
}

QString PortControl::settingsFile()
{
    return ProgramFolder::file(QStringLiteral("login.ini"));
}

QString PortControl::portsPanelTail(bool fromMenu) const
{
    if (!m_forward.forwarding)
        return fromMenu ? PortsPanel::notForwardingFromSettings() : PortsPanel::notForwarding();
    if (m_forward.toFile)
        return PortsPanel::toFile();
    return PortsPanel::toPort(m_forwardPort.settings().port);
}

void PortControl::toggleForwarding()
{
    m_forward.forwarding = !m_forward.forwarding;
    QString saveError;
    if (!m_forward.saveForwarding(settingsFile(), &saveError))
        prompter().information(saveError);
    const QString sw = m_switchPort.settings().port;
    if (m_forward.forwarding) {
        if (m_forward.portSettingsEnabled()) {
            openForwardPort(sw);
        }
        if (m_forward.toFile)
            m_panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toFile()));
    } else {
        m_forwardPort.close();
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::notForwarding()));
    }
    emit switchesChanged();
}

void PortControl::openForwardPort(const QString &switchPort)
{
    const QString port = m_forwardPort.settings().port;
    QString err;
    if (m_forwardPort.open(&err)) {
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(switchPort, PortsPanel::toPort(port)));
        return;
    }
    prompter().information(
        withReason(QStringLiteral("打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！"), err));
    m_panels.setText(StatusPanels::Ports, PortsPanel::text(switchPort, PortsPanel::toPortFailed(port)));
}

void PortControl::toggleFileForwarding()
{
    if (!m_forward.fileItemEnabled())
        return;
    m_forward.toFile = !m_forward.toFile;
    QString saveError;
    if (!m_forward.saveToFile(settingsFile(), &saveError))
        prompter().information(saveError);
    const QString sw = m_switchPort.settings().port;
    if (m_forward.toFile) {
        m_forwardPort.close();
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toFile()));
    } else {
        openForwardPort(sw);
    }
    emit switchesChanged();
}

void PortControl::toggleSpecialFormat()
{
    if (!m_forward.formatItemEnabled())
        return;
    m_forward.special = !m_forward.special;
    QString saveError;
    if (!m_forward.saveSpecial(settingsFile(), &saveError))
        prompter().information(saveError);
    emit switchesChanged();
}

bool PortControl::refuseWhileSending(const QString &action, bool waitForTail) const
{
    SwitchWriter &writer = m_link.writer();
    // A download reads the switch's dump on this port until the grids hold
    // it: a close would cut it off, and the rest would be read as live data.
    if (const QString reading = writer.configurationReadBusyText(action); !reading.isEmpty()) {
        prompter().information(reading);
        return true;
    }
    // Work still to send is refused. When only the last frames of other work
    // are on their way down the line, they are waited for a moment.
    if (!writer.isBusy() && writer.configurationWork().isEmpty()) {
        if (!waitForTail)
            return false;
        writer.waitForLine(kLineTailWaitMs);
    }
    const QString busy = writer.lineBusyText(action);
    if (busy.isEmpty())
        return false;
    prompter().information(busy);
    return true;
}

void PortControl::applySwitchPortSettings(const PortSettings &s, bool fromMenu)
{
    // Closing the port would cut off frames reported sent (or about to be);
    // the work may have begun while the dialog was open.
    if (refuseWhileSending(changeSettingsAction()))
        return;
    // Closed first, so the port opens once, on the new settings.
    m_switchPort.close();
    m_switchPort.setSettings(s);
    if (!s.save(ProgramFolder::file(QStringLiteral("commset.ini")), QStringLiteral("ComPort")))
        prompter().information(QStringLiteral("无法保存通信参数到 commset.ini！"));
    QString err;
    if (!m_switchPort.open(&err)) {
        m_link.setLinkState(LinkText::OpenFailed);
        prompter().information(withReason(QStringLiteral("打开串口失败！请在系统管理-通信参数中设置正确的参数！"), err));
        return;
    }
    m_panels.setText(StatusPanels::Ports, PortsPanel::text(s.port, portsPanelTail(fromMenu)));
    m_link.testLink();
}

void PortControl::applyForwardPortSettings(const PortSettings &s)
{
    // An open port takes the new settings at once; a new device name moves it.
    QString err;
    bool ok = m_forwardPort.setSettings(s, &err);
    if (!s.save(ProgramFolder::file(QStringLiteral("commset2.ini")), QStringLiteral("ComPort1")))
        prompter().information(QStringLiteral("无法保存转发串口参数到 commset2.ini！"));
    const QString sw = m_switchPort.settings().port;
    if (ok)
        ok = m_forwardPort.open(&err);
    if (ok) {
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPort(s.port)));
    } else {
        prompter().information(withReason(QStringLiteral("打开转发串口失败，请在系统管理中设置正确的转发串口！"), err));
        m_panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPortFailed(s.port)));
    }
}
