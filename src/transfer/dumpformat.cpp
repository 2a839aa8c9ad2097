#include "transfer/dumpformat.h"

#include <array>
#include <cstring>

namespace Dump {

namespace {
// Upper-case hexadecimal digit values; -1 for anything else (the receive
// path writes upper case only, so lower case means the text is not a dump).
// The value of every pair of characters below 128 as the byte it spells in
// upper-case hexadecimal, -1 for a pair that is not two such digits (the
// receive path writes upper case only, so lower case means the text is not a
// dump). One look-up a byte: a dump is 40,960 of them.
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

// The five bytes of the record whose text starts at `text`, or false when any
// of its ten characters is not an upper-case hexadecimal digit.
inline bool readRecord(const char16_t *text, int (&b)[Dump::RecordBytes])
{
    char16_t c[Dump::RecordChars];
    std::memcpy(c, text, sizeof c);
    if ((c[0] | c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7] | c[8] | c[9]) >= 128)
        return false;
    // Masked, so the index is seen to stay inside the table without a check.
    for (int k = 0; k < Dump::RecordBytes; ++k)
        b[k] = kPairs[((unsigned(c[2 * k]) << 7) | c[2 * k + 1]) & 0x3FFFu];
    return (b[0] | b[1] | b[2] | b[3] | b[4]) >= 0;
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
        int b[RecordBytes];
        if (!readRecord(chars + at, b))
            return refuse(why, QStringLiteral("第 %1 条记录不是十六进制数据。").arg(r + 1));
        const int page = b[1], addr = b[2], value = b[3];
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
