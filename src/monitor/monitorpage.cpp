/*
 * Lays out the monitor page: a legend with the layout button on top, then one scroll box for the
 * trunk view and one for the extension view, both given the same model. BuildMonitorPanels takes
 * the stored layout, fills the model and calls restyle, which sets the heights and places both
 * views. geometryFor fits the panel width to a scroll box, and the event filter asks it again when
 * a box is resized. Legend samples are kept in a list and found by object name.
 */
#include "monitor/monitorpage.h"

#include "monitor/layoutwaitwindow.h"
#include "monitor/monitorview.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace Monitor;

namespace {
// The view keeps its own size, so scroll bars appear when it outgrows the box. setWidget takes
// ownership, which is why the views can be created without a parent.
QScrollArea *makeScrollBox(const QString &name, QWidget *view, QWidget *parent)
{
    auto *s = new QScrollArea(parent);
    s->setObjectName(name);
    s->setWidget(view);
    s->setWidgetResizable(false);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    s->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    s->setFrameShape(QFrame::NoFrame);
    return s;
}
} // namespace

MonitorPage::MonitorPage(MonitorModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("MonitorPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    auto *legend = new QFrame(this);
    legend->setObjectName(QStringLiteral("sPanel3"));
    legend->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(legend);
    bar->setContentsMargins(6, 3, 6, 3);
    bar->setSpacing(4);
    bar->addWidget(new QLabel(QStringLiteral("外线状态："), legend));
    // Samples stand in the order of these calls. Those listed in setLegendColours start with the
    // face colour and get their own there.
    addSample(legend, QStringLiteral("lineIdlePanel"), QStringLiteral("空闲"), Colour::Face);
    addSample(legend, QStringLiteral("statePanel"), QStringLiteral("摘机"), Colour::Face);
    addSample(legend, QStringLiteral("linecallinPanel"), QStringLiteral("呼入"), Colour::Face);
    addSample(legend, QStringLiteral("lineTransferPanel"), QStringLiteral("转接"), Colour::Yellow);
    addSample(legend, QStringLiteral("HoldPanel"), QStringLiteral("保留"), Colour::Face);
    m_layoutButton = new QPushButton(layoutCaption(Layout::Default), legend);
    m_layoutButton->setObjectName(QStringLiteral("Button1"));
    connect(m_layoutButton, &QPushButton::clicked, this, &MonitorPage::toggleLayout);
    bar->addSpacing(12);
    bar->addWidget(m_layoutButton);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("分机状态："), legend));
    addSample(legend, QStringLiteral("extIdlePanel"), QStringLiteral("空闲"), Colour::Face);
    addSample(legend, QStringLiteral("extstatePanel"), QStringLiteral("摘机"), Colour::Face);
    addSample(legend, QStringLiteral("extRingPanel"), QStringLiteral("响铃"), Colour::Face);
    addSample(legend, QStringLiteral("extTalkPanel"), QStringLiteral("通话"), Colour::Lime);
    addSample(legend, QStringLiteral("extInnerPanel"), QStringLiteral("内部"), Colour::MenuHighlight);
    bar->addSpacing(12);
    auto *note = new QLabel(QStringLiteral("提示：为了更好的显示效果，建议您使用1440*900及以上的桌面分辨率"), legend);
    note->setObjectName(QStringLiteral("sLabel1"));
    bar->addWidget(note);
    bar->addStretch(1);
    outer->addWidget(legend);

    m_trunkView = new MonitorView(model, MonitorView::Kind::Trunks);
    m_extView = new MonitorView(model, MonitorView::Kind::Extensions);

    m_trunkArea = new QFrame(this);
    m_trunkArea->setObjectName(QStringLiteral("sPanel2"));
    m_trunkArea->setFrameShape(QFrame::StyledPanel);
    auto *l2 = new QVBoxLayout(m_trunkArea);
    l2->setContentsMargins(0, 1, 0, 1);
    m_trunkScroll = makeScrollBox(QStringLiteral("ScrollBox1"), m_trunkView, m_trunkArea);
    l2->addWidget(m_trunkScroll);
    outer->addWidget(m_trunkArea);

    auto *extensionArea = new QFrame(this);
    extensionArea->setObjectName(QStringLiteral("sPanel4"));
    extensionArea->setFrameShape(QFrame::StyledPanel);
    auto *l4 = new QVBoxLayout(extensionArea);
    l4->setContentsMargins(1, 1, 1, 1);
    m_extensionScroll = makeScrollBox(QStringLiteral("ScrollBox2"), m_extView, extensionArea);
    l4->addWidget(m_extensionScroll);
    outer->addWidget(extensionArea, 1);

    // Only the two heights are used, and they do not depend on the width, so the 800 has no effect
    // here.
    const Geometry g = Geometry::of(Layout::Default, 800);
    m_trunkArea->setFixedHeight(g.trunkAreaHeight);
    m_trunkScroll->setFixedHeight(g.trunkScrollHeight);
    m_trunkScroll->installEventFilter(this);
    m_extensionScroll->installEventFilter(this);
}

