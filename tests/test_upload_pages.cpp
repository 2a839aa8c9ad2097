// The page uploads as tables of grid text -> frames: what each upload window
// sends for the texts and marks of its grid, in which order, and which pages
// it refuses before the first frame.
#include "config/configgrids.h"
#include "config/memorymap.h"
#include "transfer/pageupload.h"

#include <gtest/gtest.h>

using namespace memmap;

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

Writes run(int page, int addr, std::initializer_list<int> values)
{
    Writes w;
    int a = addr;
    for (int v : values)
        w.append({static_cast<quint8>(page), static_cast<quint8>(a++), static_cast<quint8>(v)});
    return w;
}

Writes repeat(int page, int addr, int value, int n)
{
    Writes w;
    for (int i = 0; i < n; ++i)
        w.append({static_cast<quint8>(page), static_cast<quint8>(addr + i), static_cast<quint8>(value)});
    return w;
}

// The writes of a plan that fall in [from, to] of one page, in sending order.
Writes within(const Writes &all, int page, int from, int to)
{
    Writes out;
    for (const ByteWrite &w : all)
        if (w.page == page && w.address >= from && w.address <= to)
            out.append(w);
    return out;
}

std::string show(const Writes &w)
{
    std::string s;
    for (const ByteWrite &b : w)
        s += QStringLiteral("%1:%2=%3 ")
                 .arg(b.page, 2, 16, QLatin1Char('0'))
                 .arg(b.address, 2, 16, QLatin1Char('0'))
                 .arg(b.value, 2, 16, QLatin1Char('0'))
                 .toStdString();
    return s;
}

void mark(ConfigGrid &g, int col, int row) { g.setMark(col, row, ConfigGrid::ChangedMark); }

// The panel 9 texts of a plan in the order they show.
QStringList texts(const PagePlan &plan)
{
    QStringList out;
    for (const UploadRun &r : plan.runs)
        for (const UploadStep &s : r.steps) {
            if (!s.before.isEmpty())
                out << s.before;
            if (!s.after.isEmpty())
                out << s.after;
        }
    return out;
}

class UploadPages : public ::testing::Test
{
protected:
    PagePlan plan(UploadPage p, const QString &defaultPassword = QStringLiteral("8888"))
    {
        return planPage(p, grids, defaultPassword);
    }
    ConfigGrids grids;
};

} // namespace

// ---------------------------------------------------------------------------
// System page

TEST_F(UploadPages, SystemPasswordOfOtherLengthsTakesTheDefault)
{
    const struct { const char *row9; const char *fallback; bool refused; std::initializer_list<int> sent; const char *cell; } cases[] = {
        {"123", "4321", false, {4, 3, 2, 1}, "4321"},  // not four characters: the default, written into the cell
        {"", "4321", false, {4, 3, 2, 1}, "4321"},
        {"12345", "4321", false, {4, 3, 2, 1}, "4321"},
        {"0917", "4321", false, {0, 9, 1, 7}, "0917"}, // four digits: sent as they are
        {"0917", "", false, {0, 9, 1, 7}, "0917"},     // no default needed
        {"123", "", true, {}, "123"},                  // no default set: nothing of the page
        {"123", "12a4", true, {}, "123"},              // a default that is no four digits counts as none
        {"12a4", "4321", true, {}, "12a4"},            // a letter in the password
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row9);
        grids.SysGrid.setCell(2, 9, u(c.row9));
        const PagePlan p = plan(UploadPage::System, u(c.fallback));
        if (c.refused) {
            ASSERT_EQ(p.problems.size(), 1);
            EXPECT_TRUE(p.problems[0].contains(u("第9行第2列"))) << p.problems[0].toStdString();
            EXPECT_TRUE(p.allWrites().isEmpty());
            EXPECT_TRUE(p.cellTexts.isEmpty());
            continue;
        }
        EXPECT_TRUE(p.problems.isEmpty());
        Writes expected;
        int a = 0x08;
        for (int v : c.sent)
            expected.append({0x00, static_cast<quint8>(a++), static_cast<quint8>(v)});
        EXPECT_EQ(within(p.allWrites(), 0x00, 0x08, 0x0B), expected) << show(within(p.allWrites(), 0, 8, 11));
        memmap::applyTexts(grids, p.cellTexts);
        EXPECT_EQ(grids.SysGrid.cell(2, 9), u(c.cell));
    }
}

