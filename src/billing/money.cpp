/*
 * Turns amounts written as text or read from database columns into scaled integers, computes with
 * them, and writes cents back as text or bindable values. The text parsers share two helpers:
 * digitsOnly() admits a string first, then appendDigits() accumulates it with overflow checks, and
 * the second relies on the first. Tariff values keep their own scale through times() and plus()
 * and meet cents only in toCents(). Signed amounts go straight to cents through
 * parseSignedCents(), which centsOf() also uses for floating and text columns.
 */
#include "billing/money.h"

#include <QLocale>

#include <cmath>

namespace money {

namespace {

// An empty string passes, which is what lets an empty tariff value, or the missing side of ".5",
// count as 0.
bool digitsOnly(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Appends the decimal digits of `s` to v; false on overflow.
bool appendDigits(qint64 &v, const QString &s)
{
    for (QChar c : s)
        if (__builtin_mul_overflow(v, qint64{10}, &v) || __builtin_add_overflow(v, qint64{c.unicode() - '0'}, &v))
            return false;
    return true;
}

// Fits up to n = 18; 10^19 overflows and gives nullopt. Callers that dereference the result
// directly rely on a difference of scales within that.
std::optional<qint64> pow10(int n)
{
    qint64 p = 1;
    for (int i = 0; i < n; ++i)
        if (__builtin_mul_overflow(p, qint64{10}, &p))
            return std::nullopt;
    return p;
}

// Rounds units at `scale` to `target` decimals (target < scale), half away
// from zero.
qint64 roundTo(qint64 units, int scale, int target)
{
    // Works on the magnitude, because integer division truncates towards zero. For -5 at scale 3
    // and target 2, div is 10 and half is 5; 5 / 10 is 0, the remainder 5 reaches half, and the
    // result is -1.
    const qint64 div = *pow10(scale - target);
    const qint64 half = div / 2;
    return units >= 0 ? (units / div + (units % div >= half ? 1 : 0))
                      : -((-units) / div + ((-units) % div >= half ? 1 : 0));
}

} // namespace

std::optional<qint64> parseWhole(const QString &text)
{
    const QString t = text.trimmed();
    // Fifteen digits fit in a qint64, so the result of appendDigits() needs no check below.
    if (t.size() > 15 || !digitsOnly(t))
        return std::nullopt;
    qint64 v = 0;
    appendDigits(v, t);
    return v;
}

std::optional<Decimal> parseExact(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if (!digitsOnly(whole) || !digitsOnly(frac))
        return std::nullopt;
    // The zeros go before the scale is taken, so "1.50" is 15 at scale 1 and trailing zeros do not
    // count against MaxScale.
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (frac.size() > MaxScale)
        return std::nullopt;
    Decimal d;
    d.scale = static_cast<int>(frac.size());
    if (!appendDigits(d.units, whole) || !appendDigits(d.units, frac))
        return std::nullopt;
    return d;
}

std::optional<qint64> parseDecimal(const QString &text, int decimals)
{
    const std::optional<Decimal> d = parseExact(text);
    if (!d || d->scale > decimals)
        return std::nullopt;
    // The check above keeps this exponent from being negative. "0.3" at 2 decimals has units 3 and
    // scale 1, so the factor is 10 and the result 30.
    const qint64 p = *pow10(decimals - d->scale);
    qint64 v = 0;
    if (__builtin_mul_overflow(d->units, p, &v))
        return std::nullopt;
    return v;
}

std::optional<qint64> parseSignedCents(const QString &text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    // An exponent ("1e-05", "2.5E+3") shifts the decimal point.
    int exponent = 0;
    const qsizetype e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        bool ok = false;
        exponent = t.mid(e + 1).toInt(&ok);
        if (!ok || exponent < -30 || exponent > 15)
            return std::nullopt;
        t.truncate(e);
    }
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if ((whole.isEmpty() && frac.isEmpty()) || !digitsOnly(whole) || !digitsOnly(frac))
        return std::nullopt;
    QString digits = whole + frac;
    // "2.5E+3" gives the digits "25" and scale 1 - 3 = -2, so two zeros are appended: 2500 at
    // scale 0.
    int scale = static_cast<int>(frac.size()) - exponent;
    if (scale < 0) {
        digits += QString(-scale, QLatin1Char('0'));
        scale = 0;
    }
    // Only the digits that reach the third decimal matter for rounding.
    if (scale > CentDecimals + 1) {
        // Chopping past the length leaves an empty string, which reads as 0: "1e-05" has one
        // digit, loses two, and gives 0 cents.
        digits.chop(scale - (CentDecimals + 1));
        scale = CentDecimals + 1;
    }
    qint64 units = 0;
    if (digits.size() > 17 || !appendDigits(units, digits))
        return std::nullopt;
    qint64 cents = units;
    if (scale > CentDecimals)
        cents = roundTo(units, scale, CentDecimals);
    else
        cents = units * *pow10(CentDecimals - scale);
    return negative ? -cents : cents;
}

std::optional<Decimal> times(Decimal a, qint64 n)
{
    // The scale stays as it is: 0.00167 × 60 is 10020 at scale 5, which toCents() rounds to 10.
    Decimal r{0, a.scale};
    if (__builtin_mul_overflow(a.units, n, &r.units))
        return std::nullopt;
    return r;
}

std::optional<Decimal> plus(Decimal a, Decimal b)
{
    // Makes `a` the finer one, so `b` is only scaled up and no digit is lost: 0.3 + 0.00167
    // becomes 30000 + 167 at scale 5.
    if (a.scale < b.scale)
        std::swap(a, b);
    qint64 bu = 0;
    Decimal r{0, a.scale};
    if (__builtin_mul_overflow(b.units, *pow10(a.scale - b.scale), &bu) || __builtin_add_overflow(a.units, bu, &r.units))
        return std::nullopt;
    return r;
}

qint64 toCents(Decimal d)
{
    if (d.scale > CentDecimals)
        return roundTo(d.units, d.scale, CentDecimals);
    return d.units * *pow10(CentDecimals - d.scale);
}

QString format2(qint64 units, int decimals)
{
    return formatCents(toCents(Decimal{units, decimals}));
}

QString formatCents(qint64 cents)
{
    // The sign once, in front; the magnitude unsigned, so the most negative
    // amount has one too.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(uint(magnitude % 100), 2, 10, QLatin1Char('0'));
}

std::optional<qint64> centsOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        qint64 cents = 0;
        if (__builtin_mul_overflow(value.toLongLong(), qint64{100}, &cents))
            return std::nullopt;
        return cents;
    }
    case QMetaType::Double: {
        // Rounding works on the decimal digits of the text: 1.005 is held slightly below that
        // value, yet gives 101 cents.
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // The shortest text that reads back as the same value: 4.78 is
        // "4.78", not 4.7799999999999998.
        return parseSignedCents(QString::number(d, 'g', QLocale::FloatingPointShortest));
    }
    default:
        return parseSignedCents(value.toString());
    }
}

QVariant centsValue(qint64 cents)
{
    if (cents % 100 == 0)
        return QVariant::fromValue<qlonglong>(cents / 100);
    return formatCents(cents);
}

} // namespace money
