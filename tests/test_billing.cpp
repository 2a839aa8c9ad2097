// Call accounting: call-record lines, tariff ladders, storage, the live call
// list and forwarding, driven through the engine against a real database.
#include "test_billing_fixture.h"

#include "billing/calllist.h"
#include "billing/forwarding.h"
#include "billing/money.h"
#include "billing/tariff.h"
#include "store/programfolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

// ---------------------------------------------------------------- ladders

struct LadderCase {
    // Label printed with a failed check. The loop uses non-fatal checks, so one run can report
    // several failing ladders and the label tells them apart.
    const char *what;
    const char *trunk;
    const char *number;
    // Call length in seconds. Started periods are charged whole: 125 s at 0.30 a minute is three
    // periods, 0.90.
    qint64 seconds;
    // Expected result texts, compared character by character. An empty charge and "0.00" are
    // different results: the first leaves the field blank, the second is a charge of nothing.
    const char *rate, *charge, *type, *explain;
};

// Prices a table of calls straight through TariffPricer, without the record parser or storage. One
// fixture serves the whole table, so the rows depend on pricing leaving the tariff data as it is.
TEST(TariffLadder, PricesEveryLadderExactly)
{
    BillingFixture fx;
    // Neighbouring rows pin the edges. The local amounts fit a first period of 180 s for 0.22 and
    // then 0.11 per started minute: 150 s gives 0.22, 200 s gives 0.22 + 0.11 = 0.33, and 241 s
    // has 61 s left over, two minutes, so 0.44. A free period includes its last second: 10 s costs
    // nothing, but 11 s costs the full 0.50.
    const LadderCase cases[] = {
        {"local first period 150 s", "01", "87650000", 150, "0.11", "0.22", "市话", "本地"},
        {"local 200 s", "01", "87650000", 200, "0.11", "0.33", "市话", "本地"},
        {"local 241 s", "01", "87650000", 241, "0.11", "0.44", "市话", "本地"},
        {"domestic 125 s", "01", "01012345678", 125, "0.30", "0.90", "国内长途", "北京"},
        {"domestic 6-char area", "01", "0755123456", 60, "0.30", "0.30", "国内长途", "深圳南山"},
        {"domestic other area", "01", "0999123", 61, "0.30", "0.60", "国内长途", "其他"},
        {"free period 8 s", "01", "13800001111", 8, "0.50", "0.00", "移动网", "手机(延时内)"},
        {"free period 10 s", "01", "13800001111", 10, "0.50", "0.00", "移动网", "手机(延时内)"},
        {"free period 11 s", "01", "13800001111", 11, "0.50", "0.50", "移动网", "手机"},
        {"international 001 before 0011", "01", "00112345", 60, "8.00", "8.00", "国际长途", "美国"},
        {"international 00 row", "01", "0044123", 121, "10.00", "30.00", "国际长途", "国际"},
        {"trunk tariff beats 00", "05", "0011234", 61, "0.50", "1.00", "市话", "中继计费"},
        {"trunk tariff segment 0", "06", "0011234", 61, "0.50", "", "市话", "中继零"},
        {"trunk without office number", "07", "87650000", 150, "0.11", "0.22", "市话", "本地"},
        {"IP price \"0\" leaves charge", "01", "1790912345", 60, "0.00", "", "IP电话", "IP0"},
        {"IP price \"0.00\" charges 0.00", "01", "1791112345", 60, "0.00", "0.00", "IP电话", "IP00"},
        {"IP 6 s periods", "01", "1793101085551234", 13, "0.07", "0.21", "IP电话", "IP"},
        {"IP without a row is not local", "01", "19312345", 60, "", "", "", ""},
        {"CITY only, other area ignored", "01", "55550000", 61, "0.10", "0.20", "市话", "市内"},
        {"0 s within any free period", "01", "87650000", 0, "0.11", "0.00", "市话", "本地(延时内)"},
        {"found first key goes on at third key", "01", "66666600", 61, "0.30", "0.60", "市话", "六"},
        {"first key: \"0.00\" is not zero", "01", "77777700", 200, "0.11", "0.11", "市话", "首键"},
        {"later key: \"0.00\" is zero", "01", "77880000", 200, "0.11", "0.44", "市话", "后键"},
        {"first key free tariff", "01", "88888800", 200, "0.00", "0.00", "市话", "免费"},
        {"four-decimal price rounds", "01", "33330000", 60, "0.13", "0.13", "市话", "四位"},
        {"four-decimal price, 2 periods", "01", "33330000", 61, "0.13", "0.25", "市话", "四位"},
        // Prices with more decimals are priced at their own scale and the
        // charge is rounded once: 3600 × 0.00167 = 6.012, 600 × 0.01234 = 7.404.
        {"five decimals, 3600 periods of 1 s", "01", "22220000", 3600, "0.00", "6.01", "市话", "五位"},
        {"five decimals, 600 periods of 6 s", "01", "23230000", 3600, "0.01", "7.40", "市话", "五位六秒"},
        {"first period and rest at different scales", "01", "24240000", 100 + 6 * 500, "0.00", "0.13", "市话",
         "九位"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that a field the pricer leaves alone shows up empty instead
        // of keeping the previous case's text.
        PricedFields out;
        QString detail;
        EXPECT_EQ(TariffPricer(fx.data).price(QString::fromLatin1(c.trunk), QString::fromLatin1(c.number),
                                                   c.seconds, out, &detail),
                  TariffPricer::Priced)
            << c.what << detail.toStdString();
        // The rate is shown with two decimals but is not what the charge is computed from: the
        // five-decimal case shows "0.00" and still charges 6.01 for 3600 periods.
        EXPECT_EQ(out.rate.toStdString(), c.rate) << c.what;
        // Rounding comes after multiplying. The four-decimal tariff gives 0.13 for one period and
        // 0.25 for two; doubling the rounded price would give 0.26.
        EXPECT_EQ(out.charge.toStdString(), c.charge) << c.what;
        // The expected type and explanation are UTF-8 literals, so they need fromUtf8; fromLatin1
        // would turn each byte into a character of its own.
        EXPECT_EQ(out.type, QString::fromUtf8(c.type)) << c.what;
        EXPECT_EQ(out.explain, QString::fromUtf8(c.explain)) << c.what;
    }
}

// Covers the two trimming helpers and the prefix cut used to look up a number. Blanks, tabs, line
// ends and control characters go from the ends only; the blank inside "12 34" stays.
TEST(TariffLadder, PrefixesAndFieldsLoseBlanksAndControlCharacters)
{
    const struct {
        const char *text;
        // Expected text after trimming both ends, and after trimming the right end alone. In the
        // last row the literal is split in two because "\x018" would be read as one longer hex
        // escape, not as the control character followed by the digit 8.
        const char *both, *right;
    } cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {" \t801\r\n", "801", " \t801"},
        {"12 34  \r\n", "12 34", "12 34"},
        {"\x01" "8", "8", "\x01" "8"},
    };
    // The two helpers differ only where the text starts with something to trim: " \t801\r\n"
    // becomes "801" from one and " \t801" from the other.
    for (const auto &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(trimBlanks(t), QString::fromLatin1(c.both)) << c.text;
        EXPECT_EQ(trimRight(t), QString::fromLatin1(c.right)) << c.text;
    }
    // A prefix is cut first, then trimmed; a short number gives all of it.
    EXPECT_EQ(TariffPricer::prefix(QStringLiteral("8765  \r\n"), 6), QStringLiteral("8765"));
    // Shows the order of the two steps: the first three characters are " 87", which trim to "87".
    // Trimming first would give "876" and so look up a different prefix.
    EXPECT_EQ(TariffPricer::prefix(QStringLiteral(" 8765"), 3), QStringLiteral("87"));
    EXPECT_EQ(TariffPricer::prefix(QStringLiteral("87"), 6), QStringLiteral("87"));
}