TEST_F(UploadPages, SystemOptionBytesByTheUploadsRules)
{
    // Every row empty first: rows 1, 4, 5, 6, 8 give 1 ("not the word of 0"),
    // every other bit 0; 0x16 keeps its fixed bits 7-5.
    grids.SysGrid.setCell(2, 9, QStringLiteral("1234"));
    Writes w = plan(UploadPage::System).allWrites();
    EXPECT_EQ(w.mid(0, 4), run(0, 0x17, {0xF1}) + run(0, 0x18, {0x00}) + run(0, 0x15, {0x00}) + run(0, 0x16, {0xE0}))
        << show(w.mid(0, 4));

    const struct { int row; const char *text; int address; int bit; int value; } cases[] = {
        {4, "", 0x17, 4, 1},  {4, "9", 0x17, 4, 0},      {4, "0", 0x17, 4, 1},    // the editor gives 0 for ""
        {1, "开", 0x17, 0, 0}, {1, "关", 0x17, 0, 1},      {2, "20秒", 0x17, 1, 1},
        {2, "?", 0x17, 1, 0}, {5, "挂断", 0x17, 7, 0},    {5, "x", 0x17, 7, 1},
        {6, "关闭", 0x17, 5, 0}, {8, "不允许", 0x17, 6, 0}, {8, "", 0x17, 6, 1},
        {7, "允许", 0x18, 0, 1}, {7, "", 0x18, 0, 0},      {12, "不允许", 0x18, 1, 1},
        {12, "", 0x18, 1, 0}, {10, "开", 0x18, 2, 1},     {10, "", 0x18, 2, 0},    // the editor gives 1 for ""
        {25, "开", 0x18, 3, 1}, {27, "开", 0x18, 4, 1},    {26, "开", 0x18, 5, 1},
        {11, "允许", 0x18, 7, 1}, {13, "关", 0x15, 0, 1},  {13, "", 0x15, 0, 0},
        {20, "关", 0x15, 7, 1}, {21, "关", 0x16, 0, 1},    {24, "关", 0x16, 3, 1},
        {24, "开", 0x16, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.text);
        ConfigGrids g;
        g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
        g.SysGrid.setCell(2, c.row, u(c.text));
        const Writes bytes = within(planPage(UploadPage::System, g, {}).allWrites(), 0, c.address, c.address);
        ASSERT_EQ(bytes.size(), 1);
        EXPECT_EQ((bytes[0].value >> c.bit) & 1, c.value);
    }
    // DTMF: the two bits 3-2 of 0x17.
    for (const auto &[text, bits] : {std::pair{"关闭DTMF1", 1}, {"关闭DTMF2", 2}, {"关闭DTMF1,2", 3}, {"无", 0}, {"?", 0}}) {
        ConfigGrids g;
        g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
        g.SysGrid.setCell(2, 3, u(text));
        EXPECT_EQ((within(planPage(UploadPage::System, g, {}).allWrites(), 0, 0x17, 0x17)[0].value >> 2) & 3, bits)
            << text;
    }
}

