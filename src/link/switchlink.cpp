#include "link/switchlink.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "core/linkstate.h"
#include "link/switchwriter.h"
#include "store/runlog.h"

SwitchLink::SwitchLink(ComPort &port, StatusPanels &panels, QObject *parent)
    : QObject(parent), m_port(port), m_panels(panels)
{
    // The link test waits 600 ms for an answer, not less.
    m_linkTestTimer.setInterval(600);
    m_linkTestTimer.setSingleShot(true);
    m_linkTestTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_linkTestTimer, &QTimer::timeout, this, &SwitchLink::onLinkTestTimeout);
    connect(&m_port, &ComPort::lost, this, &SwitchLink::portLost);
}

void SwitchLink::portLost(const QString &reason)
{
    // The port is closed already; 检测联机 or the next login opens it again.
    m_linkTestTimer.stop();
    setLinkState(LinkText::LinkFailed);
    RunLog::writeRunLog(QStringLiteral("与交换机的串口断开：") + reason);
}

GuardResult SwitchLink::checkGuard(SendCheck check) const
{
    if ((check == SendCheck::LinkThenPort || check == SendCheck::LinkOnly) && !isLinkUp())
        return GuardResult::LinkDown;
    if ((check == SendCheck::LinkThenPort || check == SendCheck::PortOnly) && !m_port.isOpen())
        return GuardResult::PortClosed;
    return GuardResult::Ok;
}

bool SwitchLink::isLinkUp() const
{
    return m_panels.text(StatusPanels::Link) == LinkText::LinkUp;
}

QString SwitchLink::linkState() const
{
    return m_panels.text(StatusPanels::Link);
}

void SwitchLink::setLinkState(const QString &text)
{
    m_panels.setText(StatusPanels::Link, text);
    emit linkStateChanged(text);
}

bool SwitchLink::testLink()
{
    QString error;
    if (!m_port.open(&error)) {
        linkTestFailed(error);
        return false;
    }
    WriteJob job;
    job.frames = {Commands::LinkTest};
    job.what = QStringLiteral("检测联机");
    job.done = [this](const WriteOutcome &o) {
        if (!o.ok && !o.dropped)
            linkTestFailed(o.error);
    };
    // The switch can answer only once it has the whole frame: the 600 ms
    // run from the moment the frame has left the line. A second test inside
    // them does not prolong the first time-out.
    job.left = [this](bool left) {
        if (left && !m_linkTestTimer.isActive())
            m_linkTestTimer.start();
    };
    const std::optional<WriteOutcome> now = m_writer->submit(std::move(job));
    // Written at once unless it waits behind a paced send.
    return !now || now->ok;
}

void SwitchLink::linkTestFailed(const QString &error)
{
    setLinkState(LinkText::OpenFailed);
    QString text = QStringLiteral("打开串口失败，请在系统管理-通信参数中设置正确的参数！");
    if (!error.isEmpty())
        text += QLatin1Char('\n') + error;
    prompter().information(text);
}

void SwitchLink::noteEventGroup(quint8 firstByte)
{
    if (firstByte == 0x55 || firstByte == 0x66 || firstByte == 0x95) {
        m_linkTestTimer.stop();
        setLinkState(LinkText::LinkUp);
    }
}

void SwitchLink::onLinkTestTimeout()
{
    m_linkTestTimer.stop();
    setLinkState(LinkText::LinkFailed);
}