// A tariff that cannot be read must give BadTariff with the result fields blank, never a guessed
// amount. The engine relies on this to store such a call without a price.
TEST(TariffLadder, NonNumericTariffLeavesCallUnpriced)
{
    BillingFixture fx;
    PricedFields out;
    QString detail;
    EXPECT_EQ(TariffPricer(fx.data).price(QStringLiteral("01"), QStringLiteral("44440000"), 60, out, &detail),
              TariffPricer::BadTariff);
    // No partial result: even the type and explanation, which are plain text in the tariff, stay
    // blank when its price cannot be read.
    EXPECT_TRUE(out.rate.isEmpty() && out.charge.isEmpty() && out.type.isEmpty() && out.explain.isEmpty());
    // The detail quotes the offending value, so whoever reads the report can find the tariff row
    // to correct.
    EXPECT_TRUE(detail.contains(QStringLiteral("abc")));
    // More decimals than a price can carry (nine) is a bad tariff too, not
    // a price rounded to something else.
    EXPECT_EQ(TariffPricer(fx.data).price(QStringLiteral("01"), QStringLiteral("25250000"), 60, out, &detail),
              TariffPricer::BadTariff);
    EXPECT_TRUE(out.charge.isEmpty());
    EXPECT_TRUE(detail.contains(QStringLiteral("0.0000000001")));
}

// A local call that matches no row is charged "0.00" with the other fields blank. This differs
// from an IP call without a row, whose charge is blank as well.
TEST(TariffLadder, LocalWithoutAnyRowLeavesChargeZero)
{
    BillingFixture fx;
    // CITY is the row that local numbers fall back to: with it in place, 12345678 is priced at
    // 0.10 a minute. Deleting it leaves nothing to match this number.
    QSqlQuery(fx.data.db()).exec(QStringLiteral("delete from localprice where headnbr='CITY'"));
    PricedFields out;
    TariffPricer(fx.data).price(QStringLiteral("01"), QStringLiteral("12345678"), 60, out);
    EXPECT_EQ(out.charge, QStringLiteral("0.00"));
    EXPECT_TRUE(out.rate.isEmpty() && out.type.isEmpty() && out.explain.isEmpty());
}

// Amounts are held as whole units with a scale, the number of decimals, so no binary fraction is
// involved: ".5" at scale 4 is 5000 units.
TEST(Money, ParsesAndFormatsExactly)
{
    // Empty text reads as zero and not as an error, unlike text that holds something other than a
    // plain number.
    EXPECT_EQ(money::parseDecimal(QStringLiteral(""), 4), 0);
    EXPECT_EQ(money::parseDecimal(QStringLiteral(".5"), 4), 5000);
    EXPECT_EQ(money::parseDecimal(QStringLiteral("0.30"), 4), 3000);
    // A fixed scale never rounds: more decimals are refused.
    EXPECT_FALSE(money::parseDecimal(QStringLiteral("1.00005"), 4));
    // Trailing zeros do not count as extra decimals: "1.50000" fits scale 2 as 150 units, whereas
    // "1.00005" has a real fifth decimal and is refused at scale 4.
    EXPECT_EQ(money::parseDecimal(QStringLiteral("1.50000"), 2), 150);
    // A tariff value keeps its own scale.
    const struct {
        const char *text;
        bool ok;
        // The value is units divided by ten to the power of scale. Trailing zeros are dropped
        // first, so "2.500" is 25 at scale 1, and "12" is 12 at scale 0. The twenty nines are
        // refused because they do not fit in 64 bits.
        qint64 units;
        int scale;
    } exact[] = {
        {"0.00167", true, 167, 5}, {"0.01234", true, 1234, 5}, {"12", true, 12, 0}, {"", true, 0, 0},
        {"2.500", true, 25, 1},    {"0.123456789", true, 123456789, 9},            {"0.0000000001", false, 0, 0},
        {"-1", false, 0, 0},       {"1e3", false, 0, 0},        {"99999999999999999999", false, 0, 0},
    };
    for (const auto &c : exact) {
        const auto d = money::parseExact(QString::fromLatin1(c.text));
        // A fatal check: a wrong verdict on one text ends the test here.
        ASSERT_EQ(d.has_value(), c.ok) << c.text;
        if (d) {
            EXPECT_EQ(d->units, c.units) << c.text;
            EXPECT_EQ(d->scale, c.scale) << c.text;
        }
    }
    // 167 units times 3600 is 601200 at scale 5, that is 6.012, which is rounded once to 6.01.
    // Rounding the price first would make the charge zero.
    EXPECT_EQ(money::format2(*money::times(*money::parseExact(QStringLiteral("0.00167")), 3600)),
              QStringLiteral("6.01"));
    // Adding amounts of different scales needs a common scale first: 0.22 becomes 22000 at scale
    // 5, plus 1234 is 23234, or 0.23234, shown as 0.23.
    EXPECT_EQ(money::format2(*money::plus({22, 2}, {1234, 5})), QStringLiteral("0.23"));
    // A product beyond 64 bits gives no value. Wrapping round would turn a huge charge into a
    // plausible or negative one.
    EXPECT_FALSE(money::times({INT64_MAX / 2, 0}, 3));
    EXPECT_FALSE(money::parseDecimal(QStringLiteral("-1"), 4));
    EXPECT_FALSE(money::parseDecimal(QStringLiteral("1,5"), 4));
    // Whole numbers are stricter than decimals: a decimal point is refused even when only a zero
    // follows it.
    EXPECT_FALSE(money::parseWhole(QStringLiteral("6.0")));
    EXPECT_EQ(money::format2(3 * 1100, 4), QStringLiteral("0.33"));
    // 1250 units at scale 4 is 0.1250, exactly half way between two cents, and goes up to 0.13.
    EXPECT_EQ(money::format2(1250, 4), QStringLiteral("0.13"));
    // The whole part of -0.05 is zero and carries no sign, so the minus has to be written
    // separately or the amount would read as positive.
    EXPECT_EQ(money::format2(-5, 2), QStringLiteral("-0.05"));
    // 0.1 + 0.2 style sums stay exact.
    EXPECT_EQ(money::format2(3 * 1000 + 2 * 1000 + 1000, 4), QStringLiteral("0.60"));
}

