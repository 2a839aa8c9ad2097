/*
 * Judges text entered in the configuration grids and finds ports by number or by typed port. The
 * functions read the grids through const references and keep no state between calls. A check stops
 * at its first failed rule and returns the message for it, while an empty optional means the text
 * is accepted. Extension, transfer, operator and ring-group checks all compare against the number
 * column of the extension grid, so an edit there can change their answers. Comparisons with
 * sibling cells skip the edited cell itself, since it may already hold the text being judged.
 */
#include "config/editvalidation.h"
#include "config/gridcells.h"

#include "config/memorymap.h"

#include <algorithm>

namespace editrules {

namespace {

using memmap::isDigitChar;

QString extNumber(const ConfigGrids &g, int port) { return g.ExtGrid.cell(ExtCol::Number, port); }

// Read from the grid on each call, so a changed access digit applies to the next check, but
// numbers accepted earlier are not looked at again until checkNumberPlan runs.
bool trunkAccessIsNine(const ConfigGrids &g) { return g.SysGrid.cell(SysCol::Value, SysRow::TrunkAccessDigit) == QStringLiteral("9"); }

// Only this exact word counts as on; an empty cell or any other word leaves the feature off.
bool consecutiveMasterOn(const ConfigGrids &g) { return g.SysGrid.cell(SysCol::Value, SysRow::ConsecutiveNumbers) == QStringLiteral("开通"); }

// The first port 1..32 whose number equals `text` exactly, 0 when none.
int operatorPort(const ConfigGrids &grids, const QString &text)
{
    if (text.isEmpty())
        return 0; // an empty number names no port
    // The lowest port wins if two ports hold the same number.
    for (int q = 1; q <= 32; ++q)
        if (extNumber(grids, q) == text)
            return q;
    return 0;
}

} // namespace

// True for an empty text, because all_of holds over an empty range. Callers that need at least one
// digit must test for that themselves.
bool allDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), isDigitChar);
}

// ---------------------------------------------------------------------------
// Extension grid

std::optional<Refusal> checkExtNumber(const ConfigGrids &grids, int port, const QString &text)
{
    // Has to come first: allDigits would accept an empty text, and front() below needs at least
    // one character.
    if (text.isEmpty())
        return Refusal{QStringLiteral("分机号码不能为空!"), {}};
    if (text.size() >= 5)
        return Refusal{QStringLiteral("分机号码只能为1-4位!"), {}};
    if (text.front() == QLatin1Char('0'))
        return Refusal{QStringLiteral("分机号码的字头不能为0!"), {}};
    // A leading 9 is refused only while the trunk access digit is 9; with another access digit,
    // 9xx numbers pass.
    if (trunkAccessIsNine(grids) && text.front() == QLatin1Char('9'))
        return Refusal{QStringLiteral("分机号码的字头不能为9!系统的出局号码为9！"), {}};
    if (!allDigits(text))
        return Refusal{QStringLiteral("分机号码中只能出现0-9的数字!"), {}};
    // Keeps the numbers prefix-free: no number may equal another or be the beginning of one. Both
    // directions are tested because the new text can be the shorter or the longer of the pair.
    for (int r = 1; r <= 256; ++r) {
        if (r == port)
            continue;
        const QString other = extNumber(grids, r);
        // A port without a number yet clashes with nothing (a new
        // installation starts with every number empty).
        if (other.isEmpty())
            continue;
        if (other == text)
            return Refusal{QStringLiteral("分机号码已存在于") + n2s(r) + QStringLiteral("端口!"), {}};
        // With 801 on port 7, entering 80 on port 3 stops here, as 80 begins 801.
        if (text.size() < other.size() && other.startsWith(text))
            return Refusal{QStringLiteral("分机号码作为字头，已存在于") + n2s(r) + QStringLiteral("端口!"), {}};
        // The reverse case: with 801 on port 7, entering 8012 stops here.
        if (other.size() < text.size() && text.startsWith(other))
            return Refusal{QStringLiteral("分机号码的字头已存在于") + n2s(r) + QStringLiteral("端口!"), {}};
    }
    return std::nullopt;
}

