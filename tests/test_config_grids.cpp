/*
 * Checks the fixed layout of the seven configuration grids: their sizes, which cells refuse
 * editing, what editor a cell offers, and their hints, titles and marks. Column 0 and row 0 hold
 * titles and count in the sizes, while the Qt model leaves them out, so cell (col,row) is
 * index(row - 1, col - 1). The word lists are compared with the field descriptions of the memory
 * map, since both have to know the same words. The last test uses a bare ConfigGrid to pin down
 * its change signals.
 */
#include "config/configgrids.h"
#include "config/memorymap.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
// Drops order and repeats, so a comparison through it needs a separate size check to notice a word
// listed twice.
QSet<QString> setOf(const QStringList &l) { return QSet<QString>(l.begin(), l.end()); }
} // namespace

TEST(ConfigGrids, Shapes)
{
    ConfigGrids g;
    // Sizes include the title row and column: the 257 rows of Ext are 256 ports plus titles, and
    // the 38 of RingGroup are titles, 32 day groups, a separator at row 33 and 4 night groups.
    const struct { GridId id; int cols; int rows; } cases[] = {
        {GridId::Ext, 25, 257}, {GridId::Sys, 4, 28}, {GridId::Route, 5, 11}, {GridId::Line, 20, 33},
        {GridId::Pas, 4, 65}, {GridId::LineGroup, 33, 33}, {GridId::RingGroup, 33, 38}};
    for (const auto &c : cases) {
        EXPECT_EQ(g.grid(c.id).colCount(), c.cols) << int(c.id);
        EXPECT_EQ(g.grid(c.id).rowCount(), c.rows) << int(c.id);
        EXPECT_EQ(g.grid(c.id).alignment(0), Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

TEST(ConfigGrids, ReadOnlyCells)
{
    ConfigGrids g;
    // Many entries sit on both sides of a border, such as Sys column 2 at rows 11 and 12, Route
    // column 3 at rows 8 and 9, and Pas column 2 at rows 7 and 8, so a limit that is off by one
    // fails here.
    const struct { GridId id; int col; int row; bool ro; } cases[] = {
        {GridId::Sys, 1, 1, true}, {GridId::Sys, 3, 25, true}, {GridId::Sys, 1, 26, false},
        {GridId::Sys, 2, 12, true}, {GridId::Sys, 2, 11, false}, {GridId::Sys, 2, 27, false},
        {GridId::Route, 4, 1, true}, {GridId::Route, 4, 10, true}, {GridId::Route, 3, 9, true},
        {GridId::Route, 3, 10, true}, {GridId::Route, 3, 8, false}, {GridId::Route, 1, 10, false},
        {GridId::Pas, 2, 7, false}, {GridId::Pas, 2, 8, true}, {GridId::Pas, 2, 64, true},
        {GridId::Pas, 3, 1, true}, {GridId::Pas, 1, 64, false},
        {GridId::RingGroup, 1, 1, true}, {GridId::RingGroup, 1, 37, true}, {GridId::RingGroup, 32, 33, true},
        {GridId::RingGroup, 2, 1, false}, {GridId::RingGroup, 32, 37, false},
        {GridId::Line, 4, 1, true}, {GridId::Line, 7, 32, true}, {GridId::Line, 8, 5, true},
        {GridId::Line, 9, 5, true}, {GridId::Line, 10, 5, false}, {GridId::Line, 19, 5, false},
        {GridId::Ext, 13, 1, true}, {GridId::Ext, 14, 256, true}, {GridId::Ext, 17, 9, true},
        {GridId::Ext, 22, 9, true}, {GridId::Ext, 23, 9, true}, {GridId::Ext, 21, 9, false},
        {GridId::Ext, 1, 9, false}, {GridId::LineGroup, 5, 5, false}};
    for (const auto &c : cases)
        EXPECT_EQ(g.grid(c.id).isReadOnly(c.col, c.row), c.ro) << int(c.id) << " " << c.col << "," << c.row;
    // The view cannot edit a read-only cell.
    EXPECT_FALSE(g.ExtGrid.flags(g.ExtGrid.index(0, 12)) & Qt::ItemIsEditable);
    // index(0, 11) is cell (12,1), the editable neighbour of read-only column 13.
    EXPECT_TRUE(g.ExtGrid.flags(g.ExtGrid.index(0, 11)) & Qt::ItemIsEditable);
}

// Every list offers exactly the words the memory encodes for its field:
// a word the encoder does not know would go out as the "other text" bits.
TEST(ConfigGrids, ListWordsAreTheEncodedWords)
{
    ConfigGrids g;
    // Ext and Line are walked across the columns of row 1, as each column is one field; Sys is
    // walked down column 2, where each row is a field of its own.
    const struct { GridId id; int from; int to; } ranges[] = {{GridId::Ext, 2, 24}, {GridId::Line, 1, 17}, {GridId::Sys, 1, 27}};
    for (const auto &r : ranges) {
        for (int i = r.from; i <= r.to; ++i) {
            const int col = r.id == GridId::Sys ? 2 : i;
            const int row = r.id == GridId::Sys ? i : 1;
            const memmap::Field f = memmap::fieldOf(r.id, col, row);
            const ConfigGrid::CellEditor ed = g.grid(r.id).editorFor(col, row);
            SCOPED_TRACE(testing::Message() << int(r.id) << " col " << col << " row " << row);
            if (r.id == GridId::Sys && row == 27) {
                EXPECT_FALSE(ed.isList()); // typed, though its byte knows "开" and "关"
            } else if (f.kind == memmap::Kind::Bits) {
                QStringList encoded;
                for (const auto &w : *f.words)
                    encoded.append(w.word);
                EXPECT_EQ(setOf(ed.words), setOf(encoded));
                // Equal sets with equal sizes rule out a word offered twice.
                EXPECT_EQ(ed.words.size(), encoded.size());
            } else if (f.kind == memmap::Kind::GroupLabel) {
                ASSERT_FALSE(ed.words.isEmpty());
                EXPECT_EQ(ed.words.first(), u("第1组"));
                // A group label is encoded by its place in the list: word 0 must give byte 0, word
                // 1 byte 1, and so on.
                for (int k = 0; k < ed.words.size(); ++k)
                    EXPECT_EQ(memmap::groupLabelByte(ed.words[k]), k);
            } else {
                // Fields of the other kinds, digits and port references, are typed and offer no
                // list.
                EXPECT_FALSE(ed.isList());
            }
        }
    }
}

TEST(ConfigGrids, ListOrderAndTypedCells)
{
    ConfigGrids g;
    // Comparing QStringLists makes the order part of the check, which the set comparison in
    // ListWordsAreTheEncodedWords leaves open.
    EXPECT_EQ(g.ExtGrid.editorFor(3, 1).words, (QStringList{u("0.2S-0.4S"), u("0.2S-0.8S")}));
    EXPECT_EQ(g.ExtGrid.editorFor(18, 1).words, (QStringList{u("全部使用"), u("长途使用")}));
    EXPECT_EQ(g.ExtGrid.editorFor(12, 1).words, (QStringList{u("否"), u("3分钟"), u("5分钟"), u("10分钟")}));
    EXPECT_EQ(g.ExtGrid.editorFor(20, 1).words.size(), 32);
    EXPECT_EQ(g.ExtGrid.editorFor(20, 1).words.last(), u("第32组"));
    // Label lists differ in length by field: 32 groups for Ext column 20, but 4 and 8 for these
    // two Line columns.
    EXPECT_EQ(g.LineGrid.editorFor(16, 1).words.size(), 4);
    EXPECT_EQ(g.LineGrid.editorFor(17, 1).words.size(), 8);
    EXPECT_EQ(g.LineGrid.editorFor(7, 1).words, (QStringList{u("循环响铃"), u("同时响铃")}));
    EXPECT_EQ(g.SysGrid.editorFor(2, 2).words, (QStringList{u("20秒"), u("10秒")}));
    EXPECT_EQ(g.SysGrid.editorFor(2, 4).words, (QStringList{u("9"), u("0")}));
    const struct { GridId id; int col; int row; } typed[] = {
        {GridId::Ext, 1, 1}, {GridId::Ext, 21, 1}, {GridId::Line, 18, 1}, {GridId::Line, 19, 1},
        {GridId::Sys, 2, 9}, {GridId::Sys, 2, 27}, {GridId::Sys, 1, 1}, {GridId::Route, 1, 1},
        {GridId::Pas, 1, 1}, {GridId::LineGroup, 1, 1}};
    for (const auto &t : typed)
        EXPECT_FALSE(g.grid(t.id).editorFor(t.col, t.row).isList()) << int(t.id) << " " << t.col << "," << t.row;
}

TEST(ConfigGrids, RingGroupListIsThePortsNumbersNow)
{
    ConfigGrids g;
    g.ExtGrid.setCell(1, 1, u("801"));
    // Ports 127 and 128 stand on both sides of the list's end: 127 is the last entry, 128 is left
    // out.
    g.ExtGrid.setCell(1, 127, u("927"));
    g.ExtGrid.setCell(1, 128, u("928"));
    ConfigGrid::CellEditor ed = g.RingGroupGrid.editorFor(5, 3);
    EXPECT_TRUE(ed.editable);
    ASSERT_EQ(ed.words.size(), 127); // empty ports included
    EXPECT_EQ(ed.words[0], u("801"));
    // An empty port keeps its place, so that list index i still means port i + 1.
    EXPECT_EQ(ed.words[1], u(""));
    EXPECT_EQ(ed.words[126], u("927"));
    // The list follows ExtGrid at the time of the call: a fresh editorFor shows the new number
    // with no refresh step in between.
    g.ExtGrid.setCell(1, 2, u("802"));
    EXPECT_EQ(g.RingGroupGrid.editorFor(5, 3).words[1], u("802"));
}

TEST(ConfigGrids, FixedTextsAfterSnapshotLoad)
{
    ConfigGrids g;
    // Plants stray texts in a title, in unusable cells and in cells that should be blank, to see
    // afterSnapshotLoad put the fixed texts back.
    g.RingGroupGrid.setCell(1, 4, u("x"));
    g.RingGroupGrid.setCell(7, 33, u("x"));
    g.RingGroupGrid.setCell(0, 33, u("x"));
    g.LineGroupGrid.setCell(0, 0, u("x"));
    g.routeGrid.setCell(4, 4, u("  No.1 允许码"));
    g.routeGrid.setCell(4, 5, u("x"));
    for (GridId id : {GridId::RingGroup, GridId::LineGroup, GridId::Route})
        g.afterSnapshotLoad(id);
    EXPECT_EQ(g.LineGroupGrid.cell(0, 0), u("组号\\外线"));
    EXPECT_EQ(g.LineGroupGrid.cell(0, 32), u("32"));
    EXPECT_EQ(g.LineGroupGrid.cell(32, 0), u("32"));
    EXPECT_EQ(g.RingGroupGrid.cell(0, 0), u("组号\\序号"));
    EXPECT_EQ(g.RingGroupGrid.cell(0, 33), u("夜间响铃组"));
    // Night groups are numbered from 1 again: rows 34 to 37 carry 1 to 4.
    EXPECT_EQ(g.RingGroupGrid.cell(0, 34), u("1"));
    EXPECT_EQ(g.RingGroupGrid.cell(0, 37), u("4"));
    // Column titles are slot numbers starting at 0, so column c stands for slot c - 1.
    EXPECT_EQ(g.RingGroupGrid.cell(1, 0), u("0"));
    EXPECT_EQ(g.RingGroupGrid.cell(32, 0), u("31"));
    EXPECT_EQ(g.RingGroupGrid.cell(1, 4), u("不可用"));
    EXPECT_EQ(g.RingGroupGrid.cell(1, 37), u("不可用"));
    // Row 33 separates the day groups from the night groups and is blanked, even in column 1,
    // where group rows show 不可用.
    EXPECT_EQ(g.RingGroupGrid.cell(1, 33), u(""));
    EXPECT_EQ(g.RingGroupGrid.cell(7, 33), u(""));
    EXPECT_EQ(g.routeGrid.cell(4, 4), u(""));
    EXPECT_EQ(g.routeGrid.cell(4, 5), u(""));
}

TEST(ConfigGrids, HintsAndHelp)
{
    ConfigGrids g;
    EXPECT_EQ(g.ExtGrid.hint(1, 5), u("分机号码最长为4位，号码不能以0或9开头!"));
    EXPECT_EQ(g.ExtGrid.hint(11, 0), g.ExtGrid.hint(11, 256)); // titles show the column's hint too
    EXPECT_TRUE(g.ExtGrid.hint(11, 3).endsWith(u("由\"IP使用\"决定!")));
    EXPECT_EQ(g.ExtGrid.hint(13, 1), g.ExtGrid.hint(14, 1));
    EXPECT_EQ(g.LineGrid.hint(18, 1), u("电脑话务员值班时，来电方拨0会呼叫该分机,只能填入前32个内线端口的号码！"));
    EXPECT_EQ(g.LineGrid.hint(11, 1), g.LineGrid.hint(14, 1));
    EXPECT_TRUE(g.SysGrid.hint(2, 1).isEmpty());
    // Header section 10 is grid column 11, as sections do not count the title column.
    EXPECT_EQ(g.ExtGrid.headerData(10, Qt::Horizontal, Qt::ToolTipRole).toString(), g.ExtGrid.hint(11, 0));
    EXPECT_EQ(ConfigGrids::helpLines(GridId::Ext).size(), 4);
    EXPECT_EQ(ConfigGrids::helpLines(GridId::Sys).size(), 7);
    EXPECT_EQ(ConfigGrids::helpLines(GridId::Line).size(), 6);
    EXPECT_EQ(ConfigGrids::helpLines(GridId::Pas).size(), 7);
    EXPECT_EQ(ConfigGrids::helpLines(GridId::LineGroup).first(), u("①行为外线组的组号，列为外线；"));
    EXPECT_EQ(ConfigGrids::helpLines(GridId::RingGroup)[2], u("③编辑完成后，该组组号所在的单元格将显示“双击上传”。"));
}

TEST(ConfigGrids, MarkColours)
{
    ConfigGrids g;
    EXPECT_EQ(ConfigGrid::markColor(ConfigGrid::ChangedMark), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(ConfigGrid::markColor(ConfigGrid::UploadedMark), QColor(0xC0, 0xDC, 0xC0));
    g.ExtGrid.setMark(4, 2, ConfigGrid::ChangedMark);
    // index(1, 3) is cell (4,2), the one marked above.
    EXPECT_EQ(g.ExtGrid.data(g.ExtGrid.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(0xA6, 0xCA, 0xF0));
    g.ExtGrid.setMark(4, 2, ConfigGrid::NoMark);
    // Without a mark the role gives an invalid QVariant, which lets the view paint its normal
    // background.
    EXPECT_FALSE(g.ExtGrid.data(g.ExtGrid.index(1, 3), Qt::BackgroundRole).isValid());
}

TEST(ConfigGrids, ACellChangeTellsTheViewsOnceAndOnlyWhenItChanges)
{
    // Four columns and six rows with the titles included, so valid cells run from (0,0) to (3,5).
    ConfigGrid grid(QStringLiteral("test"), 4, 6);
    QSignalSpy cells(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy headers(&grid, &QAbstractItemModel::headerDataChanged);
    grid.setCell(2, 3, QStringLiteral("x"));
    ASSERT_EQ(cells.size(), 1);
    // Cell (col 2, row 3) is the model's row 2, column 1; one cell changed.
    const QModelIndex from = cells[0][0].value<QModelIndex>();
    const QModelIndex to = cells[0][1].value<QModelIndex>();
    EXPECT_EQ(from, grid.index(2, 1));
    EXPECT_EQ(to, from);
    EXPECT_EQ(grid.data(from, Qt::DisplayRole).toString(), QStringLiteral("x"));
    grid.setCell(2, 3, QStringLiteral("x")); // the same text: nothing to tell
    grid.setCell(4, 3, QStringLiteral("y")); // outside the grid
    // Row 6 is one past the end, just as column 4 is above; such writes are dropped without a
    // signal.
    grid.setCell(2, 6, QStringLiteral("y"));
    grid.setCell(-1, 1, QStringLiteral("y"));
    EXPECT_EQ(cells.size(), 1);
    EXPECT_TRUE(headers.isEmpty());
    // Row 0 holds the column titles, column 0 the row titles.
    grid.setCell(2, 0, QStringLiteral("标题"));
    grid.setCell(0, 5, QStringLiteral("5"));
    ASSERT_EQ(headers.size(), 2);
    // A title change goes out as headerDataChanged for one section, counted without the title
    // line: column 2 is section 1 and row 5 is section 4.
    EXPECT_EQ(headers[0], (QList<QVariant>{QVariant::fromValue(Qt::Horizontal), 1, 1}));
    EXPECT_EQ(headers[1], (QList<QVariant>{QVariant::fromValue(Qt::Vertical), 4, 4}));
    EXPECT_EQ(cells.size(), 1);
    EXPECT_EQ(grid.cell(2, 0), QStringLiteral("标题"));
}
