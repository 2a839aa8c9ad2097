#include "billing/money.h"

#include <cmath>

namespace money {

std::optional<qint64> parseWhole(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() > 15)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

std::optional<qint64> parseDecimal(const QString &text, int decimals)
{
    const QString t = text.trimmed();
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? t : t.left(dot);
    const QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if (whole.size() > 15 || frac.size() > 30)
        return std::nullopt;
    auto digitsOnly = [](const QString &s) {
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (!digitsOnly(whole) || !digitsOnly(frac))
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : whole)
        v = v * 10 + (c.unicode() - '0');
    for (int i = 0; i < decimals; ++i)
        v = v * 10 + (i < frac.size() ? frac[i].unicode() - '0' : 0);
    if (frac.size() > decimals && frac[decimals].unicode() >= '5')
        ++v;
    return v;
}

std::optional<qint64> parseSignedCents(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 9e13)
        return std::nullopt;
    return static_cast<qint64>(std::llround(d * 100.0));
}

QString format2(qint64 units, int decimals)
{
    qint64 cents = units;
    if (decimals > 2) {
        qint64 div = 1;
        for (int i = 2; i < decimals; ++i)
            div *= 10;
        const qint64 half = div / 2;
        cents = units >= 0 ? (units + half) / div : -((-units + half) / div);
    }
    const bool neg = cents < 0;
    const qint64 a = neg ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(neg ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace money
