#pragma once
#include <QTableView>

class CallListModel;

// The live call list on screen. It keeps the newest calls coming into view:
// once the list has more than 28 rows (its title row counted), every new
// call moves the top visible row down by one, wherever the user has scrolled
// to; a view scrolled to the bottom stays at the bottom.
//
// A call joining the list redraws only what changed on screen: its own row
// (the rows already shown are moved up as they are, when the list moves),
// not the whole list.
class CallListView : public QTableView
{
    Q_OBJECT
public:
    explicit CallListView(CallListModel *model, QWidget *parent = nullptr);

    // Rows of the list, title row included, that fit before it starts to move.
    static constexpr int RowsInView = 28;

private:
    void rowsAppended(int first, int last);
    void rowCountChangedElsewhere(int oldCount, int newCount);
    // The vertical scroll range for the rows in the list now, set without
    // laying out the whole view.
    void updateRowRange();
    void scrollRangeChanged(int minimum, int maximum);

    bool m_appending = false;    // rows are being added at the end
    bool m_atBottom = false;     // ... to a view scrolled to its bottom
    bool m_layoutQueued = false; // the scroll bars are laid out a moment later
};
