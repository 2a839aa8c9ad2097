#pragma once
#include "store/portsettings.h"

#include <QDialog>
#include <QPixmap>

class QComboBox;
class QSpinBox;

// The port settings dialog: the machine's serial ports (a typed name is
// accepted when the device it stands for is a character device), baud rate
// (custom rates too),
// data bits, stop bits, parity and flow control.
class PortSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    PortSettingsDialog(const PortSettings &current, const QString &title, QWidget *parent = nullptr);
    PortSettings settings() const;
    void accept() override;

    // Why the port name `typed` is refused (empty: accepted). Names in the
    // dialog's list are taken as they are; any other name must stand for a
    // character device (ComPort::devicePath: "COM3", "ttyUSB0", a path).
    static QString refusal(const QString &typed, const QStringList &listed);

    // A picture of this dialog filled in as the switch needs it (2400 baud,
    // 8 data bits, 1 stop bit, no parity, no flow control) with the port
    // field ringed in red: the only field that differs between machines.
    static QPixmap samplePicture();

private:
    PortSettings m_base;
    QComboBox *m_port;
    QComboBox *m_baud;
    QSpinBox *m_custom;
    QComboBox *m_dataBits;
    QComboBox *m_stopBits;
    QComboBox *m_parity;
    QComboBox *m_flow;
};
