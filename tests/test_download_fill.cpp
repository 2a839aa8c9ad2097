// End to end over a pty: the simulated switch holds a memory image written
// byte by byte below; after 下载数据 every grid, the two master switch boxes
// and the console keys hold the texts the switch's encodings give.
#include "config/configgrids.h"
#include "store/inifile.h"
#include "support/downloadfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <initializer_list>

namespace {

// Extension numbers of the image: "8" + the port in three digits, with two
// odd ones: port 65 holds the one-digit number 8, port 7 holds 0A 01.
QString numberAt(int port)
{
    // Stored as 08 0B 0B 0B at port 65 and 0A 01 0B 0B at port 7: the 0B bytes add no character
    // and 0A shows as the letter A. These two branches must stay in step with the loop that writes
    // pages 0x14-0x17.
    if (port == 65)
        return QStringLiteral("8");
    if (port == 7)
        return QStringLiteral("A1");
    // Port 5 gives 8005 and port 256 gives 8256. The expectations also use this for operators,
    // transfer targets and ring members, since those cells show the extension number and not the
    // port.
    return QStringLiteral("8%1").arg(port, 3, 10, QLatin1Char('0'));
}

// A flat image of 32 pages of 256 bytes, addressed as page * 256 + addr. It starts zeroed, and
// some expectations rest on bytes left at 0x00, such as the record of port 100, speed dial 1 and
// code 10.
class Mem
{
public:
    Mem() : bytes(8192, '\0') {}
    void put(int page, int addr, std::initializer_list<int> values)
    {
        // The address moves on with each value and does not wrap at the page end, so a list that
        // starts near 0xFF runs on into the next page. Callers keep the whole list inside the 8192
        // bytes.
        for (int v : values)
            bytes[page * 256 + addr++] = static_cast<char>(v);
    }
    void fill(int page, int addr, int count, int value)
    {
        for (int i = 0; i < count; ++i)
            bytes[page * 256 + addr + i] = static_cast<char>(value);
    }
    QByteArray bytes;
};

QByteArray handWrittenImage()
{
    Mem m;
    // Pages nobody reads, and unused corners of read pages, hold junk.
    for (int page : {0x03, 0x19, 0x1A, 0x1B, 0x1C, 0x1F})
        m.fill(page, 0, 256, 0xEE);
    m.fill(0x00, 0xF0, 16, 0xEE);
    // This fill and the next leave 0xE0-0xE9 and 0xF0-0xF9 as the console key bytes, ten for
    // K10-K19 and ten for K20-K29.
    m.fill(0x1D, 0xEA, 6, 0xEE);
    m.fill(0x1D, 0xFA, 6, 0xEE);

    // Page 0x00: system password, option bytes, restricted and allowed codes.
    m.put(0x00, 0x08, {0x0A, 0x00, 0x00, 0x00});
    // These land on 0x15 to 0x18. 0x5A is 0101 1010, so bits 1, 3, 4 and 6 are set; 0x0C sets bits
    // 2 and 3. The sense of a bit differs between bytes: bit 0 of 0x15 set reads 关, while bit 2 of
    // 0x18 set reads 开.
    m.put(0x00, 0x15, {0x01, 0xE0, 0x5A, 0x0C});
    // Restricted code n starts at 0x60 + 5 * (n - 1) and goes to column 2; allowed code n starts
    // at 0xB0 + 5 * (n - 1) and goes to column 1 of the same row. Code 5 is thus at 0x74 and 0xC4.
    m.put(0x00, 0x60, {0x01, 0x02, 0x0B, 0x0B, 0x0B}); // restricted 1: 12
    // 0x0A stands for the digit 0 in a code, while in the system password and in extension numbers
    // it shows as A.
    m.put(0x00, 0x65, {0x0A, 0x05, 0x0B, 0x0B, 0x0B}); // restricted 2: 05
    // restricted 3: five 0x00
    m.put(0x00, 0x6F, {0x01, 0x02, 0x03, 0x0B, 0x0B}); // restricted 4: 123
    // A 0x00 is a real digit here and gives 020, yet a slot of five 0x00 gives an empty cell, so
    // emptiness is decided on the whole slot.
    m.put(0x00, 0xB0, {0x00, 0x02, 0x00, 0x0B, 0x0B}); // allowed 1: 020
    // allowed 2: five 0x00
    m.put(0x00, 0xBA, {0x01, 0x0B, 0x02, 0x0B, 0x0B}); // allowed 3: 12 (cut where restricted 3 goes on)
    m.put(0x00, 0xBF, {0x04, 0x05, 0x06, 0x07, 0x08}); // allowed 4: 45678
    // 0x1A shows as A, its low digit. This code keeps it, while allowed code 5 in the same row is
    // cut to 41 at its 0x0C.
    m.put(0x00, 0x74, {0x01, 0x09, 0x08, 0x1A, 0x0B}); // restricted 5: 198A (a byte that is no digit)
    m.put(0x00, 0xC4, {0x04, 0x01, 0x0C, 0x02, 0x07}); // allowed 5: 41C27, cut at C while restricted 5 runs on
    // Page 0x01: IP numbers and night ring groups.
    m.put(0x01, 0x00, {1, 7, 9, 0, 9});
    m.fill(0x01, 0x05, 11, 0x0C);     // IP 1: 17909
    // An IP slot has sixteen bytes and its number counts only when a 0x0C closes it. Sixteen
    // digits leave no room for one, so the cell is empty; fifteen digits are the longest number
    // that fits.
    m.fill(0x01, 0x20, 16, 0x01);     // IP 3: digits without 0x0C
    m.put(0x01, 0x70, {0x0B, 0x01, 0x02});
    m.fill(0x01, 0x73, 13, 0x0C);     // IP 8: *12
    m.fill(0x01, 0x80, 1, 0xEE);      // slot 0 of night group 1: not read
    // Night group n starts at 0x80 + 32 * (n - 1) and fills grid row 33 + n, below the 32 day
    // groups and the title row. Group 4 is therefore at 0xE0 and in row 37. A 00 leaves its own
    // slot empty and the next slot is still read.
    m.put(0x01, 0xE0, {0x09, 0x03, 0x00, 0x04}); // night group 4: 3, -, 4
    // Page 0x02: trunk records.
    m.put(0x02, 0x00, {0x09, 0x05, 0x0F, 0x00, 0x00, 0x03, 0x00, 0x07});
    // Trunk t has eight bytes at 8 * (t - 1). Byte 0 differs from trunk 1 by a clear bit 3, so the
    // own number 12 stored for this trunk on page 0x1E must not show.
    m.put(0x02, 0x08, {0x01, 0x05, 0x0F, 0x00, 0x00, 0x03, 0x00, 0x07});
    // 0xF6 is the bitwise opposite of trunk 1's 0x09, so trunks 1 to 3 together cover both texts
    // of each switch in byte 0. The group and operator bytes count from 0: 0x1F is group 32 or
    // port 32, 0xFF is group 256. The 0xEE sits in a byte that shows in no expected cell.
    m.put(0x02, 0x10, {0xF6, 0x03, 0x00, 0xEE, 0x1F, 0xFF, 0x1F, 0x05});
    m.put(0x02, 0x18, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Pages 0x04-0x0B: extension records.
    m.put(0x04, 0x00, {0x06, 0xA1, 0x00, 0xEE, 0x00, 0x05, 0x01, 0x1F}); // port 1
    // Low bits 001 of byte 0 match no class text, so the cell keeps what it had. In byte 1 only
    // bit 3 is set, and that does not switch transfer on; bit 2 does.
    m.put(0x04, 0x08, {0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); // port 2
    // 0x04 in byte 1 turns transfer on, and columns 13 and 14 both read 是. Byte 5 then counts:
    // 0x1F is port 32, because it counts from 0.
    m.put(0x04, 0x10, {0xF8, 0x04, 0xFF, 0x00, 0x00, 0x1F, 0x00, 0x00}); // port 3
    // 0x34 is 0011 0100: bits 6-4 are 011, which has no time limit text, and bit 2 is transfer.
    // The target 0xFF is port 256, not a mark for none.
    m.put(0x04, 0x18, {0x00, 0x34, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}); // port 4
    // Port p is on page 0x04 + (p - 1) / 32 at 8 * ((p - 1) % 32), so port 256 is the last record,
    // at 0x0B F8. Bits 6-4 of 0x44 are 100, ten minutes.
    m.put(0x0B, 0xF8, {0x07, 0x44, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}); // port 256
    // Pages 0x0C-0x0F: trunk groups.
    m.put(0x0C, 0x00, {0x01, 0x02, 0x00, 0x05}); // group 1: 1, 2 (ends at 00)
    // A trunk group is a list that ends at the first 00, so the 7 behind it is lost. A member's
    // number is also its column, wherever in the list it stands.
    m.put(0x0C, 0x20, {0x00, 0x07});             // group 2: none
    // A number beyond the 32 columns is passed over and does not end the list: the 1 after it
    // still gets its tick.
    m.put(0x0C, 0x40, {0x21, 0x01});             // group 3: 33 has no column, 1
    m.put(0x0F, 0xE0, {0x03, 0x11, 0x00});       // group 32: 3, 17
    // Pages 0x10-0x13: day ring groups.
    m.put(0x10, 0x80, {0x07, 0x05, 0x00, 0x07}); // group 5: slot 0 junk, 5, -, 7
    // Ring group slots are positions, not a list: slot k goes to column k + 1, so slot 31 fills
    // column 32. The byte is the port itself, 0x10 being port 16, while operator and transfer
    // bytes count from 0.
    m.put(0x13, 0xFF, {0x10});                   // group 32, slot 31: port 16
    // Pages 0x14-0x17: extension numbers.
    for (int p = 1; p <= 256; ++p) {
        // 64 numbers of four bytes fill a page. Port 65 opens page 0x15 at address 0, and port 256
        // ends page 0x17 at 0xFC with 8, 2, 5, 6.
        const int page = 0x14 + (p - 1) / 64;
        const int addr = 4 * ((p - 1) % 64);
        if (p == 65)
            m.put(page, addr, {0x08, 0x0B, 0x0B, 0x0B});
        else if (p == 7)
            m.put(page, addr, {0x0A, 0x01, 0x0B, 0x0B});
        else
            m.put(page, addr, {8, p / 100, p / 10 % 10, p % 10});
    }
    // Page 0x18: portable passwords.
    m.fill(0x18, 0x00, 256, 0x88);
    m.put(0x18, 0x00, {0x01, 0x02, 0x03, 0x04});
    // 0x0B shows as * and 0x88 adds nothing, even between two digits, so this slot reads *56. Four
    // 0x88 give an empty cell.
    m.put(0x18, 0x04, {0x0B, 0x05, 0x88, 0x06});
    // Four zeros are a password, 0000, unlike a code slot of zeros, which reads as empty.
    m.put(0x18, 0x0C, {0x00, 0x00, 0x00, 0x00});
    // Page 0x1D: speed dials and console keys.
    m.put(0x1D, 0x20, {0x01, 0x0B, 0x02});
    // Speed dial n takes 32 bytes from 0x20 * (n - 1), closed by 0x0C. The seventh ends at 0xDF,
    // and an eighth would lie on the console key bytes, so that cell keeps its old text.
    m.fill(0x1D, 0x23, 29, 0x0C);            // speed dial 2: 1*2
    m.put(0x1D, 0x40, {0, 0, 0, 5, 0x0C});   // speed dial 3: begins 000
    m.fill(0x1D, 0x60, 32, 0x01);            // speed dial 4: no 0x0C
    // A key byte from 0x80 up gives the byte minus 128: 0x80 is 0, 0x9F is 31, 0xFF is 127. A
    // lower one gives the byte plus 32: 0x00 is 32, 0x01 is 33, 0x7F is 159. 0x69 is expected as
    // 32 too, not as the 137 of that sum.
    m.put(0x1D, 0xE0, {0x80, 0x9F, 0x69, 0x01, 0x00});
    m.put(0x1D, 0xF0, {0xFF});
    m.put(0x1D, 0xF9, {0x7F});
    // Page 0x1E: trunk own numbers.
    m.put(0x1E, 0x00, {8, 3, 0, 0, 1, 0, 0, 1});
    m.put(0x1E, 0x08, {1, 2, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B});
    m.put(0x1E, 0x18, {0x0A, 0x01, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B});
    return m.bytes;
}

enum GridId { Ext, Sys, Route, Line, Pas, LineGroup, RingGroup };
ConfigGrid &gridOf(ConfigGrids &g, GridId id)
{
    switch (id) {
    case Ext: return g.ExtGrid;
    case Sys: return g.SysGrid;
    case Route: return g.routeGrid;
    case Line: return g.LineGrid;
    case Pas: return g.PasGrid;
    case LineGroup: return g.LineGroupGrid;
    case RingGroup: break;
    }
    return g.RingGroupGrid;
}

struct Expect {
    GridId grid;
    // Both count from 1 in the data area; column 0 and row 0 hold titles. The column comes first,
    // as in ConfigGrid::cell.
    int col, row;
    QString text;
    const char *why;
};

// Filler put in the grids before the download. A cell expected to hold it shows that the parser
// kept away; one expected to be empty shows that the parser cleared it.
const QString kOld = QStringLiteral("旧");
QString u(const char *s) { return QString::fromUtf8(s); }

QVector<Expect> expectations()
{
    // Cells that name a port are looked up through the numbers of this same image, although those
    // stand on higher pages (0x14-0x17) than the trunk, extension and ring records. A lookup in
    // the numbers from before the download would give 旧.
    QVector<Expect> e = {
        // System byte 0x17 = 0x5A.
        {Sys, 2, 1, u("开"), "0x17 bit 0"}, {Sys, 2, 2, u("20秒"), "0x17 bit 1"},
        {Sys, 2, 3, u("关闭DTMF2"), "0x17 bits 3-2"}, {Sys, 2, 4, u("0"), "0x17 bit 4"},
        {Sys, 2, 5, u("挂断"), "0x17 bit 7"}, {Sys, 2, 6, u("关闭"), "0x17 bit 5"},
        {Sys, 2, 8, u("允许"), "0x17 bit 6"},
        // System byte 0x18 = 0x0C.
        {Sys, 2, 7, u("不允许"), "0x18 bit 0"}, {Sys, 2, 12, u("允许"), "0x18 bit 1"},
        {Sys, 2, 10, u("开"), "0x18 bit 2 billing"}, {Sys, 2, 25, u("开"), "0x18 bit 3 wake-up"},
        {Sys, 2, 27, u("关"), "0x18 bit 4"}, {Sys, 2, 26, u("关"), "0x18 bit 5"},
        {Sys, 2, 11, u("不允许"), "0x18 bit 7"},
        // System password 0A 00 00 00.
        {Sys, 2, 9, u("A000"), "password low digits"},
        // 0x15 = 0x01, 0x16 = 0xE0.
        {Sys, 2, 13, u("关"), "0x15 bit 0"}, {Sys, 2, 14, u("开"), "0x15 bit 1"}, {Sys, 2, 20, u("开"), "0x15 bit 7"},
        {Sys, 2, 21, u("开"), "0x16 bit 0"}, {Sys, 2, 22, u("开"), "0x16 bit 1"}, {Sys, 2, 23, u("开"), "0x16 bit 2"},
        {Sys, 2, 24, u("开"), "0x16 bit 3"},
        {Sys, 1, 9, kOld, "other system columns untouched"}, {Sys, 3, 9, kOld, "other system columns untouched"},
        // Codes.
        {Route, 2, 1, u("12"), "restricted 01 02 0B 0B 0B"}, {Route, 2, 2, u("05"), "restricted 0A 05 0B 0B 0B"},
        {Route, 2, 3, QString(), "restricted five 0x00"}, {Route, 2, 4, u("123"), "restricted 123"},
        {Route, 1, 1, u("020"), "allowed 00 02 00"}, {Route, 1, 2, QString(), "allowed five 0x00"},
        {Route, 1, 3, u("12"), "allowed with 0B inside"}, {Route, 1, 4, u("45678"), "allowed not cut by shorter restricted"},
        {Route, 2, 5, u("198A"), "restricted keeps a character that is no digit once the scan has ended"},
        {Route, 1, 5, u("41"), "allowed cut before a character that is no digit"},
        {Route, 1, 10, QString(), "empty code 10"}, {Route, 2, 10, QString(), "empty code 10"},
        // IP numbers.
        {Route, 3, 1, u("17909"), "IP number"}, {Route, 3, 2, QString(), "IP sixteen 0x00"},
        {Route, 3, 3, QString(), "IP without 0x0C"}, {Route, 3, 8, u("*12"), "IP 0B 01 02 0C"},
        {Route, 3, 9, kOld, "route col 3 row 9 not emptied"}, {Route, 4, 1, kOld, "route col 4 untouched"},
        // Portable passwords and speed dials.
        {Pas, 1, 1, u("1234"), "password digits"}, {Pas, 1, 2, u("*56"), "password 0B and 88"},
        {Pas, 1, 3, QString(), "password 88 x4"}, {Pas, 1, 4, u("0000"), "password 00 x4"},
        {Pas, 1, 64, QString(), "password 64"},
        {Pas, 2, 1, QString(), "speed dial of 0x00 is empty"}, {Pas, 2, 2, u("1*2"), "speed dial 01 0B 02 0C"},
        {Pas, 2, 3, u("0005"), "speed dial beginning 000"}, {Pas, 2, 4, QString(), "speed dial without 0x0C"},
        {Pas, 2, 8, kOld, "no speed dial 8"},
        // Extension numbers.
        {Ext, 1, 65, u("8"), "08 0B 0B 0B"}, {Ext, 1, 7, u("A1"), "0A 01 0B 0B"}, {Ext, 1, 256, u("8256"), "port 256"},
        // Trunk 1: 09 05 0F 00 00 03 00 07.
        {Line, 1, 1, u("开"), "trunk byte 0 bit 0"}, {Line, 2, 1, u("人工接听"), "trunk bit 1"},
        {Line, 3, 1, u("人工接听"), "trunk bit 2"}, {Line, 5, 1, u("开通"), "trunk bit 3"},
        {Line, 8, 1, u("否"), "trunk bit 4"}, {Line, 9, 1, u("允许"), "trunk bit 5"}, {Line, 6, 1, u("普通"), "trunk bit 6"},
        {Line, 7, 1, u("同时响铃"), "trunk bit 7"}, {Line, 4, 1, u("第1组"), "trunk byte 1 bits 1-0"},
        {Line, 10, 1, u("允许"), "trunk byte 1 bit 2"}, {Line, 11, 1, u("不允许"), "prompt 1"},
        {Line, 12, 1, u("不允许"), "prompt 2"}, {Line, 13, 1, u("不允许"), "prompt 3"}, {Line, 14, 1, u("不允许"), "prompt 4"},
        {Line, 15, 1, u("第1组"), "day ring group"}, {Line, 16, 1, u("第4组"), "night ring group"},
        {Line, 18, 1, numberAt(1), "operator port 1"}, {Line, 17, 1, u("第8组"), "IP group"},
        {Line, 19, 1, u("83001001"), "own number with consecutive numbers on"},
        // Trunk 2: the same with byte 0 = 0x01.
        {Line, 5, 2, u("关闭"), "consecutive numbers off"}, {Line, 19, 2, QString(), "own number hidden"},
        // Trunk 3: F6 03 00 .. 1F FF 1F 05.
        {Line, 1, 3, u("关"), "F6 bit 0"}, {Line, 2, 3, u("电脑话务员"), "F6 bit 1"}, {Line, 3, 3, u("电脑话务员"), "F6 bit 2"},
        {Line, 8, 3, u("是"), "F6 bit 4"}, {Line, 9, 3, u("不允许"), "F6 bit 5"}, {Line, 6, 3, u("特殊"), "F6 bit 6"},
        {Line, 7, 3, u("循环响铃"), "F6 bit 7"}, {Line, 4, 3, u("第1,2组"), "byte 1 = 03"}, {Line, 10, 3, u("不允许"), "byte 1 bit 2 clear"},
        {Line, 11, 3, u("允许"), "prompt bits clear"}, {Line, 14, 3, u("允许"), "prompt bits clear"},
        {Line, 15, 3, u("第32组"), "group label 0x1F"}, {Line, 16, 3, u("第256组"), "group label 0xFF"},
        {Line, 18, 3, numberAt(32), "operator port 32"}, {Line, 17, 3, u("第6组"), "IP group 0x05"},
        // Trunk 4: consecutive numbers with own number 0A 01.
        {Line, 19, 4, u("A1"), "own number low digits"},
        // Trunk groups.
        {LineGroup, 1, 1, u("√"), "group 1 member 1"}, {LineGroup, 2, 1, u("√"), "group 1 member 2"},
        {LineGroup, 5, 1, QString(), "after 00 nothing"}, {LineGroup, 7, 2, QString(), "first byte 00"},
        {LineGroup, 1, 3, u("√"), "after an out-of-range member"}, {LineGroup, 3, 32, u("√"), "group 32 member 3"},
        {LineGroup, 17, 32, u("√"), "group 32 member 17"}, {LineGroup, 4, 32, QString(), "emptied"},
        {LineGroup, 32, 10, QString(), "emptied"},
        // Ring groups.
        {RingGroup, 2, 5, numberAt(5), "ring group 5 slot 1"}, {RingGroup, 3, 5, QString(), "slot 2 = 00"},
        {RingGroup, 4, 5, numberAt(7), "slot 3 after a 00"}, {RingGroup, 1, 5, kOld, "slot 0 column untouched"},
        {RingGroup, 32, 32, numberAt(16), "group 32 slot 31"}, {RingGroup, 2, 1, QString(), "empty group"},
        {RingGroup, 2, 37, numberAt(3), "night group 4 slot 1"}, {RingGroup, 3, 37, QString(), "night slot 2 = 00"},
        {RingGroup, 4, 37, numberAt(4), "night slot 3"}, {RingGroup, 2, 34, QString(), "night group 1"},
        {RingGroup, 1, 37, kOld, "night slot 0 column untouched"}, {RingGroup, 2, 33, kOld, "title row 夜间响铃组 untouched"},
        // Extension port 1: 06 A1 00 .. 00 05 01 1F.
        {Ext, 4, 1, u("市话"), "class 110"}, {Ext, 5, 1, u("允许"), "byte 0 bit 7"}, {Ext, 6, 1, u("不允许"), "byte 0 bit 6"},
        {Ext, 7, 1, u("允许"), "byte 0 bit 5"}, {Ext, 8, 1, u("允许"), "byte 0 bit 4"}, {Ext, 9, 1, u("允许"), "byte 0 bit 3"},
        {Ext, 2, 1, u("外线"), "byte 1 bit 0"}, {Ext, 3, 1, u("0.2S-0.8S"), "byte 1 bit 1"},
        {Ext, 13, 1, u("否"), "transfer flag"}, {Ext, 14, 1, u("否"), "transfer flag"},
        {Ext, 12, 1, u("5分钟"), "time limit 010"}, {Ext, 11, 1, u("是"), "byte 1 bit 7"},
        {Ext, 21, 1, QString(), "no transfer: byte 5 ignored"},
        {Ext, 15, 1, u("否"), "byte 2 bit 0"}, {Ext, 19, 1, u("无"), "byte 2 bits 2-1"}, {Ext, 16, 1, u("允许"), "byte 2 bit 3"},
        {Ext, 10, 1, u("不限制"), "byte 2 bit 4"}, {Ext, 18, 1, u("长途使用"), "byte 2 bit 5"},
        {Ext, 17, 1, u("不允许"), "byte 2 bit 6"}, {Ext, 24, 1, u("无"), "byte 2 bit 7"},
        {Ext, 20, 1, u("第1组"), "byte 4"}, {Ext, 22, 1, u("第2组"), "byte 6"}, {Ext, 23, 1, u("第32组"), "byte 7"},
        // Port 2: 01 08.
        {Ext, 4, 2, kOld, "class 001 keeps the cell"}, {Ext, 13, 2, u("否"), "bit 3 alone is no transfer"},
        {Ext, 14, 2, u("否"), "bit 3 alone is no transfer"}, {Ext, 21, 2, QString(), "no transfer target"},
        // Port 3: F8 04 FF .. 00 1F.
        {Ext, 4, 3, u("国际"), "class 000"}, {Ext, 5, 3, u("不允许"), "F8 bit 7"}, {Ext, 6, 3, u("允许"), "F8 bit 6"},
        {Ext, 9, 3, u("不允许"), "F8 bit 3"}, {Ext, 13, 3, u("是"), "transfer"}, {Ext, 14, 3, u("是"), "transfer"},
        {Ext, 21, 3, numberAt(32), "transfer byte 5 = 0x1F"}, {Ext, 12, 3, u("否"), "time limit 000"},
        {Ext, 15, 3, u("是"), "FF bit 0"}, {Ext, 19, 3, u("第1,2组"), "FF bits 2-1"}, {Ext, 16, 3, u("不允许"), "FF bit 3"},
        {Ext, 10, 3, u("必须使用"), "FF bit 4"}, {Ext, 18, 3, u("全部使用"), "FF bit 5"}, {Ext, 17, 3, u("允许"), "FF bit 6"},
        {Ext, 24, 3, u("4和9"), "FF bit 7"},
        // Port 4: time limit 011 keeps the cell; transfer to 0xFF = row 256.
        {Ext, 12, 4, kOld, "time limit 011 keeps the cell"}, {Ext, 21, 4, numberAt(256), "byte 5 = 0xFF"},
        // Port 256: 07 44 .. 04.
        {Ext, 4, 256, u("内线"), "class 111"}, {Ext, 12, 256, u("10分钟"), "time limit 100"},
        {Ext, 21, 256, numberAt(5), "transfer to port 5"},
        // Port 100: an all-zero record.
        {Ext, 4, 100, u("国际"), "zero record"}, {Ext, 21, 100, QString(), "col 21 emptied"},
        {Ext, 20, 100, u("第1组"), "zero group byte"},
    };
    return e;
}

struct KeyExpect {
    const char *key;
    const char *value;
};
const KeyExpect kKeys[] = {{"K10", "0"},  {"K11", "31"}, {"K12", "32"}, {"K13", "33"}, {"K14", "32"},
                           {"K19", "32"}, {"K20", "127"}, {"K21", "32"}, {"K29", "159"}};

} // namespace

using DownloadFill = DownloadFixture;

TEST_F(DownloadFill, EveryGridCellFromAHandWrittenImage)
{
    sim.image() = handWrittenImage();
    ASSERT_TRUE(openPort());
    // Has to come before the titles set below and before the download, or it would overwrite what
    // they put in the grids.
    fillGrids(kOld);
    ConfigGrids &g = core->grids;
    // Marks, titles and read-only flags are not the parser's.
    g.ExtGrid.setMark(4, 1, ConfigGrid::ChangedMark);
    g.LineGrid.setMark(19, 1, ConfigGrid::UploadedMark);
    g.ExtGrid.setReadOnly(13, 3, true);
    g.ExtGrid.setCell(1, 0, QStringLiteral("分机号码"));
    g.RingGroupGrid.setCell(0, 33, QStringLiteral("夜间响铃组"));
    // -1 is no item of either box, so a signal that does not come fails the checks at the end.
    int boxBilling = -1, boxWake = -1;
    QObject::connect(&core->download.parser, &DumpParser::billingSwitchRead, [&](int i) { boxBilling = i; });
    QObject::connect(&core->download.parser, &DumpParser::wakeSwitchRead, [&](int i) { boxWake = i; });
    // A key outside K10-K29 stays as it is.
    IniFile::write(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K9"), QStringLiteral("keep"));

    ASSERT_TRUE(download());
    // One entry, true: the download ended once and with success.
    ASSERT_EQ(outcomes, QList<bool>{true});
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('|')).toStdString();

    for (const Expect &x : expectations())
        EXPECT_EQ(gridOf(g, x.grid).cell(x.col, x.row), x.text)
            << gridOf(g, x.grid).name().toStdString() << " col " << x.col << " row " << x.row << ": " << x.why;
    // Every extension number and every transfer flag pair.
    for (int p = 1; p <= 256; ++p)
        EXPECT_EQ(g.ExtGrid.cell(1, p), numberAt(p)) << "port " << p;

    // Item 0 is the switched-on choice: 0x18 holds 0x0C, with bits 2 and 3 set. The signal and the
    // getter must agree.
    EXPECT_EQ(boxBilling, 0);
    EXPECT_EQ(boxWake, 0);
    EXPECT_EQ(core->download.parser.billingSwitchItem(), 0);
    EXPECT_EQ(core->download.parser.wakeSwitchItem(), 0);
    for (const KeyExpect &k : kKeys)
        EXPECT_EQ(IniFile::read(core->loginIni(), QStringLiteral("Sphone"), QString::fromLatin1(k.key)),
                  QString::fromLatin1(k.value))
            << k.key;
    for (int k = 10; k <= 29; ++k)
        EXPECT_TRUE(IniFile(core->loginIni()).load()) << k;
    EXPECT_EQ(IniFile::read(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K9")), QStringLiteral("keep"));

    EXPECT_EQ(g.ExtGrid.mark(4, 1), ConfigGrid::ChangedMark);
    EXPECT_EQ(g.LineGrid.mark(19, 1), ConfigGrid::UploadedMark);
    EXPECT_TRUE(g.ExtGrid.isReadOnly(13, 3));
    EXPECT_EQ(g.ExtGrid.cell(1, 0), QStringLiteral("分机号码"));
    EXPECT_EQ(g.RingGroupGrid.cell(0, 33), QStringLiteral("夜间响铃组"));

    // One day-log line per trunk-page record.
    const QList<QByteArray> lines = fileBytes(dayLogPath()).split('\n');
    ASSERT_EQ(lines.size(), 257); // 256 lines and the empty piece after the last CR LF
    // The line ends with page, address and value: 09 is byte 0 of trunk 1. Splitting at LF leaves
    // the CR on the piece.
    EXPECT_TRUE(lines[0].endsWith("--02 00 09\r")) << lines[0].constData();
    EXPECT_TRUE(lines[255].endsWith("--02 FF 00\r")) << lines[255].constData();
}

TEST_F(DownloadFill, BillingAndWakeUpOffSetItemOne)
{
    Mem m;
    m.bytes = handWrittenImage();
    // Clears the whole option byte, so billing (bit 2) and wake-up (bit 3) both read off and the
    // boxes move to item 1.
    m.put(0x00, 0x18, {0x00});
    sim.image() = m.bytes;
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(download());
    ASSERT_EQ(outcomes, QList<bool>{true});
    EXPECT_EQ(core->grids.SysGrid.cell(2, 10), QStringLiteral("关"));
    EXPECT_EQ(core->grids.SysGrid.cell(2, 25), QStringLiteral("关"));
    EXPECT_EQ(core->download.parser.billingSwitchItem(), 1);
    EXPECT_EQ(core->download.parser.wakeSwitchItem(), 1);
}

TEST_F(DownloadFill, UnwritableDayLogDoesNotStopTheDownload)
{
    sim.image() = handWrittenImage();
    ASSERT_TRUE(openPort());
    // A file where the LOG folder should be: no day-log line can be written.
    ASSERT_TRUE(QDir(home.file(QStringLiteral("LOG"))).removeRecursively());
    // A plain file of that name keeps the folder from being made again during the download.
    QFile blocker(home.file(QStringLiteral("LOG")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{true});
    // One failure for each of the 256 lines page 0x02 would have logged, so the parser goes on
    // trying after the first one.
    EXPECT_EQ(core->download.parser.logFailures(), 256);
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 65), QStringLiteral("8"));
    EXPECT_EQ(IniFile::read(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K29")), QStringLiteral("159"));
}

TEST_F(DownloadFill, UnwritableSettingsFileIsReportedAndTheGridsStillFill)
{
    sim.image() = handWrittenImage();
    ASSERT_TRUE(openPort());
    // A folder where login.ini should be: the console keys cannot be kept.
    QFile::remove(core->loginIni());
    // mkpath fails while a file of that name exists, which is why login.ini is removed first.
    ASSERT_TRUE(QDir().mkpath(core->loginIni()));
    ASSERT_TRUE(download());
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_FALSE(core->download.parser.keysSaved());
    // The failed save is told in one message, while the outcome above stays true.
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("无法保存专用话机设置到 login.ini！")});
    EXPECT_EQ(core->grids.ExtGrid.cell(1, 65), QStringLiteral("8"));
    EXPECT_EQ(core->grids.SysGrid.cell(2, 9), QStringLiteral("A000"));
}

// A second download of the same switch leaves login.ini as it is; a key
// that changed since is written again.
TEST_F(DownloadFill, SettingsFileIsWrittenOnlyWhenAKeyChanged)
{
    sim.image() = handWrittenImage();
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(download());
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    auto stamp = [&] {
        QFile f(core->loginIni());
        // setFileTime needs an open file, and ReadWrite opens it without emptying it, so the
        // stored keys survive the stamp.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(past, QFileDevice::FileModificationTime));
    };
    // A new QFileInfo on each call reads the time afresh. The 60 seconds absorb a file system that
    // rounds times; a real write lands three days later than the stamp.
    auto written = [&] { return QFileInfo(core->loginIni()).lastModified() > past.addSecs(60); };
    stamp();
    // Shows that the stamp took hold; without it the check after the second download would prove
    // nothing.
    ASSERT_FALSE(written());
    ASSERT_TRUE(download());
    EXPECT_TRUE(core->download.parser.keysSaved());
    EXPECT_FALSE(written());

    IniFile::write(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K29"), QStringLiteral("7"));
    // Writing K29 has just renewed the file time, so it is set back again before the third
    // download.
    stamp();
    ASSERT_TRUE(download());
    EXPECT_TRUE(written());
    EXPECT_EQ(IniFile::read(core->loginIni(), QStringLiteral("Sphone"), QStringLiteral("K29")), QStringLiteral("159"));
    EXPECT_EQ(outcomes, (QList<bool>{true, true, true}));
}
