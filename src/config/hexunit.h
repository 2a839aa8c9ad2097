#pragma once
#include <QByteArray>
#include <QString>

#include "core/hextext.h"

#include <functional>

// Conversions between the grids' display texts and switch bytes, and the
// lookups between extension numbers and extension ports.

// Hexadecimal text to a 32-bit signed value; any character that is not a
// hexadecimal digit makes the whole result 0; an empty text gives 0.
qint32 HexToInt(QStringView text);
// '0'/'1' text (most significant first) to upper-case hexadecimal, ceil(n/4)
// digits; characters other than '1' count as 0.
QString BinStrToHex(QStringView bits);
// Each hexadecimal character to four bits; a bad character gives "0000".
QString HexToBin(QStringView hex);
// "第N组" to N-1 as upper-case hex with at least two digits; empty gives "1".
QString GroupToHex(QStringView label);

// The extension number of grid row r (1..256) of the extension grid.
using ExtNumberView = std::function<QString(int row)>;

// Port index (0..128) of the first row whose number equals `number`, '0' when
// the row lies beyond 129 or no row matches.
QString ExtPortOf(const ExtNumberView &grid, const QString &number);
// Port index (0..255) of the first matching row, '-1' when none matches.
QString ExtPortIndexOf(const ExtNumberView &grid, const QString &number);
// The extension number at the row given in hexadecimal (the value is the row).
QString ExtNumberAtHex(const ExtNumberView &grid, QStringView hexRow);

// A hexadecimal result as the byte the callers send ("$" + text, low 8 bits).
quint8 HexByte(QStringView hex);
// A decimal result of the lookups as the byte sent ('-1' gives 0xFF).
quint8 DecByte(const QString &dec);
