/*
 * Pins the text conversions between hex, binary, group names and extension numbers with tables of
 * inputs and expected results, malformed input included. The port lookups read their numbers
 * through a row-to-text function, so a plain string list stands in for the grid.
 */
#include "config/hexunit.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(HexToInt, Cases)
{
    // One character that is no hex digit, even a space, makes the result 0. Longer input keeps its
    // low 32 bits, so 123456789 gives 0x23456789.
    const struct { const char *in; qint32 out; } cases[] = {
        {"1F", 31}, {"1f", 31}, {"01f", 31}, {"FFFFFFFF", -1}, {"123456789", 0x23456789},
        {"1G", 0}, {" 1", 0}, {"1 ", 0}, {"", 0}, {"7FFFFFFF", 0x7FFFFFFF}, {"A5", 0xA5}};
    for (const auto &c : cases)
        EXPECT_EQ(HexToInt(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(BinStrToHex, Cases)
{
    // Bits are grouped in fours from the right: 111100001 splits into 1, 1110, 0001 and gives 1E1.
    // Leading zeros keep their digits, and x counts as 0.
    const struct { const char *in; const char *out; } cases[] = {
        {"10100101", "A5"}, {"00001111", "0F"}, {"101", "5"}, {"1x1", "5"}, {"111100001", "1E1"},
        {"", ""}, {"10000", "10"}, {"11111", "1F"}, {"00000000", "00"}, {"11111111", "FF"}};
    for (const auto &c : cases)
        EXPECT_EQ(BinStrToHex(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(HexToBin, Cases)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"A5", "10100101"}, {"0f", "00001111"}, {"G1", "00000001"}, {"", ""}, {"F", "1111"}};
    for (const auto &c : cases)
        EXPECT_EQ(HexToBin(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(GroupToHex, Cases)
{
    // The result is the group number less one, so group 3 gives 02; group 0 gives -1, printed as
    // eight digits.
    const struct { const char *in; const char *out; } cases[] = {
        {"第1组", "00"}, {"第3组", "02"}, {"第12组", "0B"}, {"第32组", "1F"}, {"第组", "00"},
        {"无", "00"}, {"第0组", "FFFFFFFF"}, {"", "1"}, {"第33组", "20"}};
    for (const auto &c : cases)
        EXPECT_EQ(GroupToHex(QString::fromUtf8(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(BytesToHexText, Cases)
{
    EXPECT_EQ(BytesToHexText(QByteArray::fromHex("552a")), QStringLiteral("552A"));
    EXPECT_EQ(BytesToHexText(QByteArray()), QString());
}

namespace {
// An extension grid's number column with the given numbers placed on rows.
ExtNumberView gridWith(std::initializer_list<std::pair<int, const char *>> rows)
{
    auto numbers = std::make_shared<QStringList>();
    // Row 0 is filled too, so that list index and grid row agree; the x prefix keeps fillers from
    // matching a number looked up.
    for (int r = 0; r <= 256; ++r)
        numbers->append(QStringLiteral("x%1").arg(r));
    for (const auto &[row, number] : rows)
        (*numbers)[row] = QString::fromLatin1(number);
    // The lambda shares ownership of the list, which therefore outlives this call.
    return [numbers](int row) { return numbers->at(row); };
}
} // namespace

TEST(ExtPortLookups, Cases)
{
    const ExtNumberView g = gridWith({{1, "8001"}, {10, "8010"}, {140, "8010"}, {129, "8129"}, {130, "8130"},
                                      {256, "8256"}, {20, ""}});
    // Both results are the row less one, and the first of two equal numbers wins: 8010 gives 9,
    // not 139. ExtPortOf finds row 129 but not row 130, and its 0 means either row 1 or no match;
    // ExtPortIndexOf tells them apart with -1.
    const struct { const char *number; const char *portOf; const char *portIndexOf; } cases[] = {
        {"8001", "0", "0"},     {"8129", "128", "128"}, {"8130", "0", "129"}, {"8010", "9", "9"},
        {"9999", "0", "-1"},    {"8256", "0", "255"},   {"", "19", "19"},     {"8001 ", "0", "-1"}};
    for (const auto &c : cases) {
        EXPECT_EQ(ExtPortOf(g, QString::fromLatin1(c.number)), QString::fromLatin1(c.portOf)) << c.number;
        EXPECT_EQ(ExtPortIndexOf(g, QString::fromLatin1(c.number)), QString::fromLatin1(c.portIndexOf)) << c.number;
    }
    EXPECT_EQ(DecByte(QStringLiteral("-1")), 0xFF);
    // Unlike the lookups' results, the hex value is the row itself: 0A reads row 10.
    EXPECT_EQ(ExtNumberAtHex(g, QStringLiteral("0A")), QStringLiteral("8010"));
    EXPECT_EQ(ExtNumberAtHex(g, QStringLiteral("01")), QStringLiteral("8001"));
}
