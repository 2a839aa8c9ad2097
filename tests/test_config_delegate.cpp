/*
 * Opens cell editors in a shown table view with synthesized keys, then checks which widget
 * appears, what text reaches the grid and which signals the delegate sends. Each test builds its
 * own ConfigGrids, wraps a grid in a View, presses Enter on a cell with enterOn and looks the
 * editor up with editor<T>(). Cells are named (col,row) with titles at 0, so the model index is
 * one lower in both directions. A signal spy has to be attached before the key that triggers its
 * signal.
 */
#include "config/configdelegate.h"
#include "config/configgrids.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }

struct View
{
    ConfigGrids grids;
    QTableView view;
    ConfigCellDelegate *delegate = nullptr;
    // The view refers to the grid without owning it, so a test declares its ConfigGrids before the
    // View; the grids are then destroyed last.
    explicit View(ConfigGrid &grid)
    {
        view.setModel(&grid);
        delegate = installConfigEditing(&view, &grid);
        view.resize(800, 600);
        view.show();
        // A constructor cannot use gtest's ASSERT macros, so a window that is not exposed is
        // recorded as a failure and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Starts an edit of cell (col,row) with the Enter key.
    void enterOn(ConfigGrid &grid, int col, int row)
    {
        view.setFocus();
        // Cell (4,3) becomes index(2, 3).
        view.setCurrentIndex(grid.index(row - 1, col - 1));
        QTest::keyClick(&view, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // An item view parents its editors to the viewport. The result is nullptr when no editor of
    // type T is open, which the tests use as proof that a cell refused one.
    template <typename T> T *editor() { return view.viewport()->findChild<T *>(); }
};
} // namespace

TEST(ConfigDelegate, EnterOpensTheListOfTheCell)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    grids.ExtGrid.setCell(4, 3, u("市话"));
    QSignalSpy started(v.delegate, &ConfigCellDelegate::editStarted);
    v.enterOn(grids.ExtGrid, 4, 3);
    auto *box = v.editor<QComboBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEditable());
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    EXPECT_EQ(items, ConfigGrids::extOptions(4));
    EXPECT_EQ(box->currentText(), u("市话"));
    // Stops here on a missing signal, as started[0] below would index an empty list.
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toInt(), 4);
    EXPECT_EQ(started[0][1].toInt(), 3);
    EXPECT_EQ(started[0][2].toString(), u("市话"));
}

TEST(ConfigDelegate, ChoosingAWordWritesTheCellAtOnceAndLeavingEndsTheEdit)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    grids.ExtGrid.setCell(12, 5, u("否"));
    QSignalSpy edited(&grids.ExtGrid, &ConfigGrid::cellEdited);
    QSignalSpy chosen(v.delegate, &ConfigCellDelegate::wordChosen);
    QSignalSpy ended(v.delegate, &ConfigCellDelegate::editEnded);
    v.enterOn(grids.ExtGrid, 12, 5);
    auto *box = v.editor<QComboBox>();
    ASSERT_NE(box, nullptr);
    // setCurrentIndex from code does not emit activated, so the user's choice is played by hand.
    // Index 2 is 5分钟 in the list 否, 3分钟, 5分钟, 10分钟.
    box->setCurrentIndex(2);
    emit box->activated(2);
    EXPECT_EQ(grids.ExtGrid.cell(12, 5), u("5分钟")); // before the editor closes
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0][2].toString(), u("否"));
    EXPECT_EQ(edited[0][3].toString(), u("5分钟"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(ended.size(), 0);
    // Enter again closes the editor: the edit ends, the word is not written twice.
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitFor([&] { return ended.size() == 1; }));
    EXPECT_EQ(edited.size(), 1);
    EXPECT_EQ(ended[0][0].toInt(), 12);
    EXPECT_EQ(ended[0][1].toInt(), 5);
}

TEST(ConfigDelegate, ListKeepsAnUnknownTextWhenNothingIsChosen)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    grids.ExtGrid.setCell(9, 2, u("from a snapshot"));
    v.enterOn(grids.ExtGrid, 9, 2);
    auto *box = v.editor<QComboBox>();
    ASSERT_NE(box, nullptr);
    // A text outside the list selects no item; closing must then leave the cell alone instead of
    // writing the empty selection.
    EXPECT_EQ(box->currentIndex(), -1);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grids.ExtGrid.cell(9, 2), u("from a snapshot"));
}

