#pragma once
#include "link/commandframe.h"
#include "link/comport.h"

#include <QObject>
#include <QTimer>

class StatusPanels;
class SwitchWriter;

// Which checks a sender makes before it writes, in this order.
enum class SendCheck {
    LinkThenPort, // the link state reads up, then the switch port is open
    LinkOnly,     // the link state only
    PortOnly,     // the switch port only
    None,
};

enum class GuardResult { Ok, LinkDown, PortClosed };

// The switch link: the switch port, the link state, the send guards and the
// link test. Its frames leave through the one writer (SwitchWriter).
class SwitchLink : public QObject
{
    Q_OBJECT
public:
    SwitchLink(ComPort &port, StatusPanels &panels, QObject *parent = nullptr);

    ComPort &port() { return m_port; }
    StatusPanels &panels() { return m_panels; }

    // The writer every frame leaves through (set once by its owner).
    void setWriter(SwitchWriter &writer) { m_writer = &writer; }
    SwitchWriter &writer() { return *m_writer; }

    // The send guard every sender makes before its first frame.
    GuardResult checkGuard(SendCheck check) const;

    bool isLinkUp() const;
    QString linkState() const;
    void setLinkState(const QString &text);

    // The link test (testLink): opens the port when it is closed, sends 88 55 55 and
    // starts the 600 ms time-out once the frame has left the line (behind
    // whatever the writer is sending). Returns false when the port could not be
    // opened or written (the link state then reads "打开串口失败！" and the
    // message has been shown); a frame that waits in the writer's queue
    // reports a failed write the same way when it comes to fail.
    bool testLink();
    // Called for every 3-byte group the state-event handler walks.
    void noteEventGroup(quint8 firstByte);

    QTimer &linkTestTimer() { return m_linkTestTimer; }

signals:
    void linkStateChanged(const QString &text);

private:
    void onLinkTestTimeout(); // Timer6: no sign of life within 600 ms

    void linkTestFailed(const QString &error);
    void portLost(const QString &reason);

    ComPort &m_port;
    StatusPanels &m_panels;
    SwitchWriter *m_writer = nullptr;
    QTimer m_linkTestTimer;
};
