// Grid edits written to the switch: every accepted edit reaches the switch
// simulator's memory image at once, refusals and failed guards send nothing.
// An edit's marks and success texts come once its frames count as at the
// switch (a margin after they left the line), so the checks wait for them.
#include "config/configdelegate.h"
#include "config/editpipeline.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QComboBox>
#include <QTableView>
#include <QTest>

#include <map>

namespace {

// A run of consecutive bytes expected in the simulator's image. The first one sits at page * 256 +
// address, so page 0x15, address 0x00 is offset 5376. One frame carries one byte, so the length of
// values is also the number of frames the run costs.
struct Bytes
{
    int page;
    int address;
    QByteArray values;
};

// Two hex digits make one byte, so "020B0B0B" stands for four bytes and therefore four frames.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
// Fills the tail of a fixed-length field, for instance three digits followed by times(29, 0x0C)
// for a 32-byte speed dial.
QByteArray times(int n, quint8 v) { return QByteArray(n, static_cast<char>(v)); }

// The message that most pages give while the link is down. The trunk-group page words it slightly
// differently, so its case in LinkDownAndPortClosed spells out its own text.
const QString LinkDown = QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！");

} // namespace

// Fixture that drives the grid editor through delegate signals instead of real editor widgets. A
// test types into a cell, waits for frames to arrive at the simulator, then compares the memory
// image, the cell marks, the prompts and the status panels.
class EditSwitch : public SimFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only leaves that function, so the fatal-failure check
        // after it has to stop this one too. Otherwise the steps below would run on a fixture that
        // was not fully set up.
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        fillBaseline();
        // diff() sees a write only if it changes a byte. Expected data must therefore not contain
        // 0xEE, or a correct write would look like a missing one.
        sim.image().fill(static_cast<char>(0xEE)); // every byte written differs from it
        setLineRate("115200"); // the simulator takes the frames at once
        // Edits are refused while the link is not up, so the link is brought up first. The test of
        // the link sends a frame of its own; waiting for it before clearing the log lets the frame
        // counts in the tests start from zero.
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 3000));
        ASSERT_TRUE(waitFrames(1));
        sim.clearLog();
        // The in-place editors of the grids' views, without the views.
        for (int i = 0; i < GridIdCount; ++i) {
            // Each grid gets its own delegate, connected to the one shared editor. The signals
            // that type() emits on that delegate then take the same route as those of an editor
            // opened in a view.
            const auto id = static_cast<GridId>(i);
            delegates[id] = std::make_unique<ConfigCellDelegate>(&g().grid(id));
            attachEditor(core->editor, delegates[id].get(), g().grid(id));
        }
    }

    ConfigGrids &g() { return core->grids; }
    // Owns the delegates, with one entry for each GridId after SetUp, so type() can use at()
    // without checking. A test may also emit their signals directly when it needs a start or an
    // end without a change of text.
    std::map<GridId, std::unique_ptr<ConfigCellDelegate>> delegates;

    // A configuration as a download would leave it: ports 1..256 numbered
    // 1001..1256, every option a word of its list.
    void fillBaseline()
    {
        // Cells are written with setCell here, not through type(), so no edit starts and no frame
        // is sent. Tests call this again between table cases to undo what the case before left in
        // the grids.
        ConfigGrids &gr = g();
        for (int p = 1; p <= 256; ++p) {
            // The index is the grid column. Entries 0 and 1 are placeholders, because column 0 is
            // the row title and column 1 takes the number computed below. Column 21, the transfer
            // target, starts empty.
            const char *ext[] = {nullptr, nullptr, "内线", "0.2S-0.4S", "国际", "允许", "允许", "允许", "允许",
                                 "允许", "不限制", "否", "否", "否", "否", "否", "允许", "不允许", "全部使用",
                                 "无", "第1组", "", "第1组", "第1组", "无"};
            gr.ExtGrid.setCell(1, p, QString::number(1000 + p));
            for (int c = 2; c <= 24; ++c)
                gr.ExtGrid.setCell(c, p, QString::fromUtf8(ext[c]));
        }
        // The index is the row of the system grid and the value goes into column 2. Several tests
        // lean on these words: row 4 is the "9" that extension numbers may not begin with, row 6
        // is the master switch for consecutive numbers, and row 9 is the password "0000".
        const char *sys[] = {nullptr, "开", "10秒", "无", "9", "挂断", "开通", "允许", "不允许", "0000", "关",
                             "不允许", "允许", "开", "开", "开", "开", "开", "开", "开", "开", "开", "开", "开",
                             "开", "关", "关", "关"};
        for (int r = 1; r <= 27; ++r)
            gr.SysGrid.setCell(2, r, QString::fromUtf8(sys[r]));
        for (int r = 1; r <= 10; ++r)
            for (int c = 1; c <= 3; ++c)
                gr.routeGrid.setCell(c, r, QString());
        // The few filled codes serve particular cases. The "168" in row 3 is what the duplicate
        // check runs into, while "555" in row 10 and "17951" in row 8 give the emptying cases
        // something to clear.
        gr.routeGrid.setCell(1, 3, QStringLiteral("777"));
        gr.routeGrid.setCell(2, 3, QStringLiteral("168"));
        gr.routeGrid.setCell(2, 10, QStringLiteral("555"));
        gr.routeGrid.setCell(3, 8, QStringLiteral("17951"));
        for (int t = 1; t <= 32; ++t) {
            // The index is the column of the trunk grid. Column 5 is on, so a trunk's own number
            // in column 19 may be edited. Column 18 names port 1, which makes "1001" the text a
            // refused operator entry must return to.
            const char *line[] = {nullptr, "开", "人工接听", "人工接听", "无", "开通", "普通", "同时响铃", "否", "允许",
                                  "允许", "允许", "允许", "允许", "允许", "第1组", "第1组", "第1组", "1001", ""};
            for (int c = 1; c <= 19; ++c)
                gr.LineGrid.setCell(c, t, QString::fromUtf8(line[c]));
        }
        for (int n = 1; n <= 64; ++n)
            gr.PasGrid.setCell(1, n, QString());
        // Entry 64 is there to be emptied, and entry 12 is there to be duplicated. In column 2
        // below, entries 7 and 6 play the same two parts for the speed dials.
        gr.PasGrid.setCell(1, 64, QStringLiteral("6464"));
        gr.PasGrid.setCell(1, 12, QStringLiteral("1212"));
        for (int n = 1; n <= 7; ++n)
            gr.PasGrid.setCell(2, n, QString());
        gr.PasGrid.setCell(2, 7, QStringLiteral("12345"));
        gr.PasGrid.setCell(2, 6, QStringLiteral("*88"));
        for (int r = 1; r <= 32; ++r)
            for (int c = 1; c <= 32; ++c)
                gr.LineGroupGrid.setCell(c, r, QString());
        // Ring-group members begin at column 2, which leaves 31 places in a row. Rows 34 to 37 are
        // the night groups, so row 35 is shown as 夜间2.
        for (int r = 1; r <= 37; ++r)
            for (int c = 2; c <= 32; ++c)
                gr.RingGroupGrid.setCell(c, r, QString());
        gr.afterSnapshotLoad(GridId::LineGroup);
        gr.afterSnapshotLoad(GridId::RingGroup);
        // Marks are cleared after the cells are filled, so a mark that a test finds later comes
        // from its own edit and not from an earlier case.
        for (int i = 0; i < GridIdCount; ++i)
            gr.grid(static_cast<GridId>(i)).clearMarks();
        gr.applyReadOnlyFlags();
    }

    // An editor opens on the cell, commits a text and closes; the end of the
    // edit follows through the event loop.
    void type(GridId id, int col, int row, const QString &text)
    {
        // Columns and rows count from 1 here, with 0 for the titles, while the model index counts
        // from 0. That is why setData gets row - 1 and col - 1.
        ConfigGrid &grid = g().grid(id);
        ConfigCellDelegate &d = *delegates.at(id);
        // The order matters: the start hands over the old text, setData commits the new one, and
        // the end triggers the check and the upload. If setData refuses, the ASSERT leaves this
        // helper before editEnded, so no edit is finished; the calling test itself goes on.
        emit d.editStarted(col, row, grid.cell(col, row));
        ASSERT_TRUE(grid.setData(grid.index(row - 1, col - 1), text, Qt::EditRole)) << col << "," << row;
        emit d.editEnded(col, row);
        spin(30);
    }

    // Image bytes that differ from `before`, as (page*256+address) -> value.
    std::map<int, quint8> diff(const QByteArray &before)
    {
        // Keys are plain offsets, so page 0x04, address 0x19 becomes 4 * 256 + 25 = 1049. The
        // whole image is compared, which means a stray write on another page shows up as an extra
        // entry.
        std::map<int, quint8> out;
        for (int i = 0; i < before.size(); ++i)
            if (sim.image()[i] != before[i])
                out[i] = static_cast<quint8>(sim.image()[i]);
        return out;
    }

    // The texts the prompts collected, in order. It is a reference, so clear() on it empties the
    // real list before the next step.
    QStringList &messages() { return home.prompts.messages; }
};

