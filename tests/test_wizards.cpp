// The installation wizard and the dedicated-line wizard: the trunk-list
// reader, the plans of what they send, and both windows against the switch
// simulator (frames, grids, status lines, the link check, the countdown, the
// pause of the hourly clock set). With PBX_SCREENSHOT_DIR set, every page of
// both wizards is saved there.
#include "app/portsettingsdialog.h"
#include "config/firstinstallwizard.h"
#include "config/trunklist.h"
#include "config/wizardplans.h"
#include "config/wizardsender.h"
#include "config/dedicatedlinewizard.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using trunklist::Error;
using trunklist::Step;

QString u(const char *s) { return QString::fromUtf8(s); }

// The three bytes of a frame that the tests compare: b1 as page, b2 as address, b3 as value. The
// defaulted equality lets single frames be compared in one expectation and also lets std::count
// search a list of them.
struct Sent
{
    int page;
    int address;
    int value;
    bool operator==(const Sent &) const = default;
};

// GoogleTest uses this to print a frame when an expectation fails. The stream is set back to
// decimal at the end, because std::hex would otherwise stick to whatever is printed after it.
std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << std::hex << "(" << s.page << "," << s.address << "," << s.value << ")" << std::dec;
}

// Words of LineGrid's answering columns: Op leaves the attendant bit clear, Att sets it. The tests
// compare them character by character with what the wizards write into the grid.
const QString Op = QStringLiteral("人工接听");
const QString Att = QStringLiteral("电脑话务员");

} // namespace

// ---------------------------------------------------------------------------
// The trunk list

TEST(TrunkList, AcceptedLists)
{
    // Order and repeats survive parsing: "5 5" gives two entries and "32  1" stays in that order.
    // Several blanks count as one separator, and a leading zero is accepted.
    const struct {
        const char *text;
        std::vector<int> entries;
    } cases[] = {
        {"1-4 6 7", {1, 2, 3, 4, 6, 7}},
        {"1-4 6 7 ", {1, 2, 3, 4, 6, 7}},
        {"5 5", {5, 5}},
        {"32  1", {32, 1}},
        {"05", {5}},
    };
    for (const auto &c : cases) {
        const trunklist::Result r = trunklist::parse(u(c.text));
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.boxMessage().toStdString();
        EXPECT_EQ(std::vector<int>(r.entries.begin(), r.entries.end()), c.entries) << c.text;
        // The shown text is the input plus one blank, added even when the input already ends in
        // one, so "1-4 6 7 " comes back with two.
        EXPECT_EQ(r.shownText, u(c.text) + QLatin1Char(' ')) << c.text;
        // listed is indexed by trunk number from 1 to 32. A repeated trunk is simply listed, so
        // the count is reduced to a yes or no before comparing.
        for (int t = 1; t <= 32; ++t)
            EXPECT_EQ(r.listed[size_t(t)], std::count(c.entries.begin(), c.entries.end(), t) > 0) << c.text << " " << t;
    }
    // Exactly 32 entries is the largest list accepted; one more, as in "1-32 5", gives TooMany.
    const trunklist::Result all = trunklist::parse(QStringLiteral("1-32"));
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.entries.size(), 32);
}

TEST(TrunkList, RefusedListsAndTheirMessages)
{
    // Each text shows which rule wins. Blanks alone count as empty, not as a leading blank. A
    // range is named by its bad end: "0-5" reports 0 and "5-40" reports 40. Letters are treated as
    // a trunk that does not exist, and so is 99999999999, which is too big for a 32-bit int and
    // must not wrap round to a valid number.
    const struct {
        const char *text;
        Error error;
        const char *box;
    } cases[] = {
        {"", Error::Empty, "端口号码不能为空!"},
        {"   ", Error::Empty, "端口号码不能为空!"},
        {"1-32 5", Error::TooMany, "最多只有32个外线端口！"},
        {"20 1-32", Error::TooMany, "最多只有32个外线端口！"},
        {"0", Error::NoSuchTrunk, "号码填写错误！不存在此外线端口号：0"},
        {"33", Error::NoSuchTrunk, "号码填写错误！不存在此外线端口号：33"},
        {"4-2", Error::StartAfterEnd, "格式错误！开始端口不能大于结束端口：4-2"},
        {"-3", Error::DashPosition, "格式错误！-不能出现在字符开头或结束位置！-3"},
        {"3-", Error::DashPosition, "格式错误！-不能出现在字符开头或结束位置！3-"},
        {"1-2-3", Error::SeveralDashes, "格式错误！单字节内不能出现多个-！1-2-3"},
        {"1--3", Error::SeveralDashes, "格式错误！单字节内不能出现多个-！1--3"},
        {" 1", Error::LeadingBlank, "不能以空格开头！"},
        {"a", Error::NoSuchTrunk, "号码填写错误！不存在此外线端口号：a"},
        {"2 x7", Error::NoSuchTrunk, "号码填写错误！不存在此外线端口号：x7"},
        {"0-5", Error::NoSuchStart, "号码填写错误！不存在此开始端口号：0"},
        {"b-5", Error::NoSuchStart, "号码填写错误！不存在此开始端口号：b"},
        {"5-40", Error::NoSuchEnd, "号码填写错误！不存在此结束端口号：40"},
        {"99999999999", Error::NoSuchTrunk, "号码填写错误！不存在此外线端口号：99999999999"},
    };
    for (const auto &c : cases) {
        const trunklist::Result r = trunklist::parse(u(c.text));
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.boxMessage(), u(c.box)) << c.text;
        // A refused list yields no entries at all, even where an earlier part was good, as the 2
        // in "2 x7".
        EXPECT_TRUE(r.entries.isEmpty()) << c.text;
    }
    // The status lines word two messages differently.
    const trunklist::Result many = trunklist::parse(QStringLiteral("1-32 5"));
    // The difference is the closing mark: the box ends in the full-width one, both status lines in
    // the ASCII one. The comparison is exact, so the two marks are not interchangeable.
    EXPECT_EQ(many.statusMessage(Step::OpenTrunks), u("最多只有32个外线端口!"));
    EXPECT_EQ(many.statusMessage(Step::Attendant), u("最多只有32个外线端口!"));
    const trunklist::Result empty = trunklist::parse(QString());
    // For the empty list it depends on the step: opening trunks ends in the ASCII mark, the
    // attendant step in the full-width one. The link-down texts below split the same way.
    EXPECT_EQ(empty.statusMessage(Step::OpenTrunks), u("端口号码不能为空!"));
    EXPECT_EQ(empty.statusMessage(Step::Attendant), u("端口号码不能为空！"));
    EXPECT_EQ(trunklist::linkDownStatus(Step::OpenTrunks), u("当前无法与交换机通信，无法完成设置!"));
    EXPECT_EQ(trunklist::linkDownStatus(Step::Attendant), u("当前无法与交换机通信，无法完成设置！"));
}

