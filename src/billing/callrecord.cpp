/*
 * Turns the fixed-position text of a call line into a date, an account number, a start time and a
 * duration. The fields are cut by chars(), which returns shorter or empty text past the end of a
 * line, so the functions here accept fields of any length. The account field is normalised by
 * twoDigitAccountNumber, and callTimes computes only after secondsOf has accepted both clock
 * fields.
 */
#include "billing/callrecord.h"

QString CallRecordLine::date() const
{
    return QStringLiteral("20") + chars(13, 2) + QLatin1Char('-') + chars(16, 2) + QLatin1Char('-') + chars(19, 2);
}

QString CallRecordLine::roamingAccount() const
{
    // Blanks and control characters, as trimBlanks takes them, name no account.
    const QString field = chars(10, 2);
    for (QChar ch : field)
        if (ch > QLatin1Char(' '))
            return twoDigitAccountNumber(field);
    return QStringLiteral("00");
}

QString twoDigitAccountNumber(const QString &text)
{
    const QString t = trimBlanks(text);
    if (t.isEmpty())
        return t;
    for (QChar ch : t)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return t;
    qsizetype zeros = 0;
    // Stops with two characters left, so "006" becomes "06" and "0123" becomes "123". For a single
    // digit the bound is negative, the loop is skipped and the zero is added below.
    while (zeros < t.size() - 2 && t[zeros] == QLatin1Char('0'))
        ++zeros;
    const QString digits = t.mid(zeros);
    return digits.size() == 1 ? QLatin1Char('0') + digits : digits;
}

namespace {

// Reads "hh:mm:ss" by position into seconds since midnight; -1 when a part
// holds a non-digit or is out of range.
int secondsOf(const QString &t, int *h, int *m, int *s)
{
    auto part = [&](int from, int max) {
        const QString p = t.mid(from, 2);
        // An empty part is refused, but one digit is enough: "12:34:5" gives 5 seconds. The
        // separators are not checked.
        if (p.isEmpty())
            return -1;
        int v = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            v = v * 10 + (c.unicode() - '0');
        }
        return v <= max ? v : -1;
    };
    *h = part(0, 23);
    *m = part(3, 59);
    *s = part(6, 59);
    if (*h < 0 || *m < 0 || *s < 0)
        return -1;
    return *h * 3600 + *m * 60 + *s;
}

} // namespace

CallTimes callTimes(const QString &start, const QString &end, const std::function<QTime()> &now)
{
    if (start.size() < 7 || end.size() < 7)
        return {(now ? now() : QTime::currentTime()).toString(QStringLiteral("HH:mm:ss")), QStringLiteral("0")};
    int h = 0, m = 0, s = 0, eh = 0, em = 0, es = 0;
    const int a = secondsOf(start, &h, &m, &s);
    const int b = secondsOf(end, &eh, &em, &es);
    if (a < 0 || b < 0)
        return {};
    // 23:59:50 to 00:00:10 gives a = 86390 and b = 10, so 86400 - 86390 + 10 = 20 seconds.
    const int duration = b >= a ? b - a : 86400 - a + b;
    // Each part is two digits (checked above).
    const auto digit = [](int v) { return char16_t(u'0' + v); };
    const char16_t text[] = {digit(h / 10), digit(h % 10), u':', digit(m / 10), digit(m % 10),
                             u':', digit(s / 10), digit(s % 10)};
    // The array has no terminating zero, hence the explicit length of 8.
    return {QString::fromUtf16(text, 8), QString::number(duration)};
}

QString trimBlanks(const QString &s, TrimEnds ends)
{
    qsizetype b = 0, e = s.size();
    while (ends == TrimEnds::Both && b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}