// Runs a table of edits, one for each kind of field, and compares the whole image afterwards. Both
// a wrong address and an extra byte fail the case, because the two maps must match exactly.
TEST_F(EditSwitch, EveryKindOfCellReachesTheSwitchImage)
{
    struct Case
    {
        const char *name;
        std::function<void()> act;
        QList<Bytes> expect;
        // Often a different cell from the one edited, to prove that the mark covers neighbours
        // stored in the same byte. Switching system row 22 off, for example, is checked on row 21.
        // A column of 0 skips the mark check, as the group uploads do.
        int markCol = 0, markRow = 0; // a cell that carries the uploaded mark afterwards
        GridId grid = GridId::Ext;
    };
    // Builds the action without running it, so fillBaseline() can reset the grids first. The
    // captured text pointer stays valid because the callers pass string literals.
    auto edit = [this](GridId id, int col, int row, const char *text) {
        return [this, id, col, row, text] { type(id, col, row, QString::fromUtf8(text)); };
    };
    // The longest speed dial allowed has 31 digits. Each is stored as its value rather than its
    // character code, and a closing 0x0C fills the field to its 32 bytes.
    const QString dial31 = QStringLiteral("1234567890123456789012345678901");
    QByteArray dial31Bytes;
    for (QChar c : dial31)
        dial31Bytes.append(static_cast<char>(c.unicode() - '0'));
    dial31Bytes.append('\x0C');

    // Addresses follow from fixed record sizes. An extension record takes 8 bytes from page 0x04:
    // port 33 starts at 32 * 8 = 256, which is page 0x05, address 0x00. Extension numbers take 4
    // bytes from page 0x14, so port 65 lands on page 0x15. Trunk records take 8 bytes from page
    // 0x02, so byte 2 of trunk 4 is at 3 * 8 + 2 = 0x1A. Ports held as a transfer target or
    // operator are stored less one: 1005 is port 5 and becomes 04.
    const QList<Case> cases = {
        {"extension number of port 65", edit(GridId::Ext, 1, 65, "2"), {{0x15, 0x00, hex("020B0B0B")}}, 1, 65},
        {"service class of port 33", edit(GridId::Ext, 4, 33, "国内"), {{0x05, 0x00, hex("44")}}, 4, 33},
        {"time limit of port 1", edit(GridId::Ext, 12, 1, "5分钟"), {{0x04, 0x01, hex("22")}}, 12, 1},
        {"IP exception of port 2", edit(GridId::Ext, 24, 2, "4和9"), {{0x04, 0x0A, hex("A0")}}, 24, 2},
        {"trunk group of port 256", edit(GridId::Ext, 20, 256, "第3组"), {{0x0B, 0xFC, hex("02")}}, 20, 256},
        {"transfer target of port 1", edit(GridId::Ext, 21, 1, "1005"),
         {{0x04, 0x01, hex("0E")}, {0x04, 0x05, hex("04")}}, 21, 1},
        {"transfer target emptied at port 3",
         [&] {
             // The target and both flags are set directly, as if a transfer were in force.
             // Emptying the target then has to clear the flags, and only the flag byte at 2 * 8 +
             // 1 = 0x11 is sent; the byte that holds the target stays untouched.
             g().ExtGrid.setCell(21, 3, QStringLiteral("1005"));
             g().ExtGrid.setCell(13, 3, QStringLiteral("是"));
             g().ExtGrid.setCell(14, 3, QStringLiteral("是"));
             type(GridId::Ext, 21, 3, QString());
         },
         {{0x04, 0x11, hex("02")}}, 13, 3},
        {"billing switch on", edit(GridId::Sys, 2, 10, "开"), {{0x00, 0x18, hex("05")}}, 2, 10, GridId::Sys},
        {"system password", edit(GridId::Sys, 2, 9, "1234"), {{0x00, 0x08, hex("01020304")}}, 2, 9, GridId::Sys},
        {"row 22 off", edit(GridId::Sys, 2, 22, "关"), {{0x00, 0x16, hex("E2")}}, 2, 21, GridId::Sys},
        {"row 3 DTMF2", edit(GridId::Sys, 2, 3, "关闭DTMF2"), {{0x00, 0x17, hex("28")}}, 2, 6, GridId::Sys},
        {"row 14 off", edit(GridId::Sys, 2, 14, "关"), {{0x00, 0x15, hex("02")}}, 2, 20, GridId::Sys},
        {"row 27 typed", edit(GridId::Sys, 2, 27, "开"), {{0x00, 0x18, hex("11")}}, 2, 7, GridId::Sys},
        {"allowed code 2", edit(GridId::Route, 1, 2, "123"), {{0x00, 0xB5, hex("0102030B0B")}}, 1, 2, GridId::Route},
        {"restricted code 10 emptied", edit(GridId::Route, 2, 10, ""), {{0x00, 0x8D, times(5, 0)}}, 2, 10,
         GridId::Route},
        {"IP number 8 emptied", edit(GridId::Route, 3, 8, ""), {{0x01, 0x70, times(16, 0)}}, 3, 8, GridId::Route},
        {"IP number 1", edit(GridId::Route, 3, 1, "*12"), {{0x01, 0x00, hex("0B0102") + times(13, 0x0C)}}, 3, 1,
         GridId::Route},
        {"trunk 1 out of service", edit(GridId::Line, 1, 1, "关"), {{0x02, 0x00, hex("08")}}, 9, 1, GridId::Line},
        {"trunk 2 single-key dialling", edit(GridId::Line, 10, 2, "不允许"), {{0x02, 0x09, hex("00")}}, 4, 2,
         GridId::Line},
        {"trunk 4 prompt 3", edit(GridId::Line, 13, 4, "不允许"), {{0x02, 0x1A, hex("04")}}, 11, 4, GridId::Line},
        {"trunk 5 day ring group", edit(GridId::Line, 15, 5, "第2组"), {{0x02, 0x24, hex("01")}}, 15, 5, GridId::Line},
        {"trunk 6 night ring group", edit(GridId::Line, 16, 6, "第4组"), {{0x02, 0x2D, hex("03")}}, 16, 6,
         GridId::Line},
        {"trunk 7 IP group", edit(GridId::Line, 17, 7, "第8组"), {{0x02, 0x37, hex("07")}}, 17, 7, GridId::Line},
        {"trunk 8 operator port 2", edit(GridId::Line, 18, 8, "1002"), {{0x02, 0x3E, hex("01")}}, 18, 8,
         GridId::Line},
        {"trunk 3 own number", edit(GridId::Line, 19, 3, "1234"), {{0x1E, 0x10, hex("010203040B0B0B0B")}}, 19, 3,
         GridId::Line},
        {"trunk 3 own number of 8", edit(GridId::Line, 19, 3, "12345678"), {{0x1E, 0x10, hex("0102030405060708")}},
         19, 3, GridId::Line},
        {"password 64 emptied", edit(GridId::Pas, 1, 64, ""), {{0x18, 0xFC, hex("88888888")}}, 1, 64, GridId::Pas},
        {"password 1", edit(GridId::Pas, 1, 1, "4321"), {{0x18, 0x00, hex("04030201")}}, 1, 1, GridId::Pas},
        {"speed dial 2", edit(GridId::Pas, 2, 2, "*12"), {{0x1D, 0x20, hex("0B0102") + times(29, 0x0C)}}, 2, 2,
         GridId::Pas},
        {"speed dial 7 emptied", edit(GridId::Pas, 2, 7, ""), {{0x1D, 0xC0, times(32, 0)}}, 2, 7, GridId::Pas},
        {"speed dial 7 of 31", [&] { type(GridId::Pas, 2, 7, dial31); }, {{0x1D, 0xC0, dial31Bytes}}, 2, 7,
         GridId::Pas},
        {"trunk group 9 with 2 and 5",
         [&] {
             // Toggling only changes the grid; the upload with column 0 sends the row. A group
             // takes 32 bytes from page 0x0C, so group 9 starts 8 * 32 = 256 bytes on, at page
             // 0x0D. The unused places are sent as 0.
             core->editor.toggleTrunkGroupMember(9, 2);
             core->editor.toggleTrunkGroupMember(9, 5);
             core->editor.uploadTrunkGroup(9, 0);
         },
         {{0x0D, 0x00, hex("0205") + times(30, 0)}}},
        {"trunk group 32 with 3 and 17",
         [&] {
             // Trunk 17 is chosen before trunk 3, yet 03 comes first in the image: members are
             // sent in ascending order, not in the order of the clicks.
             core->editor.toggleTrunkGroupMember(32, 17);
             core->editor.toggleTrunkGroupMember(32, 3);
             core->editor.uploadTrunkGroup(32, 0);
         },
         {{0x0F, 0xE0, hex("0311") + times(30, 0)}}},
        {"ring group 1 with ports 3 and 40",
         [&] {
             // Column 2 is stored at address 1 of the row's 32 bytes, so 31 frames are sent and
             // address 0 stays untouched. Members are stored as the port number itself, 40 as
             // 0x28, unlike the transfer target, which is stored less one.
             type(GridId::RingGroup, 2, 1, QStringLiteral("1003"));
             type(GridId::RingGroup, 3, 1, QStringLiteral("1040"));
             core->editor.uploadRingGroup(1, 0);
         },
         {{0x10, 0x01, hex("0328") + times(29, 0)}}},
        {"night ring group 4",
         [&] {
             // The night groups lie on page 0x01, 32 bytes each. Row 35 begins at 0xA1, so row 37
             // is two rows further on at 0xE1.
             type(GridId::RingGroup, 2, 37, QStringLiteral("1001"));
             core->editor.uploadRingGroup(37, 0);
         },
         {{0x01, 0xE1, hex("01") + times(30, 0)}}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Grids, image, log and messages are all reset for each case, so the cases do not depend
        // on their order. The copy of the image is taken after the fill and before the action.
        fillBaseline();
        sim.image().fill(static_cast<char>(0xEE));
        sim.clearLog();
        messages().clear();
        const QByteArray before = sim.image();
        c.act();
        int frames = 0;
        std::map<int, quint8> expected;
        for (const Bytes &b : c.expect) {
            // The expected frame count is the sum of all runs. The transfer target of port 1 has
            // two runs of one byte each, so two frames.
            frames += b.values.size();
            for (int i = 0; i < b.values.size(); ++i)
                expected[b.page * 256 + b.address + i] = static_cast<quint8>(b.values[i]);
        }
        // The wait ends once enough frames are in; the quiet spell after it gives surplus frames
        // time to arrive, and the exact count then catches them.
        ASSERT_TRUE(waitFrames(frames));
        spin(100); // nothing more arrives
        EXPECT_EQ(sim.frames().size(), frames);
        EXPECT_EQ(sim.malformedFrames(), 0);
        const std::map<int, quint8> got = diff(before);
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
        if (c.markCol > 0) {
            const ConfigGrid &grid = g().grid(c.grid);
            // The mark is polled because it is set a margin after the last frame has left the
            // line, which can be later than its arrival in the simulator.
            EXPECT_TRUE(waitFor([&] { return grid.mark(c.markCol, c.markRow) == ConfigGrid::UploadedMark; }));
            EXPECT_EQ(grid.mark(0, c.markRow), ConfigGrid::UploadedMark);
        }
    }
}

// Options that share a byte travel together, so one edit has to mark all of them. Column 12 is
// edited, but byte 1 of the record also holds columns 2, 3, 11, 13 and 14.
TEST_F(EditSwitch, ByteOneEditMarksEveryCellOfTheByte)
{
    g().ExtGrid.setMark(7, 100, ConfigGrid::ChangedMark); // an older mark elsewhere goes
    type(GridId::Ext, 12, 1, QStringLiteral("5分钟"));
    ASSERT_TRUE(waitFrames(1));
    ASSERT_TRUE(waitFor([&] { return g().ExtGrid.mark(12, 1) == ConfigGrid::UploadedMark; }));
    for (int col = 0; col <= 24; ++col) {
        for (int row : {0, 1}) {
            // Both the cells in row 1 and their column titles in row 0 carry the mark, together
            // with the title of row 1. The corner cell (0, 0) stays unmarked.
            const bool byteOne = col == 2 || col == 3 || (col >= 11 && col <= 14);
            const bool expectMark = byteOne || (col == 0 && row == 1);
            EXPECT_EQ(g().ExtGrid.mark(col, row), expectMark ? ConfigGrid::UploadedMark : ConfigGrid::NoMark)
                << col << "," << row;
        }
    }
    EXPECT_EQ(g().ExtGrid.mark(7, 100), ConfigGrid::NoMark);
}

// A refused transfer target is not simply put back: the cell is emptied, both transfer flags are
// reset, and the flag byte still goes to the switch. This is the exception to the rule that a
// refusal sends nothing.
TEST_F(EditSwitch, SelfTransferWritesTheFlagByteOnly)
{
    g().ExtGrid.setCell(13, 4, QStringLiteral("是"));
    g().ExtGrid.setCell(14, 4, QStringLiteral("是"));
    const QByteArray before = sim.image();
    // Port 4 carries the number 1004, so this is a transfer to itself. The flag byte of port 4 is
    // at 3 * 8 + 1 = 0x19 on page 0x04.
    type(GridId::Ext, 21, 4, QStringLiteral("1004"));
    ASSERT_TRUE(waitFrames(1));
    spin(100);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("不能转移到自身！")});
    EXPECT_EQ(g().ExtGrid.cell(21, 4), QString());
    EXPECT_EQ(g().ExtGrid.cell(13, 4), QStringLiteral("否"));
    EXPECT_EQ(g().ExtGrid.cell(14, 4), QStringLiteral("否"));
    EXPECT_EQ(diff(before), (std::map<int, quint8>{{0x04 * 256 + 0x19, 0x02}}));

    messages().clear();
    sim.clearLog();
    // An unknown number takes the same path with another message. The flags already read 否 from
    // the first half, but their byte is written again all the same.
    type(GridId::Ext, 21, 4, QStringLiteral("4444"));
    ASSERT_TRUE(waitFrames(1));
    spin(100);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("填写的分机号码不存在！")});
    EXPECT_EQ(sim.frames().size(), 1);
}

