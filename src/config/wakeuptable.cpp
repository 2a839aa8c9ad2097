/*
 * Converts wake-up rows between cell texts and values. The parsers accept strict digit texts and
 * return nothing for the rest; twoDigits and dateText write the fixed-width forms those parsers
 * read back. rowTime joins both parsers into the moment a row rings, while switchTime, dueDate and
 * pairFrames prepare a time for sending. No state is kept here: the table is passed in by the
 * caller.
 */
#include "config/wakeuptable.h"

namespace WakeUp {

namespace {
std::optional<int> smallNumber(const QString &text, int max)
{
    // The two-digit limit keeps the sum at 99 or less, so it cannot overflow. "7" gives 7 and "23"
    // gives 2 * 10 + 3.
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    int v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    if (v > max)
        return std::nullopt;
    return v;
}
} // namespace

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QStringList hourWords()
{
    QStringList l;
    for (int h = 0; h < 24; ++h)
        l << twoDigits(h);
    return l;
}

QStringList minuteWords()
{
    QStringList l;
    for (int m = 0; m < 60; ++m)
        l << twoDigits(m);
    return l;
}

std::optional<QTime> parseTime(const QString &hour, const QString &minute)
{
    const auto h = smallNumber(hour, 23);
    const auto m = smallNumber(minute, 59);
    if (!h || !m)
        return std::nullopt;
    return QTime(*h, *m, 0);
}

std::optional<QDate> parseDate(const QString &text)
{
    if (text.size() != 8)
        return std::nullopt;
    // Checked by hand because toInt also takes signs and spaces. "20240230" passes this loop and
    // is refused by isValid below.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const QDate d(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QTime switchTime(const QTime &t)
{
    if (t.hour() == 0 && t.minute() == 0)
        return QTime(0, 1, 0);
    return QTime(t.hour(), t.minute(), 0);
}

QDate dueDate(const QDateTime &now, const QTime &t)
{
    const QTime at(t.hour(), t.minute(), 0);
    // The comparison is strict: at exactly 08:00:00 a wake-up for 08:00 belongs to tomorrow.
    return now.time() < at ? now.date() : now.date().addDays(1);
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyyMMdd"));
}

QVector<Command> pairFrames(quint8 portIndex, const QTime &t)
{
    return {Command{HourCommand, portIndex, toBcd(t.hour())}, Command{MinuteCommand, portIndex, toBcd(t.minute())}};
}

std::optional<QDateTime> rowTime(const ConfigGrid &table, int row)
{
    const auto d = parseDate(table.cell(ColResult, row));
    const auto t = parseTime(table.cell(ColHour, row), table.cell(ColMinute, row));
    if (!d || !t)
        return std::nullopt;
    return QDateTime(*d, *t);
}

QString serviceOffMessage()
{
    return QStringLiteral("当前叫醒服务为关闭状态！\r\n请将叫醒功能-系统总开关设置为开通！\r\n开通后等待5秒即可生效！");
}

QStringList titles()
{
    return {QStringLiteral("端口"), QStringLiteral("分机号码"), QStringLiteral("叫醒"),
            QStringLiteral("时"),   QStringLiteral("分"),       QStringLiteral("叫醒日期/结果")};
}

void presetEmptyTable(ConfigGrid &table)
{
    // Only grows the table: a dimension that is already larger is kept by max.
    if (table.rowCount() < Rows || table.colCount() < Cols)
        table.resize(std::max(table.colCount(), Cols), std::max(table.rowCount(), Rows));
    const QStringList row = titles();
    for (int c = 0; c < Cols; ++c)
        table.setCell(c, 0, row[c]);
    for (int p = 1; p <= Ports; ++p) {
        table.setCell(0, p, QString::number(p));
        table.setCell(ColSwitch, p, Off);
        table.setCell(ColHour, p, QStringLiteral("08"));
        table.setCell(ColMinute, p, QStringLiteral("00"));
    }
}

} // namespace WakeUp
