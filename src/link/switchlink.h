#pragma once
#include "link/commandframe.h"
#include "link/comport.h"

#include <QObject>
#include <QTimer>

class StatusPanels;

// Which checks a sender makes before it writes, in this order.
enum class SendCheck {
    LinkThenPort, // the link state reads up, then the switch port is open
    LinkOnly,     // the link state only
    PortOnly,     // the switch port only
    None,
};

enum class GuardResult { Ok, LinkDown, PortClosed };

// The switch link: the only writer of the switch port, the link state and
// the link test.
class SwitchLink : public QObject
{
    Q_OBJECT
public:
    SwitchLink(ComPort &port, StatusPanels &panels, QObject *parent = nullptr);

    ComPort &port() { return m_port; }
    StatusPanels &panels() { return m_panels; }

    // Writes one command frame. Checks neither the link nor the port; a write
    // on a closed or failing port returns false with the reason in `error`.
    bool SendCommand(const Command &cmd, QString *error = nullptr);
    bool SendCommand(quint8 b1, quint8 b2, quint8 b3, QString *error = nullptr)
    {
        return SendCommand(Command{b1, b2, b3}, error);
    }

    // The send guard every sender makes before its first frame.
    GuardResult checkGuard(SendCheck check) const;

    bool isLinkUp() const;
    QString linkState() const;
    void setLinkState(const QString &text);

    // The link test: opens the port when it is closed, sends 88 55 55 and
    // starts the 600 ms time-out. Returns false when the port could not be
    // opened or written (the link state then reads "打开串口失败！" and the
    // message has been shown).
    bool ComTest();
    // Called for every 3-byte group the state-event handler walks.
    void noteEventGroup(quint8 firstByte);

    QTimer &timer6() { return m_timer6; }

signals:
    void linkStateChanged(const QString &text);

private:
    void Timer6Timer();
    void portLost(const QString &reason);

    ComPort &m_port;
    StatusPanels &m_panels;
    QTimer m_timer6;
};