// Checks what an upload sets off beyond the image: the two switch displays, the wake-up watcher
// and the reset of the monitor panels. The log is not cleared in between, so the numbers given to
// waitFrames add up over the whole test.
TEST_F(EditSwitch, SideEffectsOfTheSystemSwitchesAndTheNumberChange)
{
    QString billing, wakeUp;
    int watcher = 0, resets = 0;
    core->editor.showBillingSwitch = [&](const QString &w) { billing = w; };
    core->editor.showWakeUpSwitch = [&](const QString &w) { wakeUp = w; };
    core->editor.enableWakeUpWatcher = [&] { ++watcher; };
    // The hook already installed is kept and called from the replacement, so the count is added
    // without taking away the normal reset.
    auto monitorReset = core->editor.resetMonitorPanels;
    core->editor.resetMonitorPanels = [&](bool t, bool e) {
        EXPECT_TRUE(t && e);
        ++resets;
        monitorReset(t, e);
    };

    type(GridId::Sys, 2, 25, QStringLiteral("开"));
    ASSERT_TRUE(waitFrames(1));
    // System rows 10, 25 and 27 share this byte. The edits of the first test give 05 for row 10
    // and 11 for row 27, and row 25 gives 09, so each sets its own bit on top of 01. One write of
    // the byte therefore refreshes both the billing and the wake-up display.
    EXPECT_EQ(sim.byteAt(0x00, 0x18), 0x09);
    EXPECT_EQ(billing, QStringLiteral("关"));
    EXPECT_EQ(wakeUp, QStringLiteral("开"));
    EXPECT_EQ(watcher, 1);
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("叫醒弹屏！"));

    type(GridId::Sys, 2, 25, QStringLiteral("关"));
    ASSERT_TRUE(waitFrames(2));
    EXPECT_EQ(wakeUp, QStringLiteral("关"));
    EXPECT_EQ(watcher, 1); // never disabled here
    // Bytes other than 0x18 touch neither switch.
    billing.clear();
    // Row 1 is stored in another byte, so the cleared billing text must stay empty.
    type(GridId::Sys, 2, 1, QStringLiteral("关"));
    ASSERT_TRUE(waitFrames(3));
    EXPECT_TRUE(billing.isEmpty());

    EXPECT_EQ(resets, 0);
    // A new extension number is 4 frames, which takes the total from 3 to 7. The number "3" is
    // allowed because no baseline number begins with it. The reset is polled, since it follows the
    // completed upload.
    type(GridId::Ext, 1, 7, QStringLiteral("3"));
    ASSERT_TRUE(waitFrames(7));
    EXPECT_TRUE(waitFor([&] { return resets == 1; }));
    type(GridId::Line, 2, 1, QStringLiteral("电脑话务员")); // trunk record byte 0
    ASSERT_TRUE(waitFrames(8));
    EXPECT_TRUE(waitFor([&] { return resets == 2; }));
    // The panel is emptied first, so the success text awaited below can only come from this edit.
    // A ring-group column of the trunk record uploads normally but leaves the reset count at 2.
    core->panels.setText(StatusPanels::Operation, QString());
    type(GridId::Line, 15, 1, QStringLiteral("第5组"));
    ASSERT_TRUE(waitFrames(9));
    ASSERT_TRUE(waitFor([&] { return core->panels.text(StatusPanels::Operation) == QStringLiteral("上传成功"); }));
    EXPECT_EQ(resets, 2);
}