TEST(ConfigDelegate, OnlyDoubleClickOrEnterStartsAnEdit)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    v.view.setFocus();
    v.view.setCurrentIndex(grids.ExtGrid.index(0, 0));
    QTest::keyClick(&v.view, Qt::Key_5);
    QCoreApplication::processEvents();
    EXPECT_EQ(v.editor<QLineEdit>(), nullptr);
    EXPECT_EQ(grids.ExtGrid.cell(1, 1), QString());
    // The view's own triggers hold double click alone, so Enter has to open the editor by another
    // route, and a digit key starts nothing.
    EXPECT_TRUE(v.view.editTriggers() == QAbstractItemView::DoubleClicked);

    // A typed cell gets a line editor.
    v.enterOn(grids.ExtGrid, 1, 1);
    auto *line = v.editor<QLineEdit>();
    ASSERT_NE(line, nullptr);
    line->setText(u("801"));
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grids.ExtGrid.cell(1, 1), u("801"));
}

TEST(ConfigDelegate, ReadOnlyCellsOpenNoEditor)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    v.enterOn(grids.ExtGrid, 13, 1);
    EXPECT_EQ(v.editor<QComboBox>(), nullptr);
    grids.ExtGrid.setCell(13, 1, u("否"));
    // index(0, 12) is cell (13,1): setData, the path by which an editor writes to a model, refuses
    // a read-only cell.
    EXPECT_FALSE(grids.ExtGrid.setData(grids.ExtGrid.index(0, 12), u("是"), Qt::EditRole));
}

TEST(ConfigDelegate, RingGroupListAllowsTyping)
{
    ConfigGrids grids;
    grids.ExtGrid.setCell(1, 3, u("803"));
    View v(grids.RingGroupGrid);
    v.enterOn(grids.RingGroupGrid, 2, 1);
    auto *box = v.editor<QComboBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), 127);
    // Item i is the number of port i + 1, so port 3 sits at index 2.
    EXPECT_EQ(box->itemText(2), u("803"));
    box->setEditText(u("999"));
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grids.RingGroupGrid.cell(2, 1), u("999"));
}

TEST(ConfigDelegate, TypingIsReportedAndEveryCloseEndsTheEdit)
{
    ConfigGrids grids;
    View v(grids.ExtGrid);
    grids.ExtGrid.setCell(1, 2, u("802"));
    QSignalSpy typed(v.delegate, &ConfigCellDelegate::textTyped);
    QSignalSpy ended(v.delegate, &ConfigCellDelegate::editEnded);
    v.enterOn(grids.ExtGrid, 1, 2);
    auto *line = v.editor<QLineEdit>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, u("81"));
    // One signal per key, each with the whole text so far: 8, then 81.
    ASSERT_EQ(typed.size(), 2);
    EXPECT_EQ(typed[1][0].toInt(), 1);
    EXPECT_EQ(typed[1][1].toInt(), 2);
    EXPECT_EQ(typed[1][2].toString(), u("81"));
    QTest::keyClick(line, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitFor([&] { return ended.size() == 1; }));
    // Escape ends the edit too, but drops the typed 81.
    EXPECT_EQ(grids.ExtGrid.cell(1, 2), u("802"));

    // An editable list reports typing too, not the words chosen.
    grids.ExtGrid.setCell(1, 3, u("803"));
    View r(grids.RingGroupGrid);
    QSignalSpy ringTyped(r.delegate, &ConfigCellDelegate::textTyped);
    r.enterOn(grids.RingGroupGrid, 2, 1);
    auto *box = r.editor<QComboBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->lineEdit(), nullptr);
    QTest::keyClicks(box->lineEdit(), u("8"));
    EXPECT_EQ(ringTyped.size(), 1);
    // Port 3's number is picked from the list, and the count of typing signals stays at 1.
    emit box->activated(box->findText(u("803")));
    EXPECT_EQ(ringTyped.size(), 1);
}
