#include "transfer/dumpformat.h"

#include <array>

namespace Dump {

namespace {
// The byte each pair of characters below 128 spells in upper-case
// hexadecimal, or -1 when the pair is not two such digits (the receive path
// writes upper case only, so lower case means the text is not a dump).
using PairTable = std::array<qint16, 128 * 128>;
constexpr PairTable pairTable()
{
    std::array<int, 128> digit{};
    for (auto &v : digit)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        digit[c] = c - '0';
    for (int c = 'A'; c <= 'F'; ++c)
        digit[c] = c - 'A' + 10;
    PairTable t{};
    for (int hi = 0; hi < 128; ++hi)
        for (int lo = 0; lo < 128; ++lo)
            t[hi * 128 + lo] = static_cast<qint16>(digit[hi] < 0 || digit[lo] < 0 ? -1 : digit[hi] * 16 + digit[lo]);
    return t;
}
constexpr PairTable kPairs = pairTable();

// The fields of one record, read from its ten characters of text.
struct Record {
    int page;
    int address;
    int value;
};

// Reads the record whose text starts at `c`; false when any of its ten
// characters (the two bytes not examined too) is not an upper-case
// hexadecimal digit. A dump is 8,192 records: the characters are tested
// together, one look-up a byte.
inline bool readRecord(const char16_t *c, Record &r)
{
    if ((c[0] | c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7] | c[8] | c[9]) >= 128)
        return false;
    // Masked, so each index is seen to stay inside the table.
    const int b0 = kPairs[((unsigned(c[0]) << 7) | c[1]) & 0x3FFFu];
    const int b1 = kPairs[((unsigned(c[2]) << 7) | c[3]) & 0x3FFFu];
    const int b2 = kPairs[((unsigned(c[4]) << 7) | c[5]) & 0x3FFFu];
    const int b3 = kPairs[((unsigned(c[6]) << 7) | c[7]) & 0x3FFFu];
    const int b4 = kPairs[((unsigned(c[8]) << 7) | c[9]) & 0x3FFFu];
    if ((b0 | b1 | b2 | b3 | b4) < 0)
        return false;
    r.page = b1;
    r.address = b2;
    r.value = b3;
    return true;
}

QString hex2(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<Image> refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return std::nullopt;
}
} // namespace

std::optional<Image> read(QStringView text, QString *why)
{
    if (text.size() != TextChars)
        return refuse(why, QStringLiteral("收到 %1 字节，完整的数据应为 %2 字节。").arg(text.size() / 2).arg(Bytes));
    const char16_t *chars = text.utf16();
    Image out;
    out.bytes = QByteArray(Records, '\0');
    out.trunkPageLog.reserve(PageSize);
    char *bytes = out.bytes.data();
    std::array<bool, Records> seen{};
    for (int r = 0; r < Records; ++r) {
        const qsizetype at = qsizetype(r) * RecordChars;
        Record rec;
        if (!readRecord(chars + at, rec))
            return refuse(why, QStringLiteral("第 %1 条记录不是十六进制数据。").arg(r + 1));
        const int page = rec.page, addr = rec.address, value = rec.value;
        if (page >= Pages)
            return refuse(why, QStringLiteral("第 %1 条记录的页号 %2 超出 00-1F，数据错位或损坏。")
                                   .arg(r + 1)
                                   .arg(hex2(page)));
        const int slot = page * PageSize + addr;
        if (seen[static_cast<size_t>(slot)])
            return refuse(why, QStringLiteral("第 %1 条记录重复了第 %2 页地址 %3，数据错位或损坏。")
                                   .arg(r + 1)
                                   .arg(hex2(page), hex2(addr)));
        seen[static_cast<size_t>(slot)] = true;
        bytes[slot] = static_cast<char>(value);
        if (page == TrunkPage) {
            QString entry; // "PP AA VV", built in place
            entry.reserve(8);
            entry.append(text.mid(at + 2, 2)).append(QLatin1Char(' ')).append(text.mid(at + 4, 2));
            entry.append(QLatin1Char(' ')).append(text.mid(at + 6, 2));
            out.trunkPageLog << entry;
        }
    }
    // 8192 distinct (page, address) pairs among 8192 possible: all present.
    return out;
}

} // namespace Dump
