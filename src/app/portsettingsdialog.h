#pragma once
#include "store/portsettings.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

// The port settings dialog: the machine's serial ports (a typed device path
// is accepted when it is a character device), baud rate (custom rates too),
// data bits, stop bits, parity and flow control.
class PortSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    PortSettingsDialog(const PortSettings &current, const QString &title, QWidget *parent = nullptr);
    PortSettings settings() const;
    void accept() override;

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
