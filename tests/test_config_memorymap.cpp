/*
 * Checks the mapping between the text cells of the grids and the bytes of the switch's paged
 * memory, in both directions. The Encoder turns cells into writes of page, address and value, and
 * decodeImage turns a whole memory image into cell texts. Cells that share a byte are encoded
 * together, so the write for one cell depends on the texts of its neighbours. Port references are
 * shown as extension numbers, so those numbers have to be present before such a cell is encoded or
 * decoded. The round trip at the end joins both directions.
 */
#include "config/memorymap.h"

#include <gtest/gtest.h>

using namespace memmap;

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// Takes ints because values such as 0x88 do not fit a signed char in a braced list. The result may
// hold zero bytes, which a string literal would make awkward.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

QByteArray repeat(int v, int n) { return QByteArray(n, static_cast<char>(v)); }

// A memory image written by hand, byte by byte.
struct Image
{
    // Starts as all zeros, so a test sets just the bytes it is about and the rest decodes as
    // cleared memory.
    QByteArray img = QByteArray(ImageSize, '\0');
    // Copies a run of bytes to the flat offset of page and address. Nothing stops a run at the end
    // of its page, so the caller has to keep it inside the field.
    void set(int page, int addr, const QByteArray &b)
    {
        for (int i = 0; i < b.size(); ++i)
            img[page * PageSize + addr + i] = b[i];
    }
    void set(int page, int addr, int v) { img[page * PageSize + addr] = static_cast<char>(v); }
    // The cast to unsigned matters: 0xA5 read as a signed char would be negative and not equal the
    // value of a write.
    quint8 at(int page, int addr) const { return static_cast<quint8>(img[page * PageSize + addr]); }
};

// The decoded text of one cell, or "<kept>" when the download leaves it.
QString textOf(const QList<CellText> &texts, GridId g, int col, int row)
{
    // The marker keeps a cell the decoder says nothing about apart from one it decodes as empty.
    // If a cell occurs twice, the later entry wins, as it would when the texts are applied in
    // order.
    QString found = QStringLiteral("<kept>");
    for (const CellText &c : texts)
        if (c.grid == g && c.col == col && c.row == row)
            found = c.text;
    return found;
}

// Each triple is page, address, value. The order counts, because the lists are compared element by
// element.
Writes writesOf(std::initializer_list<std::tuple<int, int, int>> list)
{
    Writes w;
    for (const auto &[p, a, v] : list)
        w.append({static_cast<quint8>(p), static_cast<quint8>(a), static_cast<quint8>(v)});
    return w;
}

} // namespace

TEST(MemoryMap, AddressesOfFields)
{
    // Ports, trunks, groups and entries count from 1, bytes and digits inside them from 0.
    // Extension records take 8 bytes, 32 to a page from page 0x04: port 65 starts at 64 * 8 = 512,
    // two pages on, at 0x06:00. Extension numbers take 4 bytes, 64 to a page from page 0x14. The
    // five-digit codes give for allowed code 10, digit 4: 0xB0 + 9 * 5 + 4 = 0xE1. Console keys
    // leave a gap between tens: K19 is at 0xE9, K20 at 0xF0.
    const struct { Addr got; int page; int addr; const char *what; } cases[] = {
        {extRecordByte(65, 0), 0x06, 0x00, "port 65 record"},
        {extRecordByte(33, 0), 0x05, 0x00, "port 33 record"},
        {extRecordByte(256, 7), 0x0B, 0xFF, "port 256 byte 7"},
        {extRecordByte(1, 5), 0x04, 0x05, "port 1 byte 5"},
        {extNumberDigit(65, 0), 0x15, 0x00, "port 65 number"},
        {extNumberDigit(64, 3), 0x14, 0xFF, "port 64 last digit"},
        {extNumberDigit(256, 0), 0x17, 0xFC, "port 256 number"},
        {trunkRecordByte(32, 7), 0x02, 0xFF, "trunk 32 byte 7"},
        {trunkRecordByte(3, 6), 0x02, 0x16, "trunk 3 operator"},
        {trunkOwnNumberDigit(3, 0), 0x1E, 0x10, "trunk 3 own number"},
        {trunkGroupSlot(32, 0), 0x0F, 0xE0, "trunk group 32"},
        {trunkGroupSlot(9, 0), 0x0D, 0x00, "trunk group 9"},
        {trunkGroupSlot(8, 31), 0x0C, 0xFF, "trunk group 8 last slot"},
        {dayRingGroupSlot(1, 1), 0x10, 0x01, "ring group 1 slot 1"},
        {dayRingGroupSlot(32, 31), 0x13, 0xFF, "ring group 32 last slot"},
        {nightRingGroupSlot(4, 0), 0x01, 0xE0, "night group 4 slot 0"},
        {nightRingGroupSlot(1, 1), 0x01, 0x81, "night group 1 slot 1"},
        {portablePasswordDigit(64, 0), 0x18, 0xFC, "password 64"},
        {speedDialChar(7, 0), 0x1D, 0xC0, "speed dial 7"},
        {speedDialChar(2, 0), 0x1D, 0x20, "speed dial 2"},
        {allowedCodeDigit(10, 4), 0x00, 0xE1, "allowed code 10 last"},
        {restrictedCodeDigit(1, 0), 0x00, 0x60, "restricted code 1"},
        {restrictedCodeDigit(10, 4), 0x00, 0x91, "restricted code 10 last"},
        {ipNumberChar(8, 0), 0x01, 0x70, "IP number 8"},
        {systemPasswordDigit(3), 0x00, 0x0B, "password digit 4"},
        {consoleKey(10), 0x1D, 0xE0, "K10"},
        {consoleKey(19), 0x1D, 0xE9, "K19"},
        {consoleKey(20), 0x1D, 0xF0, "K20"},
        {consoleKey(29), 0x1D, 0xF9, "K29"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got.page, c.page) << c.what;
        EXPECT_EQ(c.got.address, c.addr) << c.what;
    }
}

