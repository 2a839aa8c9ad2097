// The page-side tools of the grid editing: quick locate, number check,
// clear-all button and the group views.
#include "app/consolecore.h"
#include "config/editpagetools.h"
#include "config/editpipeline.h"
#include "support/helpers.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

class EditPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port p gets number 1000 + p, so a number typed in a test tells its row: 1200 is port
        // 200.
        for (int p = 1; p <= 256; ++p)
            core.grids.ExtGrid.setCell(1, p, QString::number(1000 + p));
        core.grids.SysGrid.setCell(2, 4, QStringLiteral("9"));
        view.setModel(&core.grids.ExtGrid);
        // Far too low for 256 rows, so locating a row has to scroll the view.
        view.resize(600, 300);
        tools = new ExtPageTools(core.editor, &view);
        view.show();
        tools->show();
    }
    // Members are built in this order and destroyed in reverse, so home outlives core, and core
    // outlives the view that shows its grid.
    TestHome home;
    ConsoleCore core;
    QTableView view;
    ExtPageTools *tools = nullptr; // owned by the test below
    // Runs before the members are destroyed, so the tools go while the view and the editor they
    // were given still exist.
    void TearDown() override { delete tools; }
};

TEST_F(EditPages, QuickLocateByPortScrollsAndMarks)
{
    QTest::mouseClick(tools->portEdit, Qt::LeftButton);
    EXPECT_TRUE(tools->byPortButton->isChecked());
    QTest::keyClicks(tools->portEdit, QStringLiteral("1x2"));
    EXPECT_EQ(tools->portEdit->text(), QStringLiteral("12")); // only digits reach the box
    QTest::keyClick(tools->portEdit, Qt::Key_Return);
    EXPECT_EQ(core.grids.ExtGrid.mark(0, 120), ConfigGrid::NoMark);
    EXPECT_EQ(core.grids.ExtGrid.mark(1, 12), ConfigGrid::ChangedMark);
    // The view counts from 0 and the grid from 1, so grid row 12 is view row 11.
    EXPECT_EQ(view.rowAt(0), 11); // row 12 is the top visible row
    EXPECT_TRUE(home.prompts.messages.isEmpty());

    // Clicking the number box empties the port box and switches the way.
    QTest::mouseClick(tools->numberEdit, Qt::LeftButton);
    EXPECT_TRUE(tools->byNumberButton->isChecked());
    EXPECT_TRUE(tools->portEdit->text().isEmpty());
    QTest::keyClicks(tools->numberEdit, QStringLiteral("1200"));
    tools->locateButton->click();
    EXPECT_EQ(core.grids.ExtGrid.mark(1, 200), ConfigGrid::ChangedMark);
    EXPECT_EQ(view.rowAt(0), 199);
    // setText puts the text in without key events. No port has number 99, so the message is
    // expected instead of a jump.
    tools->numberEdit->setText(QStringLiteral("99"));
    tools->locateButton->click();
    EXPECT_EQ(home.prompts.messages.last(), QStringLiteral("分机号码不存在，请检查输入!"));
}

TEST_F(EditPages, QuickLocateWithoutAChoiceAndTheNumberCheck)
{
    tools->locateButton->click();
    EXPECT_EQ(home.prompts.messages.last(), QStringLiteral("必须输入端口号或者分机号码!"));
    // Passes because 1001 to 1256 are distinct, four digits long and do not begin with 0 or with
    // the access digit 9.
    tools->checkNumbersButton->click();
    EXPECT_EQ(home.prompts.messages.last(), QStringLiteral("所有号码全部符合规则，无需再次修改!"));
}

TEST_F(EditPages, GroupViewsToggleUploadAndFitTheirOwnColumns)
{
    QTableView groups;
    groups.setModel(&core.grids.LineGroupGrid);
    core.grids.afterSnapshotLoad(GridId::LineGroup);
    attachGroupGridView(&groups, core.editor, true);
    const int extWidth = view.columnWidth(3);
    // Grid column 4 is view column 3. Sixteen ticks make it wider than its neighbour once the
    // columns are fitted.
    core.grids.LineGroupGrid.setCell(4, 2, QStringLiteral("√√√√√√√√√√√√√√√√"));
    groups.resize(800, 400);
    groups.show();
    QCoreApplication::processEvents();
    // The new width brings another resize event, so the fit runs with the long text in place;
    // processEvents delivers it.
    groups.resize(820, 400);
    QCoreApplication::processEvents();
    EXPECT_GT(groups.columnWidth(3), groups.columnWidth(2));
    EXPECT_EQ(view.columnWidth(3), extWidth);

    // A click toggles a member; the row title then waits for the double click.
    const QRect cell = groups.visualRect(core.grids.LineGroupGrid.index(0, 6));
    QTest::mouseClick(groups.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(core.grids.LineGroupGrid.cell(7, 1), QStringLiteral("√"));
    EXPECT_EQ(core.grids.LineGroupGrid.cell(0, 1), GridEditor::DblClickToUpload);
    // The link is down: the double click on the title tells so and sends nothing.
    emit groups.verticalHeader()->sectionDoubleClicked(0);
    EXPECT_EQ(home.prompts.messages.last(), QStringLiteral("当前无法与交换机进行通信，点击 检测联机 按钮！"));
}

TEST_F(EditPages, ClearButtonAsksFirst)
{
    QWidget page;
    QPushButton *b = makeClearPasswordsButton(core.editor, &page);
    EXPECT_EQ(b->text(), QStringLiteral("全部清除"));
    // The scripted answer is no, so the password must still be there after one question.
    home.prompts.answer = false;
    core.grids.PasGrid.setCell(1, 3, QStringLiteral("3333"));
    b->click();
    EXPECT_EQ(home.prompts.questions.size(), 1);
    EXPECT_EQ(core.grids.PasGrid.cell(1, 3), QStringLiteral("3333"));
}