// A table of rejected inputs. Each one must give exactly its messages, send no frame and leave the
// cell with the right text. Self or unknown transfer targets are not listed, as they write a flag
// byte and have their own test.
TEST_F(EditSwitch, EveryRefusalRestoresAndSendsNothing)
{
    struct Case
    {
        const char *name;
        GridId grid;
        int col, row;
        QString text;
        QStringList messages;
        // Changes the baseline for one case, for example by switching off the master switch that
        // the check reads.
        std::function<void()> setup = {};
        // A null pointer and an empty string mean different things here: null expects the text
        // held before the edit, "" expects an emptied cell, as with rejected ring-group members.
        const char *restored = nullptr; // nullptr: the old text of the cell
    };
    const QStringList none;
    auto one = [](const char *m) { return QStringList{QString::fromUtf8(m)}; };
    // Number conflicts work in both directions: with "80" at port 10, "8" is refused because it
    // begins an existing number, and "801" because an existing number begins it. The case that
    // expects no message is accepted and acts as a control: it shows that the same steps do send
    // frames when the input is valid.
    const QList<Case> cases = {
        {"ext empty", GridId::Ext, 1, 5, QString(), one("分机号码不能为空!")},
        {"ext long", GridId::Ext, 1, 5, QStringLiteral("12345"), one("分机号码只能为1-4位!")},
        {"ext zero", GridId::Ext, 1, 5, QStringLiteral("0123"), one("分机号码的字头不能为0!")},
        {"ext nine", GridId::Ext, 1, 5, QStringLiteral("89"), {},
         [&] { g().SysGrid.setCell(2, 4, QStringLiteral("0")); }},
        {"ext nine refused", GridId::Ext, 1, 5, QStringLiteral("912"), one("分机号码的字头不能为9!系统的出局号码为9！")},
        {"ext letter", GridId::Ext, 1, 5, QStringLiteral("12a"), one("分机号码中只能出现0-9的数字!")},
        {"ext equal", GridId::Ext, 1, 5, QStringLiteral("1002"), one("分机号码已存在于2端口!")},
        {"ext beginning", GridId::Ext, 1, 20, QStringLiteral("8"), one("分机号码作为字头，已存在于10端口!"),
         [&] { g().ExtGrid.setCell(1, 10, QStringLiteral("80")); }},
        {"ext begun", GridId::Ext, 1, 20, QStringLiteral("801"), one("分机号码的字头已存在于10端口!"),
         [&] { g().ExtGrid.setCell(1, 10, QStringLiteral("80")); }},
        {"password short", GridId::Sys, 2, 9, QStringLiteral("123"), one("密码必须为4位有效数值！")},
        {"password letter", GridId::Sys, 2, 9, QStringLiteral("12a4"), one("密码只能是0-9的数字！")},
        {"allowed long", GridId::Route, 1, 1, QStringLiteral("123456"), one("允许码最长不能超过5位")},
        {"restricted letter", GridId::Route, 2, 1, QStringLiteral("12a"), one("限制码中只能出现0-9")},
        {"IP character", GridId::Route, 3, 1, QStringLiteral("12#"), one("IP号码中只能出现0-9或*")},
        {"IP long", GridId::Route, 3, 1, QStringLiteral("1234567890123456"), one("IP号码最长不能超过15位")},
        {"restricted duplicate", GridId::Route, 2, 5, QStringLiteral("168"), one("限制码与现有的3号重复")},
        {"operator of port 33", GridId::Line, 18, 4, QStringLiteral("1033"),
         one("填写错误，总机只能为前32分机端口的号码！")},
        // The trunk's switch reads "开通" (e.g. from a snapshot): a refusal
        // switches it off rather than keeping the old text.
        {"consecutive while master off", GridId::Line, 5, 4, QStringLiteral("开通"),
         one("请在系统设置中，开通连号功能后再设置！"), [&] { g().SysGrid.setCell(2, 6, QStringLiteral("关闭")); },
         "关闭"},
        {"consecutive of a switched-off trunk", GridId::Line, 5, 4, QStringLiteral("开通"),
         one("请在系统设置中，开通连号功能后再设置！"),
         [&] {
             // The cell already reads 关闭 before the edit. The refusal must still end there, so the
             // result is the same whether the old text was on or off.
             g().SysGrid.setCell(2, 6, QStringLiteral("关闭"));
             g().LineGrid.setCell(5, 4, QStringLiteral("关闭"));
         },
         "关闭"},
        {"own number while master off", GridId::Line, 19, 4, QStringLiteral("123"),
         one("请在系统设置中，开通连号功能后再设置！"), [&] { g().SysGrid.setCell(2, 6, QStringLiteral("关闭")); }},
        {"own number while trunk off", GridId::Line, 19, 4, QStringLiteral("123"), one("请开启外线的连号功能后再设置！"),
         [&] { g().LineGrid.setCell(5, 4, QStringLiteral("关闭")); }},
        {"own number of nine", GridId::Line, 19, 4, QStringLiteral("123456789"),
         one("填写错误，连号号码最多只能为8位！")},
        {"own number letter", GridId::Line, 19, 4, QStringLiteral("12a"), one("填写错误，号码中只能出现0-9！")},
        {"own number emptied", GridId::Line, 19, 4, QString(),
         {QStringLiteral("号码不能为空！或者关闭该外线的连号功能！"), QStringLiteral("连号号码不能设置为空！")}},
        {"portable password short", GridId::Pas, 1, 5, QStringLiteral("123"), one("随身密码必须为4位数字")},
        {"portable password letter", GridId::Pas, 1, 5, QStringLiteral("12a4"), one("随身密码中只能出现0-9")},
        {"portable password duplicate", GridId::Pas, 1, 5, QStringLiteral("1212"), one("该随身密码已存在于No.12")},
        {"speed dial long", GridId::Pas, 2, 1, QString(32, QLatin1Char('5')), one("速拨码最长不能超过31位")},
        {"speed dial character", GridId::Pas, 2, 1, QStringLiteral("12#"), one("速拨码中只能出现0-9或*")},
        {"speed dial duplicate", GridId::Pas, 2, 1, QStringLiteral("*88"), one("该速拨码已存在于No.6")},
        {"ring member unknown", GridId::RingGroup, 2, 3, QStringLiteral("9999"), one("输入的号码不存在"), {}, ""},
        {"ring member of port 128", GridId::RingGroup, 2, 3, QStringLiteral("1128"), one("输入的号码不存在"), {}, ""},
        {"ring member twice", GridId::RingGroup, 3, 3, QStringLiteral("1003"), one("该号码已存在于该组内的No.2"),
         [&] { g().RingGroupGrid.setCell(2, 3, QStringLiteral("1003")); }, ""},
        {"ring member after a gap", GridId::RingGroup, 5, 3, QStringLiteral("1007"),
         one("请按照序号依次填入响铃分机！中间不能留空！"),
         [&] {
             // Columns 2 and 4 are filled and column 3 is empty, so the entry in column 5 lies
             // beyond the first gap.
             g().RingGroupGrid.setCell(2, 3, QStringLiteral("1003"));
             g().RingGroupGrid.setCell(4, 3, QStringLiteral("1004"));
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fillBaseline();
        // A trunk's own number needs something to restore.
        g().LineGrid.setCell(19, 4, QStringLiteral("5678"));
        // Must run after the baseline, which would otherwise overwrite it, and before the old text
        // is read, since that is what a refusal is compared with.
        if (c.setup)
            c.setup();
        sim.clearLog();
        messages().clear();
        const QString old = g().grid(c.grid).cell(c.col, c.row);
        type(c.grid, c.col, c.row, c.text);
        spin(150);
        EXPECT_EQ(messages(), c.messages);
        // No expected message marks the control case. It has to have sent something, and the
        // checks for a refusal do not apply to it.
        if (c.messages.isEmpty()) {
            // The accepted control case: it was written.
            EXPECT_FALSE(sim.frames().isEmpty());
            continue;
        }
        EXPECT_EQ(sim.frames().size(), 0);
        EXPECT_EQ(g().grid(c.grid).cell(c.col, c.row), c.restored ? QString::fromUtf8(c.restored) : old);
        // Only the uploaded mark is ruled out. Whether a refusal leaves the cell changed or
        // unmarked is not fixed here.
        EXPECT_NE(g().grid(c.grid).mark(c.col, c.row), ConfigGrid::UploadedMark);
    }
}

// A refusal also explains itself outside the message box: the route page in column 4 of its own
// grid, the password and trunk pages in the status panels.
TEST_F(EditSwitch, RefusalsShowTheirStateTexts)
{
    type(GridId::Route, 2, 5, QStringLiteral("168"));
    EXPECT_EQ(g().routeGrid.cell(4, 4), QStringLiteral("  No.5 限制码"));
    EXPECT_EQ(g().routeGrid.cell(4, 5), QStringLiteral("  与现有的3号重复，设置无效"));

    type(GridId::Pas, 1, 5, QStringLiteral("1212"));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("设置无效"));
    // The uploaded mark serves here to point at entry 12, which was not uploaded. The next
    // accepted edit has to take it away again.
    EXPECT_EQ(g().PasGrid.mark(1, 12), ConfigGrid::UploadedMark); // the clashing entry is shown
    type(GridId::Pas, 1, 5, QStringLiteral("5555"));
    ASSERT_TRUE(waitFrames(4));
    EXPECT_EQ(g().PasGrid.mark(1, 12), ConfigGrid::NoMark);
    EXPECT_TRUE(waitFor([&] { return core->panels.text(StatusPanels::Operation) == QStringLiteral("上传成功"); }));
    // The upload must be finished before the next edit starts, or its late success text could
    // overwrite the error text checked below.
    ASSERT_TRUE(waitFor([&] { return !core->writer.isBusy(); }));

    // Number 1033 belongs to port 33, one past the 32 ports an operator may have.
    type(GridId::Line, 18, 2, QStringLiteral("1033"));
    EXPECT_EQ(core->panels.text(StatusPanels::Page), QStringLiteral("外线2"));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("总机错误"));
    EXPECT_EQ(g().LineGrid.cell(18, 2), QStringLiteral("1001")); // what it held, not port 1's number by chance
}