TEST(MemoryMap, FieldOfEveryKindOfCell)
{
    // The last numbers are page, address, lowest bit, bit count and length in bytes; the bit
    // columns mean something for Kind::Bits alone. Slot fields cover a whole group whatever column
    // is asked: LineGroup (17,32) starts at 0x0F:E0, the first slot of trunk group 32, with length
    // 32. Ring groups start at slot 1 and so have length 31, and row 37 is night group 4.
    const struct { GridId g; int col; int row; Kind kind; int page; int addr; int bitLow; int bitCount; int length; } cases[] = {
        {GridId::Ext, 1, 65, Kind::Digits, 0x15, 0x00, 0, 0, 4},
        {GridId::Ext, 4, 33, Kind::Bits, 0x05, 0x00, 0, 3, 1},
        {GridId::Ext, 9, 1, Kind::Bits, 0x04, 0x00, 3, 1, 1},
        {GridId::Ext, 5, 1, Kind::Bits, 0x04, 0x00, 7, 1, 1},
        {GridId::Ext, 2, 2, Kind::Bits, 0x04, 0x09, 0, 1, 1},
        {GridId::Ext, 12, 2, Kind::Bits, 0x04, 0x09, 4, 3, 1},
        {GridId::Ext, 14, 2, Kind::Bits, 0x04, 0x09, 3, 1, 1},
        {GridId::Ext, 19, 3, Kind::Bits, 0x04, 0x12, 1, 2, 1},
        {GridId::Ext, 24, 3, Kind::Bits, 0x04, 0x12, 7, 1, 1},
        {GridId::Ext, 20, 1, Kind::GroupLabel, 0x04, 0x04, 0, 0, 1},
        {GridId::Ext, 21, 1, Kind::PortRef, 0x04, 0x05, 0, 0, 1},
        {GridId::Ext, 22, 256, Kind::GroupLabel, 0x0B, 0xFE, 0, 0, 1},
        {GridId::Ext, 23, 256, Kind::GroupLabel, 0x0B, 0xFF, 0, 0, 1},
        {GridId::Ext, 0, 5, Kind::None, 0, 0, 0, 0, 0},
        {GridId::Ext, 3, 0, Kind::None, 0, 0, 0, 0, 0},
        {GridId::Line, 1, 1, Kind::Bits, 0x02, 0x00, 0, 1, 1},
        {GridId::Line, 7, 1, Kind::Bits, 0x02, 0x00, 7, 1, 1},
        {GridId::Line, 4, 2, Kind::Bits, 0x02, 0x09, 0, 2, 1},
        {GridId::Line, 10, 2, Kind::Bits, 0x02, 0x09, 2, 1, 1},
        {GridId::Line, 14, 2, Kind::Bits, 0x02, 0x0A, 3, 1, 1},
        {GridId::Line, 15, 1, Kind::GroupLabel, 0x02, 0x04, 0, 0, 1},
        {GridId::Line, 16, 1, Kind::GroupLabel, 0x02, 0x05, 0, 0, 1},
        {GridId::Line, 17, 1, Kind::GroupLabel, 0x02, 0x07, 0, 0, 1},
        {GridId::Line, 18, 1, Kind::PortRef, 0x02, 0x06, 0, 0, 1},
        {GridId::Line, 19, 3, Kind::Digits, 0x1E, 0x10, 0, 0, 8},
        {GridId::Sys, 2, 1, Kind::Bits, 0x00, 0x17, 0, 1, 1},
        {GridId::Sys, 2, 3, Kind::Bits, 0x00, 0x17, 2, 2, 1},
        {GridId::Sys, 2, 5, Kind::Bits, 0x00, 0x17, 7, 1, 1},
        {GridId::Sys, 2, 6, Kind::Bits, 0x00, 0x17, 5, 1, 1},
        {GridId::Sys, 2, 8, Kind::Bits, 0x00, 0x17, 6, 1, 1},
        {GridId::Sys, 2, 7, Kind::Bits, 0x00, 0x18, 0, 1, 1},
        {GridId::Sys, 2, 11, Kind::Bits, 0x00, 0x18, 7, 1, 1},
        {GridId::Sys, 2, 26, Kind::Bits, 0x00, 0x18, 5, 1, 1},
        {GridId::Sys, 2, 27, Kind::Bits, 0x00, 0x18, 4, 1, 1},
        {GridId::Sys, 2, 20, Kind::Bits, 0x00, 0x15, 7, 1, 1},
        {GridId::Sys, 2, 24, Kind::Bits, 0x00, 0x16, 3, 1, 1},
        {GridId::Sys, 2, 9, Kind::Digits, 0x00, 0x08, 0, 0, 4},
        {GridId::Sys, 1, 9, Kind::None, 0, 0, 0, 0, 0},
        {GridId::Route, 1, 10, Kind::Digits, 0x00, 0xDD, 0, 0, 5},
        {GridId::Route, 2, 2, Kind::Digits, 0x00, 0x65, 0, 0, 5},
        {GridId::Route, 3, 8, Kind::Digits, 0x01, 0x70, 0, 0, 16},
        {GridId::Route, 3, 9, Kind::None, 0, 0, 0, 0, 0},
        {GridId::Route, 4, 1, Kind::None, 0, 0, 0, 0, 0},
        {GridId::Pas, 1, 64, Kind::Digits, 0x18, 0xFC, 0, 0, 4},
        {GridId::Pas, 2, 7, Kind::Digits, 0x1D, 0xC0, 0, 0, 32},
        {GridId::Pas, 2, 8, Kind::None, 0, 0, 0, 0, 0},
        {GridId::LineGroup, 17, 32, Kind::TrunkGroupSlots, 0x0F, 0xE0, 0, 0, 32},
        {GridId::RingGroup, 2, 1, Kind::RingGroupSlots, 0x10, 0x01, 0, 0, 31},
        {GridId::RingGroup, 32, 37, Kind::RingGroupSlots, 0x01, 0xE1, 0, 0, 31},
        {GridId::RingGroup, 1, 1, Kind::None, 0, 0, 0, 0, 0},
        {GridId::RingGroup, 5, 33, Kind::None, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const Field f = fieldOf(c.g, c.col, c.row);
        SCOPED_TRACE(testing::Message() << int(c.g) << " col " << c.col << " row " << c.row);
        EXPECT_EQ(f.kind, c.kind);
        // A cell without a field has no address worth comparing, so the other members are not
        // looked at.
        if (c.kind == Kind::None)
            continue;
        EXPECT_EQ(f.addr.page, c.page);
        EXPECT_EQ(f.addr.address, c.addr);
        EXPECT_EQ(f.length, c.length);
        if (c.kind == Kind::Bits) {
            EXPECT_EQ(f.bitLow, c.bitLow);
            EXPECT_EQ(f.bitCount, c.bitCount);
        }
    }
}

TEST(MemoryMap, CellsSharingAByte)
{
    ConfigGrids grids;
    using Cells = QList<QPair<int, int>>;
    // Byte 1 of a port record is shared by six cells. Writing any one of them means encoding all
    // six, and the list comes in column order.
    EXPECT_EQ(cellsOfByte(GridId::Ext, 7, extRecordByte(7, 1)),
              (Cells{{2, 7}, {3, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 7}}));
    EXPECT_EQ(cellsOfByte(GridId::Ext, 7, extRecordByte(7, 0)),
              (Cells{{4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}}));
    // Sys passes row 0, since the address alone selects the rows: its option bytes belong to the
    // whole system and not to one row.
    EXPECT_EQ(cellsOfByte(GridId::Sys, 0, {0x00, 0x18}),
              (Cells{{2, 7}, {2, 10}, {2, 11}, {2, 12}, {2, 25}, {2, 26}, {2, 27}}));
    EXPECT_EQ(cellsOfByte(GridId::Line, 2, trunkRecordByte(2, 1)), (Cells{{4, 2}, {10, 2}}));
}

// ---------------------------------------------------------------------------
// Option bytes

namespace {
// Fills cells of one row from pairs of column and text; columns that are not named keep what an
// earlier call put there.
void fillRow(ConfigGrid &g, int row, std::initializer_list<std::pair<int, const char *>> cells)
{
    for (const auto &[col, text] : cells)
        g.setCell(col, row, u(text));
}
} // namespace

TEST(MemoryMap, ExtensionOptionBytes)
{
    ConfigGrids grids;
    // One encoder serves the whole test: it reads the grids at each call, so texts set after its
    // construction count.
    Encoder enc(grids);
    fillRow(grids.ExtGrid, 3, {{4, "市话"}, {5, "允许"}, {6, "不允许"}, {7, "允许"}, {8, "允许"}, {9, "允许"}});
    // Asking for column 4 returns the full byte. 市话 puts 110 in bits 0 to 2 and the five other
    // words give 0, hence 0x06.
    EXPECT_EQ(enc.cell(GridId::Ext, 4, 3), writesOf({{0x04, 0x10, 0x06}}));
    fillRow(grids.ExtGrid, 3, {{4, "国际"}, {5, "不允许"}, {6, "允许"}, {7, "不允许"}, {8, "不允许"}, {9, "不允许"}});
    // 国际 is 000 and the other five columns set bits 3 to 7. Column 6 has the opposite sense of its
    // neighbours: there 允许 is the 1.
    EXPECT_EQ(enc.optionByte(GridId::Ext, 3, 0), 0xF8);
    // An empty col 9 is written as 1 (not allowed), an empty col 6 as 0.
    fillRow(grids.ExtGrid, 4, {{4, "国际"}, {5, "允许"}, {7, "允许"}, {8, "允许"}});
    EXPECT_EQ(enc.optionByte(GridId::Ext, 4, 0), 0x08);

    fillRow(grids.ExtGrid, 5, {{12, "5分钟"}, {11, "是"}, {2, "外线"}, {3, "0.2S-0.8S"}, {13, "否"}, {14, "否"}});
    // 是 in column 11 gives 0x80, 5分钟 gives 010 in bits 4 to 6 (0x20) and 外线 gives 0x01; the rest
    // is 0, so 0xA1.
    EXPECT_EQ(enc.cell(GridId::Ext, 12, 5), writesOf({{0x04, 0x21, 0xA1}}));
    fillRow(grids.ExtGrid, 5, {{12, "10分钟"}, {11, "否"}, {2, "内线"}, {3, "0.2S-0.4S"}, {13, "是"}, {14, "是"}});
    // 10分钟 is 100 in bits 4 to 6 (0x40), 0.2S-0.4S sets bit 1 and the two 是 set bits 2 and 3: 0x40
    // + 0x02 + 0x0C = 0x4E.
    EXPECT_EQ(enc.optionByte(GridId::Ext, 5, 1), 0x4E);
    // A time limit outside the list falls back to 000, the same bits as 否, while columns 11, 3 and
    // 2 fall back to 1.
    fillRow(grids.ExtGrid, 5, {{12, "7分钟"}, {11, ""}, {2, ""}, {3, ""}, {13, ""}, {14, ""}});
    EXPECT_EQ(enc.optionByte(GridId::Ext, 5, 1), 0x83); // other texts: bits 7, 1, 0

    fillRow(grids.ExtGrid, 6, {{15, "是"}, {19, "第1,2组"}, {16, "不允许"}, {10, "必须使用"}, {18, "全部使用"},
                               {17, "允许"}, {24, "4和9"}});
    EXPECT_EQ(enc.optionByte(GridId::Ext, 6, 2), 0xFF);
    fillRow(grids.ExtGrid, 6, {{15, "否"}, {19, "第2组"}, {16, "允许"}, {10, "不限制"}, {18, "长途使用"},
                               {17, "不允许"}, {24, "无"}});
    // Column 19 holds two bits from bit 1: 第2组 is 10, which gives 0x04, and 第1,2组 in the case
    // before is 11. The other six words are zeros here.
    EXPECT_EQ(enc.optionByte(GridId::Ext, 6, 2), 0x04);
}

TEST(MemoryMap, TrunkAndSystemOptionBytes)
{
    ConfigGrids grids;
    Encoder enc(grids);
    fillRow(grids.LineGrid, 1, {{1, "开"}, {2, "人工接听"}, {3, "电脑话务员"}, {5, "开通"}, {6, "普通"},
                                {7, "循环响铃"}, {8, "否"}, {9, "不允许"}});
    // Eight columns with one bit each fill this byte. Column 4 is not among them because it lies
    // in byte 1.
    EXPECT_EQ(enc.optionByte(GridId::Line, 1, 0), 0xAD);
    fillRow(grids.LineGrid, 1, {{4, "第2组"}, {10, "不允许"}});
    // Column 4 stores the group number itself, so 第2组 is 2. This differs from the GroupLabel
    // fields, which store the number less one.
    EXPECT_EQ(enc.optionByte(GridId::Line, 1, 1), 0x02);
    fillRow(grids.LineGrid, 1, {{4, ""}, {10, ""}});
    // Empty texts do not fall back alike: column 4 gives 00, while column 10 gives a 1 in bit 2.
    EXPECT_EQ(enc.optionByte(GridId::Line, 1, 1), 0x04);
    fillRow(grids.LineGrid, 1, {{11, "不允许"}, {12, "允许"}, {13, ""}, {14, "允许"}});
    // In this byte 不允许 is the 1. Column 11 sets bit 0, the empty column 13 falls back to 1 in bit
    // 2, and the two 允许 leave bits 1 and 3 clear.
    EXPECT_EQ(enc.optionByte(GridId::Line, 1, 2), 0x05);

    for (int r = 21; r <= 24; ++r)
        grids.SysGrid.setCell(2, r, u("开"));
    // The four rows use bits 0 to 3 with 开 as 0, so all on leaves the low half clear. The upper
    // half is the fixed pattern 1110, which no cell controls.
    EXPECT_EQ(enc.cell(GridId::Sys, 2, 22), writesOf({{0x00, 0x16, 0xE0}}));
    for (int r = 21; r <= 24; ++r)
        grids.SysGrid.setCell(2, r, u("关"));
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x16), 0xEF);

    // Byte 0x17 = 0x5A from the words the download shows for it.
    fillRow(grids.SysGrid, 0, {});
    const std::pair<int, const char *> b17[] = {{1, "开"}, {2, "20秒"}, {3, "关闭DTMF2"}, {4, "0"},
                                                {5, "挂断"}, {6, "关闭"}, {8, "允许"}};
    for (const auto &[r, w] : b17)
        grids.SysGrid.setCell(2, r, u(w));
    // 0x5A is 0101 1010: 关闭DTMF2 is 10 in bits 2 and 3, 允许 in row 8 sets bit 6, and rows 2 and 4
    // set bits 1 and 4. 开 in row 1 is 0, the reverse of the usual sense.
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x17), 0x5A);
    // Byte 0x18: rows 10 and 25 on, the rest by their words; row 27 typed "开" sets bit 4.
    const std::pair<int, const char *> b18[] = {{7, "不允许"}, {10, "开"}, {11, "不允许"}, {12, "允许"},
                                                {25, "开"}, {26, "关"}, {27, "关"}};
    for (const auto &[r, w] : b18)
        grids.SysGrid.setCell(2, r, u(w));
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x18), 0x0C);
    grids.SysGrid.setCell(2, 27, u("开"));
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x18), 0x1C);
    // Row 27 is typed, so a text other than its two words can really occur; it clears the bit just
    // as 关 does.
    grids.SysGrid.setCell(2, 27, u("on"));
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x18), 0x0C);
    // Other texts on 0x18: rows 7, 12 and 10 give 1.
    for (int r : {7, 10, 11, 12, 25, 26, 27})
        grids.SysGrid.setCell(2, r, QString());
    EXPECT_EQ(enc.optionByte(GridId::Sys, 0, 0x18), 0x07);
}

