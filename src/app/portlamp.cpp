#include "app/portlamp.h"

#include <QLabel>

PortLamp::PortLamp(QLabel *lamp) : QObject(lamp), m_lamp(lamp), m_quiet(this)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(OnMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { setLit(false); });
    // Only the background is set; the rest follows the window's palette.
    m_litPalette.setColor(QPalette::Window, QColor(0, 200, 0));
}

void PortLamp::flash()
{
    setLit(true);
    m_quiet.start();
}

void PortLamp::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    // A palette and the filled background: no style sheet to parse and no
    // new layout, only the label is repainted.
    m_lamp->setAutoFillBackground(lit);
    m_lamp->setPalette(lit ? m_litPalette : QPalette());
}