// ---------------------------------------------------------------------------
// Plans

TEST(WizardPlans, AttendantStepKeepsOpenTrunksAndClosesAnyOtherWord)
{
    // setCell takes column, then row, and in LineGrid the row is the trunk. Trunk 1 is open, while
    // trunk 2 holds a word that means neither open nor closed.
    ConfigGrids g;
    g.LineGrid.setCell(1, 1, QStringLiteral("开"));
    g.LineGrid.setCell(1, 2, QStringLiteral("xx"));
    // 33 entries, so that trunk n sits at index n; index 0 stands for no trunk.
    std::array<bool, 33> listed{};
    listed[2] = true;
    // The plan has a step for each of the 32 trunks, listed or not, because an unlisted trunk must
    // be set back to the operator.
    const QList<wizard::Step> steps = wizard::trunkSteps(g, Step::Attendant, listed);
    ASSERT_EQ(steps.size(), 32);
    // Nothing is written before its frame has gone.
    EXPECT_EQ(g.LineGrid.cell(1, 2), QStringLiteral("xx"));
    // Trunk 1 goes to address 0 with value 0x01: bit 0 says open, and bit 1 is clear because the
    // trunk is not listed.
    EXPECT_EQ(steps[0].writes, (memmap::Writes{{0x02, 0x00, 0x01}}));
    EXPECT_EQ(steps[1].writes, (memmap::Writes{{0x02, 0x08, 0x02}})); // closed, attendant
    // The unknown word was sent as closed, so the step also carries the cell write that puts the
    // closed word in the grid. Otherwise grid and switch would disagree.
    EXPECT_TRUE(steps[1].cells.contains(wizard::CellWrite{GridId::Line, 1, 2, QStringLiteral("关")}));
    EXPECT_EQ(steps[31].before, u("发送中...32...32"));
}

// Both kinds of group take 32 bytes each, eight groups to a page. Ring group n starts at page 0x10
// + (n-1) div 8, address ((n-1) mod 8) * 32; trunk groups do the same from page 0x0C. Ring group
// 32 gives page 0x10 + 3 = 0x13 and 7 * 32 = 0xE0, so its slot 1 is 0xE1 and its slot 31 is 0xFF.
TEST(WizardPlans, GroupAddresses)
{
    ConfigGrids g;
    g.ExtGrid.setCell(1, 5, QStringLiteral("8005"));
    const struct {
        int ring, group;
        Sent slot1, ringLast, groupSlot0;
    } cases[] = {
        {17, 17, {0x12, 0x01, 5}, {0x12, 0x1F, 0}, {0x0E, 0x00, 3}},
        {9, 1, {0x11, 0x01, 5}, {0x11, 0x1F, 0}, {0x0C, 0x00, 3}},
        {32, 32, {0x13, 0xE1, 5}, {0x13, 0xFF, 0}, {0x0F, 0xE0, 3}},
    };
    for (const auto &c : cases) {
        // Trunk 3 is bound to the extension in row 5. The row is what goes into the ring group's
        // slot 1, and the trunk number into the trunk group's slot 0.
        wizard::Binding b{3, 5, QStringLiteral("8005"), c.ring, c.group};
        ASSERT_FALSE(wizard::staleBinding(g, b));
        QList<Sent> sent;
        for (const Command &f : wizard::framesOf(wizard::bindingSteps(g, b)))
            sent.append({f.b1, f.b2, f.b3});
        // 66 frames: the trunk's own byte, its ring-group byte, 31 ring-group slots, the
        // extension's ring-group byte and 32 trunk-group slots. That puts ring slot 1 at index 2,
        // ring slot 31 at index 32 and trunk slot 0 at index 34.
        ASSERT_EQ(sent.size(), 66);
        EXPECT_EQ(sent[2], c.slot1) << c.ring;
        EXPECT_EQ(sent[32], c.ringLast) << c.ring;
        EXPECT_EQ(sent[34], c.groupSlot0) << c.group;
        // Ring-group slot 0 is never written.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), Sent{c.slot1.page, c.slot1.address - 1, 0}), 0);
    }
}

TEST(WizardPlans, StaleOrEmptyChoicesAreRefused)
{
    ConfigGrids g;
    g.ExtGrid.setCell(1, 5, QStringLiteral("8005"));
    // Ring group 4 and trunk group 6 are both empty in these grids, so the choice stands. Each
    // case below breaks one condition and restores it before the next, so that a refusal has a
    // single cause.
    const wizard::Binding good{3, 5, QStringLiteral("8005"), 4, 6};
    EXPECT_FALSE(wizard::staleBinding(g, good));
    wizard::Binding b = good;
    b.extRow = 0;
    EXPECT_EQ(wizard::staleBinding(g, b), u("请输入正确的分机号码！"));
    b = good;
    // Row 5 still exists but holds 8005, so a choice made for 8006 no longer fits it.
    b.extNumber = QStringLiteral("8006");
    EXPECT_TRUE(wizard::staleBinding(g, b));
    // A member in column 7 alone is enough to make ring group 4 taken; the check is not limited to
    // the first member column.
    g.RingGroupGrid.setCell(7, 4, QStringLiteral("8001"));
    EXPECT_TRUE(wizard::staleBinding(g, good));
    g.RingGroupGrid.setCell(7, 4, QString());
    // LineGroupGrid has the trunk as column and the group as row, so this tick puts trunk 32 into
    // the chosen group 6.
    g.LineGroupGrid.setCell(32, 6, QStringLiteral("√"));
    EXPECT_TRUE(wizard::staleBinding(g, good));
}

// Rows 1 and 9 share the number 8001, so their captions add the port to tell them apart; 8004 is
// unique and stays bare.
TEST(WizardPlans, ExtensionChoicesByRow)
{
    ConfigGrids g;
    g.ExtGrid.setCell(1, 1, QStringLiteral("8001"));
    g.ExtGrid.setCell(1, 4, QStringLiteral("8004"));
    g.ExtGrid.setCell(1, 9, QStringLiteral("8001"));
    g.ExtGrid.setCell(1, 128, QStringLiteral("8128"));
    const QList<wizard::ExtChoice> c = wizard::extensionChoices(g);
    ASSERT_EQ(c.size(), 3); // rows without a number and rows above 127 are not offered
    EXPECT_EQ(c[0].row, 1);
    EXPECT_EQ(c[0].caption, u("8001（端口1）"));
    EXPECT_EQ(c[1].caption, QStringLiteral("8004"));
    EXPECT_EQ(c[2].row, 9);
    EXPECT_EQ(c[2].caption, u("8001（端口9）"));
}

