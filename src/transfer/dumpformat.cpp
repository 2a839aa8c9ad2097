#include "transfer/dumpformat.h"

#include <array>

namespace Dump {

namespace {
// Upper-case hexadecimal digit values; -1 for anything else (the receive
// path writes upper case only, so lower case means the text is not a dump).
constexpr std::array<qint8, 128> digitTable()
{
    std::array<qint8, 128> t{};
    for (auto &v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<qint8>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<qint8>(c - 'A' + 10);
    return t;
}
constexpr std::array<qint8, 128> kDigits = digitTable();

// The fields of one record, read from its ten characters of text.
struct Record {
    int page;
    int address;
    int value;
};

// Reads the record whose text starts at `c`; false when any of its ten
// characters (the two bytes not examined too) is not an upper-case
// hexadecimal digit. A dump is 8,192 records: the characters are tested
// together, not one by one.
inline bool readRecord(const char16_t *c, Record &r)
{
    if ((c[0] | c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7] | c[8] | c[9]) >= 128)
        return false;
    // Masked, so each index is seen to stay inside the table.
    const auto d = [&c](int i) -> int { return kDigits[c[i] & 0x7Fu]; };
    const int d0 = d(0), d1 = d(1), d2 = d(2), d3 = d(3), d4 = d(4);
    const int d5 = d(5), d6 = d(6), d7 = d(7), d8 = d(8), d9 = d(9);
    if ((d0 | d1 | d2 | d3 | d4 | d5 | d6 | d7 | d8 | d9) < 0)
        return false;
    r.page = d2 * 16 + d3;
    r.address = d4 * 16 + d5;
    r.value = d6 * 16 + d7;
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