// The bar must already have a QHBoxLayout, because the cast below is unchecked.
QLabel *MonitorPage::addSample(QWidget *bar, const QString &name, const QString &text, Colour colour)
{
    auto *l = new QLabel(text, bar);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumSize(40, 22);
    // Without this the label would not paint the Window colour set below.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, colourValue(colour, pal));
    l->setPalette(pal);
    static_cast<QHBoxLayout *>(bar->layout())->addWidget(l);
    m_samples << l;
    return l;
}

QLabel *MonitorPage::legendPanel(const QString &name) const
{
    for (QLabel *l : m_samples)
        if (l->objectName() == name)
            return l;
    return nullptr;
}

void MonitorPage::setLegendColours()
{
    // The names must match those given to addSample; one that is not found is skipped.
    const struct { const char *name; Colour colour; } samples[] = {
        {"HoldPanel", Colour::IndianRed}, {"statePanel", Colour::Sky}, {"extstatePanel", Colour::Sky},
        {"linecallinPanel", Colour::Red}, {"extRingPanel", Colour::Red}};
    for (const auto &s : samples)
        if (QLabel *l = legendPanel(QString::fromLatin1(s.name))) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, colourValue(s.colour, pal));
            l->setPalette(pal);
        }
}

void MonitorPage::BuildMonitorPanels(const QString &loginIni)
{
    // Comes first because the caption and restyle use the layout it sets. restyle then finds the
    // model's layout unchanged, so layoutChanged is not emitted again.
    m_model.takeStoredLayout(loginIni);
    const Layout layout = m_model.layout();
    m_layoutButton->setText(layoutCaption(layout));
    m_model.BuildMonitorPanels();
    restyle(layout);
}

// The button's caption decides which layout comes next, so it must agree with the model. The
// button stays disabled until the end, which keeps a click from starting a second switch during
// this one.
void MonitorPage::toggleLayout()
{
    m_layoutButton->setEnabled(false);
    const QString next = m_layoutButton->text() != layoutCaption(Layout::Special) ? layoutCaption(Layout::Special)
                                                                            : layoutCaption(Layout::Default);
    m_layoutButton->setText(next);
    if (m_wait) {
        m_wait->show();
        // Lets the wait window paint before the switch occupies the thread, with user input held
        // back.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (layoutOfCaption(next) == Layout::Special)
        useSpecialLayout();
    else
        useDefaultLayout();
    if (m_wait)
        m_wait->close();
    m_layoutButton->setEnabled(true);
}

// The model's layout is set first because geometryFor reads it, and the heights come before the
// placing because geometryFor takes the trunk box's height from its maximum.
void MonitorPage::restyle(Layout layout)
{
    m_model.setLayout(layout);
    const Geometry heights = Geometry::of(layout, m_trunkScroll->width());
    m_trunkArea->setFixedHeight(heights.trunkAreaHeight);
    m_trunkScroll->setFixedHeight(heights.trunkScrollHeight);
    m_trunkView->place(geometryFor(m_trunkScroll, Trunks));
    m_extView->place(geometryFor(m_extensionScroll, Extensions));
}

Geometry MonitorPage::geometryFor(QScrollArea *box, int count) const
{
    // Panel widths come from the scroll box's width; where our scroll bar is
    // wider than the margin left for it, the panels give up a pixel or two
    // so a row never needs a horizontal scroll bar.
    Geometry g = Geometry::of(m_model.layout(), box->width());
    const int frame = 2 * box->frameWidth();
    // A fixed height shows up as the maximum; the extension box has none, so its actual height
    // counts.
    const int height = box->maximumHeight() < QWIDGETSIZE_MAX ? box->maximumHeight() : box->height();
    // Narrowing leaves the height alone, so the answer still holds afterwards. In the default
    // layout the trunks need 5 + 4 * 75 = 305 of 318 pixels, hence no bar.
    const bool vbar = g.areaSize(count).height() > height - frame;
    const int avail = box->width() - frame - (vbar ? box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box) : 0);
    const int excess = g.areaSize(count).width() - avail;
    // The excess is shared among the panels of a row, rounded up. The special layout in an 800
    // pixel box starts at 45, so a row takes 5 + 16 * 50 = 805; without a vertical bar the excess
    // is 5, each panel gives up 1 pixel, and the row takes 789.
    if (excess > 0 && g.width > 40)
        g = g.narrowed(qMax(40, g.width - (excess + g.perRow - 1) / g.perRow));
    return g;
}

bool MonitorPage::eventFilter(QObject *watched, QEvent *event)
{
    // The panels follow the width of their scroll box, so a window that is
    // resized (or maximised after it was first shown) keeps full rows.
    if (event->type() == QEvent::Resize && m_model.built()) {
        // Comparing widths spares a new placing when the resize changes nothing for the panels. A
        // new layout does not rely on this, since restyle places both views itself.
        if (watched == m_trunkScroll) {
            const Geometry g = geometryFor(m_trunkScroll, Trunks);
            if (g.width != m_trunkView->geometryInUse().width)
                m_trunkView->place(g);
        } else if (watched == m_extensionScroll) {
            const Geometry g = geometryFor(m_extensionScroll, Extensions);
            if (g.width != m_extView->geometryInUse().width)
                m_extView->place(g);
        }
    }
    // The resize is only observed here; the scroll box still gets it.
    return QWidget::eventFilter(watched, event);
}