// Idle means that a group has members but nothing refers to it; free means that it has no members.
// A group is therefore never both, and an empty one is not idle.
TEST(WizardPlans, IdleGroups)
{
    ConfigGrids g;
    // Ring groups: 1 has members (never idle), 2 is rung by trunk 4, 3 is
    // idle, 4 is empty; night groups have members.
    g.RingGroupGrid.setCell(2, 1, QStringLiteral("8001"));
    g.RingGroupGrid.setCell(2, 2, QStringLiteral("8002"));
    g.RingGroupGrid.setCell(3, 3, QStringLiteral("8003"));
    // Rows 34 to 37 have members and no trunk pointing at them, yet must not be reported as idle.
    for (int r = 34; r <= 37; ++r)
        g.RingGroupGrid.setCell(2, r, QStringLiteral("8009"));
    // Column 15 of LineGrid names the ring group a trunk rings, which is what keeps group 2 from
    // being idle.
    g.LineGrid.setCell(15, 4, QStringLiteral("第2组"));
    // Trunk groups: 1 has trunks, 6 is used by extension row 200, 7 is idle.
    g.LineGroupGrid.setCell(1, 1, QStringLiteral("√"));
    g.LineGroupGrid.setCell(2, 6, QStringLiteral("√"));
    g.LineGroupGrid.setCell(9, 7, QStringLiteral("√"));
    // Row 200 lies beyond the 127 rows offered as extension choices, but its reference in column
    // 20 still counts as use of trunk group 6.
    g.ExtGrid.setCell(20, 200, QStringLiteral("第6组"));
    EXPECT_EQ(wizard::idleRingGroups(g), QList<int>{3});
    EXPECT_EQ(wizard::idleTrunkGroups(g), QList<int>{7});
    // Groups 1, 2 and 3 have members, which leaves 29 of the 32; the night rows do not enter the
    // count.
    EXPECT_EQ(wizard::freeRingGroups(g).size(), 32 - 3);
    EXPECT_FALSE(wizard::freeTrunkGroups(g).contains(7));
}

// ---------------------------------------------------------------------------
// The windows against the simulator

class Wizards : public SimFixture
{
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here before core and sim are used.
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The pty takes frames at once; a fast line keeps the metering short.
        setLineRate("115200");
        // Fills the simulated memory with a value that differs from what these tests read back, so
        // that a match in byteAt must come from a frame.
        sim.image().fill(static_cast<char>(0xEE));
        // Both wizards get this same pause object, which lets the clock set stay off until the
        // last of them has closed.
        pause = std::make_unique<ClockPause>(core->clock);
        // The hooks capture the fixture and read its fields when called, so a test can change
        // mayUseSwitch after the windows have been built.
        hooks.mayUseSwitch = [this] { return mayUseSwitch; };
        // Takes the place of the settings dialog: it counts the call and starts a link test, whose
        // outcome the wizard's recheck then picks up.
        hooks.portSettings = [this](QWidget *) { ++portSettingsRuns; core->link.testLink(); };
        hooks.portSample = [] { return PortSettingsDialog::samplePicture(); };
        hooks.redrawMonitor = [this] { ++redraws; };
        install = std::make_unique<FirstInstallWizard>(core->grids, core->writer, *pause, hooks);
        zxzy = std::make_unique<DedicatedLineWizard>(core->grids, core->writer, *pause, hooks);
    }
    // The wizards use the pause object, and that was built on core's clock, so they are destroyed
    // in this order before the base class takes its own parts down.
    void TearDown() override
    {
        install.reset();
        zxzy.reset();
        pause.reset();
        SimFixture::TearDown();
    }

    // Brings the link up through a real test. It waits for that test's frame to reach the
    // simulator before clearing the log; otherwise the frame could arrive later and upset the
    // counts that follow.
    void linkUp()
    {
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
        ASSERT_TRUE(waitFrames(1));
        sim.clearLog();
    }
    // The frames in the simulator's log, in the order they arrived, so an index into this list is
    // the position in the send.
    QList<Sent> sent() const
    {
        QList<Sent> out;
        for (const pbxsim::Frame &f : sim.frames())
            out.append({f.b1, f.b2, f.b3});
        return out;
    }
    QStringList &messages() { return home.prompts.messages; }
    ConfigGrid &line() { return core->grids.LineGrid; }
    // Finds a widget by its object name. A missing one records a failure and returns null, which
    // click checks before using the result.
    template <class T>
    T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void click(QWidget *w, const char *name)
    {
        if (QPushButton *b = child<QPushButton>(w, name))
            b->click();
    }
    // Selects by the item's data, not by its text or position. If the data is not in the list,
    // findData gives -1 and the box keeps its current choice.
    void choose(QComboBox *c, const QVariant &data)
    {
        const int i = c->findData(data);
        ASSERT_GE(i, 0) << c->objectName().toStdString();
        c->setCurrentIndex(i);
    }

    // 开始向导 (or 继续设置), then the four choices.
    void startWithChoices(int trunk, int row, const QString &number, int ring, int group)
    {
        click(zxzy.get(), "AdvGlowButton4");
        choose(zxzy->trunkBox(), trunk);
        // The extension item carries row and number together, because the same number can stand in
        // several rows.
        choose(zxzy->extensionBox(), QVariantList{row, number});
        choose(zxzy->ringGroupBox(), ring);
        choose(zxzy->trunkGroupBox(), group);
    }

    std::unique_ptr<ClockPause> pause;
    WizardHooks hooks;
    // Answer of the mayUseSwitch hook; a test sets it to false to play a user without the right.
    bool mayUseSwitch = true;
    int portSettingsRuns = 0;
    // Counts the monitor redraws a wizard asks for: one after the trunks are opened, none after a
    // failed send.
    int redraws = 0;
    std::unique_ptr<FirstInstallWizard> install;
    std::unique_ptr<DedicatedLineWizard> zxzy;
};

