#pragma once
#include <QString>

class Database;
class TariffCache;

// The tariff ladders: for one identified call, find its tariff by trunk or
// by prefixes of the dialled number and fill the rate, charge, call type and
// explanation of the call row.
//
// Ladders, the first that applies:
//   trunk tariff   the trunk has a `trk` row with a billing office number
//   international  number begins "00": prefixes 3..7 long, then "00"
//   domestic       number begins "0":  prefixes 9..3 long, then "0"
//   IP             number begins 17909/17911/17931/17969/193: prefixes 10..4
//   local          anything else:      prefixes 6..2 long, then "CITY"
// Each key is one lookup; the ladder goes on to the next key while the row
// of the key has no explanation (domestic: no area row) and stops otherwise.
// A step found at the first key whose explanation is empty goes on with the
// third key. Money is exact: a price keeps the decimals it is written with
// (up to nine), the charge is computed at that scale and rounded to cents
// once, when it is written "0.00".
struct PricedFields {
    QString rate;    // field 8, "0.00"
    QString charge;  // field 9, "0.00"
    QString type;    // field 10, calltype.TypeRemark
    QString explain; // field 11, explanation or area name, "(延时内)" when free
};

class TariffPricer
{
public:
    enum Status {
        Priced,     // the ladders ran (some fields may stay empty)
        BadTariff,  // a tariff value is not a number: the call stays unpriced
        LookupFailed
    };

    // With a cache the tariff rows are read once and kept (TariffCache).
    explicit TariffPricer(Database &db, TariffCache *cache = nullptr) : m_db(db), m_cache(cache) {}

    // `number` is field 4 as identified (second-stage code cut off),
    // `workSeconds` the call's duration. `detail` explains a failure.
    Status price(const QString &trunk, const QString &number, qint64 workSeconds, PricedFields &out,
                 QString *detail = nullptr);

    // The first n characters of the number, blanks and control characters
    // trimmed; a shorter number gives the whole number.
    static QString prefix(const QString &number, int n);

private:
    Database &m_db;
    TariffCache *m_cache;
};
