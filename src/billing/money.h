#pragma once
#include <QString>
#include <QVariant>

#include <optional>

// Exact money and tariff numbers. Tariff values are stored as text; each is
// read the way the tariff tables define it: "0" put in front, so an empty
// value counts as 0. A price keeps the decimals it was written with (0.00167
// stays 167 × 10^-5), a charge is computed at that scale and rounded to
// cents once, when it is written "0.00". Charges and balances are integer
// cents from the database to the screen; nothing goes through floating
// point in the program.
namespace money {

constexpr int CentDecimals = 2; // charges and balances: 1 unit = 0.01
constexpr int MaxScale = 9;     // decimals a tariff value may carry

// units × 10^-scale.
struct Decimal {
    qint64 units = 0;
    int scale = 0;
};

// A whole number ("60", "", " 5 "); nullopt for anything else ("6.0", "x").
std::optional<qint64> parseWhole(const QString &text);
// A tariff value ("0.30", ".5", "", "12", "0.00167") exactly, at its own
// scale (trailing zeros of the decimals dropped). nullopt for anything else
// ("1,5", "-1", "abc"), for more than MaxScale decimals and for a value too
// large to compute with.
std::optional<Decimal> parseExact(const QString &text);
// A non-negative decimal in units of 10^-decimals ("0.22" -> 22 at 2); nullopt
// for anything else, and for more decimals than `decimals` (never rounded).
std::optional<qint64> parseDecimal(const QString &text, int decimals);
// A signed amount as text ("-50", "4.4", "1e-05", "0.16000000000000014"), to
// cents, rounded half away from zero. nullopt for empty text and anything
// that is not a number.
std::optional<qint64> parseSignedCents(const QString &text);

// a × n and a + b at the finer scale of the two; nullopt on overflow.
std::optional<Decimal> times(Decimal a, qint64 n);
std::optional<Decimal> plus(Decimal a, Decimal b);
// Rounds to cents, half away from zero.
qint64 toCents(Decimal d);

// Every amount of money the program shows, prints or exports is written by
// formatCents: "0.00" form, a minus sign in front of a negative amount
// ("-7047.33", "-0.50"), no grouping.
QString formatCents(qint64 cents);
// Rounds `units` (10^-decimals) to two decimals and writes it as formatCents.
QString format2(qint64 units, int decimals);
inline QString format2(Decimal d) { return format2(d.units, d.scale); }
// ceil(seconds / period): the number of charging periods begun.
inline qint64 periodsBegun(qint64 seconds, qint64 period) { return (seconds + period - 1) / period; }

// A balance or deposit column as the database hands it back (an integer, a
// floating value of the column's own type, or text) to cents; nullopt when it
// is not a number (NULL, empty or other text): such a value is reported,
// never taken as 0.
std::optional<qint64> centsOf(const QVariant &value);
// The value to bind for an amount of cents: an integer when it is whole
// currency units, else its "0.00" text, which the database takes as the
// number it spells.
QVariant centsValue(qint64 cents);

} // namespace money