// Runs the whole installation wizard. Each of its two sending steps writes one frame per trunk and
// only then turns the page by itself, so the tests wait for the page and not for a click.
TEST_F(Wizards, InstallStepsSendByteZeroOfAllTrunks)
{
    linkUp();
    // Row 1: attendant by day, special display, consecutive numbers; row 8:
    // ring in turn, no incoming calls; row 9 reads something else in col 1.
    line().setCell(2, 1, Att);
    line().setCell(6, 1, QStringLiteral("特殊"));
    line().setCell(5, 1, QStringLiteral("开通"));
    line().setCell(7, 8, QStringLiteral("循环响铃"));
    line().setCell(9, 8, QStringLiteral("不允许"));
    install->show();
    EXPECT_EQ(install->currentPage(), 1);
    click(install.get(), "AdvGlowButton4");
    ASSERT_EQ(install->currentPage(), 2);
    EXPECT_EQ(install->linkStateLabel()->text(), u("联机成功！"));
    EXPECT_TRUE(child<QPushButton>(install.get(), "AdvGlowButton5")->isHidden());
    click(install.get(), "AdvGlowButton6");
    ASSERT_EQ(install->currentPage(), 3);
    EXPECT_EQ(install->tabCaption(), u("第二步，开通外线端口"));

    // Step 2: trunks 1-4, 6 and 7 in service.
    install->listBox(Step::OpenTrunks)->setText(QStringLiteral("1-4 6 7"));
    click(install.get(), "AdvGlowButton1");
    // The button is disabled while the send runs, so a second click cannot start another.
    EXPECT_FALSE(child<QPushButton>(install.get(), "AdvGlowButton1")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return install->currentPage() == 4; }, 8000));
    // The page can turn before the simulator has logged the last frames, so these are waited for;
    // the exact count after it then rules out extra ones.
    ASSERT_TRUE(waitFrames(32));
    ASSERT_EQ(sim.frames().size(), 32);
    const QList<Sent> s2 = sent();
    // Trunk records are 8 bytes apart and only their first byte is sent: trunk 2 is at 0x08, trunk
    // 32 at 0xF8.
    for (int t = 1; t <= 32; ++t) {
        EXPECT_EQ(s2[t - 1].page, 0x02);
        EXPECT_EQ(s2[t - 1].address, (t - 1) * 8);
    }
    // 0x4B is 0x01 open + 0x02 attendant by day + 0x08 from column 5 + 0x40 from column 6. Trunk 8
    // below gets 0xA0, the bits of columns 7 and 9 without 0x01, since it is not in the list.
    EXPECT_EQ(s2[0].value, 0x4B); // on, attendant by day, numbers, special display
    EXPECT_EQ(s2[1].value, 0x01);
    EXPECT_EQ(s2[4].value, 0x00); // trunk 5 closed
    EXPECT_EQ(s2[5].value, 0x01);
    EXPECT_EQ(s2[7].value, 0xA0); // trunk 8 closed, its other bits kept
    EXPECT_EQ(line().cell(1, 6), QStringLiteral("开"));
    EXPECT_EQ(line().cell(1, 5), QStringLiteral("关"));
    // Column 3 was blank before the send; the step fills such cells with the word that matches the
    // bit it sent. The same goes for column 6 of trunk 2.
    EXPECT_EQ(line().cell(3, 1), Op);
    EXPECT_EQ(line().cell(6, 2), QStringLiteral("普通"));
    EXPECT_EQ(line().mark(1, 1), ConfigGrid::NoMark);
    // One redraw for the whole send, not one for each trunk.
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(install->listBox(Step::Attendant)->text().isEmpty());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();

    // Step 3: the attendant answers trunks 2 and 3.
    sim.clearLog();
    // A word that means neither open nor closed; the attendant step sends this trunk as closed and
    // corrects the cell.
    line().setCell(1, 9, QStringLiteral("xx"));
    install->listBox(Step::Attendant)->setText(QStringLiteral("2 3"));
    click(install.get(), "AdvGlowButton2");
    ASSERT_TRUE(waitFor([&] { return install->currentPage() == 5; }, 8000));
    ASSERT_TRUE(waitFrames(32));
    ASSERT_EQ(sim.frames().size(), 32);
    const QList<Sent> s3 = sent();
    // 0x4B less the attendant bit 0x02 gives 0x49; the other settings of trunk 1 stay. Trunks 2
    // and 3 go from 0x01 to 0x03.
    EXPECT_EQ(s3[0].value, 0x49); // trunk 1 back to the operator
    EXPECT_EQ(s3[1].value, 0x03);
    EXPECT_EQ(s3[2].value, 0x03);
    EXPECT_EQ(s3[4].value, 0x00);
    EXPECT_EQ(line().cell(1, 9), QStringLiteral("关"));
    EXPECT_EQ(line().cell(2, 2), Att);
    EXPECT_EQ(line().cell(2, 1), Op);
    EXPECT_EQ(install->statusLine(Step::Attendant)->text(), u("发送结束！"));
    // The simulator's memory agrees with the log: trunk 2's byte at 0x08 now holds the value of
    // its frame.
    EXPECT_EQ(sim.byteAt(0x02, 0x08), 0x03);
    EXPECT_EQ(redraws, 1);

    // The countdown: 3, 2, "关闭中...", then the window closes.
    QStringList shown{install->countdownLabel()->text()};
    // Slots run in the order they were connected, so this one sees the label after the wizard has
    // updated it. The first "3" was read beforehand; three ticks then add the rest, and the last
    // one closes the window, which is why the closing text appears twice.
    QObject::connect(&install->countdownTimer(), &QTimer::timeout, install.get(),
                     [&] { shown << install->countdownLabel()->text(); });
    EXPECT_TRUE(install->isVisible());
    // After 2.5 s two ticks have passed and the window must still be there; the third has to close
    // it within the next 1.5 s.
    spin(2500);
    EXPECT_TRUE(install->isVisible());
    ASSERT_TRUE(waitFor([&] { return !install->isVisible(); }, 1500));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("3"), QStringLiteral("2"), u("关闭中..."), u("关闭中...")}));
}

// Goes through the checks in the order the wizard makes them: list, link, port, and then the right
// to use the switch. Each is reached by repairing the one before it, and none may send a frame or
// touch the grid.
TEST_F(Wizards, InstallRefusalsSendNothing)
{
    install->show();
    click(install.get(), "AdvGlowButton4");
    // The link is down: page 2 offers only the port settings.
    EXPECT_EQ(install->linkStateLabel()->text(), u("联机失败！"));
    EXPECT_TRUE(child<QPushButton>(install.get(), "AdvGlowButton6")->isHidden());
    EXPECT_FALSE(child<QPushButton>(install.get(), "AdvGlowButton5")->isHidden());
    // click() fires on a hidden button as long as it is enabled, so staying on page 2 shows that
    // the wizard does not rely on hiding alone.
    click(install.get(), "AdvGlowButton6"); // hidden: nothing happens
    EXPECT_EQ(install->currentPage(), 2);

    // A list with a fault is refused before the link is looked at.
    core->link.setLinkState(LinkText::LinkUp);
    // The same button that just kept page 2 moves on now, because the link state has changed in
    // between.
    click(install.get(), "AdvGlowButton6");
    ASSERT_EQ(install->currentPage(), 3);
    QLineEdit *box = install->listBox(Step::OpenTrunks);
    box->setText(QStringLiteral("1-2-3"));
    click(install.get(), "AdvGlowButton1");
    EXPECT_EQ(messages(), QStringList{u("格式错误！单字节内不能出现多个-！1-2-3")});
    EXPECT_EQ(install->statusLine(Step::OpenTrunks)->text(), messages().value(0));
    // Even a refused list is put back with its added blank, so the user goes on editing the
    // normalised text.
    EXPECT_EQ(box->text(), QStringLiteral("1-2-3 "));
    EXPECT_EQ(install->currentPage(), 3);

    // Link down, then port closed.
    messages().clear();
    core->link.setLinkState(LinkText::LinkFailed);
    box->setText(QStringLiteral("1"));
    click(install.get(), "AdvGlowButton1");
    // The link state is forced up while the port is closed, so that the second click passes the
    // link check and reaches the port check.
    core->link.setLinkState(LinkText::LinkUp);
    core->comPort.close();
    click(install.get(), "AdvGlowButton1");
    EXPECT_EQ(messages(), (QStringList{u("当前无法与交换机通信，无法完成设置!"), u("无法使用串口通信！")}));
    EXPECT_EQ(install->statusLine(Step::OpenTrunks)->text(), u("无法使用串口通信！"));

    // Without a switch right nothing is done.
    messages().clear();
    // The port is open again and the link still counts as up, which leaves the missing right as
    // the only reason to refuse.
    ASSERT_TRUE(openPort());
    mayUseSwitch = false;
    click(install.get(), "AdvGlowButton1");
    EXPECT_EQ(messages().size(), 1);
    // Gives a frame sent by mistake time to reach the simulator; without the wait an empty log
    // would prove little.
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
    EXPECT_EQ(install->currentPage(), 3);
    EXPECT_EQ(line().cell(1, 1), QString());
}

