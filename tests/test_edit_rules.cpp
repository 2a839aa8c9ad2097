/*
 * Checks the editing rules as plain functions: each takes the text a user typed, most also the
 * grids it is compared with, and gives back a refusal or a result with no view or switch involved.
 * The tests first put a known number plan or a few cells into a ConfigGrids and then pass the new
 * text as an argument, so a rule compares it with what the grids already hold. Most tests run a
 * table of cases, with an empty expected text meaning acceptance. Many cases sit on either side of
 * a limit or fix which rule speaks first when several are broken.
 */
#include "config/editvalidation.h"

#include <gtest/gtest.h>

using namespace editrules;

namespace {

// Ports 1..256 numbered 1001..1256; trunk access digit "9"; consecutive
// numbers on.
void fillPlan(ConfigGrids &g)
{
    // The 256 numbers are distinct and all four digits long, so none is the beginning of another
    // and the plan by itself passes.
    for (int p = 1; p <= 256; ++p)
        g.ExtGrid.setCell(1, p, QString::number(1000 + p));
    g.SysGrid.setCell(2, 4, QStringLiteral("9"));
    g.SysGrid.setCell(2, 6, QStringLiteral("开通"));
}

// Turns acceptance into an empty string so that a case table can hold both results in one column.
QString msgOf(const std::optional<Refusal> &r) { return r ? r->message : QString(); }

} // namespace

