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

inline int byteAt(QStringView text, qsizetype at)
{
    const char16_t hi = text[at].unicode();
    const char16_t lo = text[at + 1].unicode();
    if (hi >= 128 || lo >= 128)
        return -1;
    const int h = kDigits[hi];
    const int l = kDigits[lo];
    return h < 0 || l < 0 ? -1 : h * 16 + l;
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
    Image out;
    out.bytes = QByteArray(Records, '\0');
    std::array<bool, Records> seen{};
    for (int r = 0; r < Records; ++r) {
        const qsizetype at = qsizetype(r) * RecordChars;
        int b[RecordBytes];
        for (int k = 0; k < RecordBytes; ++k) {
            b[k] = byteAt(text, at + 2 * k);
            if (b[k] < 0)
                return refuse(why, QStringLiteral("第 %1 条记录不是十六进制数据。").arg(r + 1));
        }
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
        out.bytes[slot] = static_cast<char>(value);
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
