#include "billing/calllistview.h"

#include "billing/calllist.h"

#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace {
// Rows of the list, title row included, that fit before it starts to move.
constexpr int kRowsInView = 28;
} // namespace

void followNewCalls(QTableView *view, CallListModel *model)
{
    view->setModel(model);
    // One step of the scroll bar is one row.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The view's own handlers of these signals (connected by setModel) have
    // already updated the scroll range when these run.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, [view](const QModelIndex &, int first, int last) {
        QScrollBar *bar = view->verticalScrollBar();
        if (first < bar->value())
            bar->setValue(bar->value() - (last - first + 1));
    });
    auto atBottom = std::make_shared<bool>(false);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, atBottom] {
        const QScrollBar *bar = view->verticalScrollBar();
        *atBottom = bar->maximum() > 0 && bar->value() == bar->maximum();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                     [view, model, atBottom](const QModelIndex &, int first, int last) {
        if (model->rowCount() + 1 <= kRowsInView)
            return;
        // The view lays its rows out later; the scroll range is needed now.
        view->doItemsLayout();
        // One row down for every call that came once the list was full
        // (rows from kRowsInView - 1 on, the title row being one more).
        const int moved = last - std::max(first, kRowsInView - 1) + 1;
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(*atBottom ? bar->maximum() : bar->value() + std::max(moved, 0));
    });
}
