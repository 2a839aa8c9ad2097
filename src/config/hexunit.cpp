/*
 * Converts between grid texts and byte values, and finds extension rows by number. HexToInt and
 * HexToBin share hexDigit, which reports a bad character as -1, and each gives that its own
 * fallback. The lookups by number go through firstRowOf, so a number entered twice resolves to its
 * lowest row.
 */
#include "config/hexunit.h"

namespace {
constexpr const char *kNibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                      "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
constexpr int kExtRows = 256;

int hexDigit(QChar c)
{
    const char16_t u = c.toLower().unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}
} // namespace

// More than eight digits push the highest ones out; "FFFFFFFF" gives -1.
qint32 HexToInt(QStringView text)
{
    quint32 value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        value = (value << 4) | static_cast<quint32>(d);
    }
    return static_cast<qint32>(value);
}

// Groups of four are taken from the right, so a short group ends up leftmost: "10110" gives 6 for
// "0110", then 1, hence "16".
QString BinStrToHex(QStringView bits)
{
    const qsizetype n = bits.size();
    const qsizetype digits = (n + 3) / 4;
    QString out(digits, QLatin1Char('0'));
    qsizetype pos = digits - 1;
    for (qsizetype end = n; end > 0; end -= 4, --pos) {
        int value = 0;
        int weight = 1;
        for (qsizetype i = end - 1; i >= 0 && i >= end - 4; --i, weight <<= 1)
            if (bits[i] == QLatin1Char('1'))
                value += weight;
        out[pos] = QLatin1Char("0123456789ABCDEF"[value]);
    }
    return out;
}

QString HexToBin(QStringView hex)
{
    QString out;
    out.reserve(hex.size() * 4);
    for (QChar c : hex) {
        const int d = hexDigit(c);
        out += QLatin1String(kNibbles[d < 0 ? 0 : d]);
    }
    return out;
}

// "第12组" gives 12, then 11, then "0B". A label without a readable number in the middle counts as
// group 1 and gives "00".
QString GroupToHex(QStringView label)
{
    if (label.isEmpty())
        return QStringLiteral("1");
    QStringView middle = label.size() > 2 ? label.mid(1, label.size() - 2) : QStringView();
    bool ok = false;
    int n = middle.toInt(&ok, 10);
    if (middle.isEmpty() || !ok)
        n = 1;
    const qint32 v = n - 1;
    QString hex = QString::number(static_cast<quint32>(v), 16).toUpper();
    if (hex.size() < 2)
        hex.prepend(QLatin1Char('0'));
    return hex;
}

static int firstRowOf(const ExtNumberView &grid, const QString &number)
{
    for (int r = 1; r <= kExtRows; ++r)
        if (grid(r) == number)
            return r;
    return -1;
}

QString ExtPortOf(const ExtNumberView &grid, const QString &number)
{
    const int r = firstRowOf(grid, number);
    if (r >= 1 && r <= 129)
        return QString::number(r - 1);
    return QStringLiteral("0");
}

QString ExtPortIndexOf(const ExtNumberView &grid, const QString &number)
{
    const int r = firstRowOf(grid, number);
    return QString::number(r < 0 ? -1 : r - 1);
}

// Rows above 256 and negative values give an empty text.
QString ExtNumberAtHex(const ExtNumberView &grid, QStringView hexRow)
{
    const int r = HexToInt(hexRow);
    if (r < 0 || r > kExtRows)
        return {};
    return grid(r);
}

quint8 HexByte(QStringView hex)
{
    return static_cast<quint8>(HexToInt(hex) & 0xFF);
}

// A text that is no number gives 0.
quint8 DecByte(const QString &dec)
{
    return static_cast<quint8>(dec.toInt() & 0xFF);
}
