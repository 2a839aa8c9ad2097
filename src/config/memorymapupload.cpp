/*
 * Turns cell texts, records and member lists into ordered byte writes (page, address, value);
 * sending them is left to the caller. A digit text goes through encodeDigits, and fieldWrites lays
 * the result at consecutive addresses. Option bytes come from an Encoder over the current grids,
 * with otherTextRule deciding texts outside a field's words. Groups go through groupWrites. No
 * state is kept between calls and the builders report no errors, so digitProblem has to be run on
 * a text beforehand.
 */
#include "config/memorymapupload.h"
#include "config/gridcells.h"

namespace memmap::upload {

namespace {

// Every byte stays on the page of `first` and the address is cut to eight bits: three bytes from
// 0xFE would land at 0xFE, 0xFF and 0x00. A field must therefore end within its page.
Writes fieldWrites(Addr first, const QByteArray &bytes)
{
    Writes out;
    for (int i = 0; i < bytes.size(); ++i)
        out.append({first.page, static_cast<quint8>(first.address + i), static_cast<quint8>(bytes[i])});
    return out;
}

ByteWrite at(Addr a, quint8 v) { return {a.page, a.address, v}; }

// A group-label byte; an empty cell holds no choice, so nothing is sent for
// it (the switch keeps what it has).
void appendGroupByte(Writes &out, Addr a, const QString &label)
{
    if (!label.isEmpty())
        out.append(at(a, groupLabelByte(label)));
}

bool takesStar(DigitField f)
{
    return f == DigitField::IpNumber || f == DigitField::SpeedDial || f == DigitField::PortablePassword;
}

// The most characters a text may have (IP numbers and speed dials keep at
// least one filler byte).
int maxChars(DigitField f)
{
    switch (f) {
    case DigitField::IpNumber: return 15;
    case DigitField::SpeedDial: return 31;
    default: return digitFieldLength(f);
    }
}

// With `ring` set, a 0 member is passed over but still uses up its slot: {5, 0, 7} writes 5 to
// slot 0, 7 to slot 2 and the end mark to slot 3. Without it, a 0 is written like other values.
Writes groupWrites(const std::function<Addr(int slot)> &slotAddr, const QList<int> &members, bool ring)
{
    Writes out;
    if (members.isEmpty()) {
        out.append(at(slotAddr(0), 0x00));
        return out;
    }
    // Members past the 32nd are dropped. The cast keeps eight bits, so 256 would turn into 0x00,
    // the end mark's value; callers must keep ports within MaxRingMemberPort.
    for (int i = 0; i < members.size() && i < 32; ++i)
        if (!ring || members[i] != 0)
            out.append(at(slotAddr(i), static_cast<quint8>(members[i])));
    if (members.size() < 32)
        out.append(at(slotAddr(static_cast<int>(members.size())), 0x00));
    return out;
}

} // namespace

quint8 otherTextRule(const Field &f, GridId grid, int col, int row, const QString &text)
{
    if (f.bitCount != 1)
        return f.otherBits;
    switch (grid) {
    case GridId::Sys:
        if (row == 1 || row == 4 || row == 5 || row == 6 || row == 8)
            return oneUnlessWord0(f, grid, col, row, text);
        return oneOnlyForWord1(f, grid, col, row, text);
    case GridId::Line:
        if (col == 10)
            return oneUnlessWord0(f, grid, col, row, text);
        return oneOnlyForWord1(f, grid, col, row, text);
    case GridId::Ext:
        if (col == 13 || col == 14)
            return oneUnlessWord0(f, grid, col, row, text);
        return f.otherBits;
    default:
        return f.otherBits;
    }
}

QString digitProblem(DigitField f, const QString &text)
{
    const int limit = maxChars(f);
    if (text.size() > limit)
        return QStringLiteral("超过%1位").arg(limit);
    for (QChar c : text) {
        if (isDigitChar(c))
            continue;
        if (c == QLatin1Char('*') && takesStar(f))
            continue;
        // extNumber pads with blanks itself, so a blank already in the text becomes the same
        // filler.
        if (c == QLatin1Char(' ') && f == DigitField::ExtNumber)
            continue;
        return QStringLiteral("含有不能发送的字符“%1”").arg(c);
    }
    // A shorter password, the empty one included, gets through the checks above; for the other
    // fields an empty text is acceptable.
    if (f == DigitField::SystemPassword && text.size() != 4)
        return QStringLiteral("不是4位数字");
    return {};
}

// The match is exact, and an empty `number` finds the first row whose number cell is empty. Row 0
// holds the titles, which leaves 0 free to mean "none".
int portOfNumber(const ConfigGrids &grids, const QString &number)
{
    for (int r = 1; r <= 256; ++r)
        if (grids.ExtGrid.cell(ExtCol::Number, r) == number)
            return r;
    return 0;
}

Writes systemOptionBytes(const ConfigGrids &grids)
{
    const Encoder enc(grids, otherTextRule);
    Writes out;
    for (quint8 a : {quint8(0x17), quint8(0x18), quint8(0x15), quint8(0x16)})
        out.append({0x00, a, enc.optionByte(GridId::Sys, 0, a)});
    return out;
}

Writes systemPassword(const QString &fourDigits)
{
    return fieldWrites(systemPasswordDigit(0), encodeDigits(DigitField::SystemPassword, fourDigits));
}

Writes restrictedCode(int n, const QString &text)
{
    return fieldWrites(restrictedCodeDigit(n, 0), encodeDigits(DigitField::RestrictedCode, text));
}

Writes allowedCode(int n, const QString &text)
{
    return fieldWrites(allowedCodeDigit(n, 0), encodeDigits(DigitField::AllowedCode, text));
}

Writes ipNumber(int n, const QString &text)
{
    return fieldWrites(ipNumberChar(n, 0), encodeDigits(DigitField::IpNumber, text));
}

Writes portablePassword(int n, const QString &text)
{
    return fieldWrites(portablePasswordDigit(n, 0), encodeDigits(DigitField::PortablePassword, text));
}

Writes speedDial(int n, const QString &text)
{
    return fieldWrites(speedDialChar(n, 0), encodeDigits(DigitField::SpeedDial, text));
}

Writes trunkRecord(const ConfigGrids &grids, int trunk, int operatorPort)
{
    const Encoder enc(grids, otherTextRule);
    const ConfigGrid &g = grids.LineGrid;
    Writes out;
    for (int k = 0; k < 3; ++k)
        out.append(at(trunkRecordByte(trunk, k), enc.optionByte(GridId::Line, trunk, k)));
    // An empty group cell shortens the list instead of sending a zero, so a trunk gives between
    // four and seven writes.
    appendGroupByte(out, trunkRecordByte(trunk, 4), g.cell(15, trunk));
    appendGroupByte(out, trunkRecordByte(trunk, 5), g.cell(16, trunk));
    // Ports count from 1 and the byte from 0, so port 5 goes out as 4. No operator gives 0x00,
    // which is also the byte of port 1.
    out.append(at(trunkRecordByte(trunk, 6), operatorPort > 0 ? portZeroBased(operatorPort) : quint8(0x00)));
    appendGroupByte(out, trunkRecordByte(trunk, 7), g.cell(17, trunk));
    return out;
}

Writes trunkOwnNumber(int trunk, const QString &digits)
{
    return fieldWrites(trunkOwnNumberDigit(trunk, 0), encodeDigits(DigitField::TrunkOwnNumber, digits));
}

// A number longer than four characters is cut without an error: 12345 goes out as 1234.
Writes extNumber(int port, const QString &number)
{
    // Blanks fill the number to four characters; each is the filler 0x0B.
    return fieldWrites(extNumberDigit(port, 0), encodeDigits(DigitField::ExtNumber, number.leftJustified(4, QLatin1Char(' '), true)));
}

Writes extRecord(const ConfigGrids &grids, int port, std::optional<quint8> targetByte)
{
    const Encoder enc(grids, otherTextRule);
    const ConfigGrid &g = grids.ExtGrid;
    Writes out;
    for (int k = 0; k < 3; ++k)
        out.append(at(extRecordByte(port, k), enc.optionByte(GridId::Ext, port, k)));
    appendGroupByte(out, extRecordByte(port, 4), g.cell(20, port));
    // 0 is a valid target (the first port), so "send nothing" needs the empty optional and cannot
    // be told by a zero.
    if (targetByte)
        out.append(at(extRecordByte(port, 5), *targetByte));
    appendGroupByte(out, extRecordByte(port, 6), g.cell(22, port));
    appendGroupByte(out, extRecordByte(port, 7), g.cell(23, port));
    return out;
}

Writes trunkGroup(int group, const QList<int> &trunks)
{
    return groupWrites([group](int s) { return trunkGroupSlot(group, s); }, trunks, false);
}

Writes dayRingGroup(int group, const QList<int> &ports)
{
    return groupWrites([group](int s) { return dayRingGroupSlot(group, s); }, ports, true);
}

Writes nightRingGroup(int group, const QList<int> &ports)
{
    return groupWrites([group](int s) { return nightRingGroupSlot(group, s); }, ports, true);
}

} // namespace memmap::upload
