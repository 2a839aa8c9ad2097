#pragma once
#include <QObject>
#include <QPalette>
#include <QTimer>

class QLabel;

// A receive or transmit lamp of the status bar: lit while bytes pass, dark
// once the port has been quiet for OnMs. The label is recoloured only when
// the lamp turns on or off, however many chunks pass meanwhile, and one
// timer, restarted by every chunk, measures the quiet time. Lives as a
// child of its label.
class PortLamp : public QObject
{
    Q_OBJECT
public:
    static constexpr int OnMs = 150;

    explicit PortLamp(QLabel *lamp);

    // Bytes passed: lit now, dark OnMs after the last of them.
    void flash();
    bool isLit() const { return m_lit; }

private:
    void setLit(bool lit);

    QLabel *m_lamp;
    QTimer m_quiet;
    QPalette m_litPalette;
    bool m_lit = false;
};