TEST_F(UploadPages, CodesAndIpNumbers)
{
    grids.SysGrid.setCell(2, 9, QStringLiteral("1234"));
    ConfigGrid &r = grids.routeGrid;
    r.setCell(2, 1, QStringLiteral("12"));            // restricted code 1
    r.setCell(1, 2, QStringLiteral("0"));             // allowed code 2
    mark(r, 1, 3);                                    // allowed code 3: marked, empty
    // allowed code 4 empty and unmarked: nothing
    r.setCell(3, 1, QStringLiteral("*12345678901234")); // 15 characters
    mark(r, 3, 2);                                    // IP 2: marked, empty
    r.setCell(3, 8, QStringLiteral("*12"));
    const Writes w = plan(UploadPage::System).allWrites();
    EXPECT_EQ(within(w, 0, 0x60, 0x64), run(0, 0x60, {1, 2, 0x0B, 0x0B, 0x0B}));
    EXPECT_EQ(within(w, 0, 0xB5, 0xB9), run(0, 0xB5, {0, 0x0B, 0x0B, 0x0B, 0x0B}));
    EXPECT_EQ(within(w, 0, 0xBA, 0xBE), repeat(0, 0xBA, 0x00, 5));
    EXPECT_TRUE(within(w, 0, 0xBF, 0xC3).isEmpty());
    EXPECT_TRUE(within(w, 0, 0x65, 0x91).isEmpty()); // restricted codes 2..10 are empty and unmarked
    EXPECT_EQ(within(w, 1, 0x00, 0x0F), run(1, 0x00, {0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 0x0C}));
    EXPECT_EQ(within(w, 1, 0x10, 0x1F), repeat(1, 0x10, 0x00, 16));
    EXPECT_EQ(within(w, 1, 0x70, 0x7F), run(1, 0x70, {0x0B, 1, 2}) + repeat(1, 0x73, 0x0C, 13));
    // Entry n's restricted code goes before its allowed code; the IP numbers last.
    const Writes codes = within(w, 0, 0x60, 0xE1);
    EXPECT_EQ(codes.first().address, 0x60);
    EXPECT_EQ(w.last().address, 0x7F);
}

TEST_F(UploadPages, SystemProgressTexts)
{
    grids.SysGrid.setCell(2, 9, QStringLiteral("1234"));
    QStringList expected;
    for (int n = 1; n <= 18; ++n)
        expected << QStringLiteral("18-%1").arg(n);
    EXPECT_EQ(texts(plan(UploadPage::System)), expected);
}

TEST_F(UploadPages, FieldsThatCannotBeSentRefuseThePage)
{
    const struct { GridId grid; int col; int row; const char *text; UploadPage page; const char *where; } cases[] = {
        {GridId::Ext, 1, 7, "12a", UploadPage::Extensions, "分机设置 第7行第1列"},
        {GridId::Ext, 1, 8, "12345", UploadPage::Extensions, "第8行第1列"},
        {GridId::Pas, 1, 3, "12x4", UploadPage::Passwords, "随身密码速拨码 第3行第1列"},
        {GridId::Pas, 2, 2, "13800-1", UploadPage::Passwords, "第2行第2列"},
        {GridId::Ext, 21, 9, "999", UploadPage::Extensions, "分机设置 第9行第21列"}, // transfer target no port holds
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ConfigGrids g;
        g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
        g.grid(c.grid).setCell(c.col, c.row, u(c.text));
        for (int col = 1; col < g.grid(c.grid).colCount(); ++col)
            g.grid(c.grid).setMark(col, c.row, ConfigGrid::ChangedMark);
        if (c.grid == GridId::Line) {
            g.LineGrid.setCell(1, c.row, u("开"));
            g.LineGrid.setCell(5, c.row, u("开通"));
        }
        if (c.grid == GridId::Ext && c.col == 21)
            g.ExtGrid.setCell(1, c.row, QStringLiteral("809"));
        // A second, good field on the page is not sent either.
        g.ExtGrid.setCell(1, 1, QStringLiteral("801"));
        g.ExtGrid.setMark(1, 1, ConfigGrid::ChangedMark);
        const PagePlan p = planPage(c.page, g, {});
        ASSERT_EQ(p.problems.size(), 1);
        EXPECT_TRUE(p.problems[0].contains(u(c.where))) << p.problems[0].toStdString();
        EXPECT_TRUE(p.problems[0].contains(u(c.text)));
        EXPECT_TRUE(p.allWrites().isEmpty());
    }
}

