#include "billing/calllistview.h"

#include "billing/calllist.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {
// A scroll bar of the list. When its value, range or steps change, only
// what moved is drawn again: the handle's old and new places (and the
// arrows, when the value reaches or leaves an end), not the whole bar; a
// change that moves nothing draws nothing. It fills its own background, so
// that the widgets behind it are not drawn again whenever it is.
class ListScrollBar : public QScrollBar
{
public:
    explicit ListScrollBar(Qt::Orientation orientation) : QScrollBar(orientation)
    {
        setAutoFillBackground(true);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        const Look now = look();
        // A bar of another size, or one that became usable or unusable (no
        // range: drawn disabled), is drawn again whole.
        const bool sameBar = m_drawn.valid && now.groove == m_drawn.groove && now.usable == m_drawn.usable && isVisible()
                             && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
        if (sameBar) {
            QRegion changed;
            if (now.handle != m_drawn.handle)
                changed = handleMoved(m_drawn.handle, now.handle);
            if (now.atStart != m_drawn.atStart || now.atEnd != m_drawn.atEnd)
                changed += QRegion(now.subLine) + now.addLine;
            m_drawn = now;
            if (!changed.isEmpty())
                update(changed);
            return;
        }
        m_drawn = now;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        m_drawn = look();
    }

private:
    // What changes on screen when the handle moves from `from` to `to`: the
    // places it leaves and takes (its edges are drawn a little beyond them),
    // and its two ends. Fusion draws a handle alike all along its length, so
    // where the old and the new handle overlap, away from their ends, the
    // pixels stay; with other styles the whole of both places is drawn.
    QRegion handleMoved(const QRect &from, const QRect &to) const
    {
        QRegion changed = QRegion(from.adjusted(-2, -2, 2, 2)) + to.adjusted(-2, -2, 2, 2);
        if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            return changed;
        constexpr int End = 4; // a handle's end: its rounded corners and edge lines
        QRect same = from.intersected(to);
        same = orientation() == Qt::Vertical ? same.adjusted(0, End, 0, -End) : same.adjusted(End, 0, -End, 0);
        return same.isValid() ? changed - same : changed;
    }

    // Where the style puts the bar's parts for its present value and range.
    struct Look {
        bool valid = false;
        QRect groove, handle, subLine, addLine;
        bool usable = false, atStart = false, atEnd = false;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QStyle *s = style();
        Look l;
        l.valid = true;
        l.groove = s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
        l.handle = s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        l.subLine = s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, this);
        l.addLine = s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, this);
        l.usable = minimum() < maximum();
        l.atStart = value() == minimum();
        l.atEnd = value() == maximum();
        return l;
    }

    Look m_drawn; // the parts as last drawn or asked to be drawn
};
} // namespace

CallListView::CallListView(CallListModel *model, QWidget *parent) : QTableView(parent)
{
    setVerticalScrollBar(new ListScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new ListScrollBar(Qt::Horizontal));
    // What the view follows on its scroll bars, on these ones too.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CallListView::verticalScrollbarAction,
            Qt::UniqueConnection);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &CallListView::horizontalScrollbarAction,
            Qt::UniqueConnection);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CallListView::verticalScrollbarValueChanged,
            Qt::UniqueConnection);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CallListView::horizontalScrollbarValueChanged,
            Qt::UniqueConnection);
    // Laying the view out (as a changed scroll range asks, a moment later)
    // draws both scroll bars again whole; the list lays itself out only
    // when the vertical bar has to appear or go.
    disconnect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, nullptr);
    connect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, &CallListView::scrollRangeChanged);
    setModel(model);
    // The calls alone, no row numbers beside them.
    verticalHeader()->hide();
    // One step of the scroll bar is one row; the rows keep their height
    // (the user sizes the columns).
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A changed row count lays the whole view out again and redraws all of
    // it. Calls joining the list are handled here instead, other changes as
    // before.
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &CallListView::rowCountChangedElsewhere);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int) {
        if (first == this->model()->rowCount()) {
            m_appending = true;
            const QScrollBar *bar = verticalScrollBar();
            m_atBottom = bar->maximum() > 0 && bar->value() == bar->maximum();
        }
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (m_appending)
            rowsAppended(first, last);
    });
}

void CallListView::rowCountChangedElsewhere(int oldCount, int newCount)
{
    if (!m_appending)
        rowCountChanged(oldCount, newCount);
}

void CallListView::rowsAppended(int first, int last)
{
    m_appending = false;
    updateRowRange();
    if (model()->rowCount() + 1 > RowsInView) {
        // One row down for every call that came once the list was full
        // (rows from RowsInView - 1 on, the title row being one more). The
        // rows on screen are moved up as they are drawn.
        const int moved = last - std::max(first, RowsInView - 1) + 1;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(m_atBottom ? bar->maximum() : bar->value() + std::max(moved, 0));
    }
    // The new rows, where they are on screen now.
    const int top = rowViewportPosition(first);
    const int bottom = rowViewportPosition(last) + rowHeight(last);
    const QRect rows = QRect(0, top, viewport()->width(), bottom - top).intersected(viewport()->rect());
    if (!rows.isEmpty())
        viewport()->update(rows);
}

void CallListView::updateRowRange()
{
    // As the table sets it, one step a row: the last step shows the last
    // rows that fit whole.
    const int rows = model()->rowCount();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int fit = std::clamp(viewport()->height() / std::max(rowHeight, 1), 1, std::max(rows, 1));
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, rows - fit);
    bar->setPageStep(fit);
    if (fit >= rows)
        verticalHeader()->setOffset(0);
}

void CallListView::scrollRangeChanged(int minimum, int maximum)
{
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    const bool wanted = policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && minimum < maximum);
    if (wanted == verticalScrollBar()->isVisibleTo(this) || m_layoutQueued)
        return;
    m_layoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutQueued = false;
            // Lays out the scroll bars and the rows' area for the range now.
            setViewportMargins(viewportMargins());
        },
        Qt::QueuedConnection);
}