TEST(MemoryMap, OtherTextRuleOfAnotherWriter)
{
    // The system upload sets row 1's bit unless the text is "开" and row 7's
    // only for "允许": the same words, other bits for an unknown text.
    ConfigGrids grids;
    // The rule is asked for one cell and gives the bits for its text. The row number is enough to
    // choose by, as both encoders are used on Sys alone.
    auto rule = [](const Field &f, GridId g, int col, int row, const QString &t) -> quint8 {
        return row == 1 ? oneUnlessWord0(f, g, col, row, t) : oneOnlyForWord1(f, g, col, row, t);
    };
    Encoder editor(grids);
    // Same grids with a different rule: known words must encode alike, and a difference may show
    // up just for other texts.
    Encoder upload(grids, rule);
    grids.SysGrid.setCell(2, 1, u("x"));
    grids.SysGrid.setCell(2, 7, u("x"));
    EXPECT_EQ(editor.optionByte(GridId::Sys, 0, 0x17) & 1, 1);
    EXPECT_EQ(upload.optionByte(GridId::Sys, 0, 0x17) & 1, 1);
    EXPECT_EQ(editor.optionByte(GridId::Sys, 0, 0x18) & 1, 1);
    // The text x is not 允许, so oneOnlyForWord1 gives 0 where the default rule of the editor gives
    // 1.
    EXPECT_EQ(upload.optionByte(GridId::Sys, 0, 0x18) & 1, 0);
    grids.SysGrid.setCell(2, 7, u("允许"));
    EXPECT_EQ(upload.optionByte(GridId::Sys, 0, 0x18) & 1, 1);
}

// ---------------------------------------------------------------------------
// Whole-byte fields and digit fields through the encoder

