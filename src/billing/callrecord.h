#pragma once
#include <QByteArray>
#include <QString>
#include <QTime>

#include <array>
#include <functional>

// One call-record line as the switch sends it, read by character position
// (counted from 1):
//   1 "*"  2-5 extension  7-8 trunk  10-11 roaming account ("00" or blanks = none)
//   13-14 year  16-17 month  19-20 day  22-29 start  31-38 end
//   40-59 dialled number (20 characters)  then CR LF
// A line shorter than 30 characters (CR LF counted) is no call record; a
// shorter line simply yields shorter fields.
class CallRecordLine
{
public:
    static constexpr int MinLength = 30;

    explicit CallRecordLine(const QByteArray &raw) : m_raw(raw), m_text(QString::fromLatin1(raw)) {}

    bool isCallRecord() const { return m_raw.size() >= MinLength; }
    const QByteArray &raw() const { return m_raw; }
    QString chars(int from, int count) const { return m_text.mid(from - 1, count); }

    QString extension() const { return chars(2, 4).remove(QLatin1Char(';')); }
    QString trunk() const { return chars(7, 2); }
    // "00" also for a field of blanks: a call made without a portable
    // password, as "00" says. A number with a blank for a digit (" 6") is
    // read in its two-digit form ("06").
    QString roamingAccount() const;
    QString numberField() const { return chars(40, 20); }
    // Sixteen zeros at the head of the number field: no real call.
    bool isAllZeroNumber() const { return numberField().left(16) == QLatin1String("0000000000000000"); }
    QString date() const; // "20yy-mm-dd" as the characters stand
    QString startField() const { return chars(22, 8); }
    QString endField() const { return chars(31, 8); }

private:
    QByteArray m_raw;
    QString m_text;
};

// Start time "hh:mm:ss" and duration in whole seconds of a call.
// - start or end shorter than 7 characters: duration "0", start the PC's
//   current time;
// - a non-digit or a value out of range in either: both empty (the call is
//   still priced as one of no length);
// - end after start: end - start; equal: 0; end before start: the call
//   crossed midnight, 86400 - start + end.
struct CallTimes {
    QString start;
    QString duration;
};
// The clock is read only for a short field (reading it costs a look at the
// time zone file on every call).
CallTimes callTimes(const QString &start, const QString &end, const std::function<QTime()> &now);
inline CallTimes callTimes(const QString &start, const QString &end, const QTime &now)
{
    return callTimes(start, end, [now] { return now; });
}

// The call row: the twelve texts of one call, in the column order of the
// live call list and of table bill.
enum CallField {
    FName = 0, FExt, FDept, FTrunk, FNumber, FDate, FStart, FDuration, FRate, FCharge, FType, FExplain,
    CallFieldCount
};
using CallRow = std::array<QString, CallFieldCount>;

// A roaming account number in the form a call record carries it, two
// digits: a text of digits whose value has one or two digits is written
// with two ("6", " 6" and "006" are "06"); any other text is returned
// without its blanks and control characters at both ends.
QString twoDigitAccountNumber(const QString &text);

// Removes blanks and control characters (anything up to ' ', such as the
// CR LF of a short line) from both ends, or from the right end only.
enum class TrimEnds { Both, Right };
QString trimBlanks(const QString &s, TrimEnds ends = TrimEnds::Both);
inline QString trimRight(const QString &s)
{
    return trimBlanks(s, TrimEnds::Right);
}