// Applies the rules of checkExtNumber to every port in ascending order and returns only the first
// fault, so the user mends one and runs it again. Unlike the single-cell check, a port without a
// number is a fault here. The two functions must be changed together, or a number accepted on
// entry could fail the whole plan.
std::optional<QString> checkNumberPlan(const ConfigGrids &grids)
{
    for (int n = 1; n <= 256; ++n) {
        const QString num = extNumber(grids, n);
        const QString p = n2s(n);
        if (num.isEmpty())
            return p + QStringLiteral("端口的号码不能为空!");
        if (num.size() >= 5)
            return p + QStringLiteral("端口的号码只能为1-4位！");
        if (!allDigits(num))
            return p + QStringLiteral("端口的号码中只能出现0-9!");
        if (num.front() == QLatin1Char('0'))
            return p + QStringLiteral("端口的号码，字头不能为0!");
        if (trunkAccessIsNine(grids) && num.front() == QLatin1Char('9'))
            return p + QStringLiteral("端口的号码，字头不能为9!系统的出局号码为9！");
        // Looking at all other ports in both directions means a clash is reported from the lower
        // port: with 80 on port 3 and 801 on port 7, the message starts with port 3 and names port
        // 7.
        for (int m = 1; m <= 256; ++m) {
            const QString other = extNumber(grids, m);
            // An empty port is reported as empty when its own turn comes.
            if (m == n || other.isEmpty())
                continue;
            if (other == num)
                return p + QStringLiteral("端口的号码和") + n2s(m) + QStringLiteral("端口的号码相同!");
            if (num.size() < other.size() && other.startsWith(num))
                return p + QStringLiteral("端口的号码作为字头，已存在于") + n2s(m) + QStringLiteral("端口的号码中!");
            if (other.size() < num.size() && num.startsWith(other))
                return p + QStringLiteral("端口的号码的字头是") + n2s(m) + QStringLiteral("端口的号码!");
        }
    }
    return std::nullopt;
}

// Resolves a typed number to the port that holds it. An empty text returns the default-constructed
// result, without a message.
TransferTarget checkTransferTarget(const ConfigGrids &grids, int port, const QString &text)
{
    TransferTarget t;
    if (text.isEmpty())
        return t;
    // Tested before the search, so the port's own number gives Self even if another port holds the
    // same number.
    if (text == extNumber(grids, port)) {
        t.kind = TransferTarget::Self;
        t.message = QStringLiteral("不能转移到自身！");
        return t;
    }
    for (int r = 1; r <= 256; ++r) {
        if (r != port && extNumber(grids, r) == text) {
            t.kind = TransferTarget::Found;
            t.targetPort = r;
            return t;
        }
    }
    t.kind = TransferTarget::NotFound;
    t.message = QStringLiteral("填写的分机号码不存在！");
    return t;
}

// Row 0 marks failure and comes with a message; a found row is 1 to 256 and its message is empty.
Located locateByNumber(const ConfigGrids &grids, const QString &number)
{
    // Without this test an empty input would match the first port that has no number yet.
    if (number.isEmpty())
        return {0, QStringLiteral("分机号码不能为空!")};
    for (int r = 1; r <= 256; ++r)
        if (extNumber(grids, r) == number)
            return {r, {}};
    return {0, QStringLiteral("分机号码不存在，请检查输入!")};
}

Located locateByPort(const QString &portText)
{
    if (portText.isEmpty())
        return {0, QStringLiteral("端口号码不能为空!")};
    const Located bad{0, QStringLiteral("端口号只能为1-256!")};
    if (!allDigits(portText))
        return bad;
    // However many digits: leading zeros count for nothing, and more than
    // three significant digits are above 256.
    qsizetype first = 0;
    while (first < portText.size() && portText[first] == QLatin1Char('0'))
        ++first;
    const QString significant = portText.mid(first);
    if (significant.size() > 3)
        return bad;
    // At most three digits remain, so toInt cannot overflow. "0012" gives 12, while "000" leaves
    // nothing and becomes 0, which the range test refuses.
    const int port = significant.isEmpty() ? 0 : significant.toInt();
    if (port < 1 || port > 256)
        return bad;
    return {port, {}};
}

// ---------------------------------------------------------------------------
// System and route grids

std::optional<Refusal> checkSystemPassword(const QString &text)
{
    // The exact length also rules out an empty text, which allDigits would let through.
    if (text.size() != 4)
        return Refusal{QStringLiteral("密码必须为4位有效数值！"), {}};
    if (!allDigits(text))
        return Refusal{QStringLiteral("密码只能是0-9的数字！"), {}};
    return std::nullopt;
}

// Supplies the item name that starts each route message; columns outside 1 to 3 give an empty
// name, and checkRouteCell leaves before asking for one.
QString routeItemName(int col)
{
    switch (col) {
    case 1: return QStringLiteral("允许码");
    case 2: return QStringLiteral("限制码");
    case 3: return QStringLiteral("IP号码");
    default: return {};
    }
}