TEST(MemoryMap, GroupsPortsAndNumbers)
{
    ConfigGrids grids;
    Encoder enc(grids);
    // Port references are resolved by searching column 1 of ExtGrid, so the numbers used below are
    // put there first. Port 3 has the short number 8 and port 65 the number 4.
    grids.ExtGrid.setCell(1, 1, u("801"));
    grids.ExtGrid.setCell(1, 2, u("802"));
    grids.ExtGrid.setCell(1, 3, u("8"));
    grids.ExtGrid.setCell(1, 32, u("832"));
    grids.ExtGrid.setCell(1, 40, u("840"));
    grids.ExtGrid.setCell(1, 65, u("4"));

    // Unused digits are written as 0x0B, so a shorter number overwrites the tail of a longer one
    // that stood there before.
    EXPECT_EQ(enc.cell(GridId::Ext, 1, 65), writesOf({{0x15, 0, 4}, {0x15, 1, 0x0B}, {0x15, 2, 0x0B}, {0x15, 3, 0x0B}}));
    EXPECT_EQ(enc.cell(GridId::Ext, 1, 1), writesOf({{0x14, 0, 8}, {0x14, 1, 0}, {0x14, 2, 1}, {0x14, 3, 0x0B}}));

    grids.ExtGrid.setCell(20, 2, u("第12组"));
    // Group labels are stored less one: 第12组 is 0x0B. In this field that is a plain value and not
    // the filler used in digit fields.
    EXPECT_EQ(enc.cell(GridId::Ext, 20, 2), writesOf({{0x04, 0x0C, 0x0B}}));
    grids.ExtGrid.setCell(21, 2, u("832"));
    // 832 belongs to port 32, and this field stores the port counted from 0: 0x1F.
    EXPECT_EQ(enc.cell(GridId::Ext, 21, 2), writesOf({{0x04, 0x0D, 0x1F}}));
    grids.ExtGrid.setCell(21, 2, u("999")); // no port holds it: nothing to write
    EXPECT_TRUE(enc.cell(GridId::Ext, 21, 2).isEmpty());
    grids.ExtGrid.setCell(21, 2, QString());
    // An empty target gives no write either, so the switch keeps the byte it has.
    EXPECT_TRUE(enc.cell(GridId::Ext, 21, 2).isEmpty());

    grids.LineGrid.setCell(18, 3, u("801"));
    EXPECT_EQ(enc.cell(GridId::Line, 18, 3), writesOf({{0x02, 0x16, 0x00}}));
    grids.LineGrid.setCell(18, 3, u("802"));
    EXPECT_EQ(enc.cell(GridId::Line, 18, 3), writesOf({{0x02, 0x16, 0x01}}));
    // In contrast to Ext column 21, an empty operator cell is written, as 0x00. That is also the
    // code of port 1, so the byte cannot tell the two apart.
    grids.LineGrid.setCell(18, 3, QString());
    EXPECT_EQ(enc.cell(GridId::Line, 18, 3), writesOf({{0x02, 0x16, 0x00}}));
    grids.LineGrid.setCell(16, 3, u("第4组"));
    EXPECT_EQ(enc.cell(GridId::Line, 16, 3), writesOf({{0x02, 0x15, 0x03}}));
    grids.LineGrid.setCell(19, 3, u("1234"));
    // A trunk's own number has 8 digits: four typed here and four fillers of 0x0B.
    EXPECT_EQ(enc.cell(GridId::Line, 19, 3),
              writesOf({{0x1E, 0x10, 1}, {0x1E, 0x11, 2}, {0x1E, 0x12, 3}, {0x1E, 0x13, 4}, {0x1E, 0x14, 0x0B},
                        {0x1E, 0x15, 0x0B}, {0x1E, 0x16, 0x0B}, {0x1E, 0x17, 0x0B}}));

    // Trunk group 32 with members 3 and 17.
    grids.LineGroupGrid.setCell(3, 32, u("√"));
    grids.LineGroupGrid.setCell(17, 32, u("√"));
    // Column 1 is not marked, yet the call returns the whole group: the members are stored as a
    // packed list, so one mark can move all slots after it.
    Writes tg = enc.cell(GridId::LineGroup, 1, 32);
    ASSERT_EQ(tg.size(), 32);
    // Members are written as trunk numbers counted from 1, left to right: 3, then 17 (0x11). The
    // zeros in the other slots clear any longer list that was there.
    EXPECT_EQ(tg[0], (ByteWrite{0x0F, 0xE0, 0x03}));
    EXPECT_EQ(tg[1], (ByteWrite{0x0F, 0xE1, 0x11}));
    for (int s = 2; s < 32; ++s)
        EXPECT_EQ(tg[s], (ByteWrite{0x0F, static_cast<quint8>(0xE0 + s), 0x00}));

    // Ring group 1 with ports 3 and 40, then an empty col and a member after it.
    grids.RingGroupGrid.setCell(2, 1, u("8"));
    grids.RingGroupGrid.setCell(3, 1, u("840"));
    // Column 4 is left empty on purpose. The encoder stops at the first empty column, so this
    // number is not written.
    grids.RingGroupGrid.setCell(5, 1, u("801"));
    Writes rg = enc.cell(GridId::RingGroup, 3, 1);
    ASSERT_EQ(rg.size(), 31);
    // Column 2 goes to slot 1, and slot 0 at 0x10:00 is not written. Ports count from 1 here, so
    // port 40 is 0x28 and 0x00 stays free for an empty slot.
    EXPECT_EQ(rg[0], (ByteWrite{0x10, 0x01, 0x03}));
    EXPECT_EQ(rg[1], (ByteWrite{0x10, 0x02, 0x28}));
    for (int s = 2; s < 31; ++s)
        EXPECT_EQ(rg[s].value, 0x00);
    EXPECT_EQ(rg.last().address, 0x1F);
    // Night ring group 4 lies at 0x01:E1..FF.
    EXPECT_EQ(enc.cell(GridId::RingGroup, 2, 37).first().address, 0xE1);
    EXPECT_EQ(enc.cell(GridId::RingGroup, 2, 37).last().address, 0xFF);
}

TEST(MemoryMap, RowsAndGrids)
{
    ConfigGrids grids;
    Encoder enc(grids);
    // An extension row: bytes 0, 1, 2, 4, 5 (when a target is set), 6, 7 and
    // the four number digits; never byte 3.
    grids.ExtGrid.setCell(1, 1, u("801"));
    grids.ExtGrid.setCell(21, 1, u("801"));
    // A row gives each option byte once, although several cells share it; adding up the writes of
    // single cells would repeat it.
    const Writes row = enc.row(GridId::Ext, 1);
    QList<int> addrs;
    for (const ByteWrite &w : row)
        addrs.append(w.page * 256 + w.address);
    // Page 0x04 holds the record and page 0x14 the number, so 0x400 + 5 is the target byte, which
    // drops out when the target is cleared below.
    EXPECT_EQ(addrs, (QList<int>{0x400, 0x401, 0x402, 0x404, 0x405, 0x406, 0x407, 0x1400, 0x1401, 0x1402, 0x1403}));
    grids.ExtGrid.setCell(21, 1, QString());
    EXPECT_EQ(enc.row(GridId::Ext, 1).size(), 10);

    // Seven record bytes, with byte 3 left out, plus eight digits of the own number. The operator
    // byte counts although its cell is empty.
    EXPECT_EQ(enc.row(GridId::Line, 1).size(), 7 + 8);
    // Four option bytes, 0x15 to 0x18, and the four digits of the system password.
    EXPECT_EQ(enc.grid(GridId::Sys).size(), 4 + 4);
    // Ten entries with an allowed and a restricted code of 5 digits each, plus eight IP numbers of
    // 16 characters: 100 + 128 = 228 writes.
    EXPECT_EQ(enc.grid(GridId::Route).size(), 10 * 5 * 2 + 8 * 16);
    EXPECT_EQ(enc.grid(GridId::Pas).size(), 64 * 4 + 7 * 32);
    EXPECT_EQ(enc.grid(GridId::LineGroup).size(), 32 * 32);
    // 32 day groups and 4 night groups with 31 slots each; the separator row adds nothing.
    EXPECT_EQ(enc.grid(GridId::RingGroup).size(), 36 * 31);
    // Six record bytes per port instead of seven, because the target byte is skipped while column
    // 21 is empty.
    EXPECT_EQ(enc.grid(GridId::Ext).size(), 256 * (6 + 4)); // no targets set
}