TEST_F(Wizards, ListBoxesTakeDigitsBlanksAndDashesAndEnterSends)
{
    linkUp();
    install->show();
    click(install.get(), "AdvGlowButton4");
    click(install.get(), "AdvGlowButton6");
    QLineEdit *box = install->listBox(Step::OpenTrunks);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(install->statusLine(Step::OpenTrunks)->text(), u("正在编辑..."));
    // The letters and the comma are dropped as they are typed, while digits, dash and blank stay:
    // "1a-3 ,5x" becomes "1-3 5".
    QTest::keyClicks(box, QStringLiteral("1a-3 ,5x"));
    EXPECT_EQ(box->text(), QStringLiteral("1-3 5"));
    // Backspace leaves "1-3 ", and Return starts the send, which adds its own blank; hence the two
    // blanks at the end.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QStringLiteral("1-3  "));
    ASSERT_TRUE(waitFor([&] { return install->currentPage() == 4; }, 8000));
    ASSERT_TRUE(waitFrames(32));
    EXPECT_EQ(line().cell(1, 3), QStringLiteral("开"));
    EXPECT_EQ(line().cell(1, 4), QStringLiteral("关"));
}

TEST_F(Wizards, AWriteFailureLeavesTheUnsentRowsAsTheyWere)
{
    linkUp();
    // All rows start closed, so an open row afterwards can only come from a frame that was counted
    // as sent.
    for (int t = 1; t <= 32; ++t)
        line().setCell(1, t, QStringLiteral("关"));
    install->show();
    click(install.get(), "AdvGlowButton4");
    click(install.get(), "AdvGlowButton6");
    install->listBox(Step::OpenTrunks)->setText(QStringLiteral("1-32"));
    // The port goes away after a few frames.
    QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, install.get(), [this] {
        // Closes the port at exactly the third frame, from within the simulator's signal, while
        // the rest of the 32 are still to be sent.
        if (sim.frames().size() == 3)
            core->comPort.close();
    });
    click(install.get(), "AdvGlowButton1");
    // Waits for the sender to become idle and not for a page, since a failed send stays on page 3.
    ASSERT_TRUE(waitFor([&] { return !install->sender().isBusy(); }, 8000));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(u("发送失败："))) << messages()[0].toStdString();
    EXPECT_EQ(install->statusLine(Step::OpenTrunks)->text(), u("发送失败！"));
    EXPECT_EQ(install->currentPage(), 3);
    // The button comes back after the failure, so the step can be sent again.
    EXPECT_TRUE(child<QPushButton>(install.get(), "AdvGlowButton1")->isEnabled());
    // Rows are written in trunk order, so counting the open ones from trunk 1 gives the number of
    // frames the wizard took as sent. The message must name that number, and each row after it
    // must still be closed.
    int opened = 0;
    while (opened < 32 && line().cell(1, opened + 1) == QStringLiteral("开"))
        ++opened;
    // The grid shows the trunks whose frames had left the line when the
    // port closed: the simulator here reads faster than the line, so the
    // frames it got may still have been on their way by the line's time.
    EXPECT_LE(opened, 3);
    EXPECT_TRUE(messages()[0].contains(u("发到交换机的有%1个").arg(opened))) << messages()[0].toStdString();
    for (int t = opened + 1; t <= 32; ++t)
        EXPECT_EQ(line().cell(1, t), QStringLiteral("关")) << t;
    EXPECT_EQ(redraws, 0);
}

TEST_F(Wizards, LinkCheckFollowsThePortSettings)
{
    // A silent switch makes the link test run out of time and end in LinkFailed, which is the
    // state page 2 starts from here.
    sim.setSilent(true);
    ASSERT_TRUE(core->link.testLink());
    ASSERT_TRUE(waitFor([&] { return core->link.linkState() == LinkText::LinkFailed; }, 2000));
    install->show();
    click(install.get(), "AdvGlowButton4");
    EXPECT_EQ(install->linkStateLabel()->text(), u("联机失败！"));
    EXPECT_FALSE(child<QLabel>(install.get(), "Label4")->isHidden());

    // The switch answers once the port is set up; 1.5 s later the page says so.
    sim.setSilent(false);
    click(install.get(), "AdvGlowButton5");
    EXPECT_EQ(portSettingsRuns, 1);
    EXPECT_EQ(install->linkStateLabel()->text(), u("更改串口，请稍候！"));
    EXPECT_TRUE(install->linkRecheckTimer().isActive());
    // The link may already be up by now, but the page keeps its waiting text until the 1.5 s timer
    // has run out; 1.2 s is still inside that time.
    spin(1200);
    EXPECT_EQ(install->linkStateLabel()->text(), u("更改串口，请稍候！"));
    ASSERT_TRUE(waitFor([&] { return !install->linkRecheckTimer().isActive(); }, 1000));
    EXPECT_EQ(install->linkStateLabel()->text(), u("联机成功！"));
    EXPECT_FALSE(child<QPushButton>(install.get(), "AdvGlowButton6")->isHidden());
    EXPECT_TRUE(child<QLabel>(install.get(), "Label4")->isHidden());

    // A switch that stays silent: failure again.
    sim.setSilent(true);
    // Takes away the up state left from the first half, so that the recheck cannot find an old
    // success. The silent switch then gives it nothing new.
    core->link.setLinkState(LinkText::Trying);
    click(install.get(), "AdvGlowButton5");
    spin(1700);
    EXPECT_EQ(install->linkStateLabel()->text(), u("联机失败！"));
    EXPECT_TRUE(child<QPushButton>(install.get(), "AdvGlowButton6")->isHidden());
}

