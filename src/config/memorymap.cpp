/*
 * Translates configuration grid cells to switch memory bytes and back. For an upload, fieldOf
 * tells where a cell lives, Encoder turns cell texts into byte writes and framesOf turns those
 * into commands. For a download, decodeImage reads a memory image through the same address
 * functions and bit tables, and applyTexts fills the grids. Several option cells share one byte,
 * so writing one of them re-encodes its neighbours from their current texts. decodeImage names its
 * columns itself instead of asking fieldOf, so a moved field has to change in both.
 */
#include "config/memorymap.h"
#include "config/gridcells.h"

#include "config/hexunit.h"

#include <algorithm>

namespace memmap {

namespace {

// One bit field of an option byte: which cell feeds it (a column of ExtGrid
// or LineGrid, a row of SysGrid col 2), which byte (record byte, or the
// address on page 0x00 for SysGrid), which bits, the words and their values,
// and the bits the cell editors write for any other text.
struct BitDef
{
    int cell;
    int byte;
    int bitLow;
    int bitCount;
    QList<OptionWord> words;
    quint8 other;
    int decodeBitLow; // the bit the download reads (differs only for ExtGrid col 14)
};

// The literals are read as UTF-8, so the resulting words compare equal to the texts in the grids.
QList<OptionWord> words(std::initializer_list<std::pair<const char *, quint8>> list)
{
    QList<OptionWord> out;
    for (const auto &[w, v] : list)
        out.append({QString::fromUtf8(w), v});
    return out;
}

// One-bit field: w0 is the word for a clear bit, w1 for a set one. It is read from the same bit it
// is written to, unless the caller changes decodeBitLow afterwards.
BitDef bit(int cell, int byte, int bitNo, const char *w0, const char *w1, quint8 other)
{
    return {cell, byte, bitNo, 1, words({{w0, 0}, {w1, 1}}), other, bitNo};
}

struct Tables
{
    QList<BitDef> ext;  // extension record bytes 0..2, by ExtGrid column
    QList<BitDef> line; // trunk record bytes 0..2, by LineGrid column
    QList<BitDef> sys;  // page 0x00 bytes 0x15..0x18, by SysGrid row
};

// Built on first use and then kept unchanged. Field::words and the results of findDef point into
// these lists, so they must not be rebuilt or altered later.
const Tables &tables()
{
    static const Tables t = [] {
        Tables t;
        // Only four of the eight patterns have a word. For the others decodeImage emits nothing
        // and the cell keeps its text.
        const auto classes = words({{"国际", 0b000}, {"国内", 0b100}, {"市话", 0b110}, {"内线", 0b111}});
        const auto special = words({{"无", 0b00}, {"第1组", 0b01}, {"第2组", 0b10}, {"第1,2组", 0b11}});
        // Extension record byte 0
        t.ext.append({4, 0, 0, 3, classes, 0, 0});
        // The sense of a bit differs from column to column: here a clear bit means 允许, while in
        // column 6 a set bit does. The order of the two words carries this, so they cannot be
        // swapped for looks.
        t.ext.append(bit(9, 0, 3, "允许", "不允许", 1));
        t.ext.append(bit(8, 0, 4, "允许", "不允许", 1));
        t.ext.append(bit(7, 0, 5, "允许", "不允许", 1));
        t.ext.append(bit(6, 0, 6, "不允许", "允许", 0));
        t.ext.append(bit(5, 0, 7, "允许", "不允许", 1));
        // byte 1
        t.ext.append(bit(2, 1, 0, "内线", "外线", 1));
        t.ext.append(bit(3, 1, 1, "0.2S-0.8S", "0.2S-0.4S", 1));
        t.ext.append(bit(13, 1, 2, "否", "是", 0));
        {
            BitDef second = bit(14, 1, 3, "否", "是", 0);
            second.decodeBitLow = 2; // the switch keeps one transfer flag for the display: both columns show bit 2
            t.ext.append(second);
        }
        // The limits are single bits, not a count: 10 minutes is 100, which lands in bit 6 and
        // adds 0x40 to the byte. A pattern such as 011 has no word.
        t.ext.append({12, 1, 4, 3, words({{"否", 0b000}, {"3分钟", 0b001}, {"5分钟", 0b010}, {"10分钟", 0b100}}), 0, 4});
        t.ext.append(bit(11, 1, 7, "否", "是", 1));
        // byte 2
        t.ext.append(bit(15, 2, 0, "否", "是", 0));
        t.ext.append({19, 2, 1, 2, special, 0, 1});
        t.ext.append(bit(16, 2, 3, "允许", "不允许", 0));
        t.ext.append(bit(10, 2, 4, "不限制", "必须使用", 0));
        t.ext.append(bit(18, 2, 5, "长途使用", "全部使用", 0));
        t.ext.append(bit(17, 2, 6, "不允许", "允许", 0));
        t.ext.append(bit(24, 2, 7, "无", "4和9", 0));

        // Trunk record byte 0
        t.line.append(bit(1, 0, 0, "关", "开", 0));
        t.line.append(bit(2, 0, 1, "人工接听", "电脑话务员", 0));
        t.line.append(bit(3, 0, 2, "人工接听", "电脑话务员", 0));
        t.line.append(bit(5, 0, 3, "关闭", "开通", 0));
        t.line.append(bit(8, 0, 4, "否", "是", 0));
        t.line.append(bit(9, 0, 5, "允许", "不允许", 0));
        t.line.append(bit(6, 0, 6, "普通", "特殊", 0));
        t.line.append(bit(7, 0, 7, "同时响铃", "循环响铃", 0));
        // byte 1 (bits 7-3 always 0)
        t.line.append({4, 1, 0, 2, special, 0, 0});
        t.line.append(bit(10, 1, 2, "不允许", "允许", 1));
        // byte 2 (bits 7-4 always 0): auto-attendant prompts 1..4
        for (int k = 0; k < 4; ++k)
            t.line.append(bit(11 + k, 2, k, "允许", "不允许", 1));

        // System byte 0x17
        t.sys.append(bit(1, 0x17, 0, "开", "关", 1));
        t.sys.append(bit(2, 0x17, 1, "10秒", "20秒", 0));
        t.sys.append({3, 0x17, 2, 2, words({{"无", 0b00}, {"关闭DTMF1", 0b01}, {"关闭DTMF2", 0b10}, {"关闭DTMF1,2", 0b11}}), 0, 2});
        t.sys.append(bit(4, 0x17, 4, "9", "0", 0));
        t.sys.append(bit(6, 0x17, 5, "关闭", "开通", 0));
        t.sys.append(bit(8, 0x17, 6, "不允许", "允许", 0));
        t.sys.append(bit(5, 0x17, 7, "挂断", "转总机", 0));
        // 0x18 (bit 6 always 0)
        t.sys.append(bit(7, 0x18, 0, "不允许", "允许", 1));
        t.sys.append(bit(12, 0x18, 1, "允许", "不允许", 1));
        t.sys.append(bit(10, 0x18, 2, "关", "开", 1));
        t.sys.append(bit(25, 0x18, 3, "关", "开", 0));
        t.sys.append(bit(27, 0x18, 4, "关", "开", 0));
        t.sys.append(bit(26, 0x18, 5, "关", "开", 0));
        t.sys.append(bit(11, 0x18, 7, "不允许", "允许", 0));
        // 0x15: rows 13..20; 0x16: rows 21..24 (bit 4 always 0, bits 7-5 always 1)
        for (int k = 0; k < 8; ++k)
            t.sys.append(bit(13 + k, 0x15, k, "开", "关", 1));
        // Row 21 feeds bit 0 and row 24 bit 3. The upper bits have no row and come from
        // SystemFixedBits.
        for (int k = 0; k < 4; ++k)
            t.sys.append(bit(21 + k, 0x16, k, "开", "关", 1));
        return t;
    }();
    return t;
}

// A cell occurs once at most in each table, so the first match is the only one. Null means the
// cell is not an option bit field.
const BitDef *findDef(const QList<BitDef> &defs, int cell)
{
    for (const BitDef &d : defs)
        if (d.cell == cell)
            return &d;
    return nullptr;
}

// Starting value of a system byte before the cells are added. With rows 21 to 24 all at 开, byte
// 0x16 is 0xE0; with all at 关 it is 0xEF.
constexpr quint8 SystemFixedBits(int address) { return address == 0x16 ? 0xE0 : 0x00; }

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

QChar lowDigit(quint8 v) { return QLatin1Char("0123456789ABCDEF"[v & 0x0F]); }

// Pages lie one after another in the image. Bytes past its end read as 0, so a short image decodes
// as if it were filled up with zeros.
quint8 imageByte(const QByteArray &image, Addr a)
{
    const int i = a.page * PageSize + a.address;
    return i < image.size() ? static_cast<quint8>(image[i]) : 0;
}

// Keeps a pointer to the word list, so d must be an entry of tables() and not a temporary copy.
Field bitField(const BitDef &d, Addr a)
{
    Field f;
    f.kind = Kind::Bits;
    f.addr = a;
    f.length = 1;
    f.bitLow = d.bitLow;
    f.bitCount = d.bitCount;
    f.words = &d.words;
    f.otherBits = d.other;
    return f;
}

Field wholeByte(Kind k, Addr a)
{
    Field f;
    f.kind = k;
    f.addr = a;
    f.length = 1;
    return f;
}

// The address is that of the first digit; the rest follow in the same page.
Field digitField(DigitField d, Addr a)
{
    Field f;
    f.kind = Kind::Digits;
    f.addr = a;
    f.length = digitFieldLength(d);
    f.digits = d;
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// Addresses

Addr extRecordByte(int port, int byte)
{
    // Eight bytes per port and 32 ports per page: port 40, byte 1 is page 0x04 + 39 / 32 = 0x05,
    // address 8 * 7 + 1 = 0x39. The 256 ports fill pages 0x04 to 0x0B. No range is checked here or
    // in the functions below; fieldOf does that first.
    return {static_cast<quint8>(0x04 + (port - 1) / 32), static_cast<quint8>(8 * ((port - 1) % 32) + byte)};
}
// Four digits per port and 64 ports per page, so port 65 starts page 0x15 at address 0.
Addr extNumberDigit(int port, int digit)
{
    return {static_cast<quint8>(0x14 + (port - 1) / 64), static_cast<quint8>(4 * ((port - 1) % 64) + digit)};
}
Addr trunkRecordByte(int trunk, int byte) { return {TrunkRecordPage, static_cast<quint8>(8 * (trunk - 1) + byte)}; }
Addr trunkOwnNumberDigit(int trunk, int digit) { return {0x1E, static_cast<quint8>(8 * (trunk - 1) + digit)}; }
// Thirty-two slots per group and eight groups per page: group 10, slot 3 is page 0x0D, address 32
// + 3 = 0x23. The 32 groups end with page 0x0F, just before the day ring groups.
Addr trunkGroupSlot(int group, int slot)
{
    return {static_cast<quint8>(0x0C + (group - 1) / 8), static_cast<quint8>(32 * ((group - 1) % 8) + slot)};
}
// Same layout as the trunk groups. The grid cells begin at slot 1, so neither fieldOf nor
// decodeImage touches slot 0 of a group.
Addr dayRingGroupSlot(int group, int slot)
{
    return {static_cast<quint8>(0x10 + (group - 1) / 8), static_cast<quint8>(32 * ((group - 1) % 8) + slot)};
}
// Night groups 1 to 4 take the upper half of page 0x01; the eight IP numbers of 16 bytes fill the
// lower half exactly.
Addr nightRingGroupSlot(int group, int slot) { return {0x01, static_cast<quint8>(0x80 + 32 * (group - 1) + slot)}; }
Addr portablePasswordDigit(int n, int digit) { return {0x18, static_cast<quint8>(4 * (n - 1) + digit)}; }
Addr speedDialChar(int n, int index) { return {0x1D, static_cast<quint8>(32 * (n - 1) + index)}; }
// Ten codes of five digits end at 0xE1; the restricted codes below end at 0x91, so the two blocks
// do not meet.
Addr allowedCodeDigit(int n, int digit) { return {0x00, static_cast<quint8>(0xB0 + 5 * (n - 1) + digit)}; }
Addr restrictedCodeDigit(int n, int digit) { return {0x00, static_cast<quint8>(0x60 + 5 * (n - 1) + digit)}; }
Addr ipNumberChar(int n, int index) { return {0x01, static_cast<quint8>(16 * (n - 1) + index)}; }
Addr systemByte(SystemByte b) { return {0x00, static_cast<quint8>(b)}; }
// Written byte by byte, because the value is a fixed one and does not come from a cell text.
Writes barredPortablePassword(int n)
{
    Writes out;
    for (int i = 0; i < digitFieldLength(DigitField::PortablePassword); ++i) {
        const Addr a = portablePasswordDigit(n, i);
        out.append({a.page, a.address, BarredPasswordDigit});
    }
    return out;
}
Addr systemPasswordDigit(int digit) { return {0x00, static_cast<quint8>(0x08 + digit)}; }
// Keys count from 10. Keys 10 to 19 start at 0xE0, right behind the seven speed dials of this
// page, and key 20 jumps to 0xF0, so key 23 is at 0xF3.
Addr consoleKey(int key)
{
    return {0x1D, static_cast<quint8>(key < 20 ? 0xE0 + (key - 10) : 0xF0 + (key - 20))};
}

// Codes from 0x80 up give 0 onwards, the others follow from 32: 0x85 gives 5, 0x05 gives 37. Code
// 0x69 is taken out beforehand, as the last line would turn it into 137.
int consoleKeyIndex(quint8 code)
{
    if (code >= 0x80)
        return code - 0x80;
    if (code == 0x69)
        return 32;
    return code + 32;
}

// ---------------------------------------------------------------------------
// Digit fields

int digitFieldLength(DigitField f)
{
    // For the fields that repeat, the length equals the stride in their address function. A longer
    // one would run into the next entry.
    switch (f) {
    case DigitField::SystemPassword:
    case DigitField::ExtNumber:
    case DigitField::PortablePassword: return 4;
    case DigitField::RestrictedCode:
    case DigitField::AllowedCode: return 5;
    case DigitField::TrunkOwnNumber: return 8;
    case DigitField::IpNumber: return 16;
    case DigitField::SpeedDial: return 32;
    }
    return 0;
}

namespace {
// The byte that fills the places behind a text shorter than its field.
quint8 fillerOf(DigitField f)
{
    switch (f) {
    case DigitField::IpNumber:
    case DigitField::SpeedDial: return CharFiller;
    case DigitField::PortablePassword: return EmptyPassword;
    case DigitField::SystemPassword: return 0x00;
    default: return DigitFiller;
    }
}

// The byte that fills the whole field when the cell is empty. It differs from the filler for
// codes, IP numbers and speed dials: their zeros are what the decoding takes as a cleared entry.
quint8 clearOf(DigitField f)
{
    switch (f) {
    case DigitField::PortablePassword: return EmptyPassword;
    case DigitField::ExtNumber:
    case DigitField::TrunkOwnNumber: return DigitFiller;
    default: return 0x00;
    }
}
} // namespace

// A text longer than the field is cut and a shorter one is padded: extension "801" becomes 08 00
// 01 and one DigitFiller.
QByteArray encodeDigits(DigitField f, QStringView text)
{
    const int len = digitFieldLength(f);
    if (text.isEmpty())
        return QByteArray(len, static_cast<char>(clearOf(f)));
    const quint8 filler = fillerOf(f);
    QByteArray out(len, static_cast<char>(filler));
    for (int i = 0; i < len && i < text.size(); ++i) {
        const QChar c = text[i];
        // Remains 0x00 for a character that none of the cases below takes. A blank becomes a
        // filler only in fields that are padded with DigitFiller.
        quint8 b = 0x00;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            b = static_cast<quint8>(c.unicode() - '0');
        else if (c == QLatin1Char('*'))
            b = StarByte;
        else if (c == QLatin1Char(' ') && filler == DigitFiller)
            b = DigitFiller;
        out[i] = static_cast<char>(b);
    }
    return out;
}

namespace {
// The characters the download gathers for a field, byte by byte.
QString gather(DigitField f, const QByteArray &bytes)
{
    QString s;
    for (char ch : bytes) {
        const quint8 v = static_cast<quint8>(ch);
        switch (f) {
        case DigitField::SystemPassword: s += lowDigit(v); break;
        case DigitField::RestrictedCode:
        case DigitField::AllowedCode:
            // 0x0B adds no character. The break leaves only the switch, so the bytes behind it are
            // still gathered.
            if (v == 0x0B)
                break;
            // 0x0A stands for a zero in a code; lowDigit would show it as 'A'.
            s += v == 0x0A ? QLatin1Char('0') : lowDigit(v);
            break;
        case DigitField::IpNumber:
        case DigitField::SpeedDial:
            // The '#' made from 0x0C marks the end of the number, and beforeHash cuts there.
            s += v == 0x0C ? QLatin1Char('#') : v == 0x0B ? QLatin1Char('*') : lowDigit(v);
            break;
        case DigitField::ExtNumber:
        case DigitField::TrunkOwnNumber:
            if (v != 0x0B)
                s += lowDigit(v);
            break;
        case DigitField::PortablePassword:
            // 0x88 must be skipped before lowDigit sees it, which would turn it into an '8'.
            if (v == 0x88)
                break;
            s += v == 0x0B ? QLatin1Char('*') : lowDigit(v);
            break;
        }
    }
    return s;
}

// A text without '#' gives an empty result, and so does one that begins with it.
QString beforeHash(const QString &s)
{
    const qsizetype h = s.indexOf(QLatin1Char('#'));
    return h < 0 ? QString() : s.left(h);
}
} // namespace

// Every branch returns a text, and decodeImage relies on that by dereferencing the result without
// a test.
std::optional<QString> decodeDigits(DigitField f, const QByteArray &bytes)
{
    QString s = gather(f, bytes);
    switch (f) {
    case DigitField::RestrictedCode:
    case DigitField::AllowedCode:
        // Every character stays, a byte that is no digit too ("198A"): the
        // upload's check then names the code instead of sending another one.
        return s == QLatin1String("00000") ? QString() : s;
    case DigitField::IpNumber:
        return s == QString(16, QLatin1Char('0')) ? QString() : beforeHash(s);
    case DigitField::SpeedDial:
        // Thirty-two 0x00 bytes: a cleared speed dial. A number that begins
        // with zeros is read like any other.
        if (bytes.count('\0') == bytes.size())
            return QString();
        return beforeHash(s);
    default:
        return s;
    }
}

// Walks both codes in step and stops at the first place where one of them ends. Only that code is
// cut: with restricted "12" and allowed "12345" the loop stops at place 2 and the allowed code
// keeps its five digits. When both end at the same place, the restricted code is tested first and
// the allowed one is left as gathered.
CodePair decodeCodePair(const QByteArray &restrictedBytes, const QByteArray &allowedBytes)
{
    CodePair out{gather(DigitField::RestrictedCode, restrictedBytes), gather(DigitField::AllowedCode, allowedBytes)};
    const int len = digitFieldLength(DigitField::RestrictedCode);
    // True (and the code cut before `at`) when the code ends at `at`.
    auto endsAt = [](QString &code, int at) {
        // A place behind the last character counts as an end too; truncating there changes
        // nothing.
        if (at < code.size() && isDigitChar(code[at]))
            return false;
        code.truncate(at);
        return true;
    };
    for (int at = 0; at < len; ++at)
        if (endsAt(out.restricted, at) || endsAt(out.allowed, at))
            break;
    // Five zeros are how encodeDigits writes an empty code, so they are shown as an empty cell.
    const QLatin1String cleared("00000");
    if (out.restricted == cleared)
        out.restricted.clear();
    if (out.allowed == cleared)
        out.allowed.clear();
    return out;
}

// ---------------------------------------------------------------------------
// Group labels

quint8 groupLabelByte(const QString &label) { return HexByte(GroupToHex(label)); }

// Counterpart of groupLabelByte: 0 gives 第1组. The sum is an int, so 0xFF gives 第256组 and does not
// wrap.
QString groupLabel(quint8 value)
{
    return QStringLiteral("第") + QString::number(value + 1) + QStringLiteral("组");
}

// ---------------------------------------------------------------------------
// Cells

Field fieldOf(GridId grid, int col, int row)
{
    // The row is checked before an address is computed. A cell without a place in memory falls
    // through to the default Field at the end.
    const Tables &t = tables();
    switch (grid) {
    case GridId::Ext:
        if (!inRange(row, 1, 256))
            break;
        if (col == 1)
            return digitField(DigitField::ExtNumber, extNumberDigit(row, 0));
        if (const BitDef *d = findDef(t.ext, col))
            return bitField(*d, extRecordByte(row, d->byte));
        // Columns 20 to 23 take record bytes 4 to 7 in order. Byte 3 belongs to no cell.
        if (col == 20)
            return wholeByte(Kind::GroupLabel, extRecordByte(row, 4));
        if (col == 21)
            return wholeByte(Kind::PortRef, extRecordByte(row, 5)); // an empty target writes no byte
        if (col == 22)
            return wholeByte(Kind::GroupLabel, extRecordByte(row, 6));
        if (col == 23)
            return wholeByte(Kind::GroupLabel, extRecordByte(row, 7));
        break;
    case GridId::Line:
        if (!inRange(row, 1, 32))
            break;
        if (const BitDef *d = findDef(t.line, col))
            return bitField(*d, trunkRecordByte(row, d->byte));
        if (col == 15)
            return wholeByte(Kind::GroupLabel, trunkRecordByte(row, 4));
        if (col == 16)
            return wholeByte(Kind::GroupLabel, trunkRecordByte(row, 5));
        // Here columns and bytes are not in the same order: column 17 is byte 7 and column 18 is
        // byte 6.
        if (col == 17)
            return wholeByte(Kind::GroupLabel, trunkRecordByte(row, 7));
        if (col == 18) {
            Field f = wholeByte(Kind::PortRef, trunkRecordByte(row, 6));
            // An emptied operator cell is written as 0x00, whereas an emptied transfer target in
            // ExtGrid column 21 leaves the switch byte as it is.
            f.emptyPort = 0x00;
            return f;
        }
        if (col == 19)
            return digitField(DigitField::TrunkOwnNumber, trunkOwnNumberDigit(row, 0));
        break;
    case GridId::Sys:
        if (col != 2 || !inRange(row, 1, 27))
            break;
        if (row == 9)
            return digitField(DigitField::SystemPassword, systemPasswordDigit(0));
        if (const BitDef *d = findDef(t.sys, row))
            return bitField(*d, {0x00, static_cast<quint8>(d->byte)});
        break;
    case GridId::Route:
        if (!inRange(row, 1, 10))
            break;
        if (col == 1)
            return digitField(DigitField::AllowedCode, allowedCodeDigit(row, 0));
        if (col == 2)
            return digitField(DigitField::RestrictedCode, restrictedCodeDigit(row, 0));
        if (col == 3 && row <= 8)
            return digitField(DigitField::IpNumber, ipNumberChar(row, 0));
        break;
    case GridId::Pas:
        if (col == 1 && inRange(row, 1, 64))
            return digitField(DigitField::PortablePassword, portablePasswordDigit(row, 0));
        if (col == 2 && inRange(row, 1, 7))
            return digitField(DigitField::SpeedDial, speedDialChar(row, 0));
        break;
    case GridId::LineGroup:
        // Each cell of a row gives the same 32-byte field, because members are stored packed from
        // the first slot. Changing one mark can shift all those behind it.
        if (inRange(col, 1, 32) && inRange(row, 1, 32)) {
            Field f = wholeByte(Kind::TrunkGroupSlots, trunkGroupSlot(row, 0));
            f.length = 32;
            return f;
        }
        break;
    case GridId::RingGroup:
        // Rows 1 to 32 are day groups and rows 34 to 37 night groups 1 to 4; row 33 has no field.
        // Columns 2 to 32 match slots 1 to 31, hence the length of 31.
        if (inRange(col, 2, 32) && (inRange(row, 1, 32) || inRange(row, 34, 37))) {
            Field f = wholeByte(Kind::RingGroupSlots,
                                row <= 32 ? dayRingGroupSlot(row, 1) : nightRingGroupSlot(row - 33, 1));
            f.length = 31;
            return f;
        }
        break;
    }
    return {};
}

// Finds the cells behind a byte by asking fieldOf for each candidate. Several results are normal:
// system byte 0x17 belongs to seven rows, and a trunk group slot to all 32 columns. For SysGrid
// the row argument is not used, since the address alone decides.
QList<QPair<int, int>> cellsOfByte(GridId grid, int row, Addr addr)
{
    QList<QPair<int, int>> out;
    // Column counts with the title column included, so the loop below ends one earlier, at column
    // 24 for ExtGrid.
    const int cols = grid == GridId::Ext ? 25 : grid == GridId::Line ? 20 : grid == GridId::Sys ? 3
                   : grid == GridId::Route ? 4 : grid == GridId::Pas ? 3 : 33;
    auto holds = [&](const Field &f) {
        if (f.kind == Kind::None || f.addr.page != addr.page)
            return false;
        return addr.address >= f.addr.address && addr.address < f.addr.address + f.length;
    };
    if (grid == GridId::Sys) {
        for (int r = 1; r <= 27; ++r)
            if (holds(fieldOf(grid, 2, r)))
                out.append({2, r});
        return out;
    }
    for (int c = 1; c < cols; ++c)
        if (holds(fieldOf(grid, c, row)))
            out.append({c, row});
    return out;
}

// ---------------------------------------------------------------------------
// Encoding

quint8 oneUnlessWord0(const Field &f, GridId, int, int, const QString &text)
{
    // bitsOf calls its rule only after no word has matched, so from there the result is 1. In a
    // field of three bits that is the pattern 001.
    for (const OptionWord &w : *f.words)
        if (w.value == 0 && w.word == text)
            return 0;
    return 1;
}

// Called from bitsOf this gives 0, because a text equal to the word for 1 has been handled before
// the rule is asked.
quint8 oneOnlyForWord1(const Field &f, GridId, int, int, const QString &text)
{
    for (const OptionWord &w : *f.words)
        if (w.value == 1 && w.word == text)
            return 1;
    return 0;
}

// With an empty rule, bitsOf falls back to the otherBits of the field.
Encoder::Encoder(const ConfigGrids &grids, OtherTextRule other) : m_grids(grids), m_other(std::move(other)) {}

// Texts set by optionByteWith take precedence over the grid, but only for their own grid and row.
// A column missing from them is read from the grid.
QString Encoder::text(GridId g, int col, int row) const
{
    if (m_rowTexts && m_rowTexts->grid == g && m_rowTexts->row == row) {
        const auto it = m_rowTexts->texts->constFind(col);
        if (it != m_rowTexts->texts->cend())
            return *it;
    }
    return m_grids.grid(g).cell(col, row);
}

// Encodes a byte as if the given texts were already in the row. The copy holds a pointer to them
// for this call only, and the encoder itself and the grids stay unchanged.
quint8 Encoder::optionByteWith(GridId grid, int row, int byte, const QHash<int, QString> &texts) const
{
    Encoder e(*this);
    e.m_rowTexts = RowTexts{grid, row, &texts};
    return e.optionByte(grid, row, byte);
}

// A known word decides first, then the rule, then otherBits. The mask, 7 for three bits, keeps a
// value from the rule out of the neighbouring fields.
quint8 Encoder::bitsOf(const Field &f, GridId grid, int col, int row) const
{
    const quint8 mask = static_cast<quint8>((1u << f.bitCount) - 1);
    const QString t = text(grid, col, row);
    for (const OptionWord &w : *f.words)
        if (w.word == t)
            return w.value & mask;
    return (m_other ? m_other(f, grid, col, row, t) : f.otherBits) & mask;
}

quint8 Encoder::optionByte(GridId grid, int row, int byte) const
{
    const Tables &t = tables();
    const QList<BitDef> *defs = grid == GridId::Ext ? &t.ext : grid == GridId::Line ? &t.line : &t.sys;
    quint8 value = grid == GridId::Sys ? SystemFixedBits(byte) : 0;
    for (const BitDef &d : *defs) {
        if (d.byte != byte)
            continue;
        // In the system table the cell number is a row and the column is fixed at 2; in the other
        // tables it is the column.
        const int col = grid == GridId::Sys ? 2 : d.cell;
        const int r = grid == GridId::Sys ? d.cell : row;
        // OR is enough because the fields of a byte do not overlap. A trunk with 开 in column 1,
        // 电脑话务员 in column 2 and zero-valued words elsewhere gives 0x01 | 0x02 = 0x03.
        value |= static_cast<quint8>(bitsOf(bitField(d, {}), grid, col, r) << d.bitLow);
    }
    return value;
}

ByteWrite Encoder::systemByte(SystemByte b) const
{
    // The qualifier is needed: inside this method the plain name finds the member and not the
    // address function.
    const Addr a = memmap::systemByte(b);
    return {a.page, a.address, optionByte(GridId::Sys, 0, a.address)};
}

// Appends the writes of one field. The text t counts for group labels, port references and digits;
// option bits and slot lists read their cells through text() instead, because they depend on more
// than one cell.
void Encoder::appendField(Writes &out, const Field &f, GridId grid, [[maybe_unused]] int col, int row, const QString &t) const
{
    auto put = [&out, &f](int offset, quint8 v) {
        out.append({f.addr.page, static_cast<quint8>(f.addr.address + offset), v});
    };
    switch (f.kind) {
    case Kind::None: return;
    case Kind::Bits: {
        // Record bytes repeat every 8 addresses; system bytes are addressed as they are.
        const int byte = grid == GridId::Ext || grid == GridId::Line ? f.addr.address % 8 : f.addr.address;
        // For records the remainder gives the byte within the record: address 9 is byte 1 of the
        // second one. The whole byte is written, as the bits of the other cells go with it.
        put(0, optionByte(grid, row, byte));
        return;
    }
    case Kind::GroupLabel: put(0, groupLabelByte(t)); return;
    case Kind::PortRef: {
        if (t.isEmpty()) {
            if (f.emptyPort)
                put(0, *f.emptyPort);
            return;
        }
        // The lowest row holding the number decides. If none holds it, nothing is appended and the
        // switch keeps its byte.
        for (int r = 1; r <= 256; ++r)
            if (m_grids.ExtGrid.cell(ExtCol::Number, r) == t) {
                put(0, portZeroBased(r));
                return;
            }
        return;
    }
    case Kind::Digits: {
        const QByteArray b = encodeDigits(f.digits, t);
        for (int i = 0; i < b.size(); ++i)
            put(i, static_cast<quint8>(b[i]));
        return;
    }
    case Kind::TrunkGroupSlots: {
        // Marked columns are packed from slot 0: marks in columns 3 and 7 give 3, 7 and thirty
        // zeros. Any text counts as a mark. The zeros are needed, because decodeImage reads up to
        // the first one and would otherwise pick up old members.
        int s = 0;
        for (int c = 1; c <= 32; ++c)
            if (!text(grid, c, row).isEmpty())
                put(s++, static_cast<quint8>(c));
        for (; s < 32; ++s)
            put(s, 0x00);
        return;
    }
    case Kind::RingGroupSlots: {
        const ExtNumberView numbers = m_grids.extNumbers();
        // The list ends at the first empty cell, and the slots from there on are cleared.
        // ExtPortOf counts from 0 and a slot holds the row, hence the + 1: an extension in row 12
        // gives "11" and is stored as 12.
        int c = 2;
        for (; c <= 32 && !text(grid, c, row).isEmpty(); ++c)
            put(c - 2, static_cast<quint8>(DecByte(ExtPortOf(numbers, text(grid, c, row))) + 1));
        for (; c <= 32; ++c)
            put(c - 2, 0x00);
        return;
    }
    }
}

Writes Encoder::cell(GridId grid, int col, int row) const
{
    Writes out;
    appendField(out, fieldOf(grid, col, row), grid, col, row, text(grid, col, row));
    return out;
}

Writes Encoder::cellWith(GridId grid, int col, int row, const QString &text) const
{
    Writes out;
    appendField(out, fieldOf(grid, col, row), grid, col, row, text);
    return out;
}

namespace {
// Sorts by page and address and keeps one write for each address. The sort must come first, since
// unique only compares neighbours. In an extension row the six option cells of byte 0 produce the
// same write six times, and one remains.
void sortUnique(Writes &w)
{
    std::stable_sort(w.begin(), w.end(), [](const ByteWrite &a, const ByteWrite &b) {
        return a.page != b.page ? a.page < b.page : a.address < b.address;
    });
    w.erase(std::unique(w.begin(), w.end(),
                        [](const ByteWrite &a, const ByteWrite &b) {
                            return a.page == b.page && a.address == b.address;
                        }),
            w.end());
}
} // namespace

Writes Encoder::row(GridId grid, int row) const
{
    Writes out;
    // One system row is one field, so its addresses cannot repeat and no sorting is needed. An
    // option row still writes its whole byte.
    if (grid == GridId::Sys) {
        appendField(out, fieldOf(grid, 2, row), grid, 2, row, text(grid, 2, row));
        return out;
    }
    const int cols = m_grids.grid(grid).colCount();
    for (int c = 1; c < cols; ++c) {
        const Field f = fieldOf(grid, c, row);
        if (f.kind == Kind::None)
            continue;
        appendField(out, f, grid, c, row, text(grid, c, row));
        if (f.kind == Kind::TrunkGroupSlots || f.kind == Kind::RingGroupSlots)
            break; // one cell gives the whole group
    }
    sortUnique(out);
    return out;
}

// Needs its own sortUnique besides the one in row, because different SysGrid rows yield the same
// byte.
Writes Encoder::grid(GridId grid) const
{
    Writes out;
    const int rows = m_grids.grid(grid).rowCount();
    for (int r = 1; r < rows; ++r)
        out += row(grid, r);
    sortUnique(out);
    return out;
}

// ---------------------------------------------------------------------------
// Decoding

QList<QPair<int, QString>> decodeSystemByte(quint8 address, quint8 value)
{
    QList<QPair<int, QString>> out;
    for (const BitDef &d : tables().sys) {
        if (d.byte != address)
            continue;
        // Shifts the field down and masks it: value 0x0C for row 3 gives (0x0C >> 2) & 3 = 3,
        // which is 关闭DTMF1,2. Bits without a word add nothing to the list.
        const quint8 bits = static_cast<quint8>((value >> d.decodeBitLow) & ((1u << d.bitCount) - 1));
        for (const OptionWord &w : d.words)
            if (w.value == bits)
                out.append({d.cell, w.word});
    }
    return out;
}

// Cleared entries are emitted as empty texts, so that applyTexts also wipes what the grid showed
// before. Only a bit pattern without a word leaves its cell out.
QList<CellText> decodeImage(const QByteArray &image)
{
    QList<CellText> out;
    const Tables &t = tables();
    // At most one word per bit field; the count of every other kind of cell
    // is fixed. Reserved at once: the list would otherwise be moved a dozen
    // times on its way to some 8,000 cells.
    out.reserve(t.sys.size() + 1 + 2 * 10 + 8 + 64 + 256 + 7 + 32 * 32 + (32 + 4) * 31
                + 32 * (t.line.size() + 5) + 256 * (t.ext.size() + 4));
    // The address is cut to eight bits, so the bytes asked for must lie within one page.
    auto bytesAt = [&image](Addr a, int n) {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = static_cast<char>(imageByte(image, {a.page, static_cast<quint8>(a.address + i)}));
        return b;
    };
    // The trailing underscore keeps the name clear of the emit macro of Qt.
    auto emit_ = [&out](GridId g, int col, int row, const QString &s) { out.append({g, col, row, s}); };

    // System option bytes and the system password
    for (SystemByte b : SystemBytes)
        for (const auto &[row, word] : decodeSystemByte(static_cast<quint8>(b), imageByte(image, systemByte(b))))
            emit_(GridId::Sys, 2, row, word);
    emit_(GridId::Sys, 2, 9, *decodeDigits(DigitField::SystemPassword, bytesAt(systemPasswordDigit(0), 4)));

    // Allowed and restricted codes, the two of an entry read together.
    for (int n = 1; n <= 10; ++n) {
        const CodePair codes =
            decodeCodePair(bytesAt(restrictedCodeDigit(n, 0), 5), bytesAt(allowedCodeDigit(n, 0), 5));
        emit_(GridId::Route, 2, n, codes.restricted);
        emit_(GridId::Route, 1, n, codes.allowed);
    }
    for (int n = 1; n <= 8; ++n)
        emit_(GridId::Route, 3, n, *decodeDigits(DigitField::IpNumber, bytesAt(ipNumberChar(n, 0), 16)));

    for (int n = 1; n <= 64; ++n)
        emit_(GridId::Pas, 1, n, *decodeDigits(DigitField::PortablePassword, bytesAt(portablePasswordDigit(n, 0), 4)));

    // Indexed by row, with entry 0 unused. It has to be complete before the ring groups, operators
    // and transfer targets below, which store rows or ports and look up the numbers here.
    QStringList numbers(257);
    for (int p = 1; p <= 256; ++p) {
        numbers[p] = *decodeDigits(DigitField::ExtNumber, bytesAt(extNumberDigit(p, 0), 4));
        emit_(GridId::Ext, 1, p, numbers[p]);
    }
    // Anything outside 1..256 gives an empty text. Callers with a port byte add 1 first, so 0xFF
    // still finds row 256.
    auto numberAt = [&numbers](int row) { return row >= 1 && row <= 256 ? numbers[row] : QString(); };

    for (int n = 1; n <= 7; ++n)
        emit_(GridId::Pas, 2, n, *decodeDigits(DigitField::SpeedDial, bytesAt(speedDialChar(n, 0), 32)));

    // Trunk groups, ring groups, trunk records
    for (int g = 1; g <= 32; ++g) {
        // 33 entries, so that the trunk number itself is the index.
        QList<bool> member(33, false);
        for (int s = 0; s < 32; ++s) {
            const quint8 v = imageByte(image, trunkGroupSlot(g, s));
            // The first zero ends the member list; a value above 32 is no trunk and is passed
            // over.
            if (v == 0)
                break;
            if (v <= 32)
                member[v] = true;
        }
        for (int c = 1; c <= 32; ++c)
            emit_(GridId::LineGroup, c, g, member[c] ? QStringLiteral("√") : QString());
    }
    // Unlike in a trunk group, a zero slot does not end the row: it leaves one cell empty and the
    // next slots are still read. Slot i belongs to column i + 1.
    auto ringRow = [&](int row, Addr slot1) {
        for (int i = 1; i <= 31; ++i) {
            const quint8 v = imageByte(image, {slot1.page, static_cast<quint8>(slot1.address + i - 1)});
            emit_(GridId::RingGroup, i + 1, row, v == 0 ? QString() : numberAt(v));
        }
    };
    for (int g = 1; g <= 32; ++g)
        ringRow(g, dayRingGroupSlot(g, 1));
    for (int g = 1; g <= 4; ++g)
        ringRow(33 + g, nightRingGroupSlot(g, 1));

    // Reads with decodeBitLow, not bitLow, so ExtGrid column 14 shows bit 2 although it is written
    // to bit 3.
    auto decodeBits = [&](const QList<BitDef> &defs, GridId g, int row, auto recordByte) {
        for (const BitDef &d : defs) {
            const quint8 v = recordByte(d.byte);
            const quint8 bits = static_cast<quint8>((v >> d.decodeBitLow) & ((1u << d.bitCount) - 1));
            for (const OptionWord &w : d.words)
                if (w.value == bits) {
                    emit_(g, d.cell, row, w.word);
                    break;
                }
        }
    };
    for (int tr = 1; tr <= 32; ++tr) {
        auto rb = [&](int k) { return imageByte(image, trunkRecordByte(tr, k)); };
        decodeBits(t.line, GridId::Line, tr, rb);
        emit_(GridId::Line, 15, tr, groupLabel(rb(4)));
        emit_(GridId::Line, 16, tr, groupLabel(rb(5)));
        emit_(GridId::Line, 17, tr, groupLabel(rb(7)));
        // The byte counts ports from 0, so 0 shows the number of extension row 1.
        emit_(GridId::Line, 18, tr, numberAt(rb(6) + 1));
        // Bit 3 of byte 0 is column 5. While it is clear, the own number is shown as empty,
        // whatever digits the memory holds.
        emit_(GridId::Line, 19, tr,
              (rb(0) & 0x08) ? *decodeDigits(DigitField::TrunkOwnNumber, bytesAt(trunkOwnNumberDigit(tr, 0), 8))
                             : QString());
    }
    for (int p = 1; p <= 256; ++p) {
        auto rb = [&](int k) { return imageByte(image, extRecordByte(p, k)); };
        decodeBits(t.ext, GridId::Ext, p, rb);
        emit_(GridId::Ext, 20, p, groupLabel(rb(4)));
        emit_(GridId::Ext, 22, p, groupLabel(rb(6)));
        emit_(GridId::Ext, 23, p, groupLabel(rb(7)));
        // The transfer target shows only while the transfer flag is set.
        emit_(GridId::Ext, 21, p, (rb(1) & 0x04) ? numberAt(rb(5) + 1) : QString());
    }
    return out;
}

// Applied in list order, so if a cell occurs twice, the later text stays.
void applyTexts(ConfigGrids &grids, const QList<CellText> &texts)
{
    for (const CellText &c : texts)
        grids.grid(c.grid).setCell(c.col, c.row, c.text);
}

// One command for each byte, in the order of the writes.
QVector<Command> framesOf(const Writes &writes)
{
    QVector<Command> frames;
    frames.reserve(writes.size());
    for (const ByteWrite &w : writes)
        frames.append(Command{w.page, w.address, w.value});
    return frames;
}

} // namespace memmap