// ---------------------------------------------------------------------------
// Digit fields

TEST(DigitFields, Encode)
{
    // The filler depends on the field: 0x0B for numbers and codes, 0x0C for IP numbers and speed
    // dials, where 0x0B already stands for the star. An empty text gives zeros for codes, IP
    // numbers and speed dials, but 0x88 for a portable password, so that 0000 remains a value of
    // its own. Texts that are too long are cut: 12345 gives 1, 2, 3, 4 in a four-digit field. A
    // character with no code, such as # in an IP number, is written as 0.
    const struct { DigitField f; const char *text; QByteArray out; } cases[] = {
        {DigitField::ExtNumber, "8", bytes({8, 0x0B, 0x0B, 0x0B})},
        {DigitField::ExtNumber, "123", bytes({1, 2, 3, 0x0B})},
        {DigitField::ExtNumber, "1234", bytes({1, 2, 3, 4})},
        {DigitField::ExtNumber, "12 ", bytes({1, 2, 0x0B, 0x0B})},
        {DigitField::ExtNumber, "12345", bytes({1, 2, 3, 4})},
        {DigitField::RestrictedCode, "12", bytes({1, 2, 0x0B, 0x0B, 0x0B})},
        {DigitField::AllowedCode, "", repeat(0, 5)},
        {DigitField::AllowedCode, "00000", repeat(0, 5)},
        {DigitField::IpNumber, "*12", bytes({0x0B, 1, 2}) + repeat(0x0C, 13)},
        {DigitField::IpNumber, "", repeat(0, 16)},
        {DigitField::IpNumber, "123456789012345", bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 0x0C})},
        {DigitField::IpNumber, "1#2", bytes({1, 0, 2}) + repeat(0x0C, 13)},
        {DigitField::SpeedDial, "*12", bytes({0x0B, 1, 2}) + repeat(0x0C, 29)},
        {DigitField::SpeedDial, "", repeat(0, 32)},
        {DigitField::SpeedDial, "1234567890123456789012345678901",
         bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 0x0C})},
        {DigitField::PortablePassword, "", repeat(0x88, 4)},
        {DigitField::PortablePassword, "0000", repeat(0, 4)},
        {DigitField::PortablePassword, "5678", bytes({5, 6, 7, 8})},
        {DigitField::SystemPassword, "1234", bytes({1, 2, 3, 4})},
        {DigitField::TrunkOwnNumber, "12345678", bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {DigitField::TrunkOwnNumber, "1234", bytes({1, 2, 3, 4, 0x0B, 0x0B, 0x0B, 0x0B})},
    };
    // Both sides are compared as hex so that a failure prints readable bytes.
    for (const auto &c : cases)
        EXPECT_EQ(encodeDigits(c.f, u(c.text)).toHex(), c.out.toHex()) << int(c.f) << " " << c.text;
}

TEST(DigitFields, Decode)
{
    // 0x0A reads as A in system passwords and extension numbers but as 0 in restricted codes. 0x0B
    // is left out of a code, as in 1, 0x0B, 2 giving 12, but is a star in passwords, IP numbers
    // and speed dials. IP numbers and speed dials need a 0x0C to end them: 16 or 32 bytes of 1
    // without it decode as empty.
    const struct { DigitField f; QByteArray in; const char *out; } cases[] = {
        {DigitField::SystemPassword, bytes({1, 2, 3, 4}), "1234"},
        {DigitField::SystemPassword, bytes({0x0A, 0, 0, 0}), "A000"},
        {DigitField::RestrictedCode, bytes({1, 2, 0x0B, 0x0B, 0x0B}), "12"},
        {DigitField::RestrictedCode, bytes({0x0A, 5, 0x0B, 0x0B, 0x0B}), "05"},
        {DigitField::RestrictedCode, bytes({1, 0x0B, 2, 0x0B, 0x0B}), "12"},
        {DigitField::RestrictedCode, repeat(0, 5), ""},
        {DigitField::AllowedCode, bytes({1, 0x0C, 2, 0x0B, 0x0B}), "1C2"}, // no digit: kept, for the upload's check
        {DigitField::IpNumber, bytes({0x0B, 1, 2}) + repeat(0x0C, 13), "*12"},
        {DigitField::IpNumber, repeat(0, 16), ""},
        {DigitField::IpNumber, repeat(1, 16), ""},
        {DigitField::ExtNumber, bytes({8, 0x0B, 0x0B, 0x0B}), "8"},
        {DigitField::ExtNumber, bytes({0x0A, 1, 0x0B, 0x0B}), "A1"},
        {DigitField::ExtNumber, bytes({0x0B, 0x0B, 0x0B, 0x0B}), ""},
        {DigitField::PortablePassword, repeat(0x88, 4), ""},
        {DigitField::PortablePassword, repeat(0, 4), "0000"},
        {DigitField::PortablePassword, bytes({1, 0x0B, 2, 3}), "1*23"},
        {DigitField::SpeedDial, bytes({1, 0x0B, 2, 0x0C}) + repeat(0x0C, 28), "1*2"},
        {DigitField::SpeedDial, repeat(1, 32), ""},
        {DigitField::TrunkOwnNumber, bytes({1, 2, 3, 4, 0x0B, 0x0B, 0x0B, 0x0B}), "1234"},
    };
    for (const auto &c : cases) {
        const auto got = decodeDigits(c.f, c.in);
        // The result is optional, so it is checked before it is dereferenced; an engaged but empty
        // string is a valid result and means a cleared field.
        ASSERT_TRUE(got.has_value()) << int(c.f);
        EXPECT_EQ(*got, u(c.out)) << int(c.f) << " " << c.in.toHex().constData();
    }
}

// A speed dial cleared in the switch shows empty, and one that begins with
// zeros shows its digits: the download never leaves a stale speed dial that
// a later upload would write back.
TEST(DigitFields, SpeedDialsClearedOrBeginningWithZeros)
{
    // What separates a cleared entry from one made of zeros is the 0x0C: 32 zeros are empty, while
    // 31 zeros followed by 0x0C are 31 digits.
    const struct { const char *name; QByteArray in; const char *out; } cases[] = {
        {"thirty-two 0x00", repeat(0, 32), ""},
        {"000 then 0x0C fill", bytes({0, 0, 0}) + repeat(0x0C, 29), "000"},
        {"0005", bytes({0, 0, 0, 5}) + repeat(0x0C, 28), "0005"},
        {"0*1", bytes({0, 0x0B, 1}) + repeat(0x0C, 29), "0*1"},
        {"31 zeros and 0x0C", repeat(0, 31) + bytes({0x0C}), "0000000000000000000000000000000"},
    };
    for (const auto &c : cases) {
        const auto got = decodeDigits(DigitField::SpeedDial, c.in);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, u(c.out)) << c.name;
    }
}