TEST_F(Wizards, ACloseDuringASendWaitsForIt)
{
    linkUp();
    // Started so that the end of the test can show the clock set running again after a close that
    // was put off.
    core->clock.startHourlyClockSet();
    install->show();
    click(install.get(), "AdvGlowButton4");
    click(install.get(), "AdvGlowButton6");
    install->listBox(Step::OpenTrunks)->setText(QStringLiteral("1-32"));
    click(install.get(), "AdvGlowButton1");
    ASSERT_TRUE(install->sender().isBusy());
    // close() returns false because the window refuses the close event while the sender is busy.
    // It notes the wish, finishes all 32 frames and then closes by itself.
    EXPECT_FALSE(install->close());
    EXPECT_TRUE(install->isVisible());
    EXPECT_TRUE(install->closePending());
    EXPECT_TRUE(install->statusLine(Step::OpenTrunks)->text().contains(u("发送结束后窗口自动关闭")));
    ASSERT_TRUE(waitFor([&] { return !install->isVisible(); }, 8000));
    ASSERT_TRUE(waitFrames(32));
    EXPECT_EQ(sim.frames().size(), 32);
    for (int t = 1; t <= 32; ++t)
        EXPECT_EQ(line().cell(1, t), QStringLiteral("开"));
    // The pause ends with the delayed close just as with an ordinary one.
    EXPECT_TRUE(core->clock.hourlyClockTimer().isActive());
}

// Both windows share one pause, so the timer may restart only after the second has closed. The
// pause also has to remember whether the timer ran at all, or closing a wizard would switch on a
// clock set that was off.
TEST_F(Wizards, TheHourlyClockSetPausesWhileAWizardIsOpen)
{
    core->clock.startHourlyClockSet();
    install->show();
    EXPECT_FALSE(core->clock.hourlyClockTimer().isActive());
    zxzy->show();
    install->close();
    EXPECT_FALSE(core->clock.hourlyClockTimer().isActive()); // the other wizard is still open
    zxzy->close();
    EXPECT_TRUE(core->clock.hourlyClockTimer().isActive());

    // A clock set that was not running stays off.
    core->clock.stopHourlyClockSet();
    zxzy->show();
    zxzy->close();
    EXPECT_FALSE(core->clock.hourlyClockTimer().isActive());
}

TEST_F(Wizards, BindingATrunkToAnExtension)
{
    linkUp();
    ConfigGrids &g = core->grids;
    for (int r = 1; r <= 127; ++r)
        g.ExtGrid.setCell(1, r, QString::number(8000 + r));
    // Makes 8005 ambiguous between rows 5 and 9, so that the row in the choice decides which
    // extension is bound.
    g.ExtGrid.setCell(1, 9, QStringLiteral("8005")); // the same number as row 5
    line().setCell(1, 3, QStringLiteral("关"));
    line().setCell(2, 3, Att);
    line().setCell(3, 3, Att);
    line().setCell(5, 3, QStringLiteral("开通"));
    line().setCell(7, 3, QStringLiteral("循环响铃"));
    line().setCell(8, 3, QStringLiteral("是"));
    line().setCell(9, 3, QStringLiteral("不允许"));
    // Trunk 3 also in groups 1 (with 7) and 5 (with 2 and 9).
    for (auto [t, grp] : {std::pair{3, 1}, {7, 1}, {2, 5}, {3, 5}, {9, 5}})
        g.LineGroupGrid.setCell(t, grp, QStringLiteral("√"));
    // Gives ring groups 1 to 16 a member, which makes 17 the first free one and so the first item
    // in the box.
    for (int n = 1; n <= 16; ++n)
        g.RingGroupGrid.setCell(2, n, QStringLiteral("8001"));

    zxzy->show();
    click(zxzy.get(), "AdvGlowButton4");
    ASSERT_EQ(zxzy->currentPage(), 2);
    EXPECT_EQ(zxzy->trunkBox()->count(), 32);
    EXPECT_EQ(zxzy->ringGroupBox()->itemText(0), QStringLiteral("17"));
    // Trunk group 5 already holds trunks and is therefore not offered.
    EXPECT_EQ(zxzy->trunkGroupBox()->findText(QStringLiteral("5")), -1);
    // Nothing is preselected; the user has to make all four choices.
    for (QComboBox *c : {zxzy->trunkBox(), zxzy->extensionBox(), zxzy->ringGroupBox(), zxzy->trunkGroupBox()})
        EXPECT_EQ(c->currentIndex(), -1);
    choose(zxzy->trunkBox(), 3);
    // the row picked, not the first with the number
    choose(zxzy->extensionBox(), QVariantList{9, QStringLiteral("8005")});
    choose(zxzy->ringGroupBox(), 17);
    choose(zxzy->trunkGroupBox(), 17);
    click(zxzy.get(), "AdvGlowButton1");
    EXPECT_FALSE(child<QPushButton>(zxzy.get(), "AdvGlowButton2")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return zxzy->currentPage() == 3; }, 10000));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    // The first number is 35 plus one for each other group the trunk has to leave, here groups 1
    // and 5, so 37.
    EXPECT_EQ(zxzy->statusLabel()->text(), u("正在上传，37..66"));
    // 66 frames for the binding itself and 32 for each of the two groups that are rewritten
    // without trunk 3.
    ASSERT_TRUE(waitFrames(66 + 64));
    const QList<Sent> s = sent();
    ASSERT_EQ(s.size(), 66 + 64);
    // 0xBD is 0x01 open + 0x08 from column 5 + 0xA0 from columns 7 and 9 + 0x14 from columns 3 and
    // 8 together. Bit 0x02 is clear, since the binding hands the trunk to the operator by day.
    EXPECT_EQ(s[0], (Sent{0x02, 0x10, 0xBD})); // on, operator by day, the rest kept
    // Trunk 3's record starts at 2 * 8 = 0x10, and its byte 4 holds the ring group counted from
    // zero, so group 17 is sent as 16. The extension's byte in s[33] uses the same form.
    EXPECT_EQ(s[1], (Sent{0x02, 0x14, 16}));
    EXPECT_EQ(s[2], (Sent{0x12, 0x01, 9}));
    // The unused slots 2 to 31 are sent as zero, so that nothing left in the switch's memory stays
    // a member.
    for (int i = 3; i <= 32; ++i)
        EXPECT_EQ(s[i], (Sent{0x12, i - 1, 0}));
    EXPECT_EQ(s[33], (Sent{0x04, 0x44, 16})); // row 9: page 0x04 + 8 div 32, address 8 * 8 + 4
    EXPECT_EQ(s[34], (Sent{0x0E, 0x00, 3}));
    for (int i = 35; i <= 65; ++i)
        EXPECT_EQ(s[i], (Sent{0x0E, i - 34, 0}));
    // Group 1 keeps trunk 7, group 5 keeps 2 and 9.
    EXPECT_EQ(s[66], (Sent{0x0C, 0x00, 7}));
    for (int i = 67; i < 98; ++i)
        EXPECT_EQ(s[i].value, 0);
    // Group 5 starts at 4 * 32 = 0x80. Its members were 2, 3 and 9; without trunk 3 the 9 moves up
    // to slot 1 and zeros fill the rest, so no gap is left in the list.
    EXPECT_EQ(s[98], (Sent{0x0C, 0x80, 2}));
    EXPECT_EQ(s[99], (Sent{0x0C, 0x81, 9}));
    EXPECT_EQ(s[100], (Sent{0x0C, 0x82, 0}));
    EXPECT_EQ(s.last(), (Sent{0x0C, 0x9F, 0}));

    EXPECT_EQ(line().cell(1, 3), QStringLiteral("开"));
    EXPECT_EQ(line().cell(2, 3), Op);
    EXPECT_EQ(line().cell(15, 3), u("第17组"));
    EXPECT_EQ(g.RingGroupGrid.cell(2, 17), QStringLiteral("8005"));
    EXPECT_EQ(g.ExtGrid.cell(20, 9), u("第17组"));
    // Row 5 has the same number as the row that was bound and must stay untouched.
    EXPECT_EQ(g.ExtGrid.cell(20, 5), QString());
    EXPECT_EQ(g.LineGroupGrid.cell(3, 17), QStringLiteral("√"));
    EXPECT_EQ(g.LineGroupGrid.cell(3, 1), QString());
    EXPECT_EQ(g.LineGroupGrid.cell(3, 5), QString());
    EXPECT_EQ(g.LineGroupGrid.cell(9, 5), QStringLiteral("√"));
    EXPECT_EQ(sim.byteAt(0x0C, 0x80), 2);

    // 继续设置: back to page 2 with the groups now taken left out.
    click(zxzy.get(), "AdvGlowButton5");
    ASSERT_EQ(zxzy->currentPage(), 2);
    EXPECT_EQ(zxzy->ringGroupBox()->findData(17), -1);
    EXPECT_EQ(zxzy->trunkGroupBox()->findData(17), -1);
    // Going on stops the countdown of page 3; otherwise the window would close in the middle of
    // the next binding.
    EXPECT_FALSE(zxzy->countdownTimer().isActive());

    // A trunk in no other group: 35.
    sim.clearLog();
    choose(zxzy->trunkBox(), 20);
    choose(zxzy->extensionBox(), QVariantList{4, QStringLiteral("8004")});
    choose(zxzy->ringGroupBox(), 32);
    choose(zxzy->trunkGroupBox(), 32);
    click(zxzy.get(), "AdvGlowButton1");
    ASSERT_TRUE(waitFor([&] { return zxzy->currentPage() == 3; }, 10000));
    EXPECT_EQ(zxzy->statusLabel()->text(), u("正在上传，35..66"));
    ASSERT_TRUE(waitFrames(66));
    // Trunk 20 was in no group, so no other group has to be rewritten and the binding's 66 frames
    // are all there is.
    EXPECT_EQ(sim.frames().size(), 66);
    EXPECT_EQ(sent()[2], (Sent{0x13, 0xE1, 4}));
    EXPECT_EQ(sent()[34], (Sent{0x0F, 0xE0, 20}));
}