// Checks amounts on both sides of zero and at the limits of the type, through both formatters,
// which must agree at scale 2.
TEST(Money, CentsAsTextWithTheSignInFront)
{
    const struct {
        // The last two cases are the ends of qint64. The lowest value has no positive counterpart,
        // so a formatter cannot simply negate it and print the result.
        qint64 cents;
        const char *text;
    } cases[] = {
        {0, "0.00"},
        {5, "0.05"},
        {100, "1.00"},
        {1234567, "12345.67"},
        {-1, "-0.01"},
        {-50, "-0.50"},
        {-99, "-0.99"},
        {-100, "-1.00"},
        {-704733, "-7047.33"},
        {-131694, "-1316.94"},
        {-1000000, "-10000.00"},
        {std::numeric_limits<qint64>::max(), "92233720368547758.07"},
        {std::numeric_limits<qint64>::min(), "-92233720368547758.08"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(money::formatCents(c.cents), QString::fromLatin1(c.text)) << c.cents;
        // The same text from any scale.
        EXPECT_EQ(money::format2(c.cents, 2), QString::fromLatin1(c.text)) << c.cents;
    }
    // Rounding a negative amount works on its size: -0.4999 becomes -0.50.
    EXPECT_EQ(money::format2(-4999, 4), QStringLiteral("-0.50"));
    // An amount that rounds to nothing loses its minus sign: -0.0049 is "0.00", never "-0.00".
    EXPECT_EQ(money::format2(-49, 4), QStringLiteral("0.00"));
}

// ---------------------------------------------------------- call records

struct LineCase {
    const char *what;
    // The record as received, raw bytes. Several cases cut it short to find the length limits.
    QByteArray line;
    // What the engine must report. Outcomes other than Stored go with an empty row and an empty
    // special line in the table.
    CallRecordEngine::Outcome outcome;
    QStringList row; // expected call row = bill row (empty when not stored)
    QByteArray special; // expected special-format line (when stored)
};

// Builds an expected call row from UTF-8 literals. The order is that of the call row: name,
// extension, department, trunk, number, date, start, duration, rate, charge, type, explanation.
static QStringList row(std::initializer_list<const char *> f)
{
    QStringList out;
    for (const char *s : f)
        out << QString::fromUtf8(s);
    return out;
}

// Runs a record through parsing, pricing, storage and forwarding, and checks that the returned
// row, the database row and the bytes sent agree.
TEST(CallRecord, LinesGiveCallRowBillRowAndSpecialLine)
{
    // A complete record whose times are 95 s apart, two started minutes. The short cases are cut
    // from it with left(), plus a two-byte line end.
    const QByteArray full = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    // 28 bytes plus the line end make 30, the shortest line stored here; one byte fewer is
    // ignored. Without an end time the start is 12:34:56, not the 08:15:30 of the full record, and
    // the duration is 0. An unreadable time blanks both start and duration but the call is still
    // kept. An end before the start is taken as the next day: 23:59:50 to 00:00:10 is 20 s.
    const LineCase cases[] = {
        {"61 chars, 801;", full, CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("     801202403050815300000095") .replace("0000095", "   95") + "  0.22" + "87650000        " + "\n\r"},
        {"short number field", QByteArray("*801; 01 00 24-03-05 08:15:30 08:17:05 12345678  \r\n"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "12345678", "2024-03-05", "08:15:30", "95", "0.10", "0.20", "市话", "市内"}),
         QByteArray("     80120240305081530   95  0.20        12345678\n\r")},
        {"29 chars", full.left(27) + "\r\n", CallRecordEngine::Ignored, {}, {}},
        {"30 chars: no end time", full.left(28) + "\r\n", CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "", "2024-03-05", "12:34:56", "0", "0.10", "0.00", "市话", "市内(延时内)"}),
         QByteArray("     80120240305123456    0  0.00                \n\r")},
        {"37 chars: unreadable end", full.left(35) + "\r\n", CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "", "2024-03-05", "", "", "0.10", "0.00", "市话", "市内(延时内)"}),
         QByteArray("     80120240305       0.00                \n\r")},
        {"38 chars: unreadable end", full.left(36) + "\r\n", CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "", "2024-03-05", "", "", "0.10", "0.00", "市话", "市内(延时内)"}),
         QByteArray("     80120240305       0.00                \n\r")},
        {"unknown extension: stored under the number received",
         recordLine("999;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"), CallRecordEngine::Stored,
         row({"分机用户", "999", "office", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("     99920240305081530   95  0.2287650000        \n\r")},
        {"empty extension field", recordLine(";;;;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::UnknownExtension, {}, {}},
        {"extension field of blanks", recordLine("    ", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::UnknownExtension, {}, {}},
        {"extension field of blanks and separators", recordLine("; ; ", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::UnknownExtension, {}, {}},
        {"sixteen zeros", recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "00000000000000001234"),
         CallRecordEngine::ZeroNumber, {}, {}},
        {"roaming 05, no account", recordLine("8001", "01", "05", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::Stored,
         row({"漫游用户05", "", "special", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("!     0520240305081530   95  0.2287650000        \n\r")},
        {"roaming 05 from an extension the grid does not hold",
         recordLine("999;", "01", "05", "24-03-05", "08:15:30", "08:17:05", "87650000"), CallRecordEngine::Stored,
         row({"漫游用户05", "999", "special", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("!     0520240305081530   95  0.2287650000        \n\r")},
        {"roaming 00, account 8001 in row 12", recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::Stored,
         row({"李四", "8001", "财务部", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("    800120240305081530   95  0.2287650000        \n\r")},
        {"roaming field of blanks: the extension's own account",
         recordLine("8001", "01", "  ", "24-03-05", "08:15:30", "08:17:05", "87650000"), CallRecordEngine::Stored,
         row({"李四", "8001", "财务部", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("    800120240305081530   95  0.2287650000        \n\r")},
        {"account with a name and no department", recordLine("802;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"),
         CallRecordEngine::Stored,
         row({"张三", "802", "office", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("     80220240305081530   95  0.2287650000        \n\r")},
        {"midnight", recordLine("801;", "01", "00", "24-03-05", "23:59:50", "00:00:10", "87650000"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "23:59:50", "20", "0.11", "0.22", "市话", "本地"}),
         QByteArray("     80120240305235950   20  0.2287650000        \n\r")},
        {"equal times", recordLine("801;", "01", "00", "24-03-05", "10:00:00", "10:00:00", "87650000"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "10:00:00", "0", "0.11", "0.00", "市话", "本地(延时内)"}),
         QByteArray("     80120240305100000    0  0.0087650000        \n\r")},
        {"bad digits", recordLine("801;", "01", "00", "24-03-05", "1a:00:00", "10:00:00", "87650000"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "", "", "0.11", "0.00", "市话", "本地(延时内)"}),
         QByteArray("     80120240305       0.0087650000        \n\r")},
        {"hour out of range", recordLine("801;", "01", "00", "24-03-05", "24:00:00", "10:00:00", "87650000"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "", "", "0.11", "0.00", "市话", "本地(延时内)"}),
         QByteArray("     80120240305       0.0087650000        \n\r")},
        {"second-stage code cut", recordLine("801;", "03", "00", "24-03-05", "08:15:30", "08:17:05", "96123456"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "03", "6123456", "2024-03-05", "08:15:30", "95", "0.10", "0.20", "市话", "市内"}),
         QByteArray("     80120240305081530   95  0.206123456         \n\r")},
        {"second-stage code not applied", recordLine("801;", "04", "00", "24-03-05", "08:15:30", "08:17:05", "96123456"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "04", "96123456", "2024-03-05", "08:15:30", "95", "0.10", "0.20", "市话", "市内"}),
         QByteArray("     80120240305081530   95  0.2096123456        \n\r")},
        {"stars and semicolons removed", recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "*8765;0000"),
         CallRecordEngine::Stored,
         row({"分机用户1", "801", "office", "01", "87650000", "2024-03-05", "08:15:30", "95", "0.11", "0.22", "市话", "本地"}),
         QByteArray("     80120240305081530   95  0.2287650000        \n\r")},
    };
    for (const auto &c : cases) {
        // A new fixture per case: the check for exactly one bill row, the balance of 8001 and the
        // captured port bytes would otherwise include earlier cases.
        BillingFixture fx;
        fx.sw.forwarding = true;
        // In the special format a dropped call forwards nothing, since the line is built from the
        // priced row. The raw format behaves differently and has its own test.
        fx.sw.special = true;
        const auto r = fx.engine.PriceCallRecord(c.line);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        const QStringList bill = billRows(fx.data.db());
        // An empty expected row marks a call that must leave no trace: no bill row, no forwarded
        // bytes, no deduction.
        if (c.row.isEmpty()) {
            EXPECT_TRUE(bill.isEmpty()) << c.what;
            EXPECT_TRUE(fx.port.isEmpty()) << c.what;
            // No account is touched: 8001 keeps its balance of 5.00.
            EXPECT_TRUE(fx.deductions.isEmpty()) << c.what;
            QSqlQuery q(fx.data.db());
            // Reads the balance from the database as well, because an empty deductions list alone
            // would not show that the stored amount is unchanged.
            q.exec(QStringLiteral("select symoney from exeuser where ext='8001'"));
            ASSERT_TRUE(q.next()) << c.what;
            EXPECT_EQ(money::parseSignedCents(q.value(0).toString()), 500) << c.what;
            continue;
        }
        // The row handed back to the caller is checked apart from the stored one, so a difference
        // between what is shown and what is saved is caught.
        EXPECT_EQ(QStringList(r.row.begin(), r.row.end()), c.row) << c.what;
        // Fatal, because the next check reads the first bill row and would run past the end of an
        // empty list.
        ASSERT_EQ(bill.size(), 1) << c.what;
        EXPECT_EQ(bill[0], c.row.join(QLatin1Char('|'))) << c.what;
        EXPECT_EQ(fx.port, c.special) << c.what << "\n got " << fx.port.toStdString();
        // The result also carries the bytes sent, so a caller can see them without watching the
        // port.
        EXPECT_EQ(r.forwarded, c.special) << c.what;
    }
}

// In the plain format the received bytes are passed on unchanged, whatever becomes of the call:
// stored without an account, dropped for its zeros or stored normally.
TEST(CallRecord, PlainFormatForwardsRawLineEvenWhenDropped)
{
    BillingFixture fx;
    fx.sw.forwarding = true;
    const QByteArray unknown = recordLine("999;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    // A number of sixteen zeros is dropped as ZeroNumber, yet its line must still reach the port.
    const QByteArray zeros = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "0000000000000000");
    const QByteArray good = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    fx.engine.PriceCallRecord(unknown);
    fx.engine.PriceCallRecord(zeros);
    fx.engine.PriceCallRecord(good);
    // Comparing with the three lines joined checks order, content and that nothing is added
    // between them.
    EXPECT_EQ(fx.port, unknown + zeros + good);
    // The unknown extension's call is stored too; the zeros are not.
    EXPECT_EQ(billRows(fx.data.db()).size(), 2);
    // The unknown extension is reported, not asked about in a box.
    ASSERT_EQ(fx.reports.size(), 1);
    EXPECT_TRUE(fx.reports[0].contains(QStringLiteral("软件中不存在号码：999")));
    EXPECT_TRUE(fx.home.prompts.messages.isEmpty());
    // A closed forwarding port is skipped silently; the call is still stored.
    fx.portOpen = false;
    // Clears what the earlier calls sent, so that the emptiness check below speaks only of the
    // call made with the port closed.
    fx.port.clear();
    EXPECT_EQ(fx.engine.PriceCallRecord(good).outcome, CallRecordEngine::Stored);
    EXPECT_TRUE(fx.port.isEmpty());
    // Still the one report from the unknown extension: a closed port adds none, as it would
    // otherwise repeat for call after call.
    EXPECT_EQ(fx.reports.size(), 1);
}

// A call from an extension the grid does not hold is kept and listed, but no money moves, even
// when an account for that extension exists in the database.
TEST(CallRecord, UnknownExtensionIsStoredWithoutAccountAndWarnedOnce)
{
    BillingFixture fx;
    CallListModel list;
    fx.engine.callList = &list;
    // 8001 has a limited account (balance 5.00) but is taken out of the grid,
    // as before the first download.
    fx.grids.ExtGrid.setCell(1, 12, QString());
    const QByteArray call = recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    const QByteArray roaming = recordLine("8001", "01", "05", "24-03-05", "09:00:00", "09:01:35", "87650000");
    const QByteArray other = recordLine("777;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    // Two extensions are sent twice each, with a roaming call between them, so a notice per call
    // would give five reports instead of two.
    for (const QByteArray &l : {call, call, roaming, other, other}) {
        const auto r = fx.engine.PriceCallRecord(l);
        EXPECT_EQ(r.outcome, CallRecordEngine::Stored);
        // Grid row 0 in the result means that the extension was not found in the grid.
        EXPECT_EQ(r.gridRow, 0);
    }
    EXPECT_EQ(list.callsAdded(), 5);
    // Priced by its number, under the extension as received; the account's
    // name is still found; a roaming account's call keeps the extension too.
    const QStringList bill = billRows(fx.data.db());
    // Fatal because the rows are then read by index, in the order the calls were sent.
    ASSERT_EQ(bill.size(), 5);
    EXPECT_EQ(bill[0], QStringLiteral("李四|8001|财务部|01|87650000|2024-03-05|08:15:30|95|0.11|0.22|市话|本地"));
    EXPECT_EQ(bill[2], QStringLiteral("漫游用户05|8001|special|01|87650000|2024-03-05|09:00:00|95|0.11|0.22|市话|本地"));
    // With neither a grid row nor an account there is only the bare default name; an extension
    // found in the grid gets a number after it, as in 分机用户1.
    EXPECT_EQ(bill[3], QStringLiteral("分机用户|777|office|01|87650000|2024-03-05|08:15:30|95|0.11|0.22|市话|本地"));
    // No deduction and no account row made for them.
    EXPECT_TRUE(fx.deductions.isEmpty());
    // The rows read name, extension, roaming number and balance. 8001 still has its 5.00 although
    // three calls came from it, and neither 777 nor the roaming account 05 was created.
    EXPECT_EQ(accountRows(fx.data.db()), QStringList({QStringLiteral("张三|802||0"), QStringLiteral("李四|8001||5")}));
    // One notice per extension, saying the call was kept.
    ASSERT_EQ(fx.reports.size(), 2);
    // The notice has two parts: which extension is unknown, then that the call was stored. A
    // dropped call gets the first part alone.
    EXPECT_TRUE(fx.reports[0].startsWith(CallRecordEngine::unknownExtensionText(QStringLiteral("8001"))));
    EXPECT_TRUE(fx.reports[0].endsWith(CallRecordEngine::unknownExtensionStoredText()));
    EXPECT_TRUE(fx.reports[1].startsWith(CallRecordEngine::unknownExtensionText(QStringLiteral("777"))));
    EXPECT_TRUE(fx.home.prompts.messages.isEmpty());
}

// Without an open database the record is ignored altogether. The same line is stored and forwarded
// in other tests, so the closed database is the only reason here.
TEST(CallRecord, NothingWithoutDatabaseOrForAShortLine)
{
    BillingFixture fx;
    fx.sw.forwarding = true;
    const QByteArray good = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    fx.data.close();
    EXPECT_EQ(fx.engine.PriceCallRecord(good).outcome, CallRecordEngine::Ignored);
    // Raw forwarding does not happen either, although it is switched on and otherwise runs even
    // for dropped calls.
    EXPECT_TRUE(fx.port.isEmpty());
}

// The special line has fixed columns: account 8, date 8, start 6, duration 5, charge 6, number 16,
// then two closing bytes, 51 in all. A receiver that reads by position would misread everything
// after a field that grew.
TEST(Forwarding, SpecialLineFieldWidths)
{
    const CallRecordLine line(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "12345678"));
    struct Case {
        // Duration and charge that do not fit become the highest value of their column: 123456 s
        // is written as 99999 and 1234.50 as 999.99. Cutting digits off would give a believable
        // but wrong amount. The number is cut to its first 16 digits instead.
        const char *duration, *charge, *number;
        QByteArray expect;
    } cases[] = {
        {"95", "12.50", "12345678  \r\n", "     80120240305081530   95 12.50        12345678\n\r"},
        {"95", "1234.50", "12345678  \r\n", "     80120240305081530   95999.99        12345678\n\r"},
        {"95", "123.45", "12345678  \r\n", "     80120240305081530   95123.45        12345678\n\r"},
        {"123456", "0.60", "12345678  \r\n", "     8012024030508153099999  0.60        12345678\n\r"},
        {"95", "0.60", "12345678901234567890", "     80120240305081530   95  0.601234567890123456\n\r"},
    };
    for (const auto &c : cases) {
        // The braces start the row with empty fields; only the ones the line is built from are
        // filled. The date comes from the parsed record.
        CallRow r{};
        r[FExt] = QStringLiteral("801");
        r[FStart] = QStringLiteral("08:15:30");
        r[FDuration] = QString::fromLatin1(c.duration);
        r[FCharge] = QString::fromLatin1(c.charge);
        const QByteArray got = specialFormatLine(line, r, QStringLiteral("801"), {}, QString::fromLatin1(c.number));
        EXPECT_EQ(got, c.expect);
        // Checked apart from the text so that a mistake in an expected literal's blanks also shows
        // up.
        EXPECT_EQ(got.size(), 51);
    }
}

// With the file switch on, lines go to the month's text file in place of the port.
TEST(Forwarding, MonthlyFileGetsRawAndSpecialLines)
{
    BillingFixture fx;
    fx.sw.forwarding = true;
    fx.sw.toFile = true;
    const QByteArray good = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    // A missing Bill folder does not lose the call: it is made again.
    QDir(fx.home.file(QStringLiteral("Bill"))).removeRecursively();
    EXPECT_EQ(fx.engine.PriceCallRecord(good).outcome, CallRecordEngine::Stored);
    // Switched between the two calls, so that one file holds a raw line followed by a special one.
    fx.sw.special = true;
    const auto r = fx.engine.PriceCallRecord(good);
    QFile f(billTextPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each line is followed by "\r\n" in the file. The special line keeps its own "\n\r" before
    // that, so its record ends with four bytes.
    EXPECT_EQ(f.readAll(), good + "\r\n" + r.forwarded + "\r\n");
    EXPECT_TRUE(r.forwarded.endsWith("\n\r"));
    EXPECT_TRUE(fx.port.isEmpty());
}

// A forwarding file that cannot be opened must not cost the call: the row is still saved, and the
// failure is reported once.
TEST(Forwarding, UnwritableFileIsReportedAndCallKept)
{
    BillingFixture fx;
    fx.sw.forwarding = true;
    fx.sw.toFile = true;
    // A folder where the month's file should be.
    ASSERT_TRUE(QDir().mkpath(billTextPath()));
    const QByteArray good = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    // Opening fails because the path is a directory, yet the outcome is Stored: it speaks of the
    // database, not of forwarding.
    EXPECT_EQ(fx.engine.PriceCallRecord(good).outcome, CallRecordEngine::Stored);
    EXPECT_EQ(billRows(fx.data.db()).size(), 1);
    ASSERT_EQ(fx.reports.size(), 1);
    EXPECT_TRUE(fx.reports[0].startsWith(QStringLiteral("话单写入转发文件失败")));
}

// A forwarded line that does not fit whole (a file-size limit here, as a
// full disk) is taken back: the month's file keeps what it had, no half line.
TEST(Forwarding, LineThatCannotBeAppendedWholeIsTakenBack)
{
    BillingFixture fx;
    const QByteArray earlier = "earlier line\r\n";
    // The file is written directly here, so its folder has to exist beforehand. mkpath also
    // succeeds when it already does.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(billTextPath()).absolutePath()));
    {
        // The inner block closes the file, which writes out its buffered bytes before the append
        // opens it again.
        QFile f(billTextPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
    }
    QString error;
    // Starts as true so that the check below can pass only if the append itself returned false.
    bool appended = true;
    {
        // The earlier line is 14 bytes, so the limit is 24: ten of the forty new bytes would fit,
        // which forces a partial write and not an outright refusal. The block ends the limit
        // object's life before the file is checked.
        FileSizeLimit limit(quint64(earlier.size()) + 10);
        appended = AppendBillText(QByteArray(40, 'x'), &error);
    }
    EXPECT_FALSE(appended);
    QFile f(billTextPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    // The message names the file, so the operator knows which one could not be written.
    EXPECT_TRUE(error.contains(QFileInfo(billTextPath()).fileName())) << error.toStdString();
}

// Saving the bill and making the account belong together: if the bill row fails, the account must
// not appear, and the call must not be listed as though it were saved.
TEST(Storage, FailedInsertIsReportedAndNotShown)
{
    BillingFixture fx;
    CallListModel list;
    fx.engine.callList = &list;
    // The trigger makes inserts into bill fail inside the database while its other tables stay
    // writable. An account row written before the failure would therefore still be there unless it
    // is undone.
    QSqlQuery(fx.data.db()).exec(QStringLiteral("create trigger nobill before insert on bill begin "
                                                "select raise(abort, 'disk full'); end"));
    const QByteArray good = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    EXPECT_EQ(fx.engine.PriceCallRecord(good).outcome, CallRecordEngine::StoreFailed);
    // The live list shows stored calls only, so it stays in step with the bill table.
    EXPECT_EQ(list.callsAdded(), 0);
    ASSERT_EQ(fx.reports.size(), 1);
    EXPECT_TRUE(fx.reports[0].contains(QStringLiteral("话单保存失败")));
    // Nothing half done: no account row either.
    QSqlQuery q(fx.data.db());
    // 801 has no account in the fixture and a stored call would create one, so a count of zero
    // shows that nothing was left behind.
    q.exec(QStringLiteral("select count(*) from exeuser where ext='801'"));
    q.next();
    EXPECT_EQ(q.value(0).toInt(), 0);
}

// A call whose tariff is unreadable is kept with its facts, so that only the price is lost and not
// the record.
TEST(Storage, UnpricedCallIsStoredAndShown)
{
    BillingFixture fx;
    CallListModel list;
    fx.engine.callList = &list;
    const auto r = fx.engine.PriceCallRecord(
        recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "44440000"));
    // Storage and pricing are separate results: the outcome says Stored while the priced flag is
    // false.
    EXPECT_EQ(r.outcome, CallRecordEngine::Stored);
    EXPECT_FALSE(r.priced);
    EXPECT_EQ(list.callsAdded(), 1);
    // The duration of 95 s is kept, and the four fields after it (rate, charge, type, explanation)
    // are blank.
    EXPECT_EQ(billRows(fx.data.db()).value(0),
              QStringLiteral("分机用户1|801|office|01|44440000|2024-03-05|08:15:30|95||||"));
    EXPECT_EQ(fx.reports.size(), 1);
}

// Follows balances over several calls: a limited account is charged until it goes below zero,
// unlimited ones never are, and accounts that do not exist yet are made once.
TEST(Storage, AccountRowsAndDeduction)
{
    BillingFixture fx;
    // 8001 is limited (deposit 100, balance 5.00): 0.22 per call.
    const QByteArray call = recordLine("8001", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000");
    for (int i = 0; i < 22; ++i)
        fx.engine.PriceCallRecord(call);
    QSqlQuery q(fx.data.db());
    q.exec(QStringLiteral("select symoney from exeuser where ext='8001'"));
    q.next();
    // 22 calls at 22 cents are 484 cents, leaving 16 of the 500. Counting in cents keeps the sum
    // exact.
    EXPECT_EQ(money::parseSignedCents(q.value(0).toString()), 5 * 100 - 22 * 22);
    ASSERT_EQ(fx.deductions.size(), 22);
    // Index 21 is the twenty-second deduction; 16 cents left is not yet arrears.
    EXPECT_FALSE(fx.deductions[21].inArrears());
    fx.engine.PriceCallRecord(call);
    // The next call takes 22 from 16. The balance may go negative: the call has already been made,
    // so it is charged in full.
    EXPECT_EQ(fx.deductions.last().balanceCents, -6);
    EXPECT_TRUE(fx.deductions.last().inArrears());
    // Unlimited (802, deposit 0): never deducted. New accounts are made once.
    fx.engine.PriceCallRecord(recordLine("802;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    // 801 is sent twice: the first call makes its account and the second has to find it, which
    // leaves one row in the list below.
    fx.engine.PriceCallRecord(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    fx.engine.PriceCallRecord(recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    fx.engine.PriceCallRecord(recordLine("8001", "01", "07", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    // Still 23: the calls on 802, on 801 and on roaming account 07 add no deduction.
    EXPECT_EQ(fx.deductions.size(), 23);
    q.exec(QStringLiteral("select busername,ext,dept,pw,maxmoney,symoney,passorlev from exeuser "
                          "where busername in ('分机用户1','漫游用户07') order by id"));
    QStringList rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                            q.value(6).toString()}
                    .join(QLatin1Char('|'));
    // New accounts have a deposit of 0, which means unlimited. The extension account has no
    // roaming number, and the roaming account has the number but no extension.
    EXPECT_EQ(rows, QStringList({QStringLiteral("分机用户1|801|office||0|0|"),
                                 QStringLiteral("漫游用户07||special|07|0|0|")}));
}

// A roaming field that holds no number (blanks) is a call without a
// portable password: charged to the extension's account, no roaming account
// made for it.
TEST(Storage, BlankRoamingFieldChargesTheExtensionsAccount)
{
    // Both spellings of blank, and "00", must lead to the same account.
    for (const char *field : {"00", "  ", " \t"}) {
        BillingFixture fx;
        const auto r =
            fx.engine.PriceCallRecord(recordLine("8001", "01", field, "24-03-05", "08:15:30", "08:17:05", "87650000"));
        EXPECT_EQ(r.outcome, CallRecordEngine::Stored) << field;
        EXPECT_TRUE(r.roamingAccount.isEmpty()) << field;
        EXPECT_EQ(r.row[FName], QStringLiteral("李四")) << field;
        EXPECT_EQ(r.row[FExt], QStringLiteral("8001")) << field;
        ASSERT_EQ(fx.deductions.size(), 1) << field;
        EXPECT_EQ(fx.deductions[0].extension, QStringLiteral("8001")) << field;
        // 500 cents less the 22 of one call. Each pass has a new fixture, so the amount does not
        // depend on the pass before.
        EXPECT_EQ(fx.deductions[0].balanceCents, 500 - 22) << field;
        const QStringList accounts = accountRows(fx.data.db());
        // Still the two accounts of the fixture; a third would be a roaming account made for a
        // blank number.
        ASSERT_EQ(accounts.size(), 2) << accounts.join(QLatin1Char(' ')).toStdString();
        // Only the start is compared, since the balance after it has changed by the charge.
        EXPECT_TRUE(accounts[1].startsWith(QStringLiteral("李四|8001||"))) << field;
    }
}

// A roaming account typed as "6" before numbers were stored in two digits
// is the account a call for 06 names: the call takes its name and is
// charged to its deposit; no "漫游用户06" is made. A roaming field with a
// blank for a digit (" 6") names the same account.
TEST(Storage, RoamingAccountStoredInOneDigitIsChargedByTheCall)
{
    struct Case {
        const char *stored; // pw of the account 王五
        const char *field;  // the call's roaming field
    } cases[] = {{"6", "06"}, {"06", "06"}, {"6", " 6"}, {"06", "6 "}};
    // The four pairs cross the way the number is stored with the way the call carries it,
    // including a blank before or after the digit.
    for (const Case &c : cases) {
        // Adds the pair to the message of any check that fails in this pass, so the checks need no
        // label of their own.
        SCOPED_TRACE(std::string(c.stored) + " / '" + c.field + "'");
        BillingFixture fx;
        QSqlQuery q(fx.data.db());
        ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,pw,dept,maxmoney,symoney) "
                                          "values ('王五','','%1','销售部','50.00','50.00')")
                               .arg(QString::fromLatin1(c.stored))));
        const auto r =
            fx.engine.PriceCallRecord(recordLine("8001", "01", c.field, "24-03-05", "08:15:30", "08:17:05", "87650000"));
        EXPECT_EQ(r.outcome, CallRecordEngine::Stored);
        // The number is given in two digits whichever way it was stored or received, so later code
        // compares a single form.
        EXPECT_EQ(r.roamingAccount, QStringLiteral("06"));
        EXPECT_EQ(r.row[FName], QStringLiteral("王五"));
        EXPECT_EQ(r.row[FDept], QStringLiteral("销售部"));
        ASSERT_EQ(fx.deductions.size(), 1);
        EXPECT_EQ(fx.deductions[0].roamingAccount, QStringLiteral("06"));
        // The roaming account pays: 5000 cents less 22. The extension the call was made from keeps
        // its balance, as the account list below shows.
        EXPECT_EQ(fx.deductions[0].balanceCents, 5000 - 22);
        // The stored number is left as typed. A row with "6" still reads "6" after the charge,
        // with 49.78 as its balance.
        EXPECT_EQ(accountRows(fx.data.db()),
                  QStringList({QStringLiteral("张三|802||0"), QStringLiteral("李四|8001||5"),
                               QStringLiteral("王五||%1|49.78").arg(QString::fromLatin1(c.stored))}));
    }
    // A call for an account nobody typed makes it in two digits.
    BillingFixture fx;
    // A blank and one digit, for an account that does not exist yet: " 9" must create 09, or a
    // later call carrying "09" would miss it.
    fx.engine.PriceCallRecord(recordLine("8001", "01", " 9", "24-03-05", "08:15:30", "08:17:05", "87650000"));
    EXPECT_EQ(accountRows(fx.data.db()).last(), QStringLiteral("漫游用户09||09|0"));
}

// A record without an extension number is dropped, and it must not fall through to an account
// whose extension or roaming column happens to be empty.
TEST(Storage, EmptyExtensionFieldChargesNoAccount)
{
    // An extension field with no number in it, however it is filled.
    for (const char *field : {";;;;", "    ", " ;; "}) {
        BillingFixture fx;
        // The limited account 8001 is the first extension account (pw empty);
        // the roaming account 07 carries no extension (ext empty).
        QSqlQuery q(fx.data.db());
        // With 802 gone, 8001 is the first account with an empty roaming number, and it is
        // limited. A lookup with an empty key that hit it would show as a deduction.
        ASSERT_TRUE(q.exec(QStringLiteral("delete from exeuser where ext='802'")));
        // The counterpart with an empty extension, also limited, so a wrong match by extension
        // would change its balance of 9.
        ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,pw,dept,maxmoney,symoney) "
                                          "values ('王五','','07','销售部','100','9')")));
        const auto r = fx.engine.PriceCallRecord(
            recordLine(field, "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"));
        EXPECT_EQ(r.outcome, CallRecordEngine::UnknownExtension) << field;
        EXPECT_TRUE(billRows(fx.data.db()).isEmpty()) << field;
        EXPECT_TRUE(fx.deductions.isEmpty()) << field;
        EXPECT_EQ(accountRows(fx.data.db()),
                  QStringList({QStringLiteral("李四|8001||5"), QStringLiteral("王五||07|9")})) << field;
        ASSERT_EQ(fx.reports.size(), 1) << field;
        // Compared in full: the notice has no number to name and must not claim that the call was
        // stored.
        EXPECT_EQ(fx.reports[0], CallRecordEngine::unknownExtensionText(QString())) << field;
    }
}

// A key of nothing but blanks names no account: it would match every row
// whose column is empty (every roaming account by extension, every
// extension account by roaming number).
TEST(Storage, AccountLookupsWithAnEmptyKeyFindNothing)
{
    BillingFixture fx;
    QSqlQuery q(fx.data.db());
    // Gives the roaming account a saved state of "x", which an unguarded write below would replace
    // with "y".
    ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,pw,dept,maxmoney,symoney,passorlev) "
                                      "values ('王五','','07','销售部','100','9','x')")));
    AccountTable accounts(fx.data);
    // Both an empty string and one of four blanks, since a record field arrives with its padding.
    for (const QString &key : {QString(), QStringLiteral("    ")}) {
        for (AccountKey column : {AccountKey::Extension, AccountKey::RoamingAccount}) {
            EXPECT_TRUE(accounts.rows(column, key).isEmpty());
            EXPECT_FALSE(accounts.exists(column, key));
            EXPECT_TRUE(accounts.identity(column, key).name.isEmpty());
            EXPECT_TRUE(accounts.deposits(column, key).isEmpty());
            EXPECT_TRUE(accounts.savedState(column, key).isEmpty());
            // The writes are called in the same loop as the lookups. They report nothing here, so
            // their effect is judged from the table afterwards.
            accounts.clearExtension(column, key);
            accounts.setSavedState(column, key, QStringLiteral("y"));
            // With an empty key this would make an account that no call could ever name; its own
            // name, 无号, would show up in the final list.
            accounts.insert(column, key, QStringLiteral("无号"), QStringLiteral("office"));
        }
        EXPECT_TRUE(accounts.roamingAccountsOf(key).isEmpty());
    }
    // Nothing was changed by the writes with an empty key.
    EXPECT_EQ(accounts.savedState(AccountKey::RoamingAccount, QStringLiteral("07")), QStringLiteral("x"));
    EXPECT_EQ(accountRows(fx.data.db()), QStringList({QStringLiteral("张三|802||0"), QStringLiteral("李四|8001||5"),
                                                      QStringLiteral("王五||07|9")}));
}

// The two lookups fail independently and with different results: losing the account costs only the
// name, while losing the second-stage code costs the price.
TEST(Storage, AccountAndSecondStageLookupsFailOnTheirOwn)
{
    // The record needs both lookups: 802 has a name in the accounts table, and trunk 03 has a code
    // to cut, which turns 96123456 into 6123456.
    const QByteArray line = recordLine("802;", "03", "00", "24-03-05", "08:15:30", "08:17:05", "96123456");
    struct Case {
        const char *what;
        const char *breakIt;
        // In the first case the name falls back to 分机用户40 but the call is priced as usual. In the
        // second the name is found, the number keeps its leading 9, and the price fields stay
        // blank.
        const char *bill;
        bool priced;
        const char *report;
    } cases[] = {
        // The account lookup fails: default name, and the trunk's code is
        // still cut off before pricing.
        {"account lookup fails", "alter table exeuser rename column dept to dept2",
         "分机用户40|802|office|03|6123456|2024-03-05|08:15:30|95|0.10|0.20|市话|市内", true,
         "话单账号查询失败，按无账号资料保存："},
        // The second-stage lookup fails: the number stays as received and the
        // call is stored unpriced rather than priced for the wrong number.
        {"second-stage lookup fails", "drop table trunks",
         "张三|802|office|03|96123456|2024-03-05|08:15:30|95||||", false, "二次拨号查询失败，话单未计费："},
    };
    for (const auto &c : cases) {
        BillingFixture fx;
        QSqlQuery q(fx.data.db());
        // Renaming a column or dropping a table makes the real query fail in the database, so the
        // engine's own error path runs.
        ASSERT_TRUE(q.exec(QString::fromLatin1(c.breakIt))) << c.what << q.lastError().text().toStdString();
        const auto r = fx.engine.PriceCallRecord(line);
        EXPECT_EQ(r.outcome, CallRecordEngine::Stored) << c.what;
        EXPECT_EQ(r.priced, c.priced) << c.what;
        EXPECT_EQ(billRows(fx.data.db()), QStringList{QString::fromUtf8(c.bill)}) << c.what;
        ASSERT_FALSE(fx.reports.isEmpty()) << c.what;
        // Only the first report is examined, and only its start; the text after it is left open.
        EXPECT_TRUE(fx.reports[0].startsWith(QString::fromUtf8(c.report))) << c.what << fx.reports[0].toStdString();
    }
}

// With the tariff rows kept between calls, a change committed to the file
// by another connection (a second console, the sqlite3 CLI, the tariff
// editor's connection) prices the next call; the engine's own commits, the
// calls it stores, keep the rows.
TEST(TariffCache, AChangeByAnotherConnectionPricesTheNextCall)
{
    struct Case {
        const char *what;
        const char *sql;
        const char *number;
        // 95 s is two started minutes, so a price of 0.50 gives 1.00 and one of 0.40 gives 0.80.
        // In the last case code 8 turns 87650000 into 7650000, which no longer gets the 0.22 price
        // but the CITY price, 0.20.
        const char *before, *after; // charge of a 95 s call
    };
    const Case cases[] = {
        {"price raised", "update localprice set price='0.50' where headnbr='3333'", "33330000", "0.25", "1.00"},
        {"CITY row deleted", "delete from localprice where headnbr='CITY'", "12345678", "0.20", "0.00"},
        {"new prefix row", "insert into localprice (areacode,headnbr,beginsegment,beginprice,segment,price,explain,hwnx)"
                           " values ('020','1234','0','0','60','0.40','新','1')",
         "12345678", "0.20", "0.80"},
        {"second-stage code added", "insert into trunks (pbx,trkcode,ifcharge) values ('01','8','y')", "87650000",
         "0.22", "0.20"},
    };
    for (const Case &c : cases) {
        BillingFixture fx;
        fx.engine.setTariffCache(true);
        const QByteArray line = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", c.number);
        // Prices the same record again and returns its charge. Each use also stores a call, which
        // is the engine's own commit that must not drop the kept rows.
        auto charge = [&] { return fx.engine.PriceCallRecord(line).row[FCharge]; };
        EXPECT_EQ(charge(), QString::fromLatin1(c.before)) << c.what;
        EXPECT_EQ(charge(), QString::fromLatin1(c.before)) << c.what; // its own commit keeps the rows
        {
            // A second connection to the same database file, under its own name. The block closes
            // it before the next call is priced.
            Database other(QStringLiteral("billing-test-other"));
            ASSERT_TRUE(other.open(fx.data.path()));
            QSqlQuery q(other.db());
            ASSERT_TRUE(q.exec(QString::fromUtf8(c.sql))) << c.what;
        }
        // No reload is requested: the engine has to notice the other connection's commit by
        // itself.
        EXPECT_EQ(charge(), QString::fromLatin1(c.after)) << c.what;
    }
}

// The rows are kept: a change made on the engine's own connection is not
// seen until reloadTariffs().
TEST(TariffCache, RowsAreKeptUntilAnotherConnectionCommitsOrAReload)
{
    BillingFixture fx;
    fx.engine.setTariffCache(true);
    const QByteArray line = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "33330000");
    auto charge = [&] { return fx.engine.PriceCallRecord(line).row[FCharge]; };
    EXPECT_EQ(charge(), QStringLiteral("0.25"));
    // The same price change as before, but on the engine's own connection, which does not count as
    // an outside change.
    ASSERT_TRUE(QSqlQuery(fx.data.db()).exec(QStringLiteral("update localprice set price='0.50' where headnbr='3333'")));
    EXPECT_EQ(charge(), QStringLiteral("0.25"));
    // Code that edits tariffs through the engine's own connection has to call this afterwards, or
    // calls go on being priced at the old rate.
    fx.engine.reloadTariffs();
    // Two started minutes at the new 0.50.
    EXPECT_EQ(charge(), QStringLiteral("1.00"));
}

// The list opens with one blank row. The first call fills it and later ones are appended, so two
// calls make two rows and not three.
TEST(CallList, FillsStartRowThenAppendsAndKeepsEveryCall)
{
    CallListModel list;
    // The blank start row is part of the row count even though no call has been added.
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.headerData(11, Qt::Horizontal).toString(), QStringLiteral("说  明"));
    CallRow a{};
    a[FName] = QStringLiteral("漫游用户05");
    CallRow b{};
    b[FName] = QStringLiteral("漫游用户06");
    list.addCall(a);
    list.addCall(b);
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.data(list.index(0, 0)).toString(), QStringLiteral("漫游用户05"));
    EXPECT_EQ(list.data(list.index(1, 0)).toString(), QStringLiteral("漫游用户06"));
    // Never trimmed: the first calls stay however many follow.
    for (int i = 0; i < 6000; ++i) {
        CallRow r{};
        r[FDuration] = QString::number(i);
        list.addCall(r);
    }
    // The two named calls plus 6000 more; a cap on the length would show here.
    EXPECT_EQ(list.rowCount(), 6002);
    EXPECT_EQ(list.call(0)[FName], QStringLiteral("漫游用户05"));
    // Row 6001 is the last call, whose loop value was 5999: two rows come before the loop's first.
    EXPECT_EQ(list.call(6001)[FDuration], QStringLiteral("5999"));
}