// The allowed and restricted codes of an entry are read together, position
// by position, the restricted code first: the first of them that ends or
// holds a character that is no digit there is cut before it, and the other
// keeps every character it has, a non-digit too.
TEST(DecodeImage, AllowedAndRestrictedCodesReadTogether)
{
    // Take allowed 4, 1, 0x0C, 2, 7 beside restricted 1 to 5. Positions 0 and 1 hold digits on
    // both sides; at position 2 the restricted code has a digit and the allowed code has 0x0C, so
    // the allowed code is cut to 41 and the restricted code keeps all five. When both hold a
    // non-digit at the same position, the restricted code is the one cut, as in the case that
    // gives an empty text and E1234.
    const struct
    {
        const char *name;
        QByteArray restricted, allowed;
        const char *restrictedText, *allowedText;
    } cases[] = {
        {"restricted 1A cut before A", bytes({1, 0x1A, 2, 3, 4}), bytes({5, 6, 7, 8, 9}), "1", "56789"},
        {"restricted C shows empty", bytes({0x0C, 1, 2, 3, 4}), bytes({1, 2, 3, 0x0B, 0x0B}), "", "123"},
        {"allowed 41C27 cut where restricted runs on", bytes({1, 2, 3, 4, 5}), bytes({4, 1, 0x0C, 2, 7}), "12345", "41"},
        {"empty restricted ends the scan at once", repeat(0x0B, 5), bytes({1, 0x1A, 2, 0x0B, 0x0B}), "", "1A2"},
        {"restricted ends first: allowed keeps 0x0C", bytes({1, 0x0B, 0x0B, 0x0B, 0x0B}), bytes({1, 0x0C, 0x0B, 0x0B, 0x0B}), "1", "1C"},
        {"allowed ends first: restricted keeps 0x0D", bytes({2, 3, 0x0D, 4, 0x0B}), bytes({5, 0x0B, 0x0B, 0x0B, 0x0B}), "23D4", "5"},
        {"restricted ends first: allowed keeps 0x0E", bytes({1, 2, 0x0B, 0x0B, 0x0B}), bytes({3, 4, 5, 6, 0x0E}), "12", "3456E"},
        {"cleared restricted, allowed cut at 0x0F", repeat(0, 5), bytes({7, 0x0F, 0x0B, 0x0B, 0x0B}), "", "7"},
        {"restricted looked at before allowed", bytes({0x0D, 1, 2, 3, 4}), bytes({0x0E, 1, 2, 3, 4}), "", "E1234"},
        {"0x0B inside skipped, 0x0A read as 0", bytes({1, 0x0B, 0x0A, 2, 0x0B}), bytes({9, 8, 7, 0x0B, 0x0B}), "102", "987"},
        {"both cleared", repeat(0, 5), repeat(0, 5), "", ""},
        {"both whole", bytes({0x0A, 1, 2, 3, 4}), bytes({9, 8, 7, 6, 5}), "01234", "98765"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, so no bytes of the case before remain.
        Image im;
        // Entry 3 starts two codes of 5 bytes after entry 1: 0x60 + 10 = 0x6A, and 0xB0 + 10 =
        // 0xBA for the allowed code.
        im.set(0, 0x6A, c.restricted); // restricted code 3
        im.set(0, 0xBA, c.allowed);    // allowed code 3
        const auto t = decodeImage(im.img);
        EXPECT_EQ(textOf(t, GridId::Route, 2, 3), u(c.restrictedText));
        EXPECT_EQ(textOf(t, GridId::Route, 1, 3), u(c.allowedText));
    }
}

TEST(Ports, ThreeFormsAndConsoleKeys)
{
    EXPECT_EQ(portZeroBased(1), 0x00);
    EXPECT_EQ(portZeroBased(32), 0x1F);
    EXPECT_EQ(portZeroBased(256), 0xFF);
    EXPECT_EQ(portOneBased(40), 0x28);
    // Port 1 has the special code 0x69 where counting from 0 would give 0x00; port 2 is 0x01 and
    // port 128 is 0x7F. Trunks follow from 0x80.
    EXPECT_EQ(switchPortCode(1), 0x69);
    EXPECT_EQ(switchPortCode(2), 0x01);
    EXPECT_EQ(switchPortCode(128), 0x7F);
    EXPECT_EQ(switchTrunkCode(1), 0x80);
    EXPECT_EQ(switchTrunkCode(32), 0x9F);
    // The index puts the 32 trunks first and the ports after them: 0x80 gives 0, port 1 with code
    // 0x69 gives 32, port 2 gives 33 and port 128 gives 159.
    const struct { int code; int index; } keys[] = {{0x80, 0}, {0x9F, 31}, {0x69, 32}, {0x01, 33}, {0x7F, 159}};
    for (const auto &k : keys)
        EXPECT_EQ(consoleKeyIndex(static_cast<quint8>(k.code)), k.index) << k.code;
}

TEST(GroupLabels, BothWays)
{
    EXPECT_EQ(groupLabelByte(u("第1组")), 0x00);
    EXPECT_EQ(groupLabelByte(u("第32组")), 0x1F);
    // An empty label still gives a byte, 0x01, which is also the byte of 第2组, so encoding an empty
    // group cell and decoding it again does not give an empty cell.
    EXPECT_EQ(groupLabelByte(QString()), 0x01);
    EXPECT_EQ(groupLabel(0x00), u("第1组"));
    EXPECT_EQ(groupLabel(0x07), u("第8组"));
    // Decoding has no upper limit at the 32 groups the lists offer: 0xFF becomes 第256组.
    EXPECT_EQ(groupLabel(0xFF), u("第256组"));
}

// ---------------------------------------------------------------------------
// Decoding a hand-written image

TEST(DecodeImage, SystemBytesAndCodes)
{
    Image im;
    im.set(0, 0x17, 0x5A);
    im.set(0, 0x18, 0x0C);
    im.set(0, 0x16, 0xE0);
    // 0x81 sets bits 0 and 7, and rows 13 and 20 read 关: in this byte a set bit means off, as in
    // byte 0x16.
    im.set(0, 0x15, 0x81);
    im.set(0, 0x08, bytes({1, 2, 3, 4}));
    im.set(0, 0x60, bytes({1, 2, 0x0B, 0x0B, 0x0B}));       // restricted 1
    im.set(0, 0xB0, bytes({3, 4, 5, 0x0B, 0x0B}));          // allowed 1: cut where restricted 1 ends
    im.set(0, 0x65, bytes({0x0A, 5, 0x0B, 0x0B, 0x0B}));    // restricted 2
    im.set(0, 0xB5, bytes({9, 0x0B, 0x0B, 0x0B, 0x0B}));    // allowed 2
    im.set(1, 0x70, bytes({0x0B, 1, 2}) + repeat(0x0C, 13)); // IP 8
    im.set(1, 0x00, repeat(5, 16));                          // IP 1 without 0x0C
    const auto t = decodeImage(im.img);
    const struct { int row; const char *word; } sys[] = {
        {1, "开"}, {2, "20秒"}, {3, "关闭DTMF2"}, {4, "0"}, {5, "挂断"}, {6, "关闭"}, {8, "允许"},
        {7, "不允许"}, {10, "开"}, {11, "不允许"}, {12, "允许"}, {25, "开"}, {26, "关"}, {27, "关"},
        {13, "关"}, {14, "开"}, {19, "开"}, {20, "关"}, {21, "开"}, {24, "开"}, {9, "1234"}};
    for (const auto &s : sys)
        EXPECT_EQ(textOf(t, GridId::Sys, 2, s.row), u(s.word)) << s.row;
    EXPECT_EQ(textOf(t, GridId::Route, 2, 1), u("12"));
    // Restricted code 1 ends at position 2, which stops the common scan. The allowed code is then
    // not cut and keeps its three digits.
    EXPECT_EQ(textOf(t, GridId::Route, 1, 1), u("345")); // the scan ends in the restricted code
    EXPECT_EQ(textOf(t, GridId::Route, 2, 2), u("05"));
    EXPECT_EQ(textOf(t, GridId::Route, 1, 2), u("9"));
    EXPECT_EQ(textOf(t, GridId::Route, 1, 3), u(""));
    EXPECT_EQ(textOf(t, GridId::Route, 3, 8), u("*12"));
    // Sixteen fives with no 0x0C among them do not count as a number, so the cell is emptied and
    // not kept.
    EXPECT_EQ(textOf(t, GridId::Route, 3, 1), u(""));
    EXPECT_EQ(textOf(t, GridId::Route, 3, 2), u(""));
    // Rows 9 and 10 of column 3 have no field, so the decoder gives no entry for them.
    EXPECT_EQ(textOf(t, GridId::Route, 3, 9), u("<kept>"));
}

TEST(DecodeImage, SystemBytesOtherValues)
{
    // One entry comes back for each of the rows 21 to 24; the fixed upper bits of the byte give
    // none.
    EXPECT_EQ(decodeSystemByte(0x16, 0xE0).size(), 4);
    for (const auto &[row, word] : decodeSystemByte(0x16, 0xEF))
        EXPECT_EQ(word, u("关")) << row;
    // 0x0C has 11 in bits 2 and 3, the value for both DTMF choices closed. Just that pair is
    // looked for, as the other rows of the byte have entries too.
    const auto b17 = decodeSystemByte(0x17, 0x0C);
    EXPECT_TRUE(b17.contains(qMakePair(3, u("关闭DTMF1,2"))));
}

TEST(DecodeImage, PasswordsNumbersSpeedDials)
{
    Image im;
    // Fills all numbers with 0x0B, the pattern for no number; the zeros of a new image are digits
    // in this field.
    for (int p = 1; p <= 256; ++p)
        im.set(0x14 + (p - 1) / 64, 4 * ((p - 1) % 64), repeat(0x0B, 4));
    im.set(0x15, 0x00, bytes({8, 0x0B, 0x0B, 0x0B})); // port 65
    // 0x88 is the pattern of an unset password. Password 3 below is zeros instead, which has to
    // show as 0000 and not as empty.
    for (int n = 1; n <= 64; ++n)
        im.set(0x18, 4 * (n - 1), repeat(0x88, 4));
    im.set(0x18, 0x08, repeat(0, 4));                  // password 3 barred
    im.set(0x18, 0x0C, bytes({1, 2, 3, 4}));           // password 4
    im.set(0x1D, 0x20, bytes({1, 0x0B, 2}) + repeat(0x0C, 29)); // speed dial 2
    const auto t = decodeImage(im.img);
    EXPECT_EQ(textOf(t, GridId::Ext, 1, 65), u("8"));
    EXPECT_EQ(textOf(t, GridId::Ext, 1, 64), u(""));
    EXPECT_EQ(textOf(t, GridId::Pas, 1, 1), u(""));
    EXPECT_EQ(textOf(t, GridId::Pas, 1, 3), u("0000"));
    EXPECT_EQ(textOf(t, GridId::Pas, 1, 4), u("1234"));
    EXPECT_EQ(textOf(t, GridId::Pas, 2, 1), u(""));
    EXPECT_EQ(textOf(t, GridId::Pas, 2, 2), u("1*2"));
}

TEST(DecodeImage, TrunkRecordsAndGroups)
{
    Image im;
    // Ring groups and operator cells show numbers, not ports, so the ports used below need a
    // number in the image. Port 5 lies at 4 * 4 = 0x10 and port 7 at 4 * 6 = 0x18.
    im.set(0x14, 0x00, bytes({8, 0, 1, 0x0B}));  // port 1 "801"
    im.set(0x14, 0x10, bytes({8, 0, 5, 0x0B}));  // port 5 "805"
    im.set(0x14, 0x18, bytes({8, 0, 7, 0x0B}));  // port 7 "807"
    // The last three bytes become texts by different rules: 0x03 is 第4组, 0x00 is port 1 and shows
    // as 801, and 0x07 is 第8组.
    im.set(0x02, 0x00, bytes({0x09, 0x05, 0x0F, 0x00, 0x00, 0x03, 0x00, 0x07})); // trunk 1
    im.set(0x1E, 0x00, bytes({1, 2, 3, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B}));
    // Bit 3 of byte 0 is clear here, so column 5 reads 关闭 and the own number 456 stored below is
    // shown as empty. Operator byte 0x04 is port 5.
    im.set(0x02, 0x08, bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00})); // trunk 2
    im.set(0x1E, 0x08, bytes({4, 5, 6, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B}));
    // A zero ends a trunk group: 3 and 17 are members, and the 5 behind the zero is not.
    im.set(0x0F, 0xE0, bytes({0x03, 0x11, 0x00, 0x05}));  // trunk group 32
    im.set(0x0C, 0x00, bytes({0x00, 0x04}));              // trunk group 1: no member
    // A member above 32 has no column and is skipped, but it does not end the list as a zero does:
    // trunk 2 after it is still marked.
    im.set(0x0C, 0x20, bytes({0x21, 0x02}));              // trunk group 2: 33 shows nothing
    // In a ring group a zero leaves a gap and does not end the list: column 2 shows 805, column 3
    // is empty and column 4 shows 807.
    im.set(0x10, 0x81, bytes({0x05, 0x00, 0x07}));        // day ring group 5
    im.set(0x10, 0x80, 0x05);                             // its slot 0 is not read
    im.set(0x01, 0xE1, bytes({0x01}));                    // night ring group 4
    const auto t = decodeImage(im.img);
    const struct { int col; const char *text; } trunk1[] = {
        {1, "开"}, {2, "人工接听"}, {3, "人工接听"}, {4, "第1组"}, {5, "开通"}, {6, "普通"}, {7, "同时响铃"},
        {8, "否"}, {9, "允许"}, {10, "允许"}, {11, "不允许"}, {12, "不允许"}, {13, "不允许"}, {14, "不允许"},
        {15, "第1组"}, {16, "第4组"}, {17, "第8组"}, {18, "801"}, {19, "123"}};
    for (const auto &c : trunk1)
        EXPECT_EQ(textOf(t, GridId::Line, c.col, 1), u(c.text)) << c.col;
    EXPECT_EQ(textOf(t, GridId::Line, 5, 2), u("关闭"));
    EXPECT_EQ(textOf(t, GridId::Line, 19, 2), u(""));
    EXPECT_EQ(textOf(t, GridId::Line, 18, 2), u("805"));

    for (int c = 1; c <= 32; ++c) {
        EXPECT_EQ(textOf(t, GridId::LineGroup, c, 32), (c == 3 || c == 17) ? u("√") : u("")) << c;
        EXPECT_EQ(textOf(t, GridId::LineGroup, c, 1), u("")) << c;
        EXPECT_EQ(textOf(t, GridId::LineGroup, c, 2), c == 2 ? u("√") : u("")) << c;
    }
    EXPECT_EQ(textOf(t, GridId::RingGroup, 2, 5), u("805"));
    EXPECT_EQ(textOf(t, GridId::RingGroup, 3, 5), u(""));
    EXPECT_EQ(textOf(t, GridId::RingGroup, 4, 5), u("807"));
    // Column 1 would be slot 0, which has no field, so the 0x05 stored there does not appear.
    EXPECT_EQ(textOf(t, GridId::RingGroup, 1, 5), u("<kept>"));
    EXPECT_EQ(textOf(t, GridId::RingGroup, 2, 37), u("801"));
    EXPECT_EQ(textOf(t, GridId::RingGroup, 2, 33), u("<kept>"));
}

