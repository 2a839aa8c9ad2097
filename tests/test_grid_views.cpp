// The configuration grids as the user works them in their views: keys typed
// into an open editor, clicks and moves of the current cell with the status
// texts and marks they set, and the group rows; what is written reaches the
// switch simulator's memory image.
#include "config/configdelegate.h"
#include "config/editpipeline.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
} // namespace

class GridViews : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Ports 1..256 numbered 1001..1256; trunk access digit 9.
        for (int p = 1; p <= 256; ++p)
            g().ExtGrid.setCell(1, p, QString::number(1000 + p));
        g().SysGrid.setCell(2, 4, QStringLiteral("9"));
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
        ASSERT_TRUE(waitFrames(1));
        sim.clearLog();
    }

    ConfigGrids &g() { return core->grids; }
    QStringList &messages() { return home.prompts.messages; }
    quint8 imageAt(int page, int address) { return static_cast<quint8>(sim.image()[page * 256 + address]); }

    // A view of one grid, set up as the main window sets up its grids.
    std::unique_ptr<QTableView> viewOf(ConfigGrid &grid)
    {
        auto v = std::make_unique<QTableView>();
        v->setModel(&grid);
        attachEditor(core->editor, installConfigEditing(v.get(), &grid), grid);
        v->resize(1200, 700);
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
        return v;
    }
    // Enter on cell (col,row) opens its editor.
    static void enterOn(QTableView &v, ConfigGrid &grid, int col, int row)
    {
        v.setFocus();
        v.setCurrentIndex(grid.index(row - 1, col - 1));
        QTest::keyClick(&v, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static void clickOn(QTableView &v, ConfigGrid &grid, int col, int row)
    {
        const QRect r = v.visualRect(grid.index(row - 1, col - 1));
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, r.center());
        QCoreApplication::processEvents();
    }
};

// Keys typed into the editor of a typed cell stay in it while the cell takes
// its changed mark, and Enter writes what was typed.
TEST_F(GridViews, TypedKeysReachTheEditorAndTheSwitch)
{
    struct Case
    {
        const char *name;
        GridId grid;
        int col, row;
        std::function<void(QLineEdit *)> keys;
        const char *typed;
        int page, address;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"extension number over the selection", GridId::Ext, 1, 3,
         [](QLineEdit *l) { QTest::keyClicks(l, QStringLiteral("1999")); }, "1999", 0x14, 0x08,
         QByteArray::fromHex("01090909")},
        {"extension number, backspace and a digit", GridId::Ext, 1, 70,
         [](QLineEdit *l) {
             QTest::keyClick(l, Qt::Key_End);
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(l, Qt::Key_Backspace);
             QTest::keyClicks(l, QStringLiteral("98"));
         },
         "198", 0x15, 0x14, QByteArray::fromHex("0109080B")},
        {"allowed code", GridId::Route, 1, 2, [](QLineEdit *l) { QTest::keyClicks(l, QStringLiteral("123")); }, "123",
         0x00, 0xB5, QByteArray::fromHex("0102030B0B")},
        {"speed dial", GridId::Pas, 2, 1, [](QLineEdit *l) { QTest::keyClicks(l, QStringLiteral("*01")); }, "*01",
         0x1D, 0x00, QByteArray::fromHex("0B00010C")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGrid &grid = g().grid(c.grid);
        auto view = viewOf(grid);
        sim.clearLog();
        messages().clear();
        enterOn(*view, grid, c.col, c.row);
        auto *line = view->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(line, nullptr);
        c.keys(line);
        EXPECT_EQ(line->text(), u(c.typed));
        EXPECT_EQ(grid.mark(c.col, c.row), ConfigGrid::ChangedMark);
        QTest::keyClick(line, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= c.bytes.size() && !view->viewport()->findChild<QLineEdit *>(); }))
            << messages().join(QLatin1Char('|')).toStdString() << " " << grid.cell(c.col, c.row).toStdString() << " "
            << sim.frames().size();
        // Marked uploaded once the frames count as at the switch.
        EXPECT_TRUE(waitFor([&] { return grid.mark(c.col, c.row) == ConfigGrid::UploadedMark; }, 10000));
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(grid.cell(c.col, c.row), u(c.typed));
        for (int i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(imageAt(c.page, c.address + i), static_cast<quint8>(c.bytes[i])) << i;
    }
}

