#pragma once
#include "monitor/monitormodel.h"

#include <QWidget>

class MonitorView;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class LayoutWaitWindow;

// The 状态监控 page: the legend bar with the layout button, the trunk area
// (ScrollBox1 in sPanel2) and the extension area (ScrollBox2 in sPanel4).
class MonitorPage : public QWidget
{
    Q_OBJECT
public:
    MonitorPage(MonitorModel &model, QWidget *parent = nullptr);

    // The start-up colours of the legend's sample panels.
    void setLegendColours();
    // Reads the stored layout, sets the button and the trunk area, creates the
    // panels and places them (once, when the main window is first shown).
    void BuildMonitorPanels(const QString &loginIni);
    // The layout button (Button1Click).
    void toggleLayout();
    void useDefaultLayout() { restyle(Monitor::Layout::Default); } // StyChange0
    void useSpecialLayout() { restyle(Monitor::Layout::Special); } // StyChange1

    void setWaitWindow(LayoutWaitWindow *w) { m_wait = w; }

    QPushButton *layoutButton() const { return m_layoutButton; } // Button1
    MonitorView *trunkView() const { return m_trunkView; }
    MonitorView *extensionView() const { return m_extView; }
    QScrollArea *trunkScroll() const { return m_trunkScroll; }         // ScrollBox1
    QScrollArea *extensionScroll() const { return m_extensionScroll; } // ScrollBox2
    QFrame *trunkArea() const { return m_trunkArea; } // sPanel2
    QLabel *legendPanel(const QString &name) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle(Monitor::Layout layout);
    Monitor::Geometry geometryFor(QScrollArea *box, int count) const;
    QLabel *addSample(QWidget *bar, const QString &name, const QString &text, Monitor::Colour colour);

    MonitorModel &m_model;
    LayoutWaitWindow *m_wait = nullptr;
    QPushButton *m_layoutButton = nullptr;
    QFrame *m_trunkArea = nullptr;
    QScrollArea *m_trunkScroll = nullptr;
    QScrollArea *m_extensionScroll = nullptr;
    MonitorView *m_trunkView = nullptr;
    MonitorView *m_extView = nullptr;
    QList<QLabel *> m_samples;
};