// Missing choices are reported one at a time, in the order trunk, extension, ring group. A full
// set of choices is then checked against the grids once more at the moment of sending, because
// they may have changed since the lists were filled.
TEST_F(Wizards, BindingRefusals)
{
    linkUp();
    ConfigGrids &g = core->grids;
    g.ExtGrid.setCell(1, 5, QStringLiteral("8005"));
    for (int n = 1; n <= 32; ++n)
        g.RingGroupGrid.setCell(2, n, QStringLiteral("8001")); // no free ring group
    zxzy->show();
    click(zxzy.get(), "AdvGlowButton4");
    EXPECT_EQ(zxzy->ringGroupBox()->count(), 0);
    click(zxzy.get(), "AdvGlowButton1");
    choose(zxzy->trunkBox(), 3);
    click(zxzy.get(), "AdvGlowButton1");
    choose(zxzy->extensionBox(), QVariantList{5, QStringLiteral("8005")});
    click(zxzy.get(), "AdvGlowButton1");
    EXPECT_EQ(messages(), (QStringList{u("请输入正确的外线端口号！"), u("请输入正确的分机号码！"),
                                       u("请输入正确的响铃组号码！")}));
    EXPECT_EQ(zxzy->statusLabel()->text(), u("准备上传，请稍候..."));

    // A choice the grids no longer allow: refused, and the lists follow the grids.
    g.RingGroupGrid.setCell(2, 12, QString());
    startWithChoices(3, 5, QStringLiteral("8005"), 12, 2);
    // Ring group 12 was free when it was picked and gets a member behind the wizard's back.
    g.RingGroupGrid.setCell(2, 12, QStringLiteral("8001"));
    messages().clear();
    click(zxzy.get(), "AdvGlowButton1");
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains(u("第12组"))) << messages()[0].toStdString();
    EXPECT_EQ(zxzy->ringGroupBox()->count(), 0);
    // The refusal rebuilds the lists but keeps the choices that still hold, such as the trunk.
    EXPECT_EQ(zxzy->trunkBox()->currentData(), 3);
    g.RingGroupGrid.setCell(2, 12, QString());
    startWithChoices(3, 5, QStringLiteral("8005"), 12, 2);
    // Row 5 changes its number after it was picked. The pair of row and number no longer matches,
    // so the choice is dropped and the list offers the new number.
    g.ExtGrid.setCell(1, 5, QStringLiteral("8099"));
    messages().clear();
    click(zxzy.get(), "AdvGlowButton1");
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(zxzy->extensionBox()->currentIndex(), -1);
    EXPECT_EQ(zxzy->extensionBox()->itemText(0), QStringLiteral("8099"));

    // Link down at the start and at the binding.
    core->link.setLinkState(LinkText::LinkFailed);
    messages().clear();
    click(zxzy.get(), "AdvGlowButton4");
    EXPECT_EQ(messages(), QStringList{u("当前无法与交换机通信，无法进行设置，请点击主窗体的检测联机按钮!")});
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// While a run goes (or a download reads the switch) the clearing is refused
// with its words before the question is asked.
TEST_F(Wizards, ClearingIdleGroupsIsRefusedBeforeItsQuestionWhileARunGoes)
{
    linkUp();
    core->grids.RingGroupGrid.setCell(2, 3, QStringLiteral("8003"));
    zxzy->show();
    click(zxzy.get(), "AdvGlowButton4");
    // Registers other work with the writer that both wizards use. The title given here is quoted
    // in the refusal, and the returned number is needed to close the work again.
    const quint64 run = core->writer.openConfigurationWork(QStringLiteral("分机批量设置"));
    // The prompt would be answered with yes, so the empty log below can only mean that the wizard
    // stopped before asking.
    home.prompts.answer = true;
    home.prompts.messages.clear();
    click(zxzy.get(), "AdvGlowButton2");
    EXPECT_EQ(home.prompts.messages,
              QStringList{u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再设置向导。")});
    EXPECT_TRUE(home.prompts.questions.isEmpty());
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
    core->writer.closeConfigurationWork(run);
}

// The question must name the idle groups, ring group 3 and trunk group 7, and a no must leave the
// switch alone. A yes clears these two and nothing else.
TEST_F(Wizards, ClearingIdleGroupsAsksFirst)
{
    linkUp();
    ConfigGrids &g = core->grids;
    g.RingGroupGrid.setCell(2, 1, QStringLiteral("8001"));
    g.RingGroupGrid.setCell(2, 2, QStringLiteral("8002"));
    g.RingGroupGrid.setCell(2, 3, QStringLiteral("8003"));
    g.RingGroupGrid.setCell(3, 3, QStringLiteral("8004"));
    g.RingGroupGrid.setCell(2, 35, QStringLiteral("8009"));
    line().setCell(15, 4, QStringLiteral("第2组"));
    g.LineGroupGrid.setCell(1, 1, QStringLiteral("√"));
    g.LineGroupGrid.setCell(2, 6, QStringLiteral("√"));
    g.LineGroupGrid.setCell(9, 7, QStringLiteral("√"));
    g.ExtGrid.setCell(20, 200, QStringLiteral("第6组"));
    zxzy->show();
    click(zxzy.get(), "AdvGlowButton4");

    home.prompts.answer = false;
    click(zxzy.get(), "AdvGlowButton2");
    ASSERT_EQ(home.prompts.questions.size(), 1);
    EXPECT_TRUE(home.prompts.questions[0].contains(u("响铃组：第3组")));
    EXPECT_TRUE(home.prompts.questions[0].contains(u("外线组（中继组）：第7组")));
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());

    home.prompts.answer = true;
    click(zxzy.get(), "AdvGlowButton2");
    ASSERT_TRUE(waitFor([&] { return zxzy->statusLabel()->text() == u("处理完毕！"); }, 8000));
    // 31 frames for slots 1 to 31 of the ring group and 32 for the whole trunk group. All slots
    // are cleared, although ring group 3 had just two members.
    ASSERT_TRUE(waitFrames(31 + 32));
    const QList<Sent> s = sent();
    ASSERT_EQ(s.size(), 31 + 32);
    // Ring group 3 starts at 2 * 32 = 0x40, so its slots 1 to 31 are 0x41 to 0x5F. Trunk group 7
    // starts at 6 * 32 = 0xC0 and ends at 0xDF.
    EXPECT_EQ(s.first(), (Sent{0x10, 0x41, 0}));
    EXPECT_EQ(s[30], (Sent{0x10, 0x5F, 0}));
    EXPECT_EQ(s[31], (Sent{0x0C, 0xC0, 0}));
    EXPECT_EQ(s.last(), (Sent{0x0C, 0xDF, 0}));
    EXPECT_EQ(g.RingGroupGrid.cell(2, 3), QString());
    EXPECT_EQ(g.RingGroupGrid.cell(2, 1), QStringLiteral("8001"));
    EXPECT_EQ(g.RingGroupGrid.cell(2, 2), QStringLiteral("8002"));
    EXPECT_EQ(g.RingGroupGrid.cell(2, 35), QStringLiteral("8009"));
    EXPECT_EQ(g.LineGroupGrid.cell(9, 7), QString());
    EXPECT_EQ(g.LineGroupGrid.cell(2, 6), QStringLiteral("√"));
    EXPECT_EQ(zxzy->currentPage(), 2);

    // Nothing idle any more: nothing to ask.
    sim.clearLog();
    home.prompts.questions.clear();
    // With nothing idle left, the wizard goes straight to its closing text without a question or a
    // frame.
    click(zxzy.get(), "AdvGlowButton2");
    EXPECT_TRUE(home.prompts.questions.isEmpty());
    EXPECT_EQ(zxzy->statusLabel()->text(), u("处理完毕！"));
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// Pictures of every page of both wizards for a person to look at.
TEST_F(Wizards, Screenshots)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PBX_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    // Runs the event loop briefly so that pending layout and painting are done before the window
    // is drawn into a picture. A picture that cannot be saved fails the test.
    auto save = [&](QWidget *w, const QString &name) {
        spin(100);
        EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    };
    for (int r = 1; r <= 40; ++r)
        core->grids.ExtGrid.setCell(1, r, QString::number(8000 + r));

    // Shown before the link is up, so that page 2 can be taken in its failed state first; the same
    // button is pressed again after linkUp to get the good one.
    install->show();
    save(install.get(), QStringLiteral("install-1"));
    click(install.get(), "AdvGlowButton4");
    save(install.get(), QStringLiteral("install-2-failed"));
    linkUp();
    click(install.get(), "AdvGlowButton4");
    save(install.get(), QStringLiteral("install-2-ok"));
    click(install.get(), "AdvGlowButton6");
    install->listBox(Step::OpenTrunks)->setText(QStringLiteral("1-4 6 7"));
    save(install.get(), QStringLiteral("install-3"));
    click(install.get(), "AdvGlowButton1");
    ASSERT_TRUE(waitFor([&] { return install->currentPage() == 4; }, 8000));
    install->listBox(Step::Attendant)->setText(QStringLiteral("1 2"));
    save(install.get(), QStringLiteral("install-4"));
    click(install.get(), "AdvGlowButton2");
    ASSERT_TRUE(waitFor([&] { return install->currentPage() == 5; }, 8000));
    // Taken at once, since the countdown on page 5 closes the window by itself after a few
    // seconds.
    save(install.get(), QStringLiteral("install-5"));
    install->close();

    zxzy->show();
    save(zxzy.get(), QStringLiteral("zxzy-1"));
    // Group 1 can be chosen for both kinds here, because no group has a member in these grids.
    startWithChoices(3, 5, QStringLiteral("8005"), 1, 1);
    save(zxzy.get(), QStringLiteral("zxzy-2"));
    click(zxzy.get(), "AdvGlowButton1");
    ASSERT_TRUE(waitFor([&] { return zxzy->currentPage() == 3; }, 10000));
    save(zxzy.get(), QStringLiteral("zxzy-3"));
    zxzy->close();
}
