#pragma once
#include "config/configgrid.h"
#include "link/commandframe.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVector>

#include <optional>

// The wake-up table and the rules every wake-up writer shares: one row per
// extension port (row p is port index p - 1), six columns:
//   0 row title, 1 extension number (copied from the extension grid),
//   2 "开"/"关", 3 hour "00".."23", 4 minute "00".."59",
//   5 "yyyymmdd" while pending, "叫醒成功", "叫醒失败" or empty.
// The switch holds one wake-up time per port; 00:00 there means none.
namespace WakeUp {

constexpr int Ports = 256;
constexpr int Rows = Ports + 1; // title row + one per port
constexpr int Cols = 6;
constexpr int ColNumber = 1, ColSwitch = 2, ColHour = 3, ColMinute = 4, ColResult = 5;

constexpr quint8 HourCommand = Commands::WakeUpHour;
constexpr quint8 MinuteCommand = Commands::WakeUpMinute;
constexpr int PauseMs = 200; // after every wake-up frame

inline const QString On = QStringLiteral("开");
inline const QString Off = QStringLiteral("关");
inline const QString Succeeded = QStringLiteral("叫醒成功");
inline const QString Failed = QStringLiteral("叫醒失败");

// The list words of the hour and minute cells.
QStringList hourWords();   // "00".."23"
QStringList minuteWords(); // "00".."59"

// An hour and a minute given as decimal texts of one or two digits; nothing
// when either is not a time (empty, other characters, out of range).
std::optional<QTime> parseTime(const QString &hour, const QString &minute);
// A date "yyyymmdd"; nothing unless it is exactly eight digits of a real day.
std::optional<QDate> parseDate(const QString &text);
// The time the switch is given: 00:00 would mean no wake-up, so it is 00:01.
QTime switchTime(const QTime &t);
// The day a wake-up set now for `t` rings: today while the current time of
// day is earlier than t (seconds 0), otherwise tomorrow.
QDate dueDate(const QDateTime &now, const QTime &t);
QString dateText(const QDate &d); // "yyyymmdd"
QString twoDigits(int v);         // "07"

// The pair of frames for one port: (0x81, port, BCD hour), (0x82, port, BCD minute).
QVector<Command> pairFrames(quint8 portIndex, const QTime &t);

// When the wake-up of a row rings: the date of column 5 at the hour and
// minute of columns 3 and 4; nothing when the texts are not a date and time.
std::optional<QDateTime> rowTime(const ConfigGrid &table, int row);

// The three-line refusal while the master switch is off.
QString serviceOffMessage();

// The title row of the table (row 0), as its file MCALL.csv begins.
QStringList titles();

// Gives a table made without its file the titles and a start value for
// every row ("关" at 08:00) so a row switched on always has a time.
void presetEmptyTable(ConfigGrid &table);

} // namespace WakeUp
