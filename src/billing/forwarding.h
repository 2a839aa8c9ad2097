#pragma once
#include "billing/callrecord.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// Forwarded call records: the monthly file Bill/<yyyymm>.txt and the
// 51-character special-format line.

// The monthly file for `month` (program folder + Bill/yyyymm.txt).
QString billTextPath(const QDate &month = QDate::currentDate());
// Appends the bytes and CR LF to this month's file, creating the file (and
// the Bill folder when it went missing). False with the reason on failure.
bool AppendBillText(const QByteArray &text, QString *error = nullptr);

// The special-format line, 51 characters:
//   1-8   caller: extension number right-aligned (longer: whole), or for a
//         roaming account's call (from a known extension or not) "!" + five
//         blanks + account number
//   9-16  date 20yymmdd from the record line
//   17-22 start time hhmmss (absent when the start time is empty)
//   23-27 duration, right-aligned; longer than 5: "99999"
//   28-33 charge, right-aligned; longer than 6: "999.99"
//   34-49 dialled number field up to its first "  \r\n"; its first 16
//         characters when it has 16 or more, else right-aligned
//   50-51 LF CR
// `callerExt` is the extension grid's number of the call's row (empty for a
// roaming account's call), `roamingAccount` the line's account number (empty
// for an extension's call), `numberField` field 4 as identified, CR LF and
// blanks included.
QByteArray specialFormatLine(const CallRecordLine &line, const CallRow &row, const QString &callerExt,
                             const QString &roamingAccount, const QString &numberField);