TEST(DecodeImage, ExtensionRecords)
{
    Image im;
    im.set(0x14, 0x7C, bytes({3, 2, 0x0B, 0x0B}));                                 // port 32 "32"
    // 0xA1 has bits 2 and 3 clear, so both transfer columns read 否 and the target 0x1F is shown as
    // empty, although port 32 has a number. The group bytes 0x02, 0x03 and 0x04 show as groups 3,
    // 4 and 5.
    im.set(0x04, 0x00, bytes({0x06, 0xA1, 0x00, 0x00, 0x02, 0x1F, 0x03, 0x04}));  // port 1
    // Bit 3 is set but bit 2 is clear, and columns 13 and 14 both read 否: the decoder lets bit 2
    // decide for both. Class bits 001 match no word, so column 4 is kept.
    im.set(0x04, 0x08, bytes({0x01, 0x08, 0xFF, 0x00, 0x00, 0x1F, 0x00, 0x00}));  // port 2
    // The opposite case: bit 2 alone is set, both columns read 是, and target 0x1F shows as 32, the
    // number of port 32.
    im.set(0x04, 0x10, bytes({0xF8, 0x04, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00}));  // port 3
    // 0x70 puts 111 in the time limit bits, which is no known limit, so column 12 is kept; the
    // other fields of the port still decode.
    im.set(0x04, 0x18, bytes({0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));  // port 4: bad time limit
    const auto t = decodeImage(im.img);
    const struct { int col; int row; const char *text; } cases[] = {
        {4, 1, "市话"}, {5, 1, "允许"}, {6, 1, "不允许"}, {7, 1, "允许"}, {8, 1, "允许"}, {9, 1, "允许"},
        {2, 1, "外线"}, {3, 1, "0.2S-0.8S"}, {13, 1, "否"}, {14, 1, "否"}, {12, 1, "5分钟"}, {11, 1, "是"},
        {21, 1, ""}, {20, 1, "第3组"}, {22, 1, "第4组"}, {23, 1, "第5组"},
        {4, 2, "<kept>"}, {13, 2, "否"}, {14, 2, "否"}, {21, 2, ""},
        {15, 2, "是"}, {19, 2, "第1,2组"}, {16, 2, "不允许"}, {10, 2, "必须使用"}, {18, 2, "全部使用"},
        {17, 2, "允许"}, {24, 2, "4和9"},
        {4, 3, "国际"}, {5, 3, "不允许"}, {6, 3, "允许"}, {13, 3, "是"}, {14, 3, "是"}, {21, 3, "32"},
        {12, 4, "<kept>"}, {19, 4, "无"}, {15, 4, "否"}};
    for (const auto &c : cases)
        EXPECT_EQ(textOf(t, GridId::Ext, c.col, c.row), u(c.text)) << "col " << c.col << " row " << c.row;
}

// ---------------------------------------------------------------------------
// Round trip: a hand-written image of every field kind, decoded into grids
// and encoded again, gives back every byte the console writes.

TEST(RoundTrip, HandWrittenImage)
{
    Image im;
    // System: option bytes with their fixed bits as the switch keeps them.
    im.set(0, 0x15, 0xA5);
    // The upper half is the fixed 1110 the encoder writes; other values in those bits could not
    // come back from the round trip.
    im.set(0, 0x16, 0xEA);
    im.set(0, 0x17, 0xB7);
    im.set(0, 0x18, 0xBD);
    im.set(0, 0x08, bytes({9, 0, 1, 7}));
    for (int n = 1; n <= 10; ++n) {
        // The remainder keeps the value a decimal digit: entry 10 begins with 0. The restricted
        // code ends at position 2, so the allowed code beside it keeps its three digits.
        im.set(0, 0x60 + 5 * (n - 1), bytes({n % 10, 1, 0x0B, 0x0B, 0x0B}));
        // Entry 4 is cleared, so that an empty text is shown to encode as zeros again.
        im.set(0, 0xB0 + 5 * (n - 1), n == 4 ? repeat(0, 5) : bytes({2, n % 10, 3, 0x0B, 0x0B}));
    }
    for (int n = 1; n <= 8; ++n)
        im.set(1, 16 * (n - 1), n == 2 ? repeat(0, 16) : bytes({1, 7, 0x0B, n}) + repeat(0x0C, 12));
    // Night ring groups and day ring groups (slot 0 kept at 0).
    im.set(1, 0x81, bytes({1, 2, 3}));
    im.set(0x10, 0x01, bytes({4, 5}));
    im.set(0x13, 0xE1, bytes({6}));
    // Extension numbers 100 + p for ports 1..99, 1000 + p after, all distinct.
    for (int p = 1; p <= 256; ++p) {
        // Port references go through these numbers and back, so a number held by two ports could
        // come back as the wrong port. Port 99 has 199 and port 100 has 1100.
        const QString num = QString::number(p < 100 ? 100 + p : 1000 + p);
        // Numbers of three digits keep the 0x0B in their last place.
        QByteArray b = repeat(0x0B, 4);
        for (int i = 0; i < num.size(); ++i)
            b[i] = static_cast<char>(num[i].unicode() - '0');
        im.set(0x14 + (p - 1) / 64, 4 * ((p - 1) % 64), b);
    }
    // Trunk records: byte 1 bits 7-3 and byte 2 bits 7-4 are 0.
    for (int t = 1; t <= 32; ++t) {
        // Bit 3 of byte 0 is set for each trunk because the own number is shown only then; without
        // it the digits below would be lost. Bytes 5 and 7 stay within the 4 and 8 groups of their
        // lists, and byte 6 is a port counted from 0.
        im.set(0x02, 8 * (t - 1),
               bytes({((t * 37) | 0x08) & 0xFF, (t % 8) & 0x07, t % 16, 0x00, t - 1, t % 4, t - 1, t % 8}));
        im.set(0x1E, 8 * (t - 1), bytes({t % 10, 5, 5, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B}));
    }
    // Extension records: class and time limit by their words, the two
    // transfer flags equal, and a target only where the flags are set.
    const int classes[] = {0b000, 0b100, 0b110, 0b111};
    const int limits[] = {0b000, 0b001, 0b010, 0b100};
    for (int p = 1; p <= 256; ++p) {
        const int flag = p % 3 == 0 ? 1 : 0;
        const int b0 = (p * 8 & 0xF8) | classes[p % 4];
        // The two flags in bits 2 and 3 are equal because the decoder takes both cells from bit 2.
        // Bit 7 follows bit 7 of p and so is set for ports 128 to 255; at 256 it is 0 again.
        const int b1 = (p & 0x80) | (limits[(p / 4) % 4] << 4) | (flag << 3) | (flag << 2) | (p & 0x03);
        const int b2 = (p * 7) & 0xFF;
        // Byte 3 stays 0 and is not written by the encoder. Where flag is 0 the target is decoded
        // as empty and its byte is not written either; for port 3 the target is 15, which is port
        // 16.
        im.set(0x04 + (p - 1) / 32, 8 * ((p - 1) % 32),
               bytes({b0, b1, b2, 0x00, p % 32, flag ? (p * 5) % 256 : 0, (p + 3) % 32, (p + 5) % 32}));
    }
    // Trunk groups in ascending order, zero after the last member.
    im.set(0x0C, 0x00, bytes({1, 5, 32}));
    im.set(0x0F, 0xE0, bytes({3, 17}));
    // Passwords and speed dials.
    for (int n = 1; n <= 64; ++n)
        im.set(0x18, 4 * (n - 1), n % 5 == 0 ? repeat(0x88, 4) : bytes({n % 10, 2, 3, 4}));
    // A star as second character and 0x0C to the end let the decoder find the length and the
    // encoder restore the fill.
    for (int n = 1; n <= 7; ++n)
        im.set(0x1D, 32 * (n - 1), bytes({n, 0x0B, 9}) + repeat(0x0C, 29));

    ConfigGrids grids;
    // Kept cells receive no text and stay empty in these new grids, so the encoder sees nothing
    // but what the image gave.
    applyTexts(grids, decodeImage(im.img));
    Encoder enc(grids);
    // Counts the comparisons: the loop checks just the bytes the encoder writes, so a field it
    // left out would go unnoticed without the total.
    int checked = 0;
    for (int g = 0; g < GridIdCount; ++g) {
        for (const ByteWrite &w : enc.grid(static_cast<GridId>(g))) {
            // The image itself is the expected value, so no second table of encoded bytes is
            // needed.
            EXPECT_EQ(w.value, im.at(w.page, w.address))
                << "grid " << g << " page " << int(w.page) << " address " << int(w.address);
            ++checked;
        }
    }
    // Every byte the console writes was compared: the written set covers all fields.
    EXPECT_EQ(checked, 8 /*sys*/ + 228 /*route*/ + 256 * 4 + 256 * 6 + (256 / 3) /*targets*/ + 32 * 15 + 64 * 4
                           + 7 * 32 + 32 * 32 + 36 * 31);
}
