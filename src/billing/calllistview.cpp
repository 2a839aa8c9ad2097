#include "billing/calllistview.h"

#include "billing/calllist.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace {
// A scroll bar of the list. Laying the view out sets its steps again with
// every call: when the page step stays, nothing on screen changes and
// nothing is redrawn. It fills its own background, so that the widgets
// behind it are not drawn again whenever it is.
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
        if (change == SliderStepsChange) {
            if (pageStep() == m_pageStep)
                return;
            m_pageStep = pageStep();
        }
        QScrollBar::sliderChange(change);
    }

private:
    int m_pageStep = -1;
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
    setModel(model);
    // One step of the scroll bar is one row; the rows keep their height
    // (the user sizes the columns).
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A changed row count lays the whole view out again and redraws all of
    // it. Calls joining the list (and the oldest leaving it, above the rows
    // on screen) are handled here instead, other changes as before.
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &CallListView::rowCountChangedElsewhere);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        m_removingAbove = first == 0 && last < verticalScrollBar()->value();
    });
    // The view's own handlers of these signals (connected by setModel) have
    // already updated the scroll range when these run.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        const int count = last - first + 1;
        if (m_removingAbove) {
            // The calls move up a row each; the view stays where it is.
            m_removingAbove = false;
            m_movedUp += count;
            return;
        }
        QScrollBar *bar = verticalScrollBar();
        if (first < bar->value())
            bar->setValue(bar->value() - count);
    });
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
    if (!m_appending && !m_removingAbove)
        rowCountChanged(oldCount, newCount);
}

void CallListView::rowsAppended(int first, int last)
{
    m_appending = false;
    // The scroll range for the new rows; nothing is redrawn by it.
    updateGeometries();
    if (m_movedUp > 0) {
        // The list is full: as many calls left it at the top, above the rows
        // on screen, as joined it, so the view stays where it is and the
        // calls on screen move up by as many rows.
        const int rows = m_movedUp;
        m_movedUp = 0;
        viewport()->scroll(0, -rows * verticalHeader()->defaultSectionSize());
    } else if (model()->rowCount() + 1 > RowsInView) {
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
