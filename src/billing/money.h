#pragma once
#include <QString>

#include <optional>

// Exact money and tariff numbers. Tariff values are stored as text; each is
// read the way the tariff tables define it: "0" put in front, so an empty
// value counts as 0. Amounts are kept as integers in fixed units (cents for
// charges and balances, ten-thousandths for prices) and rounded only when
// they are formatted "0.00".
namespace money {

constexpr int PriceDecimals = 4;  // prices and rates: 1 unit = 0.0001
constexpr int CentDecimals = 2;   // charges and balances: 1 unit = 0.01

// A whole number ("60", "", " 5 "); nullopt for anything else ("6.0", "x").
std::optional<qint64> parseWhole(const QString &text);
// A decimal number with at most 15 digits before the point ("0.30", ".5",
// "", "12"), in units of 10^-decimals; more decimals are rounded half away
// from zero. nullopt for anything else ("1,5", "-1", "abc").
std::optional<qint64> parseDecimal(const QString &text, int decimals);
// A signed amount as the database hands it back ("-50", "4.4", "1e-05"),
// to cents.
std::optional<qint64> parseSignedCents(const QString &text);
// Rounds `units` (10^-decimals) to two decimals and writes "0.00" form.
QString format2(qint64 units, int decimals);
// ceil(seconds / period): the number of charging periods begun.
inline qint64 periodsBegun(qint64 seconds, qint64 period) { return (seconds + period - 1) / period; }

} // namespace money
