/*
 * Paints one area of panels in a single widget and maps points back to panel indexes. place()
 * stores a geometry and sizes the widget to it. Painting, partial repaints, hit tests and hints
 * take their rectangles from that stored geometry, so they agree. Names, states, colours and
 * pictures are read from the model at paint time, so a model signal only has to mark a region for
 * repainting.
 */
#include "monitor/monitorview.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

using namespace Monitor;

MonitorView::MonitorView(MonitorModel &model, Kind kind, QWidget *parent)
    : QWidget(parent), m_model(model), m_kind(kind)
{
    setObjectName(kind == Kind::Trunks ? QStringLiteral("TrunkPanels") : QStringLiteral("ExtensionPanels"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_font = QFont(QStringLiteral("Tahoma"));
    m_font.setPixelSize(11);
    m_font.setStyleHint(QFont::SansSerif);
    // Gives painting and hit tests a grid to work with until place() supplies another.
    m_geometry = Geometry::of(Layout::Default, 800);
    if (kind == Kind::Trunks)
        connect(&m_model, &MonitorModel::trunkChanged, this, &MonitorView::repaintPanel);
    else
        connect(&m_model, &MonitorModel::extensionChanged, this, &MonitorView::repaintPanel);
    connect(&m_model, &MonitorModel::panelsReset, this, qOverload<>(&QWidget::update));
}

const MonitorPanel &MonitorView::panel(int index) const
{
    return m_kind == Kind::Trunks ? m_model.trunk(index) : m_model.extension(index);
}

void MonitorView::place(const Geometry &g)
{
    m_geometry = g;
    setFixedSize(g.areaSize(count()));
    updateGeometry();
    update();
}

QSize MonitorView::sizeHint() const
{
    return m_geometry.areaSize(count());
}

// Each panel takes its own size plus a gap of 5 pixels. With a width of 100, x = 108 gives column
// (108 - 5) / 105 = 0; the panelRect() test at the end turns away points that fall in a gap.
int MonitorView::panelAt(const QPoint &pos) const
{
    const int stepX = m_geometry.width + 5;
    const int stepY = m_geometry.height + 5;
    if (pos.x() < 5 || pos.y() < 5 || stepX <= 0 || stepY <= 0)
        return -1;
    const int col = (pos.x() - 5) / stepX;
    const int row = (pos.y() - 5) / stepY;
    // Column perRow would alias into the next row: with 8 per row, column 8 of row 0 gives index
    // 8.
    if (col >= m_geometry.perRow)
        return -1;
    const int index = row * m_geometry.perRow + col;
    if (index >= count() || !panelRect(index).contains(pos))
        return -1;
    return index;
}

void MonitorView::repaintPanel(int index)
{
    update(panelRect(index));
}

void MonitorView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paintPanels(p, event->rect());
}

void MonitorView::paintPanels(QPainter &p, const QRect &clip) const
{
    const QPalette &pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor text = QColor(Qt::black);
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int ascent = fm.ascent();
    const bool picture = m_geometry.picture.width() > 1;
    const QPoint namePos = m_kind == Kind::Trunks ? m_geometry.trunkName : m_geometry.extensionName;
    // Only the rows the clip touches.
    const int stepY = m_geometry.height + 5;
    int first = 0;
    int last = count() - 1;
    if (!clip.isEmpty() && stepY > 0) {
        // With a height of 40 and 8 per row, a clip from y = 100 to 139 gives row 95 / 45 = 2 at
        // both ends, so panels 16 to 23 are visited. An empty clip keeps the full range.
        first = qMax(0, (clip.top() - 5) / stepY) * m_geometry.perRow;
        last = qMin(count() - 1, ((clip.bottom() - 5) / stepY + 1) * m_geometry.perRow - 1);
    }
    for (int i = first; i <= last; ++i) {
        const QRect r = panelRect(i);
        // The range above covers whole rows, so panels beside the clip are dropped here.
        if (!clip.isEmpty() && !clip.intersects(r))
            continue;
        const MonitorPanel &s = panel(i);
        p.fillRect(r, colourValue(s.colour, pal));
        // A raised bevel, one pixel wide.
        p.setPen(light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        if (picture && s.picture != Picture::None) {
            const QImage &img = m_model.pictures().image(s.picture);
            if (!img.isNull())
                p.drawImage(m_geometry.picture.translated(r.topLeft()), img);
        }
        p.setPen(s.colour == Colour::Maroon ? QColor(Qt::white) : text);
        // drawText() takes a baseline, while the geometry gives the top of the text; the ascent
        // makes up the difference.
        p.drawText(r.topLeft() + m_geometry.stateLabel + QPoint(0, ascent), s.state);
        p.drawText(r.topLeft() + namePos + QPoint(0, ascent), s.name);
    }
}

bool MonitorView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = panelAt(help->pos());
        if (i >= 0 && !panel(i).hint.isEmpty())
            QToolTip::showText(help->globalPos(), panel(i).hint, this, panelRect(i));
        else
            QToolTip::hideText();
        // The event counts as handled even without a hint, so it does not travel on to the parent
        // widget.
        return true;
    }
    return QWidget::event(event);
}