// With the link down or the switch port closed nothing is sent; each grid
// answers as its page does.
TEST_F(EditSwitch, LinkDownAndPortClosed)
{
    // One action with the answer expected for each of the two failures. checkPortClosed looks at
    // what the grid and the panels show once the port is closed, where the pages differ: the
    // extension keeps the new text, while the route and password pages put the old one back.
    struct Case
    {
        const char *name;
        std::function<void()> act;
        QString linkDownMessage;
        QString portClosedMessage; // empty: no message
        std::function<void()> checkPortClosed = {};
    };
    auto edit = [this](GridId id, int col, int row, const char *text) {
        return [this, id, col, row, text] { type(id, col, row, QString::fromUtf8(text)); };
    };
    const QList<Case> cases = {
        {"extension", edit(GridId::Ext, 4, 3, "国内"), LinkDown, QStringLiteral("无法使用串口通信！"),
         [&] { EXPECT_EQ(g().ExtGrid.cell(4, 3), QStringLiteral("国内")); }},
        {"system", edit(GridId::Sys, 2, 10, "开"), LinkDown, QStringLiteral("无法使用串口发送数据！请点击 检查联机 按钮！")},
        {"route", edit(GridId::Route, 1, 1, "12"), LinkDown, QString(),
         [&] {
             EXPECT_EQ(g().routeGrid.cell(1, 1), QString());
             EXPECT_EQ(g().routeGrid.cell(4, 4), QStringLiteral("  请检查串口设置或稍后重试"));
             EXPECT_EQ(g().routeGrid.cell(4, 5), QStringLiteral("  无法使用串口通信，上传失败！"));
         }},
        {"trunk", edit(GridId::Line, 1, 3, "关"), LinkDown, QString()},
        {"password", edit(GridId::Pas, 1, 3, "3333"), LinkDown, QString(),
         [&] {
             EXPECT_EQ(g().PasGrid.cell(1, 3), QString());
             EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("上传失败"));
         }},
        {"trunk group",
         [&] {
             // The toggle is local and works without a connection. The failed upload must leave
             // the row marked, while its title goes back to the plain number.
             core->editor.toggleTrunkGroupMember(2, 2);
             core->editor.uploadTrunkGroup(2, 0);
         },
         QStringLiteral("当前无法与交换机进行通信，点击 检测联机 按钮！"), QString(),
         [&] {
             EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("检查串口"));
             EXPECT_EQ(g().LineGroupGrid.cell(0, 2), QStringLiteral("2"));
             EXPECT_EQ(g().LineGroupGrid.mark(2, 2), ConfigGrid::ChangedMark);
         }},
        {"ring group",
         [&] {
             type(GridId::RingGroup, 2, 2, QStringLiteral("1001"));
             core->editor.uploadRingGroup(2, 0);
         },
         LinkDown, QStringLiteral("当前无法使用串口，请稍后再试！")},
        {"clear all passwords", [&] { core->editor.clearAllPasswords(); }, LinkDown, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The link-down pass comes first and needs an open port. The pass before it, from the
        // previous case, closed the port, hence the check that reopens it.
        for (bool linkDown : {true, false}) {
            fillBaseline();
            messages().clear();
            sim.clearLog();
            if (linkDown) {
                if (!core->comPort.isOpen()) {
                    ASSERT_TRUE(openPort());
                }
                core->link.setLinkState(LinkText::LinkFailed);
            } else {
                // The link is declared up before the port is closed, so the edit gets past the
                // link check and meets the closed port. With the link down, the first message
                // would hide the second.
                core->link.setLinkState(LinkText::LinkUp);
                core->comPort.close();
            }
            c.act();
            spin(150);
            EXPECT_EQ(sim.frames().size(), 0);
            if (linkDown) {
                EXPECT_EQ(messages(), QStringList{c.linkDownMessage});
            } else {
                EXPECT_EQ(messages(), c.portClosedMessage.isEmpty() ? QStringList() : QStringList{c.portClosedMessage});
                if (c.checkPortClosed)
                    c.checkPortClosed();
            }
        }
    }
}