// A trunk's own number, an allowed or restricted code or an IP number that
// cannot be sent is left out alone and named; the rest of its page goes.
TEST_F(UploadPages, FieldsThatCannotBeSentAreLeftOutAlone)
{
    const struct { GridId grid; int col; int row; const char *text; UploadPage page; const char *where; } cases[] = {
        {GridId::Line, 19, 6, "123456789", UploadPage::Trunks, "中继设置 第6行第19列"}, // own number over 8 digits
        {GridId::Line, 19, 7, "1234567a", UploadPage::Trunks, "第7行第19列"},
        {GridId::Route, 3, 4, "1234567890123456", UploadPage::System, "允许码/限制码/IP号码 第4行第3列"}, // 16 characters
        {GridId::Route, 3, 5, "12#4", UploadPage::System, "第5行第3列"},
        {GridId::Route, 2, 6, "198A", UploadPage::System, "允许码/限制码/IP号码 第6行第2列"}, // a code as a dump shows it
        {GridId::Route, 2, 3, "12a", UploadPage::System, "第3行第2列"},
        {GridId::Route, 1, 10, "123456", UploadPage::System, "第10行第1列"}, // over-long code
        {GridId::Route, 1, 7, "*1", UploadPage::System, "第7行第1列"},       // no "*" in a code
        {GridId::Route, 1, 4, "1C", UploadPage::System, "第4行第1列"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ConfigGrids g;
        g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
        g.grid(c.grid).setCell(c.col, c.row, u(c.text));
        g.grid(c.grid).setMark(c.col, c.row, ConfigGrid::ChangedMark);
        Writes expected;
        if (c.grid == GridId::Line) {
            // Two trunks with own numbers: the bad one's record still goes.
            for (int t : {c.row, 1}) {
                g.LineGrid.setCell(1, t, u("开"));
                g.LineGrid.setCell(5, t, u("开通"));
                g.LineGrid.setMark(1, t, ConfigGrid::ChangedMark);
            }
            g.LineGrid.setCell(19, 1, QStringLiteral("5"));
            expected = run(0x1E, 0x00, {5, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B});
        } else {
            g.routeGrid.setCell(3, 1, QStringLiteral("17"));
            g.routeGrid.setCell(2, 1, QStringLiteral("3"));
            g.routeGrid.setCell(1, 2, QStringLiteral("45"));
        }
        const PagePlan p = planPage(c.page, g, {});
        EXPECT_TRUE(p.problems.isEmpty()) << p.problems.join(u("|")).toStdString();
        ASSERT_EQ(p.skipped.size(), 1);
        EXPECT_TRUE(p.skipped[0].contains(u(c.where))) << p.skipped[0].toStdString();
        EXPECT_TRUE(p.skipped[0].contains(u(c.text)));
        const Writes w = p.allWrites();
        if (c.grid == GridId::Line) {
            // Only that own number is missing; both records go.
            EXPECT_TRUE(within(w, 0x1E, (c.row - 1) * 8, c.row * 8 - 1).isEmpty());
            EXPECT_EQ(within(w, 0x1E, 0x00, 0x07), expected);
            EXPECT_EQ(within(w, 0x02, (c.row - 1) * 8, (c.row - 1) * 8).size(), 1);
            EXPECT_EQ(within(w, 0x02, 0x00, 0x00).size(), 1);
            continue;
        }
        // Only that field is missing; the other codes and IP numbers, the
        // system bytes and the system password go.
        if (c.col == 3)
            EXPECT_TRUE(within(w, 0x01, (c.row - 1) * 16, c.row * 16 - 1).isEmpty());
        else {
            const int first = (c.col == 2 ? 0x60 : 0xB0) + 5 * (c.row - 1);
            EXPECT_TRUE(within(w, 0x00, first, first + 4).isEmpty()) << show(within(w, 0, first, first + 4));
        }
        EXPECT_EQ(within(w, 0x01, 0x00, 0x02), run(0x01, 0x00, {1, 7, 0x0C}));
        EXPECT_EQ(within(w, 0x00, 0x60, 0x60), run(0x00, 0x60, {3}));
        EXPECT_EQ(within(w, 0x00, 0xB5, 0xB9), run(0x00, 0xB5, {4, 5, 0x0B, 0x0B, 0x0B}));
        EXPECT_EQ(within(w, 0x00, 0x08, 0x0B), run(0x00, 0x08, {1, 2, 3, 4}));
        EXPECT_EQ(within(w, 0x00, 0x15, 0x18).size(), 4);
    }
}

TEST_F(UploadPages, EmptyGroupCellsOfARecordSendNothing)
{
    // An empty group cell is no choice: its byte is not sent (the byte of
    // "第2组" would be 0x01).
    ConfigGrid &ext = grids.ExtGrid;
    ext.setCell(20, 5, u("第3组"));
    mark(ext, 2, 5);
    const Writes w = within(plan(UploadPage::Extensions).allWrites(), 0x04, 0x20, 0x27);
    QList<int> bytes;
    for (const ByteWrite &b : w)
        bytes << b.address - 0x20;
    EXPECT_EQ(bytes, (QList<int>{0, 1, 2, 4}));
    EXPECT_EQ(within(w, 0x04, 0x24, 0x24), run(0x04, 0x24, {0x02}));

    ConfigGrid &line = grids.LineGrid;
    line.setCell(1, 2, u("开"));
    line.setCell(16, 2, u("第4组"));
    mark(line, 1, 2);
    QList<int> trunkBytes;
    for (const ByteWrite &b : within(plan(UploadPage::Trunks).allWrites(), 0x02, 0x08, 0x0F))
        trunkBytes << b.address - 0x08;
    EXPECT_EQ(trunkBytes, (QList<int>{0, 1, 2, 5, 6}));
}

// ---------------------------------------------------------------------------
// Passwords and speed dials

TEST_F(UploadPages, PortablePasswordsAndSpeedDials)
{
    ConfigGrid &pas = grids.PasGrid;
    pas.setCell(1, 1, QStringLiteral("12"));   // marked, not four: emptied, 88 x 4
    mark(pas, 1, 1);
    pas.setCell(1, 2, QStringLiteral("1*34")); // "*" as 0x0B
    mark(pas, 1, 2);
    pas.setCell(1, 3, QStringLiteral("12"));   // unmarked: nothing
    mark(pas, 1, 64);                          // marked empty: 88 x 4
    pas.setCell(2, 1, QStringLiteral("*0"));
    mark(pas, 2, 1);
    pas.setCell(2, 2, QString(32, QLatin1Char('1'))); // 32 characters: emptied, 32 x 00
    mark(pas, 2, 2);
    pas.setCell(2, 7, QString(31, QLatin1Char('9')));
    mark(pas, 2, 7);
    PagePlan p = plan(UploadPage::Passwords);
    ASSERT_TRUE(p.problems.isEmpty());
    const Writes w = p.allWrites();
    EXPECT_EQ(within(w, 0x18, 0x00, 0x03), repeat(0x18, 0x00, 0x88, 4));
    EXPECT_EQ(within(w, 0x18, 0x04, 0x07), run(0x18, 0x04, {1, 0x0B, 3, 4}));
    EXPECT_TRUE(within(w, 0x18, 0x08, 0x0B).isEmpty());
    EXPECT_EQ(within(w, 0x18, 0xFC, 0xFF), repeat(0x18, 0xFC, 0x88, 4));
    EXPECT_EQ(within(w, 0x1D, 0x00, 0x1F), run(0x1D, 0x00, {0x0B, 0}) + repeat(0x1D, 0x02, 0x0C, 30));
    EXPECT_EQ(within(w, 0x1D, 0x20, 0x3F), repeat(0x1D, 0x20, 0x00, 32));
    EXPECT_EQ(within(w, 0x1D, 0xC0, 0xDF), repeat(0x1D, 0xC0, 9, 31) + run(0x1D, 0xDF, {0x0C}));
    // Speed dial 7 is the last one sent; the console keys from 0xE0 are never touched.
    EXPECT_EQ(w.last().page, 0x1D);
    EXPECT_EQ(w.last().address, 0xDF);
    EXPECT_TRUE(within(w, 0x1D, 0xE0, 0xFF).isEmpty());
    // The emptied cells are emptied in the grid too.
    applyTexts(grids, p.cellTexts);
    EXPECT_EQ(pas.cell(1, 1), QString());
    EXPECT_EQ(pas.cell(2, 2), QString());
    EXPECT_EQ(pas.cell(1, 3), QStringLiteral("12"));
    // Panel 9: 0..63 for the passwords, then 0..6 for the speed dials.
    const QStringList t = texts(p);
    ASSERT_EQ(t.size(), 71);
    EXPECT_EQ(t.first(), QStringLiteral("0"));
    EXPECT_EQ(t[63], QStringLiteral("63"));
    EXPECT_EQ(t[64], QStringLiteral("0"));
    EXPECT_EQ(t.last(), QStringLiteral("6"));
}

// ---------------------------------------------------------------------------
// Trunks

TEST_F(UploadPages, TrunkRecordsAndOwnNumbers)
{
    ConfigGrid &line = grids.LineGrid;
    grids.ExtGrid.setCell(1, 40, QStringLiteral("840"));
    // Trunk 1: a full record, operator on port 40.
    const char *row1[] = {"开", "电脑话务员", "人工接听", "第1组", "开通", "普通", "循环响铃", "否", "允许", "不允许",
                          "", "不允许", "允许", "不允许", "第1组", "第4组", "第8组", "840", "12345678"};
    for (int c = 1; c <= 19; ++c) {
        line.setCell(c, 1, u(row1[c - 1]));
        mark(line, c, 1);
    }
    // Trunk 2: col 1 empty: no record, but the own number.
    line.setCell(5, 2, u("开通"));
    line.setCell(19, 2, QStringLiteral("66"));
    mark(line, 1, 2);
    // Trunk 3: "关闭": no own number; empty operator: byte 6 = 0x00.
    line.setCell(1, 3, u("关"));
    line.setCell(5, 3, u("关闭"));
    line.setCell(19, 3, QStringLiteral("77"));
    mark(line, 1, 3);
    // Trunk 4: not marked.
    line.setCell(1, 4, u("开"));
    const Writes w = plan(UploadPage::Trunks).allWrites();
    // byte 0: bits 0 (开), 1 (电脑话务员), 3 (开通), 7 (循环响铃) = 0x8B;
    // byte 1: 第1组 = 01, col 10 "不允许" = 0; byte 2: col 11 empty = 0, 12 = 1, 13 = 0, 14 = 1 = 0x0A.
    EXPECT_EQ(within(w, 2, 0x00, 0x07),
              run(2, 0x00, {0x8B, 0x01, 0x0A}) + run(2, 0x04, {0x00, 0x03, 0x27, 0x07})) << show(within(w, 2, 0, 7));
    EXPECT_EQ(within(w, 0x1E, 0x00, 0x07), run(0x1E, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(within(w, 2, 0x08, 0x0F).isEmpty());
    EXPECT_EQ(within(w, 0x1E, 0x08, 0x0F), run(0x1E, 0x08, {6, 6, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B}));
    EXPECT_EQ(within(w, 2, 0x16, 0x16), run(2, 0x16, {0x00}));
    EXPECT_TRUE(within(w, 0x1E, 0x10, 0x17).isEmpty());
    EXPECT_TRUE(within(w, 2, 0x18, 0x1F).isEmpty());
    // Record bytes in the order 0, 1, 2, 4, 5, 6, 7, then the own number.
    QList<int> order;
    for (const ByteWrite &b : w.mid(0, 15))
        order << (b.page == 2 ? b.address : 0x100 + b.address);
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 4, 5, 6, 7, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));

    QStringList expected;
    for (int t = 1; t <= 32; ++t)
        expected << QStringLiteral("Co%1").arg(t);
    EXPECT_EQ(texts(plan(UploadPage::Trunks)), expected);
}

TEST_F(UploadPages, TrunkAutoAttendantBitsOnlyForNotAllowed)
{
    for (const auto &[text, bit] : {std::pair{"", 0}, {"允许", 0}, {"不允许", 1}, {"?", 0}}) {
        ConfigGrids g;
        g.LineGrid.setCell(1, 1, u("开"));
        g.LineGrid.setCell(11, 1, u(text));
        g.LineGrid.setMark(1, 1, ConfigGrid::ChangedMark);
        EXPECT_EQ(within(planPage(UploadPage::Trunks, g, {}).allWrites(), 2, 2, 2)[0].value & 1, bit) << text;
    }
}

TEST_F(UploadPages, OperatorOnNoPortIsRefusedNotSentAsPortOne)
{
    grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    grids.LineGrid.setCell(1, 5, u("开"));
    grids.LineGrid.setCell(18, 5, QStringLiteral("899"));
    mark(grids.LineGrid, 1, 5);
    const PagePlan p = plan(UploadPage::Trunks);
    ASSERT_EQ(p.problems.size(), 1);
    EXPECT_TRUE(p.problems[0].contains(u("第5行第18列“899”"))) << p.problems[0].toStdString();
    EXPECT_TRUE(p.allWrites().isEmpty());
    // The operator's port is found on every row, also beyond row 129.
    grids.ExtGrid.setCell(1, 200, QStringLiteral("899"));
    EXPECT_EQ(within(plan(UploadPage::Trunks).allWrites(), 2, 0x26, 0x26), run(2, 0x26, {199}));
}

// ---------------------------------------------------------------------------
// Extensions

TEST_F(UploadPages, ExtensionNumbersAndRecords)
{
    ConfigGrid &ext = grids.ExtGrid;
    ext.setCell(1, 1, QStringLiteral("123"));
    ext.setCell(1, 65, QStringLiteral("4"));
    ext.setCell(1, 2, QStringLiteral("802")); // unmarked number: not sent
    ext.setCell(1, 3, QStringLiteral("803")); // record only
    mark(ext, 1, 1);
    mark(ext, 1, 65);
    mark(ext, 1, 4); // marked but empty: not sent
    // Port 3: the record of the edge-case table, transfer target port 2,
    // groups in cols 20, 22, 23.
    const char *row3[] = {"外线", "0.2S-0.8S", "市话", "允许", "不允许", "允许", "允许", "允许", "必须使用", "是",
                          "5分钟", "是", "是", "否", "允许", "不允许", "长途使用", "第1,2组", "第3组", "802", "第5组",
                          "第32组", "4和9"};
    for (int c = 2; c <= 24; ++c)
        ext.setCell(c, 3, u(row3[c - 2]));
    mark(ext, 2, 3);
    // Port 4: transfer flags with texts that are none of the words: 1.
    ext.setCell(13, 4, QStringLiteral("?"));
    ext.setCell(14, 4, QString());
    mark(ext, 2, 4);
    PagePlan p = plan(UploadPage::Extensions);
    ASSERT_TRUE(p.problems.isEmpty());
    ASSERT_EQ(p.runs.size(), 2);
    EXPECT_EQ(p.runs[1].waitBeforeMs, 200); // numbers, 200 ms, then records
    const Writes w = p.allWrites();
    EXPECT_EQ(within(w, 0x14, 0x00, 0x03), run(0x14, 0x00, {1, 2, 3, 0x0B}));
    EXPECT_EQ(within(w, 0x15, 0x00, 0x03), run(0x15, 0x00, {4, 0x0B, 0x0B, 0x0B}));
    EXPECT_TRUE(within(w, 0x14, 0x04, 0x0F).isEmpty());
    // byte 0: 市话 110, col 9..5 允许 except col 6 不允许 (bit 6 = 0) = 0x06;
    // byte 1: 外线 1, 0.2S-0.8S 0, cols 13/14 是 = 1/1, 5分钟 010, IP 是 = 0xAD;
    // byte 2: col 15 否 0, 第1,2组 11, col 16 允许 0, 必须使用 1, 长途使用 0, col 17 不允许 0, 4和9 1 = 0x96.
    EXPECT_EQ(within(w, 0x04, 0x10, 0x17),
              run(0x04, 0x10, {0x06, 0xAD, 0x96}) + run(0x04, 0x14, {0x02, 0x01, 0x04, 0x1F}))
        << show(within(w, 4, 0x10, 0x17));
    const Writes port4 = within(w, 0x04, 0x18, 0x1F);
    EXPECT_EQ(port4[1].value & 0x0C, 0x0C); // both transfer flags 1 for "?" and ""
    EXPECT_TRUE(within(port4, 0x04, 0x1D, 0x1D).isEmpty()); // no target, no byte 5
    // An empty target sends no byte 5; the number of a record-only row is not sent.
    EXPECT_TRUE(within(w, 0x14, 0x08, 0x0B).isEmpty());
    ext.setCell(21, 3, QString());
    EXPECT_EQ(within(plan(UploadPage::Extensions).allWrites(), 0x04, 0x10, 0x17).size(), 6);
    EXPECT_EQ(texts(p), (QStringList{QStringLiteral("Nb1"), QStringLiteral("Nb65"), QStringLiteral("Np3"),
                                     QStringLiteral("Np4")}));
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(UploadPages, TrunkGroupsUpToTheirEndMark)
{
    ConfigGrid &g = grids.LineGroupGrid;
    g.setCell(3, 32, u("√"));
    g.setCell(17, 32, u("√"));
    for (int c = 1; c <= 32; ++c)
        g.setCell(c, 2, u("√"));
    const PagePlan p = plan(UploadPage::TrunkGroups);
    const Writes w = p.allWrites();
    EXPECT_EQ(within(w, 0x0F, 0xE0, 0xFF), run(0x0F, 0xE0, {0x03, 0x11, 0x00})); // slots 3..31 untouched
    EXPECT_EQ(within(w, 0x0C, 0x00, 0x1F), run(0x0C, 0x00, {0x00}));            // no member: slot 0 only
    Writes full;
    for (int c = 1; c <= 32; ++c)
        full += run(0x0C, 0x20 + c - 1, {c});
    EXPECT_EQ(within(w, 0x0C, 0x20, 0x3F), full); // 32 members: no end mark
    QStringList expected;
    for (int n = 0; n < 32; ++n)
        expected << QString::number(n);
    EXPECT_EQ(texts(p), expected);
}

TEST_F(UploadPages, RingGroupsCloseUpTheirGaps)
{
    grids.afterSnapshotLoad(GridId::RingGroup); // col 1 "不可用"
    ConfigGrid &ext = grids.ExtGrid;
    ext.setCell(1, 5, QStringLiteral("805"));
    ext.setCell(1, 7, QStringLiteral("807"));
    ext.setCell(1, 200, QStringLiteral("8200"));
    ConfigGrid &ring = grids.RingGroupGrid;
    ring.setCell(2, 5, QStringLiteral("805"));
    ring.setCell(4, 5, QStringLiteral("807")); // col 3 empty
    ring.setCell(2, 37, QStringLiteral("8200")); // night group 4, a port beyond row 129
    const PagePlan p = plan(UploadPage::RingGroups);
    ASSERT_TRUE(p.problems.isEmpty()) << p.problems.join(u("\n")).toStdString();
    const Writes w = p.allWrites();
    EXPECT_EQ(within(w, 0x10, 0x80, 0x9F), run(0x10, 0x81, {5, 7, 0x00}));
    EXPECT_EQ(within(w, 0x10, 0x00, 0x1F), run(0x10, 0x01, {0x00})); // only "不可用": slot 1 = end
    EXPECT_EQ(within(w, 0x01, 0xE0, 0xFF), run(0x01, 0xE1, {200, 0x00}));
    QStringList expected;
    for (int n = 0; n < 32; ++n)
        expected << QString::number(n);
    expected << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("3") << QStringLiteral("4");
    EXPECT_EQ(texts(p), expected);
}

TEST_F(UploadPages, RingMembersThatWouldRingTheWrongTelephoneAreRefused)
{
    grids.afterSnapshotLoad(GridId::RingGroup);
    grids.ExtGrid.setCell(1, 256, QStringLiteral("8256"));
    grids.RingGroupGrid.setCell(2, 1, QStringLiteral("899"));  // on no port
    grids.RingGroupGrid.setCell(3, 1, QStringLiteral("8256")); // port 256 does not fit a member byte
    const PagePlan p = plan(UploadPage::RingGroups);
    ASSERT_EQ(p.problems.size(), 2);
    EXPECT_TRUE(p.problems[0].contains(u("响铃组 第1行第2列“899”")));
    EXPECT_TRUE(p.problems[1].contains(u("第1行第3列“8256”")));
    EXPECT_TRUE(p.allWrites().isEmpty());
}
