#pragma once
#include "config/memorymap.h"

#include <QList>
#include <QString>

// The page uploads' part of the memory-map table: the bytes the six upload
// windows send for a field or a record, in the order they send them, where
// their rules differ from the cell editors' (texts that are none of a bit
// field's words, the transfer flags, trunk and ring groups sent up to their
// end mark), and the checks a page passes before its first frame, so that a
// field is either sent whole or not at all.
namespace memmap::upload {

// The upload windows' bits for a text that is none of a bit field's words
// (system rows 1, 4, 5, 6 and 8, trunk col 10 and extension cols 13 and 14:
// 1 unless the text is the word of 0; every other single bit of the system
// and trunk pages: 1 only for the word of 1; extension bits and multi-bit
// fields as the cell editors write them).
quint8 otherTextRule(const Field &f, GridId grid, int col, int row, const QString &text);

// Why a text cannot be sent as the digit field `f`, empty when it can: a
// character the field does not take, or more characters than it holds.
// (Portable passwords and speed dials of another length are emptied by the
// upload, so only their characters are checked here.)
QString digitProblem(DigitField f, const QString &text);

// The port (1..256) of the first ExtGrid row that holds `number`, 0 when
// none does.
int portOfNumber(const ConfigGrids &grids, const QString &number);

// System page (page 0x00 and the IP numbers)
Writes systemOptionBytes(const ConfigGrids &grids);  // 0x17, 0x18, 0x15, 0x16, in this order
Writes systemPassword(const QString &fourDigits);    // four digit bytes
// A code or IP number: its characters and filler, or the clear value for an
// empty text.
Writes restrictedCode(int n, const QString &text);
Writes allowedCode(int n, const QString &text);
Writes ipNumber(int n, const QString &text);

// Password page
Writes portablePassword(int n, const QString &text); // empty: four 0x88
Writes speedDial(int n, const QString &text);        // empty: thirty-two 0x00

// Trunks: record bytes 0, 1, 2, 4, 5, 6, 7 (byte 3 is never sent), the
// operator as the 0-based port `operatorPort` (0 for an empty cell). A group
// byte (4, 5, 7 here; 4, 6, 7 of an extension) whose cell is empty is not
// sent: the user chose nothing for it.
Writes trunkRecord(const ConfigGrids &grids, int trunk, int operatorPort);
Writes trunkOwnNumber(int trunk, const QString &digits);

// Extensions: the number's four bytes; the record's bytes 0, 1, 2, 4, then
// 5 (the transfer target, 0-based, when `targetByte` is set), then 6 and 7.
Writes extNumber(int port, const QString &number);
Writes extRecord(const ConfigGrids &grids, int port, std::optional<quint8> targetByte);

// Groups: each member to its slot, then one end mark 0x00 when the group is
// not full; a group without members is one 0x00 in slot 0. `ports` are the
// 1-based ports of a ring group's entries in slot order, 0 for an entry that
// keeps its slot without being sent (slot 0, "不可用").
Writes trunkGroup(int group, const QList<int> &trunks);
Writes dayRingGroup(int group, const QList<int> &ports);
Writes nightRingGroup(int group, const QList<int> &ports);

// A ring-group member byte holds a 1-based port up to this one.
constexpr int MaxRingMemberPort = 255;

} // namespace memmap::upload
