#pragma once
#include "monitor/monitormodel.h"

#include <QFont>
#include <QWidget>

// One area of the 状态监控 page (all trunks or all extensions), painted in
// one widget from the monitor model: each panel is a coloured, raised
// rectangle with its picture, its state and its name; its hint shows on
// hover. A state change repaints only that panel.
class MonitorView : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Trunks, Extensions };

    MonitorView(MonitorModel &model, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    int count() const { return m_kind == Kind::Trunks ? Monitor::Trunks : Monitor::Extensions; }
    const Monitor::Geometry &geometryInUse() const { return m_geometry; }
    // Places the panels for a layout and a scroll box width.
    void place(const Monitor::Geometry &g);
    // Panel index (0-based) under a point, or -1.
    int panelAt(const QPoint &pos) const;
    QRect panelRect(int index) const { return m_geometry.panelRect(index + 1); }

    // Paints the panels that meet `clip` (the whole area when it is empty).
    void paintPanels(QPainter &p, const QRect &clip) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    const MonitorPanel &panel(int index) const;
    void repaintPanel(int index);

    MonitorModel &m_model;
    Kind m_kind;
    Monitor::Geometry m_geometry;
    QFont m_font;
};