// Typing into the route grid names the item in its status area; clicking a
// cell or moving the current cell empties the status area.
TEST_F(GridViews, RouteStatusAreaFollowsTypingClicksAndMoves)
{
    ConfigGrid &route = g().routeGrid;
    auto view = viewOf(route);
    enterOn(*view, route, 3, 6);
    auto *line = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, QStringLiteral("1"));
    EXPECT_EQ(route.cell(4, 4), u("  No.6 IP号码"));
    QTest::keyClick(line, Qt::Key_Escape);
    spin(50);

    const struct
    {
        const char *name;
        std::function<void()> act;
    } moves[] = {
        {"click", [&] { clickOn(*view, route, 2, 7); }},
        {"click on the current cell", [&] { clickOn(*view, route, 2, 7); }},
        {"move down", [&] { QTest::keyClick(view.get(), Qt::Key_Down); }},
        {"move by program", [&] { view->setCurrentIndex(route.index(0, 0)); }},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.name);
        route.setCell(4, 4, QStringLiteral("  No.1 允许码"));
        route.setCell(4, 5, QStringLiteral("  上传成功"));
        m.act();
        EXPECT_EQ(route.cell(4, 4), QString());
        EXPECT_EQ(route.cell(4, 5), QString());
    }
}

// The password grid: a click names the clicked column in panel 8, a move
// names the column left; both empty panel 9.
TEST_F(GridViews, PasswordPanelsFollowClicksAndMoves)
{
    ConfigGrid &pas = g().PasGrid;
    auto view = viewOf(pas);
    view->setCurrentIndex(pas.index(0, 0));
    const struct
    {
        const char *name;
        std::function<void()> act;
        const char *panel8;
    } cases[] = {
        {"click a speed dial", [&] { clickOn(*view, pas, 2, 3); }, "速拨码"},
        {"click a password", [&] { clickOn(*view, pas, 1, 9); }, "随身密码"},
        {"move from a password", [&] { view->setCurrentIndex(pas.index(4, 1)); }, "随身密码"},
        {"move from a speed dial", [&] { QTest::keyClick(view.get(), Qt::Key_Left); }, "速拨码"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core->panels.setText(StatusPanels::Page, QStringLiteral("-"));
        core->panels.setText(StatusPanels::Operation, QStringLiteral("上传成功"));
        c.act();
        EXPECT_EQ(core->panels.text(StatusPanels::Page), u(c.panel8));
        EXPECT_EQ(core->panels.text(StatusPanels::Operation), QString());
    }
}

// A night ring group written by the trunk grid's editor marks cols 1 to 16 of
// its row; the other list cells mark themselves only.
TEST_F(GridViews, NightRingGroupMarksTheTrunkRow)
{
    ConfigGrid &line = g().LineGrid;
    const struct
    {
        int col;
        int item;
        QList<int> marked;
        QList<int> unmarked;
    } cases[] = {
        {16, 2, {1, 2, 5, 9, 15, 16}, {17, 18, 19}},
        {15, 2, {15}, {1, 14, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col);
        line.clearMarks();
        auto view = viewOf(line);
        enterOn(*view, line, c.col, 5);
        auto *box = view->viewport()->findChild<QComboBox *>();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(c.item);
        emit box->activated(c.item);
        EXPECT_EQ(line.cell(c.col, 5), u("第3组"));
        for (int col : c.marked)
            EXPECT_EQ(line.mark(col, 5), ConfigGrid::ChangedMark) << col;
        for (int col : c.unmarked)
            EXPECT_NE(line.mark(col, 5), ConfigGrid::ChangedMark) << col;
        EXPECT_NE(line.mark(1, 6), ConfigGrid::ChangedMark);
        QTest::keyClick(box, Qt::Key_Escape);
        spin(50);
    }
}

// A trunk group double-clicked while the switch port is closed sends nothing:
// its title is the group number again, the row keeps its changed marks, and
// it is sent once edited and double-clicked again.
TEST_F(GridViews, TrunkGroupWithThePortClosedGetsItsNumberBack)
{
    ConfigGrid &groups = g().LineGroupGrid;
    core->editor.toggleTrunkGroupMember(2, 5);
    core->editor.toggleTrunkGroupMember(2, 9);
    core->comPort.close();
    core->editor.uploadTrunkGroup(2, 0);
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("检查串口"));
    EXPECT_EQ(groups.cell(0, 2), u("2"));
    EXPECT_EQ(groups.mark(0, 2), ConfigGrid::ChangedMark);
    EXPECT_EQ(groups.mark(5, 2), ConfigGrid::ChangedMark);

    // The title no longer asks for the double click: it sends nothing.
    ASSERT_TRUE(openPort());
    core->link.setLinkState(LinkText::LinkUp);
    spin(50);
    sim.clearLog();
    core->editor.uploadTrunkGroup(2, 0);
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
    // Edited again, the row is sent by the double click.
    core->editor.toggleTrunkGroupMember(2, 9);
    core->editor.toggleTrunkGroupMember(2, 9);
    EXPECT_EQ(groups.cell(0, 2), GridEditor::DblClickToUpload);
    core->editor.uploadTrunkGroup(2, 0);
    ASSERT_TRUE(waitFrames(32)) << messages().join(QLatin1Char('|')).toStdString() << " "
                                << core->panels.text(StatusPanels::Operation).toStdString() << " "
                                << groups.cell(0, 2).toStdString();
    EXPECT_EQ(imageAt(0x0C, 0x20), 0x05);
    EXPECT_EQ(imageAt(0x0C, 0x21), 0x09);
    EXPECT_EQ(imageAt(0x0C, 0x22), 0x00);
    EXPECT_TRUE(waitFor([&] { return groups.cell(0, 2) == u("2"); }, 10000));
    EXPECT_EQ(groups.mark(5, 2), ConfigGrid::NoMark);
}

// A refused ring-group member empties its own cell; the members after it
// stay. A member the user empties still ends the list there.
TEST_F(GridViews, RefusedRingMemberEmptiesOnlyItsCell)
{
    struct Case
    {
        const char *name;
        const char *text;
        QString message;
        QStringList after; // cols 2..6 of the row after the edit of col 3
    };
    const QStringList full = {u("1003"), u("1004"), u("1005"), u("1006"), QString()};
    const Case cases[] = {
        {"unknown number", "9999", u("输入的号码不存在"), {u("1003"), QString(), u("1005"), u("1006"), QString()}},
        {"number of port 128", "1128", u("输入的号码不存在"), {u("1003"), QString(), u("1005"), u("1006"), QString()}},
        {"twice in the group", "1005", u("该号码已存在于该组内的No.4"),
         {u("1003"), QString(), u("1005"), u("1006"), QString()}},
        {"accepted", "1010", QString(), {u("1003"), u("1010"), u("1005"), u("1006"), QString()}},
        {"emptied by the user", "", QString(), {u("1003"), QString(), QString(), QString(), QString()}},
    };
    ConfigGrid &ring = g().RingGroupGrid;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int col = 2; col <= 6; ++col)
            ring.setCell(col, 7, full[col - 2]);
        messages().clear();
        const QString old = ring.cell(3, 7);
        ring.setCell(3, 7, u(c.text));
        core->editor.endEdit(CellEdit{GridId::RingGroup, 3, 7, old});
        EXPECT_EQ(messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        QStringList after;
        for (int col = 2; col <= 6; ++col)
            after << ring.cell(col, 7);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(ring.cell(0, 7), GridEditor::DblClickToUpload);
    }
    spin(50);
    EXPECT_TRUE(sim.frames().isEmpty());
}