std::optional<Refusal> checkRouteCell(const ConfigGrids &grids, int col, int row, const QString &text)
{
    if (col < 1 || col > 3)
        return std::nullopt;
    const QString item = routeItemName(col);
    // Column 3 takes up to 15 characters and also allows *, the other two take up to 5 digits.
    const int limit = col == 3 ? 15 : 5;
    if (text.size() > limit)
        return Refusal{item + QStringLiteral("最长不能超过") + n2s(limit) + QStringLiteral("位"),
                       QStringLiteral("  超出长度限制，设置无效")};
    for (QChar c : text) {
        if (isDigitChar(c))
            continue;
        if (col == 3 && c == QLatin1Char('*'))
            continue;
        if (col == 3)
            return Refusal{item + QStringLiteral("中只能出现0-9或*"), QStringLiteral("  出现不识别的字符，设置无效")};
        return Refusal{item + QStringLiteral("中只能出现0-9"), QStringLiteral("  只能出现0-9，设置无效")};
    }
    // Empty cells may repeat, so only a filled text is compared, and only within its own column:
    // the same digits in columns 1 and 2 do not clash.
    if (!text.isEmpty()) {
        for (int m = 1; m <= 10; ++m) {
            if (m != row && grids.routeGrid.cell(col, m) == text)
                return Refusal{item + QStringLiteral("与现有的") + n2s(m) + QStringLiteral("号重复"),
                               QStringLiteral("  与现有的") + n2s(m) + QStringLiteral("号重复，设置无效")};
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Trunk grid

std::optional<Refusal> checkTrunkCell(const ConfigGrids &grids, int col, int trunk, const QString &text)
{
    const QString masterOff = QStringLiteral("请在系统设置中，开通连号功能后再设置！");
    if (col == 18) {
        // An empty text is refused too, since operatorPort returns 0 for it.
        if (operatorPort(grids, text) == 0)
            return Refusal{QStringLiteral("填写错误，总机只能为前32分机端口的号码！"), QStringLiteral("总机错误")};
        return std::nullopt;
    }
    if (col == 5) {
        // Switching off is accepted whatever the system setting; any other word needs the
        // system-wide switch on.
        if (text != QStringLiteral("关闭") && !consecutiveMasterOn(grids))
            return Refusal{masterOff, QStringLiteral("功能总关")};
        return std::nullopt;
    }
    if (col == 19) {
        // Two switches must be on before the text is looked at: the system-wide one, then the one
        // in this trunk's own row. The message therefore names the outermost switch that is off.
        if (!consecutiveMasterOn(grids))
            return Refusal{masterOff, QStringLiteral("功能总关")};
        if (grids.LineGrid.cell(LineCol::ConsecutiveNumbers, trunk) != QStringLiteral("开通"))
            return Refusal{QStringLiteral("请开启外线的连号功能后再设置！"), QStringLiteral("连号关闭")};
        if (text.size() >= 9)
            return Refusal{QStringLiteral("填写错误，连号号码最多只能为8位！"), QStringLiteral("连号超长")};
        // An empty text passes, which lets the number be cleared while both switches are on.
        if (!allDigits(text))
            return Refusal{QStringLiteral("填写错误，号码中只能出现0-9！"), QStringLiteral("连号错误")};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Password grid

std::optional<PasRefusal> checkPasCell(const ConfigGrids &grids, int col, int row, const QString &text)
{
    // Builds every refusal of this function; clashRow stays 0 unless another row already holds the
    // text, so a caller can tell a duplicate from a format error.
    auto refuse = [](const QString &msg, int clash = 0) {
        PasRefusal r;
        r.message = msg;
        r.status = QStringLiteral("设置无效");
        r.clashRow = clash;
        return std::optional<PasRefusal>(r);
    };
    // Empty is accepted in both columns, so a cell can be cleared; a filled password needs exactly
    // 4 characters.
    if (col == 1 && !text.isEmpty() && text.size() != 4)
        return refuse(QStringLiteral("随身密码必须为4位数字"));
    if (col == 2 && text.size() > 31)
        return refuse(QStringLiteral("速拨码最长不能超过31位"));
    if (!text.isEmpty() && col == 1 && !allDigits(text))
        return refuse(QStringLiteral("随身密码中只能出现0-9"));
    if (!text.isEmpty() && col == 2) {
        for (QChar c : text)
            if (!isDigitChar(c) && c != QLatin1Char('*'))
                return refuse(QStringLiteral("速拨码中只能出现0-9或*"));
    }
    if (!text.isEmpty() && (col == 1 || col == 2)) {
        // The duplicate search covers rows 1 to 64 for passwords but only rows 1 to 7 for
        // speed-dial codes.
        const int last = col == 1 ? 64 : 7;
        for (int m = 1; m <= last; ++m) {
            if (m != row && grids.PasGrid.cell(col, m) == text)
                return refuse((col == 1 ? QStringLiteral("该随身密码已存在于No.") : QStringLiteral("该速拨码已存在于No."))
                                  + n2s(m),
                              m);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Ring groups

std::optional<Refusal> checkRingMember(const ConfigGrids &grids, int col, int row, const QString &text)
{
    // An empty member cell is valid and must leave here, or it would match a port without a
    // number.
    if (text.isEmpty())
        return std::nullopt;
    bool found = false;
    // Only ports 1 to 127 are searched, so a number held by port 128 or above is refused as
    // unknown.
    for (int p = 1; p <= 127 && !found; ++p)
        found = extNumber(grids, p) == text;
    if (!found)
        return Refusal{RingMemberUnknown, QStringLiteral("无效号码")};
    // Compares members within the same row only; a number used in another group's row is not
    // refused.
    for (int c = 2; c <= 32; ++c) {
        if (c != col && grids.RingGroupGrid.cell(c, row) == text)
            return Refusal{QStringLiteral("该号码已存在于该组内的No.") + n2s(c), QStringLiteral("重复号码")};
    }
    return std::nullopt;
}

} // namespace editrules
