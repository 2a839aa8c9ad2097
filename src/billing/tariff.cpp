/*
 * Prices one call by walking a list of keys from tariff row to tariff row. TariffPricer::price
 * picks a ladder from the trunk and the first digits, looks each key up through TariffTables, and
 * hands a usable row to Run, which writes into the caller's PricedFields. The row then decides
 * whether the walk goes on, so a later step can overwrite what an earlier one wrote. An unreadable
 * number or a failed lookup is thrown from any depth and caught in price, which empties the fields
 * and returns a status.
 */
#include "billing/tariff.h"

#include "billing/callrecord.h"
#include "billing/money.h"
#include "billing/accountingtables.h"
#include "billing/sqlstep.h"

#include <vector>

namespace {

// Thrown by the readers below and caught in TariffPricer::price, which puts the column and its
// text into the detail message.
struct BadNumber {
    QString column;
    QString text;
};
using Row = TariffRow;

// Throws rather than falling back to 0, because a period or delay of 0 has a meaning of its own in
// the rules below.
qint64 whole(const Row &r, const char *column)
{
    const QString t = r[column];
    if (auto v = money::parseWhole(t))
        return *v;
    throw BadNumber{QString::fromLatin1(column), t};
}

// A price at the scale it is written with; more decimals than the program
// computes with, or a value too large, is a bad tariff as any other text.
money::Decimal price(const Row &r, const char *column)
{
    const QString t = r[column];
    if (auto v = money::parseExact(t))
        return *v;
    throw BadNumber{QString::fromLatin1(column), t};
}

// An arithmetic step without a result becomes a bad tariff too. The column named is the one whose
// price went into the sum, so the message points at a text that can be corrected.
money::Decimal checked(std::optional<money::Decimal> d, const char *column, const Row &r)
{
    if (d)
        return *d;
    throw BadNumber{QString::fromLatin1(column), r[column]};
}

// periods × price, rounded to cents once, here.
QString charge(money::Decimal d)
{
    return money::format2(d);
}

enum class Ladder { Trunk, International, Domestic, IP, Local };

// One Run serves the whole walk of a call: it writes into the caller's fields and keeps the
// seconds still to be charged.
class Run
{
public:
    Run(PricedFields &out, qint64 work) : f(out), work(work) {}

    // Rules 1 and 2; returns true when the call is longer than the free
    // period (and gives the free period).
    bool common(const Row &r, bool domestic, qint64 &freePeriod)
    {
        // Rate, type and explanation are set before the free period is tested, so a free call
        // shows them as well.
        f.rate = charge(price(r, "price"));
        f.type = r["typeremark"];
        f.explain = domestic ? r["chs"] : r["explain"];
        freePeriod = whole(r, "delay");
        // The limit itself is free: with a delay of 5, a call of 5 seconds costs 0.00 and one of 6
        // goes on to the charge.
        if (work <= freePeriod) {
            f.charge = QStringLiteral("0.00");
            f.explain += QStringLiteral("(延时内)");
            return false;
        }
        return true;
    }

    // Rule 3: chargeable seconds, then periods begun times the price. With
    // `zeroCondition` the charge is computed only when the period and price
    // texts both differ from "0". A period of 0 is never divided by.
    void rule3(const Row &r, qint64 freePeriod, bool zeroCondition)
    {
        // The shortened time stays in the Run, so a later step of the same walk starts from it.
        work -= freePeriod;
        if (zeroCondition && (r["segment"] == QLatin1String("0") || r["price"] == QLatin1String("0")))
            return;
        const qint64 seg = whole(r, "segment");
        if (seg == 0)
            return;
        // A period begun counts in full: 130 seconds less 10 free are 120, two periods of 60; at
        // 0.30 each the charge is 0.60. With 121 seconds left it would be three periods and 0.90.
        f.charge = charge(checked(money::times(price(r, "price"), money::periodsBegun(work, seg)), "price", r));
    }

    void trunkStep(const Row &r)
    {
        qint64 freePeriod = 0;
        if (!common(r, false, freePeriod))
            return;
        if (r["segment"].isEmpty() && r["price"].isEmpty()) {
            f.charge = QStringLiteral("0.00");
            return;
        }
        rule3(r, freePeriod, false);
    }

    void longStep(const Row &r, bool domestic)
    {
        qint64 freePeriod = 0;
        if (common(r, domestic, freePeriod))
            rule3(r, freePeriod, true);
    }