TEST(EditRules, ExtensionNumberPlan)
{
    struct Case
    {
        const char *name;
        int port;
        const char *text;
        const char *expect; // "" = accepted
        // Trunk access digit for the case. With the default 9 the text 912 is refused; with 0 the
        // same text passes.
        const char *row4 = "9";
    };
    // The order of the rules shows in texts that break two: abcde is refused for its length, not
    // its letters. Numbers clash when one begins the other: 100 begins the numbers of ports 1 to 9
    // and the lowest port is named. The port being edited is left out, so 1005 is accepted at port
    // 5.
    const Case cases[] = {
        {"empty", 5, "", "分机号码不能为空!"},
        {"five digits", 5, "12345", "分机号码只能为1-4位!"},
        {"five non-digits still the length first", 5, "abcde", "分机号码只能为1-4位!"},
        {"leading zero", 5, "0123", "分机号码的字头不能为0!"},
        {"leading nine while the access digit is 9", 5, "89", ""},
        {"leading nine", 5, "912", "分机号码的字头不能为9!系统的出局号码为9！"},
        {"leading nine allowed when the access digit is 0", 5, "912", "", "0"},
        {"a letter", 5, "12a", "分机号码中只能出现0-9的数字!"},
        {"equal to port 2", 5, "1002", "分机号码已存在于2端口!"},
        {"beginning of port 1's number", 5, "100", "分机号码作为字头，已存在于1端口!"},
        {"own number again is accepted", 5, "1005", ""},
        {"a fresh number", 5, "2", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGrids g;
        fillPlan(g);
        // Comes after fillPlan, which has just set the same cell to 9.
        g.SysGrid.setCell(2, 4, QString::fromUtf8(c.row4));
        EXPECT_EQ(msgOf(checkExtNumber(g, c.port, QString::fromUtf8(c.text))), QString::fromUtf8(c.expect));
    }
}

TEST(EditRules, ShortNumbersAsBeginnings)
{
    ConfigGrids g;
    fillPlan(g);
    for (int p = 1; p <= 256; ++p)
        g.ExtGrid.setCell(1, p, QString::number(2000 + p));
    // 80 is the one number here that starts with 8. Against it the typed 8 is a beginning and 801
    // is begun by it; the two directions have different messages.
    g.ExtGrid.setCell(1, 10, QStringLiteral("80"));
    EXPECT_EQ(msgOf(checkExtNumber(g, 20, QStringLiteral("8"))), QStringLiteral("分机号码作为字头，已存在于10端口!"));
    EXPECT_EQ(msgOf(checkExtNumber(g, 20, QStringLiteral("801"))), QStringLiteral("分机号码的字头已存在于10端口!"));
    // A port without a number clashes with nothing.
    g.ExtGrid.setCell(1, 200, QString());
    // An empty string begins any text, so without an exception for empty cells port 200 would
    // refuse every number.
    EXPECT_FALSE(checkExtNumber(g, 20, QStringLiteral("3")));
    EXPECT_EQ(msgOf(checkExtNumber(g, 20, QStringLiteral("8"))), QStringLiteral("分机号码作为字头，已存在于10端口!"));
}

TEST(EditRules, NewInstallationWithEveryNumberEmptyAcceptsTypedNumbers)
{
    ConfigGrids g;
    fillPlan(g);
    for (int p = 1; p <= 256; ++p)
        g.ExtGrid.setCell(1, p, QString());
    EXPECT_FALSE(checkExtNumber(g, 1, QStringLiteral("801")));
    g.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    // The numbers already typed still count.
    EXPECT_EQ(msgOf(checkExtNumber(g, 2, QStringLiteral("801"))), QStringLiteral("分机号码已存在于1端口!"));
    // 80 begins 801, and 8012 is begun by it. 802 passes below: it shares two digits with 801, but
    // neither begins the other.
    EXPECT_EQ(msgOf(checkExtNumber(g, 2, QStringLiteral("80"))), QStringLiteral("分机号码作为字头，已存在于1端口!"));
    EXPECT_EQ(msgOf(checkExtNumber(g, 2, QStringLiteral("8012"))), QStringLiteral("分机号码的字头已存在于1端口!"));
    EXPECT_FALSE(checkExtNumber(g, 2, QStringLiteral("802")));
}

TEST(EditRules, WholeNumberPlanCheck)
{
    struct Case
    {
        const char *name;
        // Applied on top of the filled plan, so a case holds one changed cell and the other 255
        // numbers stay good.
        std::function<void(ConfigGrids &)> change;
        const char *expect; // "" = all pass
    };
    // The check gives one finding. Port 3 set to 125 begins 1250 to 1256 and the message names the
    // lowest of them, port 250. Port 250 set to 100 is reported from the side of port 1, whose
    // 1001 it begins.
    const Case cases[] = {
        {"all good", [](ConfigGrids &) {}, ""},
        {"same number: lower port first, naming the higher",
         [](ConfigGrids &g) { g.ExtGrid.setCell(1, 40, QStringLiteral("1007")); }, "7端口的号码和40端口的号码相同!"},
        {"empty port", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 30, QString()); }, "30端口的号码不能为空!"},
        {"long", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 3, QStringLiteral("10033")); }, "3端口的号码只能为1-4位！"},
        {"letter", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 3, QStringLiteral("1a")); }, "3端口的号码中只能出现0-9!"},
        {"zero", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 3, QStringLiteral("0")); }, "3端口的号码，字头不能为0!"},
        {"nine", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 3, QStringLiteral("9")); },
         "3端口的号码，字头不能为9!系统的出局号码为9！"},
        {"beginning of a later port", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 3, QStringLiteral("125")); },
         "3端口的号码作为字头，已存在于250端口的号码中!"},
        {"beginning of a later port, two digits", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 2, QStringLiteral("12")); },
         "2端口的号码作为字头，已存在于200端口的号码中!"},
        {"begun by an earlier one", [](ConfigGrids &g) { g.ExtGrid.setCell(1, 250, QStringLiteral("100")); },
         "1端口的号码的字头是250端口的号码!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGrids g;
        fillPlan(g);
        c.change(g);
        const auto r = checkNumberPlan(g);
        EXPECT_EQ(r.value_or(QString()), QString::fromUtf8(c.expect));
    }
}

TEST(EditRules, TransferTarget)
{
    ConfigGrids g;
    fillPlan(g);
    EXPECT_EQ(checkTransferTarget(g, 4, QString()).kind, TransferTarget::Empty);
    // 1004 is port 4's own number, so it is told apart from a number that does not exist.
    const auto self = checkTransferTarget(g, 4, QStringLiteral("1004"));
    EXPECT_EQ(self.kind, TransferTarget::Self);
    EXPECT_EQ(self.message, QStringLiteral("不能转移到自身！"));
    const auto none = checkTransferTarget(g, 4, QStringLiteral("777"));
    EXPECT_EQ(none.kind, TransferTarget::NotFound);
    EXPECT_EQ(none.message, QStringLiteral("填写的分机号码不存在！"));
    // The target comes back as a port, 1200 being port 200, and not as the text that was typed.
    const auto found = checkTransferTarget(g, 4, QStringLiteral("1200"));
    EXPECT_EQ(found.kind, TransferTarget::Found);
    EXPECT_EQ(found.targetPort, 200);
}