// The system password goes back to its old text when the link is down, while a route entry keeps
// what was typed but gets no mark, since it was not sent.
TEST_F(EditSwitch, LinkDownKeepsTheTextExceptTheSystemPassword)
{
    core->link.setLinkState(LinkText::LinkFailed);
    type(GridId::Sys, 2, 9, QStringLiteral("4321"));
    EXPECT_EQ(g().SysGrid.cell(2, 9), QStringLiteral("0000"));
    type(GridId::Route, 3, 2, QStringLiteral("17909"));
    EXPECT_EQ(g().routeGrid.cell(3, 2), QStringLiteral("17909"));
    EXPECT_EQ(g().routeGrid.mark(3, 2), ConfigGrid::NoMark);
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// A frame the port refuses: no success is reported, the cell stays due for
// upload, and the frames after it are not sent.
TEST_F(EditSwitch, WriteErrorLeavesTheCellChanged)
{
    // The number of frames the replaced writer lets through. It goes on below zero with each
    // refused frame, so the writer keeps refusing until a test step sets it again.
    int allowed = 2;
    core->writer.setFrameWriter([&](const Command &c, QString *error) {
        if (allowed-- <= 0) {
            *error = QStringLiteral("串口写入失败：I/O error");
            return false;
        }
        return core->writer.writeToPort(c, error);
    });
    // A trunk's own number is 8 frames. Two pass and the third is refused, which is why the
    // message must report 2 of 8 and the simulator must hold exactly 2.
    type(GridId::Line, 19, 3, QStringLiteral("1234"));
    ASSERT_TRUE(waitFrames(2));
    ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }));
    EXPECT_EQ(sim.frames().size(), 2);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("共8个命令，发到交换机的有2个"))) << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("串口写入失败：I/O error"))) << messages()[0].toStdString();
    EXPECT_EQ(g().LineGrid.mark(19, 3), ConfigGrid::ChangedMark);
    EXPECT_EQ(g().LineGrid.mark(0, 3), ConfigGrid::ChangedMark);
    EXPECT_NE(core->panels.text(StatusPanels::Operation), QStringLiteral("上传完成"));

    // Route: the status area does not say success either.
    allowed = 0;
    messages().clear();
    type(GridId::Route, 1, 1, QStringLiteral("12"));
    EXPECT_TRUE(waitFor([&] { return messages().size() == 1; }));
    EXPECT_NE(g().routeGrid.cell(4, 5), QStringLiteral("  上传成功"));
    EXPECT_EQ(g().routeGrid.mark(1, 1), ConfigGrid::ChangedMark);

    // A trunk group stays ready for another double click.
    allowed = 5;
    messages().clear();
    core->editor.toggleTrunkGroupMember(1, 1);
    core->editor.uploadTrunkGroup(1, 0);
    // Five of the 32 frames went out, so the switch holds a partly new group. The title must still
    // offer the double click and the row must stay marked, so the upload can be repeated as a
    // whole.
    EXPECT_TRUE(waitFor([&] { return messages().size() == 1; }));
    EXPECT_EQ(g().LineGroupGrid.cell(0, 1), GridEditor::DblClickToUpload);
    EXPECT_EQ(g().LineGroupGrid.mark(5, 1), ConfigGrid::ChangedMark);
}

