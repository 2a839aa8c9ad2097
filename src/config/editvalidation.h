#pragma once
#include "config/configgrids.h"

#include <QString>

#include <optional>

// The switch's own rules for the texts a user types into the configuration
// grids. Pure checks on the grids' texts: nothing here changes a cell or
// talks to the switch. A refusal carries the message the user is shown and,
// where the page has one, the short state text of the status area.
namespace editrules {

struct Refusal
{
    QString message;
    QString status; // status panel 9 (trunk, password grids) or route status row 5; may be empty
};

// Decimal text for messages and panels.
inline QString n2s(int n) { return QString::number(n); }

// Digits "0".."9" only (an empty text passes).
bool allDigits(const QString &text);

// --- Extension grid -----------------------------------------------------

// The number plan for a new number at `port` (1..256): 1 to 4 digits, no
// leading 0, no leading 9 while the trunk access digit (system row 4) is
// "9", not equal to, a beginning of, or begun by another port's number
// (ports without a number are left out of that comparison).
std::optional<Refusal> checkExtNumber(const ConfigGrids &grids, int port, const QString &text);

// The whole plan, port by port, as 检查号码 reports it: the first fault's
// message, or nullopt when every port passes.
std::optional<QString> checkNumberPlan(const ConfigGrids &grids);
inline const QString NumberPlanOk = QStringLiteral("所有号码全部符合规则，无需再次修改!");

// The busy/no-answer transfer target typed into col 21 of `port`.
struct TransferTarget
{
    enum Kind { Empty, Self, NotFound, Found } kind = Empty;
    int targetPort = 0;  // Found: the port whose number the text is
    QString message;     // Self, NotFound
};
TransferTarget checkTransferTarget(const ConfigGrids &grids, int port, const QString &text);

// Quick locate (快速定位): by extension number or by port text.
struct Located
{
    int row = 0;         // 1..256 when found
    QString message;     // when not found
};
Located locateByNumber(const ConfigGrids &grids, const QString &number);
Located locateByPort(const QString &portText);
inline const QString LocateNothingChosen = QStringLiteral("必须输入端口号或者分机号码!");

// --- System and route grids ---------------------------------------------

std::optional<Refusal> checkSystemPassword(const QString &text);

// Allowed code (col 1), restricted code (col 2), IP number (col 3) of route
// entry `row`. The refusal's status is the text of status row 5.
std::optional<Refusal> checkRouteCell(const ConfigGrids &grids, int col, int row, const QString &text);
QString routeItemName(int col); // "允许码", "限制码", "IP号码"

// --- Trunk grid ----------------------------------------------------------

// Operator (col 18: the number of one of ports 1..32), consecutive numbers
// (col 5) and own number (col 19) of trunk `trunk`; other columns always
// pass. An empty own number passes here with a notice (OwnNumberEmptyNotice):
// it is refused when it would be sent (OwnNumberEmptyRefused).
std::optional<Refusal> checkTrunkCell(const ConfigGrids &grids, int col, int trunk, const QString &text);
inline const QString OwnNumberEmptyNotice = QStringLiteral("号码不能为空！或者关闭该外线的连号功能！");
inline const QString OwnNumberEmptyRefused = QStringLiteral("连号号码不能设置为空！");

// --- Password grid -------------------------------------------------------

struct PasRefusal : Refusal
{
    int clashRow = 0; // the row that already holds the text (duplicates)
};
std::optional<PasRefusal> checkPasCell(const ConfigGrids &grids, int col, int row, const QString &text);

// --- Ring groups ---------------------------------------------------------

// A member in (col, row) of the ring-group grid: the number of one of ports
// 1..127, once per group. An empty cell passes.
std::optional<Refusal> checkRingMember(const ConfigGrids &grids, int col, int row, const QString &text);
inline const QString RingMemberUnknown = QStringLiteral("输入的号码不存在");
inline const QString RingMemberGap = QStringLiteral("请按照序号依次填入响铃分机！中间不能留空！");

} // namespace editrules