    void localStep(const Row &r, bool firstKey)
    {
        qint64 freePeriod = 0;
        if (!common(r, false, freePeriod))
            return;
        // The first key tests "zero" on the text; later keys on the value.
        auto isZero = [&](const char *column, bool decimal) {
            if (firstKey)
                return r[column] == QLatin1String("0");
            // A price of "0.00" is therefore zero at a later key but not at the first. Reading the
            // value can also throw BadNumber, which the text comparison cannot.
            return decimal ? price(r, column).units == 0 : whole(r, column) == 0;
        };
        if (isZero("price", true) && isZero("beginsegment", false) && isZero("beginprice", true)) {
            f.charge = QStringLiteral("0.00");
            return;
        }
        // A starting period has a flat price and only the time after it is counted in periods.
        // With 180 seconds for 0.22, then 0.11 per 60, a chargeable time of 200 seconds costs 0.22
        // + 1 × 0.11 = 0.33.
        if (!isZero("beginsegment", false) && !isZero("beginprice", true)) {
            const qint64 s = work - freePeriod;
            const qint64 firstPeriod = whole(r, "beginsegment");
            const money::Decimal firstPrice = price(r, "beginprice");
            if (s <= firstPeriod) {
                f.charge = charge(firstPrice);
                return;
            }
            const qint64 seg = whole(r, "segment");
            if (seg == 0)
                return;
            const money::Decimal rest =
                checked(money::times(price(r, "price"), money::periodsBegun(s - firstPeriod, seg)), "price", r);
            f.charge = charge(checked(money::plus(firstPrice, rest), "price", r));
            return;
        }
        // (A first key with an empty period and price would be charged
        // "0.00" here, but the first key is only found when both are set.)
        rule3(r, freePeriod, true);
    }

    PricedFields &f;
    qint64 work;
};

bool nonEmpty(const Row &r, std::initializer_list<const char *> columns)
{
    for (const char *c : columns)
        if (r[c].isEmpty())
            return false;
    return true;
}

} // namespace

QString TariffPricer::prefix(const QString &number, int n)
{
    return trimBlanks(number.left(n));
}

TariffPricer::Status TariffPricer::price(const QString &trunk, const QString &number, qint64 workSeconds,
                                         PricedFields &out, QString *detail)
{
    out = PricedFields{};
    Run run(out, workSeconds);
    try {
        TariffTables tables(m_db, m_cache);
        if (!tables.trunkOffice(trunk)["trknumber"].isEmpty()) {
            run.trunkStep(tables.trunkTariff(trunk));
            return Priced;
        }
        Ladder ladder = Ladder::Local;
        // "00" has to be tested before "0", since an international number begins with both.
        if (number.startsWith(QLatin1String("00")))
            ladder = Ladder::International;
        else if (number.startsWith(QLatin1Char('0')))
            ladder = Ladder::Domestic;
        else {
            for (const char *ip : {"17909", "17911", "17931", "17969", "193"})
                if (number.startsWith(QLatin1String(ip)))
                    ladder = Ladder::IP;
        }

        // Keys are tried in this order, so most ladders go from the most specific prefix to the
        // least; the international one starts with the shortest. A local 83920000 gives 839200,
        // 83920, 8392, 839, 83, CITY. A number shorter than the prefix repeats itself as a key.
        std::vector<QString> keys;
        switch (ladder) {
        case Ladder::International:
            for (int n = 3; n <= 7; ++n)
                keys.push_back(prefix(number, n));
            keys.push_back(QStringLiteral("00"));
            break;
        case Ladder::Domestic:
            for (int n = 9; n >= 3; --n)
                keys.push_back(prefix(number, n));
            keys.push_back(QStringLiteral("0"));
            break;
        case Ladder::IP:
            // No general key closes this ladder: when no prefix matches, the fields stay empty and
            // the status is still Priced.
            for (int n = 10; n >= 4; --n)
                keys.push_back(prefix(number, n));
            break;
        case Ladder::Local:
            for (int n = 6; n >= 2; --n)
                keys.push_back(prefix(number, n));
            keys.push_back(QStringLiteral("CITY"));
            break;
        case Ladder::Trunk:
            break;
        }

        size_t i = 0;
        while (i < keys.size()) {
            bool found = false;
            Row r;
            switch (ladder) {
            case Ladder::International:
            case Ladder::IP:
                r = tables.longStep(keys[i]);
                found = nonEmpty(r, {"segment", "price", "delay"});
                if (found)
                    run.longStep(r, false);
                break;
            case Ladder::Domestic:
                r = tables.domesticStep(keys[i]);
                found = nonEmpty(r, {"segment", "price", "delay"});
                if (found)
                    run.longStep(r, true);
                break;
            case Ladder::Local:
                r = tables.localStep(keys[i]);
                // The first local key needs a complete tariff, later ones just an explanation. A
                // later key without one sets the charge to 0.00, which stands unless a following
                // step replaces it.
                found = i == 0 ? nonEmpty(r, {"segment", "price", "delay"}) : nonEmpty(r, {"explain"});
                if (found)
                    run.localStep(r, i == 0);
                else if (i > 0)
                    out.charge = QStringLiteral("0.00");
                break;
            case Ladder::Trunk:
                break;
            }
            const bool goOn = ladder == Ladder::Domestic ? r["ids"].isEmpty() : r["explain"].isEmpty();
            if (!goOn)
                break;
            i += (found && i == 0) ? 2 : 1;
        }
        return Priced;
    } catch (const BadNumber &bad) {
        // Clears what earlier steps had filled in, so a failed call never carries half a price.
        out = PricedFields{};
        if (detail)
            *detail = QStringLiteral("资费数值无效：%1=\"%2\"").arg(bad.column, bad.text);
        return BadTariff;
    } catch (const SqlFail &err) {
        out = PricedFields{};
        if (detail)
            *detail = err.text;
        return LookupFailed;
    }
}