// Group rows are edited in two steps: changes gather in the grid under a title that asks for a
// double click, and the upload happens only on column 0 of such a row.
TEST_F(EditSwitch, GroupRowsWaitForTheDoubleClick)
{
    // Clicking toggles and marks the row; nothing is sent.
    core->editor.toggleTrunkGroupMember(4, 7);
    EXPECT_EQ(g().LineGroupGrid.cell(7, 4), QStringLiteral("√"));
    // Toggling the same member twice restores the cell, but the row still counts as changed: even
    // column 20, which was not clicked, keeps its mark.
    core->editor.toggleTrunkGroupMember(4, 7);
    EXPECT_EQ(g().LineGroupGrid.cell(7, 4), QString());
    EXPECT_EQ(g().LineGroupGrid.mark(20, 4), ConfigGrid::ChangedMark);
    EXPECT_EQ(g().LineGroupGrid.cell(0, 4), GridEditor::DblClickToUpload);
    EXPECT_EQ(core->panels.text(StatusPanels::Page), QStringLiteral("第4组"));
    // A title that does not read "双击上传" does nothing; neither does a member cell.
    core->editor.uploadTrunkGroup(5, 0);
    // This one has the right title but the wrong column. The two ring-group calls after it have
    // column 0 but rows that were not edited, so none of these calls may send a frame.
    core->editor.uploadTrunkGroup(4, 3);
    core->editor.uploadRingGroup(33, 0);
    core->editor.uploadRingGroup(1, 0);
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
    // The empty group: 32 frames of 0.
    core->editor.uploadTrunkGroup(4, 0);
    ASSERT_TRUE(waitFrames(32));
    EXPECT_TRUE(waitFor([&] { return g().LineGroupGrid.cell(0, 4) == QStringLiteral("4"); }));
    EXPECT_EQ(g().LineGroupGrid.mark(20, 4), ConfigGrid::NoMark);
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("上传完成"));

    // A ring-group edit cuts the row at its first gap and waits for the upload.
    type(GridId::RingGroup, 2, 35, QStringLiteral("1001"));
    EXPECT_EQ(g().RingGroupGrid.cell(0, 35), GridEditor::DblClickToUpload);
    EXPECT_EQ(core->panels.text(StatusPanels::Page), QStringLiteral("夜间2"));
    EXPECT_EQ(g().RingGroupGrid.mark(10, 35), ConfigGrid::ChangedMark);
    // Only column 2 is filled, so column 5 would leave columns 3 and 4 empty. The entry is dropped
    // and the earlier member stays ready for upload.
    type(GridId::RingGroup, 5, 35, QStringLiteral("1002"));
    EXPECT_EQ(g().RingGroupGrid.cell(5, 35), QString());
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("填错位置"));
    sim.clearLog();
    core->editor.uploadRingGroup(35, 0);
    ASSERT_TRUE(waitFrames(31));
    // In a frame b1 is the page, b2 the address and b3 the value. The first member, port 1, goes
    // to address 0xA1, the second of the 32 bytes of this row.
    EXPECT_EQ(sim.frames()[0].b1, 0x01);
    EXPECT_EQ(sim.frames()[0].b2, 0xA1);
    EXPECT_EQ(sim.frames()[0].b3, 0x01);
    // The title returns to "2", the number within the night groups, and not to the grid row 35.
    EXPECT_TRUE(waitFor([&] { return g().RingGroupGrid.cell(0, 35) == QStringLiteral("2"); }));
    EXPECT_EQ(g().RingGroupGrid.mark(10, 35), ConfigGrid::NoMark);
}

// Clearing asks for confirmation first. Answering no must send nothing; answering yes overwrites
// all 64 passwords at 4 bytes each, which is 256 frames and exactly the whole page 0x18.
TEST_F(EditSwitch, ClearAllPasswords)
{
    home.prompts.answer = false;
    core->editor.clearAllPasswords();
    EXPECT_EQ(home.prompts.questions, QStringList{QStringLiteral("确认要清除全部随身密码吗？")});
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());

    home.prompts.answer = true;
    const QByteArray before = sim.image();
    core->editor.clearAllPasswords();
    ASSERT_TRUE(waitFrames(256));
    // The grid and the messages are looked at only after the success text has appeared, since the
    // last frame can reach the simulator before the upload counts as complete.
    ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }, 5000));
    EXPECT_EQ(sim.frames().size(), 256);
    std::map<int, quint8> expected;
    // An emptied password is stored as four bytes of 0x88, the same as when a single password is
    // emptied by an edit.
    for (int a = 0; a < 256; ++a)
        expected[0x18 * 256 + a] = 0x88;
    EXPECT_EQ(diff(before), expected);
    for (int n = 1; n <= 64; ++n)
        EXPECT_EQ(g().PasGrid.cell(1, n), QString()) << n;
    EXPECT_EQ(messages(), QStringList{QStringLiteral("全部清除成功！")});
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QString());
}

// Both functions only read the number plan and answer with a message or a mark. quickLocate
// returns the port it found, or 0 when the input is missing or out of range.
TEST_F(EditSwitch, NumberCheckAndQuickLocateSendNothing)
{
    core->editor.checkNumberPlan();
    EXPECT_EQ(messages().last(), QStringLiteral("所有号码全部符合规则，无需再次修改!"));
    // Ports 7 and 40 now share a number. The message names the lower port first.
    g().ExtGrid.setCell(1, 40, QStringLiteral("1007"));
    core->editor.checkNumberPlan();
    EXPECT_EQ(messages().last(), QStringLiteral("7端口的号码和40端口的号码相同!"));

    EXPECT_EQ(core->editor.quickLocate(GridEditor::LocateBy::Nothing, QString()), 0);
    EXPECT_EQ(messages().last(), QStringLiteral("必须输入端口号或者分机号码!"));
    EXPECT_EQ(core->editor.quickLocate(GridEditor::LocateBy::Port, QStringLiteral("257")), 0);
    EXPECT_EQ(messages().last(), QStringLiteral("端口号只能为1-256!"));
    EXPECT_EQ(core->editor.quickLocate(GridEditor::LocateBy::Port, QStringLiteral("12")), 12);
    // Locating a port highlights its title and its number with the changed mark, without making
    // the row due for an upload.
    EXPECT_EQ(g().ExtGrid.mark(0, 12), ConfigGrid::ChangedMark);
    EXPECT_EQ(g().ExtGrid.mark(1, 12), ConfigGrid::ChangedMark);
    EXPECT_EQ(g().ExtGrid.mark(2, 12), ConfigGrid::NoMark);
    EXPECT_EQ(core->editor.quickLocate(GridEditor::LocateBy::Number, QStringLiteral("1200")), 200);
    spin(100);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// 全部清除 stopped by a write error in the middle of password 3: passwords 1
// and 2 are empty in the grid (as in the switch), 3 keeps its text marked as
// due for upload (the switch holds half of it), the rest keep theirs. The
// message says how many frames went and what the grid shows.
TEST_F(EditSwitch, ClearAllPasswordsStopsAtAWriteError)
{
    // Distinct texts such as 5003 for entry 3 let the checks tell entries that were cleared from
    // those that kept their password.
    for (int n = 1; n <= 64; ++n)
        g().PasGrid.setCell(1, n, QString::number(5000 + n));
    int allowed = 10; // passwords 1 and 2 (4 frames each) and half of 3
    core->writer.setFrameWriter([&](const Command &c, QString *error) {
        // No error text is set here, so the message closes with the general sentence on a failed
        // write instead of a specific reason.
        if (allowed-- <= 0)
            return false;
        return core->writer.writeToPort(c, error);
    });
    home.prompts.answer = true;
    core->editor.clearAllPasswords();
    ASSERT_TRUE(waitFrames(10));
    ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }, 5000));
    EXPECT_EQ(sim.frames().size(), 10);
    EXPECT_EQ(g().PasGrid.cell(1, 1), QString());
    EXPECT_EQ(g().PasGrid.cell(1, 2), QString());
    EXPECT_EQ(g().PasGrid.cell(1, 3), QStringLiteral("5003"));
    EXPECT_EQ(g().PasGrid.mark(1, 3), ConfigGrid::ChangedMark);
    // Entry 4 had no frame sent, so unlike the half-written entry 3 it must not be marked.
    EXPECT_EQ(g().PasGrid.mark(1, 4), ConfigGrid::NoMark);
    EXPECT_EQ(g().PasGrid.cell(1, 64), QStringLiteral("5064"));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("清除失败"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].toStdString(),
              "全部清除没有完成！\n共256个命令，发到交换机的有10个。\n"
              "随身密码第1-2个已清除；第3个只清除了一部分，表格中保留原密码并标为待上传；第4-64个保持原样。\n"
              "数据写入串口失败。");
}