// Each field of a listed call reads back as it was given, in its own
// column: empty fields, Chinese text, a field at either end, and a NUL
// inside a field (shown as a blank, never as the end of the field).
TEST(CallList, EveryFieldReadsBackInItsColumn)
{
    CallRow full{};
    // Puts the column number into the text, so a field returned from a neighbouring column cannot
    // pass as the right one.
    for (int c = 0; c < CallFieldCount; ++c)
        full[size_t(c)] = QStringLiteral("列%1·值").arg(c);
    CallRow sparse{};
    // Only the first and a later field are set; the empty ones between them must not let the
    // explanation slide to the left.
    sparse[FName] = QStringLiteral("分机用户1");
    sparse[FExplain] = QStringLiteral("国际 长途");
    CallRow withNul{};
    // The NUL is added as a QChar because a string literal is awkward about one in the middle.
    // Text after it must survive.
    withNul[FNumber] = QStringLiteral("8765") + QChar(0) + QStringLiteral("4321");
    withNul[FType] = QStringLiteral("市话");
    CallListModel list;
    // Adds the calls in one go. The first takes the blank start row, and the last, with no text in
    // it, still counts as a call, hence four rows.
    list.addCalls({full, sparse, withNul, CallRow{}});
    ASSERT_EQ(list.rowCount(), 4);
    // Only the display of the NUL is changed: a blank takes its place, so the field keeps its
    // length and its second half.
    CallRow shownNul = withNul;
    shownNul[FNumber] = QStringLiteral("8765 4321");
    const CallRow expected[] = {full, sparse, shownNul, CallRow{}};
    for (int r = 0; r < 4; ++r) {
        // Whole rows are compared first and then single cells, because the row accessor and the
        // view's data() are separate ways to the same text.
        EXPECT_EQ(list.call(r), expected[r]) << r;
        for (int c = 0; c < CallFieldCount; ++c)
            EXPECT_EQ(list.data(list.index(r, c)).toString(), expected[r][size_t(c)]) << r << "," << c;
    }
    // The row's colour follows its own call type.
    list.setTypeColors({{QStringLiteral("市话"), QColor(Qt::red)}});
    // Row 2 has the type 市话 and was added before the colours were set, so the colours also reach
    // calls that are already listed.
    EXPECT_EQ(list.data(list.index(2, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Row 1 has no type. An invalid value leaves the view to use its normal text colour.
    EXPECT_FALSE(list.data(list.index(1, 0), Qt::ForegroundRole).isValid());
}