TEST(EditRules, QuickLocate)
{
    ConfigGrids g;
    fillPlan(g);
    struct Case
    {
        bool byNumber;
        const char *text;
        // Row 0 means nothing was found; the message then says why.
        int row;
        const char *message;
    };
    // A number must match in full: 107 begins ten numbers of the plan and still finds none. A port
    // may carry leading zeros, and a text too long for an integer gets the same range message as
    // 257.
    const Case cases[] = {
        {true, "", 0, "分机号码不能为空!"},
        {true, "1077", 77, ""},
        {true, "107", 0, "分机号码不存在，请检查输入!"},
        {false, "", 0, "端口号码不能为空!"},
        {false, "0", 0, "端口号只能为1-256!"},
        {false, "257", 0, "端口号只能为1-256!"},
        {false, "12", 12, ""},
        {false, "0012", 12, ""},
        {false, "256", 256, ""},
        {false, "99999999999999999999", 0, "端口号只能为1-256!"},
        {false, "1a", 0, "端口号只能为1-256!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Located l = c.byNumber ? locateByNumber(g, QString::fromUtf8(c.text)) : locateByPort(QString::fromUtf8(c.text));
        EXPECT_EQ(l.row, c.row);
        EXPECT_EQ(l.message, QString::fromUtf8(c.message));
    }
}

TEST(EditRules, SystemPasswordAndRouteCells)
{
    EXPECT_EQ(msgOf(checkSystemPassword(QString())), QStringLiteral("密码必须为4位有效数值！"));
    EXPECT_EQ(msgOf(checkSystemPassword(QStringLiteral("123"))), QStringLiteral("密码必须为4位有效数值！"));
    EXPECT_EQ(msgOf(checkSystemPassword(QStringLiteral("12a4"))), QStringLiteral("密码只能是0-9的数字！"));
    // Leading zeros are allowed in the password, unlike in an extension number.
    EXPECT_FALSE(checkSystemPassword(QStringLiteral("0000")));

    ConfigGrids g;
    // Row 3 gets a different code in each column, so the cases can tell a duplicate in the same
    // column from one in the other.
    g.routeGrid.setCell(2, 3, QStringLiteral("168"));
    g.routeGrid.setCell(1, 3, QStringLiteral("555"));
    struct Case
    {
        int col, row;
        const char *text;
        const char *message;
        const char *status;
    };
    // Columns 1 and 2 take up to five digits, column 3 up to fifteen characters with * allowed.
    // These match the switch's slots in the download image: five bytes for a code, sixteen for an
    // IP number including its closing 0x0C.
    const Case cases[] = {
        {1, 1, "123456", "允许码最长不能超过5位", "  超出长度限制，设置无效"},
        {2, 1, "12a", "限制码中只能出现0-9", "  只能出现0-9，设置无效"},
        {1, 1, "1*", "允许码中只能出现0-9", "  只能出现0-9，设置无效"},
        {3, 1, "12#", "IP号码中只能出现0-9或*", "  出现不识别的字符，设置无效"},
        {3, 1, "1234567890123456", "IP号码最长不能超过15位", "  超出长度限制，设置无效"},
        {2, 5, "168", "限制码与现有的3号重复", "  与现有的3号重复，设置无效"},
        {2, 3, "168", "", ""},    // its own row is no duplicate
        {2, 5, "555", "", ""},    // only the same column is compared
        {3, 2, "*17951", "", ""},
        {3, 2, "123456789012345", "", ""},
        {1, 4, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = checkRouteCell(g, c.col, c.row, QString::fromUtf8(c.text));
        EXPECT_EQ(msgOf(r), QString::fromUtf8(c.message));
        EXPECT_EQ(r ? r->status : QString(), QString::fromUtf8(c.status));
    }
}

TEST(EditRules, TrunkCells)
{
    struct Case
    {
        const char *name;
        int col;
        const char *text;
        // Text of the master switch for consecutive numbers, system row 6; col5 is the trunk's own
        // switch. Switching the trunk on needs the master on, while switching it off passes either
        // way.
        const char *row6;
        const char *col5;
        const char *message;
        const char *status;
    };
    // An own number meets the master switch first, then the trunk switch, then length and digits.
    // The operator is typed as an extension number but judged by its port: 1032 is port 32 and
    // passes, 1033 is port 33 and does not.
    const Case cases[] = {
        {"operator of port 33", 18, "1033", "开通", "开通", "填写错误，总机只能为前32分机端口的号码！", "总机错误"},
        {"operator empty", 18, "", "开通", "开通", "填写错误，总机只能为前32分机端口的号码！", "总机错误"},
        {"operator of port 32", 18, "1032", "开通", "开通", "", ""},
        {"consecutive on while master off", 5, "开通", "关闭", "关闭", "请在系统设置中，开通连号功能后再设置！", "功能总关"},
        {"consecutive off while master off", 5, "关闭", "关闭", "开通", "", ""},
        {"own number while master off", 19, "123", "关闭", "开通", "请在系统设置中，开通连号功能后再设置！", "功能总关"},
        {"own number while trunk off", 19, "123", "开通", "关闭", "请开启外线的连号功能后再设置！", "连号关闭"},
        {"own number nine digits", 19, "123456789", "开通", "开通", "填写错误，连号号码最多只能为8位！", "连号超长"},
        {"own number letter", 19, "12a", "开通", "开通", "填写错误，号码中只能出现0-9！", "连号错误"},
        {"own number eight digits", 19, "12345678", "开通", "开通", "", ""},
        {"own number empty passes here", 19, "", "开通", "开通", "", ""},
        {"other columns always pass", 15, "anything", "关闭", "关闭", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGrids g;
        fillPlan(g);
        g.SysGrid.setCell(2, 6, QString::fromUtf8(c.row6));
        // Row 3 is the trunk under test; the rule reads its switch from the grid, so it must be
        // set before the call.
        g.LineGrid.setCell(5, 3, QString::fromUtf8(c.col5));
        const auto r = checkTrunkCell(g, c.col, 3, QString::fromUtf8(c.text));
        EXPECT_EQ(msgOf(r), QString::fromUtf8(c.message));
        EXPECT_EQ(r ? r->status : QString(), QString::fromUtf8(c.status));
    }
}

TEST(EditRules, PasswordsAndSpeedDials)
{
    ConfigGrids g;
    g.PasGrid.setCell(1, 12, QStringLiteral("4321"));
    g.PasGrid.setCell(2, 6, QStringLiteral("*88"));
    struct Case
    {
        int col, row;
        QString text;
        const char *message;
        // Row that already holds the same text, or 0 when the refusal has another cause or there
        // is none.
        int clash;
    };
    // Passwords and speed dials are compared within their own column, and the row being edited is
    // left out. An empty text passes in both, which clears the entry. 31 characters are the
    // longest speed dial, since its 32-byte slot also holds the closing 0x0C.
    const Case cases[] = {
        {1, 5, QStringLiteral("123"), "随身密码必须为4位数字", 0},
        {1, 5, QStringLiteral("12a4"), "随身密码中只能出现0-9", 0},
        {1, 5, QStringLiteral("4321"), "该随身密码已存在于No.12", 12},
        {1, 12, QStringLiteral("4321"), "", 0},
        {1, 5, QString(), "", 0},
        {2, 1, QString(32, QLatin1Char('1')), "速拨码最长不能超过31位", 0},
        {2, 1, QString(31, QLatin1Char('1')), "", 0},
        {2, 1, QStringLiteral("12#"), "速拨码中只能出现0-9或*", 0},
        {2, 1, QStringLiteral("*88"), "该速拨码已存在于No.6", 6},
        {2, 1, QString(), "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto r = checkPasCell(g, c.col, c.row, c.text);
        EXPECT_EQ(r ? r->message : QString(), QString::fromUtf8(c.message));
        EXPECT_EQ(r ? r->clashRow : 0, c.clash);
        if (r) {
            EXPECT_EQ(r->status, QStringLiteral("设置无效"));
        }
    }
}

TEST(EditRules, RingGroupMembers)
{
    ConfigGrids g;
    fillPlan(g);
    g.RingGroupGrid.setCell(2, 1, QStringLiteral("1003"));
    EXPECT_FALSE(checkRingMember(g, 3, 1, QStringLiteral("1127")));
    // 1128 does exist, at port 128, but a ring group takes ports up to 127, so it gets the same
    // message as an unknown number.
    const auto beyond = checkRingMember(g, 3, 1, QStringLiteral("1128"));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->message, QStringLiteral("输入的号码不存在"));
    EXPECT_EQ(beyond->status, QStringLiteral("无效号码"));
    const auto twice = checkRingMember(g, 4, 1, QStringLiteral("1003"));
    ASSERT_TRUE(twice);
    // No.2 is the grid column of the member already there, not a port.
    EXPECT_EQ(twice->message, QStringLiteral("该号码已存在于该组内的No.2"));
    EXPECT_EQ(twice->status, QStringLiteral("重复号码"));
    // Another group may hold the same member.
    EXPECT_FALSE(checkRingMember(g, 2, 2, QStringLiteral("1003")));
}