// A member that no longer names one of ports 1..127 (its port got another
// number, or a snapshot put the number of a later port there) would be sent
// as port 1: the upload is refused and sends nothing.
TEST_F(EditSwitch, StaleRingMembersStopTheUpload)
{
    struct Case
    {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"port renumbered", [&] { g().ExtGrid.setCell(1, 40, QStringLiteral("1999")); }},
        {"number of port 200", [&] { g().RingGroupGrid.setCell(4, 1, QStringLiteral("1200")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fillBaseline();
        type(GridId::RingGroup, 2, 1, QStringLiteral("1003"));
        type(GridId::RingGroup, 3, 1, QStringLiteral("1040"));
        // A precondition for the test: without this title the upload would do nothing at all, and
        // the check for no frames would pass for the wrong reason.
        ASSERT_EQ(g().RingGroupGrid.cell(0, 1), GridEditor::DblClickToUpload);
        // The change comes after both members were accepted, so the check made while typing cannot
        // catch it. Only a second check at upload time can.
        c.change();
        sim.clearLog();
        messages().clear();
        const QByteArray before = sim.image();
        core->editor.uploadRingGroup(1, 0);
        spin(150);
        EXPECT_TRUE(sim.frames().isEmpty());
        EXPECT_TRUE(diff(before).empty());
        // The refusal is noticed before the first frame, so a row with valid members ahead of the
        // bad one is not sent in part either.
        EXPECT_EQ(messages(), QStringList{QStringLiteral("输入的号码不存在")});
        EXPECT_EQ(core->panels.text(StatusPanels::Operation), QStringLiteral("上传失败"));
        // Still due for upload once the member is mended.
        EXPECT_EQ(g().RingGroupGrid.cell(0, 1), GridEditor::DblClickToUpload);
        EXPECT_EQ(g().RingGroupGrid.mark(2, 1), ConfigGrid::ChangedMark);
    }
}

// Every close of an editor ends the edit, changed or not: a list cell
// closed on its own word is written again and marked uploaded.
TEST_F(EditSwitch, AnEditorClosedWithoutAChangeStillWrites)
{
    QTableView view;
    view.setModel(&g().ExtGrid);
    // This test uses a real view with its own delegate, attached beside the one from SetUp. The
    // latter stays silent until the second half emits its signals directly.
    attachEditor(core->editor, installConfigEditing(&view, &g().ExtGrid), g().ExtGrid);
    view.resize(800, 600);
    view.show();
    // Key events need a visible window with focus, so the view has to be exposed before the focus
    // is set and keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    view.setCurrentIndex(g().ExtGrid.index(0, 11)); // col 12 of port 1
    QTest::keyClick(&view, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The first Return opens the list editor as a combo box inside the viewport. The second
    // Return, sent to the box, closes it with the word it already shows.
    auto *box = view.viewport()->findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitFrames(1));
    EXPECT_TRUE(waitFor([&] { return g().ExtGrid.mark(12, 1) == ConfigGrid::UploadedMark; }));
    EXPECT_EQ(sim.frames().size(), 1);
    EXPECT_EQ(g().ExtGrid.cell(12, 1), QStringLiteral("否"));
    EXPECT_EQ(g().ExtGrid.mark(0, 1), ConfigGrid::UploadedMark);
    EXPECT_TRUE(messages().isEmpty());

    // A typed number closed unchanged passes its own plan check.
    sim.clearLog();
    // Start and end are emitted without setData between them, so the number stays as it was. The
    // check must not report port 5 as a duplicate of itself, and all 4 bytes of the number are
    // sent again.
    emit delegates.at(GridId::Ext)->editStarted(1, 5, g().ExtGrid.cell(1, 5));
    emit delegates.at(GridId::Ext)->editEnded(1, 5);
    ASSERT_TRUE(waitFrames(4));
    spin(50);
    EXPECT_EQ(sim.frames().size(), 4);
    EXPECT_TRUE(messages().isEmpty());
}

// A chosen word and each change of a typed text mark the cell as changed
// (and set the page's status texts) while the editor is open.
TEST_F(EditSwitch, ChoosingAndTypingMarkTheCell)
{
    // changed lists the cells that must carry the changed mark, with row 0 for column titles and
    // column 0 for row titles. unmarked lists neighbours that must not.
    struct Case
    {
        const char *name;
        GridId grid;
        bool typed;
        int col, row;
        QList<QPair<int, int>> changed;
        QList<QPair<int, int>> unmarked;
        // panel8 is compared with the Page panel and panel9 with the Operation panel.
        const char *panel8 = nullptr; // nullptr: panels untouched
        const char *panel9 = nullptr;
        const char *rowTitle = nullptr;
    };
    // The pages differ in what they mark: a system list marks only its row title, typing a system
    // password marks nothing, and a ring-group list replaces the row title but leaves the column
    // title alone.
    const Case cases[] = {
        {"ext list", GridId::Ext, false, 12, 3, {{12, 3}, {0, 3}, {12, 0}}, {}},
        {"sys list", GridId::Sys, false, 2, 7, {{0, 7}}, {{2, 7}, {2, 0}}},
        {"trunk list", GridId::Line, false, 7, 5, {{7, 5}, {0, 5}, {7, 0}}, {}, "外线5", "正在编辑"},
        {"ring list", GridId::RingGroup, false, 4, 2, {{4, 2}, {0, 2}}, {{4, 0}, {5, 2}}, nullptr, nullptr,
         "正在编辑"},
        {"ext typing", GridId::Ext, true, 1, 8, {{1, 8}, {0, 8}, {1, 0}}, {}},
        {"route typing", GridId::Route, true, 3, 2, {{3, 2}, {0, 2}, {3, 0}}, {}},
        {"trunk typing", GridId::Line, true, 19, 6, {{19, 6}, {0, 6}, {19, 0}}, {}, "外线6", "正在编辑"},
        {"speed dial typing", GridId::Pas, true, 2, 4, {{2, 4}, {0, 4}, {2, 0}}, {}, "速拨码", "正在编辑"},
        {"sys typing marks nothing", GridId::Sys, true, 2, 9, {}, {{0, 9}, {2, 9}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGrid &grid = g().grid(c.grid);
        grid.clearMarks();
        // The "-" stands for an untouched panel. Any text that a page sets there shows up as a
        // difference, even an empty one.
        core->panels.setText(StatusPanels::Page, QStringLiteral("-"));
        core->panels.setText(StatusPanels::Operation, QStringLiteral("-"));
        // Read before the signal is emitted, because the ring-group page changes the title. The
        // other cases must still show this text.
        const QString title = grid.cell(0, c.row);
        ConfigCellDelegate &d = *delegates.at(c.grid);
        if (c.typed)
            emit d.textTyped(c.col, c.row, QStringLiteral("1"));
        else
            emit d.wordChosen(c.col, c.row, grid.cell(c.col, c.row));
        for (const auto &[col, row] : c.changed)
            EXPECT_EQ(grid.mark(col, row), ConfigGrid::ChangedMark) << col << "," << row;
        for (const auto &[col, row] : c.unmarked)
            EXPECT_NE(grid.mark(col, row), ConfigGrid::ChangedMark) << col << "," << row;
        EXPECT_EQ(core->panels.text(StatusPanels::Page), c.panel8 ? QString::fromUtf8(c.panel8) : QStringLiteral("-"));
        EXPECT_EQ(core->panels.text(StatusPanels::Operation),
                  c.panel9 ? QString::fromUtf8(c.panel9) : QStringLiteral("-"));
        EXPECT_EQ(grid.cell(0, c.row), c.rowTitle ? QString::fromUtf8(c.rowTitle) : title);
    }
    spin(50);
    EXPECT_TRUE(sim.frames().isEmpty());
}
