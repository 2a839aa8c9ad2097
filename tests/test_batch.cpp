// The batch extension and trunk windows and the console keys against the
// switch simulator: the exact frames in order, the grids afterwards, and
// every refusal sending nothing and changing nothing.
#include "config/consolekeys.h"
#include "config/extbatch.h"
#include "config/trunkbatch.h"
#include "core/linkstate.h"
#include "store/inifile.h"
#include "support/simfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

using Frames = QList<std::array<int, 3>>;

QString u(const char *s) { return QString::fromUtf8(s); }

// Every option of an extension row as a download leaves it.
const char *const ExtRow[] = {nullptr, nullptr, "内线", "0.2S-0.4S", "国内", "允许", "允许", "允许", "允许",
                              "允许", "不限制", "否", "否", "否", "否", "否", "允许", "不允许", "长途使用",
                              "无", "第1组", "", "第1组", "第1组", "无"};
// The array index is the LineGrid column, so entry 0 is unused and reset() copies 1 to 19. Column
// 18 holds 1001, the number reset() gives port 1. The tests take these words as the state before a
// batch, so changing one here also changes the record bytes they expect.
const char *const LineRow[] = {nullptr, "开", "人工接听", "人工接听", "无", "关闭", "普通", "同时响铃", "否", "允许",
                               "允许", "允许", "允许", "允许", "允许", "第1组", "第1组", "第1组", "1001", ""};

} // namespace

// Fixture for the batch tests, and through Keys for the console key tests. SetUp brings the
// simulated line up once and reset() then gives a known starting state. Tests that loop over a
// table call reset() again for each case, because the link stays up while grids, log and prompts
// have to start afresh.
class Batch : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // A fast line: the runs are metered by the port's rate.
        setLineRate("115200");
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }));
        // The link test puts traffic of its own on the line. Waiting until it has been seen lets
        // reset() remove it from the log, where it would otherwise stand ahead of the frames a
        // test expects.
        ASSERT_TRUE(waitFrames(1));
        reset();
    }

    // The grids as a download leaves them, nothing received, nothing said.
    void reset()
    {
        ConfigGrids &g = core->grids;
        for (int p = 1; p <= 256; ++p) {
            // Port p gets number 1000 + p, so the ports hold 1001 to 1256. The tests rely on this
            // when they find a port by its number, such as 1002 for port 2 or 1033 for port 33.
            g.ExtGrid.setCell(1, p, QString::number(1000 + p));
            for (int c = 2; c <= 24; ++c)
                g.ExtGrid.setCell(c, p, u(ExtRow[c]));
        }
        // This cell is the outside access digit that new numbers may not begin with. Refusal cases
        // whose numbers start with 9 set it to 0 first, so that they get as far as the length
        // check.
        g.SysGrid.setCell(2, 4, QStringLiteral("9"));
        for (int t = 1; t <= 32; ++t)
            for (int c = 1; c <= 19; ++c)
                g.LineGrid.setCell(c, t, u(LineRow[c]));
        // The event loop runs before the log is cleared, so a frame still on its way from an
        // earlier step lands in the log that is thrown away and not in the next test's.
        spin(20);
        sim.clearLog();
        home.prompts.messages.clear();
        home.prompts.questions.clear();
    }

    Frames frames() const
    {
        // The simulator's records become plain arrays so that a whole run can be compared with one
        // EXPECT_EQ, order and count included. The result is a snapshot; call it again to see
        // later frames.
        Frames out;
        for (const auto &f : sim.frames())
            out.append({f.b1, f.b2, f.b3});
        return out;
    }
    // Runs the event loop until the batch has ended.
    template <class B>
    void finish(B &batch)
    {
        // If the wait times out, ASSERT_TRUE leaves finish() but not the test that called it, so
        // the checks after it still run. The spin that follows gives the simulator time to read
        // the last bytes after the batch has reported its end.
        ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 20000));
        spin(50);
    }
    QStringList &messages() { return home.prompts.messages; }
    ConfigGrid &ext() { return core->grids.ExtGrid; }
    ConfigGrid &line() { return core->grids.LineGrid; }

    ExtBatchInput range(int first, int last)
    {
        // The bounds are passed as text, just as the input structure takes them. Nothing is
        // checked here, which leaves parsing and limits to sendBatch.
        ExtBatchInput in;
        in.somePorts = true;
        in.fromPort = QString::number(first);
        in.toPort = QString::number(last);
        return in;
    }
    TrunkBatchInput trunks(int first, int last)
    {
        TrunkBatchInput in;
        in.someTrunks = true;
        in.fromTrunk = QString::number(first);
        in.toTrunk = QString::number(last);
        return in;
    }
};

TEST(BatchNumbers, RenumberingSkipsDigitsWithoutRoundingDown)
{
    // An excluded digit is raised by one and the digits to its right are kept. After 8046 with 4
    // and 7 excluded comes 8047, where 7 becomes 8 and 4 becomes 5, giving 8058 and not 8050. With
    // 0 excluded, 8001 becomes 8111. The 9998 row shows that newNumbers itself sets no length
    // limit: 9999 turns into 10000, and sendBatch is what refuses five digits.
    const struct { int start; int count; const char *excluded; QStringList expect; } cases[] = {
        {8000, 5, "47", {"8000", "8001", "8002", "8003", "8005"}},
        {8046, 3, "47", {"8046", "8058", "8059"}},
        {8038, 4, "4", {"8038", "8039", "8050", "8051"}},
        {3998, 3, "4", {"3998", "3999", "5000"}},
        {9998, 3, "9", {"9998", "10000", "10001"}},
        {8000, 3, "0", {"8000", "8111", "8112"}},
        {8000, 3, "", {"8000", "8001", "8002"}},
        {8004, 1, "4", {"8004"}}, // the start number is not tested
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtBatch::newNumbers(c.start, c.count, QString::fromLatin1(c.excluded)), c.expect)
            << c.start << " " << c.excluded;
}

TEST_F(Batch, RenumberingSendsDigitsPortAfterPortAndMovesWhatPointsAtThem)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    int resets = 0;
    // Counting the calls shows that the panels are redrawn once for the whole run and not once for
    // each port.
    batch.resetMonitorPanels = [&](bool, bool) { ++resets; };
    ext().setCell(21, 10, QStringLiteral("1002"));         // port 10 transfers to port 2
    line().setCell(18, 5, QStringLiteral("1002"));         // trunk 5's operator is port 2
    core->grids.RingGroupGrid.setCell(2, 3, QStringLiteral("1003")); // ring group 3 holds port 3
    // With 4 and 7 excluded, ports 1 to 3 get 8046, 8058 and 8059. The start number keeps its 4
    // because it is not tested against the excluded digits.
    ExtBatchInput in = range(1, 3);
    in.renumber = true;
    in.startNumber = QStringLiteral("8046");
    in.exclude = true;
    in.excluded1 = QStringLiteral("4");
    in.excluded2 = QStringLiteral("7");
    batch.sendBatch(in);
    // sendBatch returns while the frames are still going out, so the running state can be checked
    // here before finish() runs the event loop.
    EXPECT_TRUE(batch.isSending());
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("批量上传"));
    finish(batch);

    // Each port has four addresses, one for each digit: the second byte is 4 * (port - 1) plus the
    // digit's place. Port 3 therefore uses 0x08 to 0x0B for 8, 0, 5 and 9.
    const Frames expect = {{0x14, 0x00, 8}, {0x14, 0x01, 0}, {0x14, 0x02, 4}, {0x14, 0x03, 6},
                           {0x14, 0x04, 8}, {0x14, 0x05, 0}, {0x14, 0x06, 5}, {0x14, 0x07, 8},
                           {0x14, 0x08, 8}, {0x14, 0x09, 0}, {0x14, 0x0A, 5}, {0x14, 0x0B, 9}};
    EXPECT_EQ(frames(), expect);
    EXPECT_EQ(ext().cell(1, 1), u("8046"));
    EXPECT_EQ(ext().cell(1, 2), u("8058"));
    EXPECT_EQ(ext().cell(1, 3), u("8059"));
    // Port 4 lies just outside the range and has to keep its number.
    EXPECT_EQ(ext().cell(1, 4), u("1004"));
    // Cells that held an old number follow the port to its new one. 1002 was port 2, so the
    // transfer target and trunk 5's operator become 8058, and ring group 3's 1003 becomes 8059.
    EXPECT_EQ(ext().cell(21, 10), u("8058"));
    EXPECT_EQ(line().cell(18, 5), u("8058"));
    EXPECT_EQ(core->grids.RingGroupGrid.cell(2, 3), u("8059"));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(batch.stateText(), u("上传结束"));
    EXPECT_TRUE(batch.progressText().isEmpty());
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传成功"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u("|")).toStdString();
}

TEST_F(Batch, ExcludingZeroFromEightThousand)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 2);
    in.renumber = true;
    in.startNumber = QStringLiteral("8000");
    in.exclude = true;
    in.excluded1 = QStringLiteral("0");
    batch.sendBatch(in);
    finish(batch);
    EXPECT_EQ(ext().cell(1, 2), u("8111"));
    // The first four frames carry port 1's 8000, which is sent although it contains the excluded
    // 0. What is left is port 2's 8111.
    const Frames tail = frames().mid(4);
    EXPECT_EQ(tail, (Frames{{0x14, 0x04, 8}, {0x14, 0x05, 1}, {0x14, 0x06, 1}, {0x14, 0x07, 1}}));
}

TEST_F(Batch, RefusalsSendNothingAndChangeNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(ExtBatchInput &)> input;
        const char *message;
        // Runs after reset() and before the snapshot, so what it changes counts as the starting
        // state. The empty default lets a case leave it out.
        std::function<void()> prepare = {};
    };
    // Returns a function that fills in a renumbering request. The captures are by value because
    // the returned function runs after this one has ended; the char pointers stay valid because
    // they point at string literals. An empty excluded text leaves the exclusion switched off.
    auto renumber = [](int first, int last, const char *start, const char *excluded = "") {
        return [=](ExtBatchInput &in) {
            in.somePorts = true;
            in.fromPort = QString::number(first);
            in.toPort = QString::number(last);
            in.renumber = true;
            in.startNumber = QString::fromLatin1(start);
            in.exclude = *excluded != 0;
            in.excluded1 = QString::fromLatin1(excluded);
        };
    };
    // The ports named in the messages follow from the sequence. From 9998, skipping 9 makes port 2
    // the first with five digits (10000); without skipping it is port 3. From 7000, port 5 gets
    // 7004, which port 200 holds. Ports 5 to 10 from 6000 give port 7 the 6002 that port 3 holds,
    // and the message names port 3 first because the scan goes up from port 1. A new 12 is refused
    // because it begins 1240.
    const QList<Case> cases = {
        {"9998 skipping 9", renumber(1, 3, "9998", "9"), "2端口的新号码位数超过4位!",
         [this] { core->grids.SysGrid.setCell(2, 4, QStringLiteral("0")); }},
        {"9998 without exclusion", renumber(1, 3, "9998"), "3端口的新号码位数超过4位!",
         [this] { core->grids.SysGrid.setCell(2, 4, QStringLiteral("0")); }},
        {"leading 9 with access digit 9", renumber(1, 3, "901"), "出局号码为9，因此号码的字头不能9！"},
        {"leading 0", renumber(1, 3, "0123"), "号码字头不能为0！"},
        {"five digits", renumber(1, 3, "12345"), "分机号码只能为1-4位！"},
        {"new number equals an unchanged one", renumber(1, 10, "7000"), "5端口的新号码和200端口的号码相同!",
         [this] { ext().setCell(1, 200, QStringLiteral("7004")); }},
        {"the scan reaches port 3 first", renumber(5, 10, "6000"), "3端口的新号码和7端口的新号码相同!",
         [this] { ext().setCell(1, 3, QStringLiteral("6002")); }},
        {"new number begins an unchanged one", renumber(1, 1, "12"), "1端口的新号码作为字头，已存在于",
         [this] { ext().setCell(1, 40, QStringLiteral("1240")); }},
        {"two filter digits in one box", [&](ExtBatchInput &in) {
             // Starts from a valid renumbering request and then puts two digits in one filter box,
             // so the filter is the one thing left to refuse.
             renumber(1, 3, "8000")(in);
             in.exclude = true;
             in.excluded1 = QStringLiteral("45");
         }, "新号码过滤字只能为1位数字！"},
        {"range 5-4", [](ExtBatchInput &in) {
             // An option is ticked as well, so that the refusal comes from the range and not from
             // an empty selection.
             in.somePorts = true;
             in.fromPort = QStringLiteral("5");
             in.toPort = QStringLiteral("4");
             in.option(ExtOption::IncomingTrunk).ticked = true;
         }, "开始端口号不能大于结束端口号！"},
        {"no range", [](ExtBatchInput &in) { in.option(ExtOption::IncomingTrunk).ticked = true; },
         "必须设置端口范围！"},
        {"port 257", [](ExtBatchInput &in) {
             // The end port has twenty digits, more than a 64-bit integer can hold. It has to get
             // the ordinary range message and must not wrap round to some valid port.
             in.somePorts = true;
             in.fromPort = QStringLiteral("1");
             in.toPort = QStringLiteral("99999999999999999999");
         }, "结束端口号错误，只能为1-256！"},
        {"nothing ticked", [](ExtBatchInput &in) { in.allPorts = true; }, "请至少选择1个设置项目！"},
        {"a typed service class", [](ExtBatchInput &in) {
             // A service class outside the four known words is refused, whereas a typed word for
             // incoming trunk calls is taken as 不允许 in RecordBytesFromTheOptionsAndTheRow.
             in.allPorts = true;
             in.option(ExtOption::ServiceClass) = {true, QStringLiteral("全部")};
         }, "服务级别：只能选择国际、国内、市话、内线！"},
        {"a class the grid does not know, read for byte 0", [](ExtBatchInput &in) {
             // The incoming trunk setting shares byte 0 with the service class in column 4, so the
             // byte cannot be built while port 77 has no class there. The batch covers all ports,
             // yet no frame may go out for ports 1 to 76 either: the rows are checked before the
             // first send.
             in.allPorts = true;
             in.option(ExtOption::IncomingTrunk) = {true, QStringLiteral("允许")};
         }, "77端口的", [this] { ext().setCell(4, 77, QString()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.prepare)
            c.prepare();
        // Joins each port's number, service class and incoming trunk word, which are columns 1, 4
        // and 7. The cases above that get as far as naming a setting aim at these, so comparing
        // the list before and after shows a partial change on any port.
        const QStringList numbers = [&] {
            QStringList n;
            for (int p = 1; p <= 256; ++p)
                n << ext().cell(1, p) + ext().cell(4, p) + ext().cell(7, p);
            return n;
        }();
        ExtBatch batch(core->grids, core->writer, core->panels);
        ExtBatchInput in;
        c.input(in);
        batch.sendBatch(in);
        EXPECT_FALSE(batch.isSending());
        // Gives a frame sent by mistake time to reach the simulator; checked straight away, the
        // log could be empty just because nothing had arrived yet.
        spin(50);
        EXPECT_TRUE(frames().isEmpty());
        // This must be an ASSERT because constFirst() below needs a list that is not empty. It
        // also pins the refusal to one message.
        ASSERT_EQ(messages().size(), 1) << messages().join(u("|")).toStdString();
        // A prefix is compared because some expected texts, such as 77端口的, give just the start of
        // the message.
        EXPECT_TRUE(messages().constFirst().startsWith(u(c.message))) << messages().constFirst().toStdString();
        QStringList after;
        for (int p = 1; p <= 256; ++p)
            after << ext().cell(1, p) + ext().cell(4, p) + ext().cell(7, p);
        EXPECT_EQ(after, numbers);
    }
}

// An empty string equals another empty one and is a prefix of every number. Ports 200 and 201
// without numbers must therefore stay out of both the duplicate and the prefix check.
TEST_F(Batch, EmptyNumbersDoNotBlockRenumbering)
{
    ext().setCell(1, 200, QString());
    ext().setCell(1, 201, QString());
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 1);
    in.renumber = true;
    in.startNumber = QStringLiteral("8000");
    batch.sendBatch(in);
    finish(batch);
    EXPECT_EQ(frames().size(), 4);
    EXPECT_EQ(ext().cell(1, 1), u("8000"));
}

TEST_F(Batch, RecordBytesFromTheOptionsAndTheRow)
{
    struct Case
    {
        const char *name;
        std::function<void(ExtBatchInput &)> tick;
        Frames expect; // for ports 33 and 34
        // The column is checked next to the frames because the word stored in the grid can differ
        // from the one chosen: 有锁 is stored as 是, and a typed incoming word as 不允许.
        int col;
        const char *word; // column `col` of both ports afterwards
    };
    // Each port has eight addresses, so port 33 starts at 0x00 and port 34 at 0x08. A byte is sent
    // whole, with the bits of options that were not ticked taken from the row. For 0x64, 0x40
    // comes from column 6, 0x20 from 不允许 and 4 from 国内; for 0x46, 0x40 stays and 市话 gives 6.
    // Groups are stored from zero, so 第5组 is sent as 4.
    const QList<Case> cases = {
        // Byte 0 of 国内 (100) with every 允许 (bit 6 set by 允许 of col 6); 外线呼入 不允许 sets bit 5.
        {"only incoming trunk calls",
         [](ExtBatchInput &in) { in.option(ExtOption::IncomingTrunk) = {true, QStringLiteral("不允许")}; },
         {{0x05, 0x00, 0x64}, {0x05, 0x08, 0x64}}, 7, "不允许"},
        {"a typed incoming word becomes 不允许",
         [](ExtBatchInput &in) { in.option(ExtOption::IncomingTrunk) = {true, QStringLiteral("随便")}; },
         {{0x05, 0x00, 0x64}, {0x05, 0x08, 0x64}}, 7, "不允许"},
        {"service class 市话", [](ExtBatchInput &in) { in.option(ExtOption::ServiceClass) = {true, QStringLiteral("市话")}; },
         {{0x05, 0x00, 0x46}, {0x05, 0x08, 0x46}}, 4, "市话"},
        {"lock 有锁 writes 是", [](ExtBatchInput &in) { in.option(ExtOption::Lock) = {true, QStringLiteral("有锁")}; },
         {{0x05, 0x02, 0x01}, {0x05, 0x0A, 0x01}}, 15, "是"},
        {"time limit and off-hook share byte 1",
         [](ExtBatchInput &in) {
             // Both options live in byte 1, so the two ticks give one frame for each port, 0x23,
             // and not two frames that overwrite each other.
             in.option(ExtOption::TimeLimit) = {true, QStringLiteral("5分钟")};
             in.option(ExtOption::OffHook) = {true, QStringLiteral("外线")};
         },
         {{0x05, 0x01, 0x23}, {0x05, 0x09, 0x23}}, 12, "5分钟"},
        {"only the trunk group", [](ExtBatchInput &in) { in.option(ExtOption::TrunkGroup) = {true, QStringLiteral("第5组")}; },
         {{0x05, 0x04, 0x04}, {0x05, 0x0C, 0x04}}, 20, "第5组"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ExtBatch batch(core->grids, core->writer, core->panels);
        ExtBatchInput in = range(33, 34);
        c.tick(in);
        batch.sendBatch(in);
        finish(batch);
        EXPECT_EQ(frames(), c.expect);
        EXPECT_EQ(ext().cell(c.col, 33), u(c.word));
        EXPECT_EQ(ext().cell(c.col, 34), u(c.word));
        // Port 35 is the first one past the range and must still show the word reset() gave it.
        EXPECT_EQ(ext().cell(c.col, 35), u(ExtRow[c.col]));
    }
}

TEST_F(Batch, ClosedPortSaysSoAndTheGridKeepsItsValues)
{
    // Here the port is closed after the link came up. The message expected below is the serial
    // port's and not the link's, so the run is refused at a different check from the one in
    // LinkDownRefusesBeforeAnything.
    core->comPort.close();
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 2);
    in.option(ExtOption::ServiceClass) = {true, QStringLiteral("内线")};
    batch.sendBatch(in);
    EXPECT_EQ(messages(), QStringList{u("无法使用串口通信！")});
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传失败"));
    // The cell still shows 国内, so the grid is not changed ahead of a successful write.
    EXPECT_EQ(ext().cell(4, 1), u("国内"));
}

TEST_F(Batch, LinkDownRefusesBeforeAnything)
{
    // The state is set directly while the serial port stays open, so the refusal can come from
    // nothing but the link state.
    core->link.setLinkState(LinkText::LinkFailed);
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 2);
    in.option(ExtOption::ServiceClass) = {true, QStringLiteral("内线")};
    batch.sendBatch(in);
    EXPECT_EQ(messages(), QStringList{u("当前无法与交换机通信，无法完成批量设置!")});
    spin(50);
    EXPECT_TRUE(frames().isEmpty());
}

TEST_F(Batch, WithoutTheRightNothingHappens)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    // The right to act is asked through this callback. A refusal must come before any confirmation
    // question, which is why the question list has to stay empty while one message appears.
    batch.mayAct = [] { return false; };
    ExtBatchInput in = range(1, 2);
    in.option(ExtOption::ServiceClass) = {true, QStringLiteral("内线")};
    batch.sendBatch(in);
    EXPECT_TRUE(home.prompts.questions.isEmpty());
    EXPECT_EQ(messages().size(), 1);
    spin(50);
    EXPECT_TRUE(frames().isEmpty());
}

TEST_F(Batch, AStopEndsTheRunAfterThePortInFlight)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 10);
    in.renumber = true;
    in.startNumber = QStringLiteral("5001");
    QStringList progress;
    // The progress text is empty again once a run has ended, so it has to be collected at each
    // state change to be checked afterwards.
    QObject::connect(&batch, &ExtBatch::stateChanged, [&] { progress << batch.progressText(); });
    batch.sendBatch(in);
    // Each port takes four frames, so the fifth is the first digit of port 2. Stopping there
    // catches the batch in the middle of a number, and the count of eight shows that port 2 still
    // got all its digits.
    ASSERT_TRUE(waitFor([&] { return frames().size() >= 5; }));
    batch.requestStop();
    finish(batch);
    // Port 2 was in flight: it is finished, port 3 never starts.
    EXPECT_EQ(frames().size(), 8);
    EXPECT_EQ(ext().cell(1, 2), u("5002"));
    EXPECT_EQ(ext().cell(1, 3), u("1003"));
    // The text gives the port being sent and the last port of the range.
    EXPECT_TRUE(progress.contains(u("2...10")));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传中止"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().constFirst().contains(u("已上传到2端口")));
}

TEST_F(Batch, AWriteErrorStopsAndNamesThePortReached)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 10);
    in.renumber = true;
    in.startNumber = QStringLiteral("5001");
    batch.sendBatch(in);
    // A port's cell takes its new number after its frames have gone out, so 5003 in row 3 means
    // that port 3 is done. Closing the serial port now makes port 4 the one that fails, which is
    // the port the message names and whose number stays 1004.
    ASSERT_TRUE(waitFor([&] { return ext().cell(1, 3) == u("5003"); }));
    core->comPort.close();
    finish(batch);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().constFirst().contains(u("批量设置停在4端口"))) << messages().constFirst().toStdString();
    EXPECT_EQ(ext().cell(1, 4), u("1004"));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传失败"));
}

TEST_F(Batch, TrunkSettings)
{
    struct Case
    {
        const char *name;
        std::function<void(TrunkBatchInput &)> tick;
        Frames expect;
        // Pairs of a LineGrid column and the word expected there. Trunk 3 is checked through its
        // frames alone.
        QList<std::tuple<int, const char *>> cells; // trunk 2 afterwards
    };
    // A trunk's record starts at 8 * (trunk - 1), so trunk 2 begins at 0x08 and trunk 3 at 0x10.
    // Group numbers are sent less one: 第4组 goes out as 0x03 and 第32组 as 0x1F.
    const QList<Case> cases = {
        {"prompts 2 and 4",
         [](TrunkBatchInput &in) {
             // Prompt n is bit n - 1 of the byte at offset 2, and a set bit means off. Prompts 2
             // and 4 give 0x02 + 0x08 = 0x0A, and columns 11 to 14 show the same four choices.
             in.setPrompts = true;
             in.promptOff = {false, true, false, true};
         },
         {{0x02, 0x0A, 0x0A}, {0x02, 0x12, 0x0A}},
         {{11, "允许"}, {12, "不允许"}, {13, "允许"}, {14, "不允许"}}},
        {"选中更改 with no prompt", [](TrunkBatchInput &in) { in.setPrompts = true; },
         {{0x02, 0x0A, 0x00}, {0x02, 0x12, 0x00}}, {{12, "允许"}}},
        {"prompt boxes without 选中更改 do nothing",
         [](TrunkBatchInput &in) {
             // The boxes count only while setPrompts is on. The night ring group is ticked so that
             // the batch has something to send, and no frame for the prompt byte may appear beside
             // it.
             in.promptOff = {true, true, true, true};
             in.option(TrunkOption::NightRing) = {true, QStringLiteral("第4组")};
         },
         {{0x02, 0x0D, 0x03}, {0x02, 0x15, 0x03}}, {{11, "允许"}, {16, "第4组"}}},
        {"operator at port 1",
         [](TrunkBatchInput &in) {
             // The operator is given as an extension number but sent as a port counted from zero,
             // so 1001, port 1, becomes 0x00.
             in.setOperator = true;
             in.operatorNumber = QStringLiteral("1001");
         },
         {{0x02, 0x0E, 0x00}, {0x02, 0x16, 0x00}}, {{18, "1001"}}},
        {"a typed day answer becomes 人工接听",
         [](TrunkBatchInput &in) { in.option(TrunkOption::DayAnswer) = {true, QStringLiteral("录音")}; },
         {{0x02, 0x08, 0x01}, {0x02, 0x10, 0x01}}, {{2, "人工接听"}}},
        {"trunk off and 特殊",
         [](TrunkBatchInput &in) {
             // Both options share the first byte. 关 clears bit 0 and 特殊 sets 0x40, so one frame
             // with 0x40 carries them; with the trunk on, the same row gives 0x41.
             in.option(TrunkOption::OnOff) = {true, QStringLiteral("关")};
             in.option(TrunkOption::CallerId) = {true, QStringLiteral("特殊")};
         },
         {{0x02, 0x08, 0x40}, {0x02, 0x10, 0x40}}, {{1, "关"}, {6, "特殊"}}},
        {"IP group and day ring group in record order",
         [](TrunkBatchInput &in) {
             // The options are ticked in the opposite order to their bytes. The frames still go by
             // offset, 4 for the day ring group and then 7 for the IP group, and trunk 2 is
             // finished before trunk 3 starts.
             in.option(TrunkOption::IpGroup) = {true, QStringLiteral("第8组")};
             in.option(TrunkOption::DayRing) = {true, QStringLiteral("第32组")};
         },
         {{0x02, 0x0C, 0x1F}, {0x02, 0x0F, 0x07}, {0x02, 0x14, 0x1F}, {0x02, 0x17, 0x07}},
         {{15, "第32组"}, {17, "第8组"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        TrunkBatch batch(core->grids, core->writer, core->panels);
        TrunkBatchInput in = trunks(2, 3);
        c.tick(in);
        batch.sendBatch(in);
        finish(batch);
        EXPECT_EQ(frames(), c.expect);
        for (const auto &[col, word] : c.cells)
            EXPECT_EQ(line().cell(col, 2), u(word)) << col;
        EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传成功"));
    }
}

TEST_F(Batch, TrunkRefusals)
{
    const struct { const char *name; std::function<void(TrunkBatchInput &)> input; const char *message; } cases[] = {
        {"operator at port 33", [](TrunkBatchInput &in) {
             // 1033 is a number that exists, on port 33. It is refused because an operator has to
             // be on one of the first 32 ports.
             in.setOperator = true;
             in.operatorNumber = QStringLiteral("1033");
         }, "只能输入前32个端口对应的分机号码！"},
        {"range 5-4", [](TrunkBatchInput &in) {
             in.fromTrunk = QStringLiteral("5");
             in.toTrunk = QStringLiteral("4");
         }, "开始端口号不能大于结束端口号！"},
        {"trunk 33", [](TrunkBatchInput &in) { in.toTrunk = QStringLiteral("33"); }, "结束端口号错误，只能为1-32！"},
        {"prompt boxes alone", [](TrunkBatchInput &in) {
             // Removes the tick that the loop below gives every case, leaving the prompt boxes
             // without setPrompts. That counts as nothing selected.
             in.option(TrunkOption::OnOff).ticked = false;
             in.promptOff = {true, false, false, false};
         }, "请至少选择1个设置项目！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        TrunkBatch batch(core->grids, core->writer, core->panels);
        TrunkBatchInput in = trunks(1, 3);
        // Each case starts from a request that would be accepted, and c.input then spoils one part
        // of it, so the message can be traced to that part.
        in.option(TrunkOption::OnOff) = {true, QStringLiteral("关")};
        c.input(in);
        batch.sendBatch(in);
        spin(50);
        EXPECT_TRUE(frames().isEmpty());
        EXPECT_EQ(messages(), QStringList{u(c.message)});
        EXPECT_EQ(line().cell(1, 1), u("开"));
    }
}

// ---------------------------------------------------------------------------
// Console keys

class Keys : public Batch
{
protected:
    QString ini() const { return home.file(QStringLiteral("login.ini")); }
};

TEST_F(Keys, KeyCodesAndAddresses)
{
    // Items 0 to 31 are trunks and give 0x80 + item. Items from 33 are ports and give item - 32,
    // so 159 gives 127. Item 32, port 1, would come out as 0 and uses 0x69 instead, which is also
    // the code of item 137, port 106.
    const struct { int item; int code; } codes[] = {{0, 0x80}, {31, 0x9F}, {32, 0x69}, {33, 0x01}, {159, 0x7F},
                                                   {137, 0x69}};
    for (const auto &c : codes)
        EXPECT_EQ(ConsoleKeys::keyCode(c.item), c.code) << c.item;

    ConsoleKeys k(core->grids, core->writer, [this] { return ini(); });
    QVector<int> sel = k.loadSelection();
    EXPECT_EQ(sel, QVector<int>(20, -1)); // no login.ini: nothing selected
    // Index i stands for key 10 + i. Keys 10 to 19 are sent to 0xE0 to 0xE9 and keys 20 to 29 to
    // 0xF0 to 0xF9, so the second byte reads like the key number with a different first digit.
    sel[0] = 0;    // key 10: trunk 1
    sel[9] = 31;   // key 19: trunk 32
    sel[10] = 32;  // key 20: port 1
    sel[11] = 33;  // key 21: port 2
    sel[12] = 159; // key 22: port 128
    k.saveKeys(sel);
    // Sent, and every frame read by the simulator.
    ASSERT_TRUE(waitFor([&] { return !k.isSending() && sim.frames().size() >= 20; }));
    const Frames f = frames();
    ASSERT_EQ(f.size(), 20);
    EXPECT_EQ(f[0], (std::array<int, 3>{0x1D, 0xE0, 0x80}));
    EXPECT_EQ(f[1], (std::array<int, 3>{0x1D, 0xE1, 0x81})); // left empty: its default, trunk 2
    EXPECT_EQ(f[9], (std::array<int, 3>{0x1D, 0xE9, 0x9F}));
    EXPECT_EQ(f[10], (std::array<int, 3>{0x1D, 0xF0, 0x69}));
    EXPECT_EQ(f[11], (std::array<int, 3>{0x1D, 0xF1, 0x01}));
    EXPECT_EQ(f[12], (std::array<int, 3>{0x1D, 0xF2, 0x7F}));
    EXPECT_EQ(k.stateText(), u("上传完成"));
    EXPECT_EQ(IniFile::read(ini(), QStringLiteral("Sphone"), QStringLiteral("K22")), u("159"));
    // Key 11 was left at -1. What is stored is the default that was sent for it, item 1, so the
    // file agrees with the switch.
    EXPECT_EQ(IniFile::read(ini(), QStringLiteral("Sphone"), QStringLiteral("K11")), u("1"));
    EXPECT_EQ(messages(), QStringList{u("请将专用话机的电话线拔下，放完电后再接线！")});
    EXPECT_EQ(k.loadSelection()[12], 159);
}

TEST_F(Keys, RestoreDefaultsSendsAndStoresWithoutAsking)
{
    ConsoleKeys k(core->grids, core->writer, [this] { return ini(); });
    // Item 50 is nobody's default, so any key that kept its old selection would show up in the
    // frames and in the file.
    QVector<int> sel(20, 50);
    home.prompts.answer = false; // a question, were one asked, would stop it
    k.restoreDefaults(sel);
    // Sent, and every frame read by the simulator.
    ASSERT_TRUE(waitFor([&] { return !k.isSending() && sim.frames().size() >= 20; }));
    Frames expect;
    for (int i = 0; i < 10; ++i)
        expect.append({0x1D, 0xE0 + i, 0x80 + i});
    // Key 20 stands outside the loop because its default is port 1, whose code is 0x69 and does
    // not follow the item - 32 rule.
    expect.append({0x1D, 0xF0, 0x69});
    for (int i = 1; i < 10; ++i)
        expect.append({0x1D, 0xF0 + i, i});
    EXPECT_EQ(frames(), expect);
    // The file holds item numbers and not the codes sent. Key 25, for example, stores 32 + 25 - 20
    // = 37, which is port 6 and goes out as 0x05.
    for (int key = 10; key <= 29; ++key)
        EXPECT_EQ(IniFile::read(ini(), QStringLiteral("Sphone"), QStringLiteral("K%1").arg(key)),
                  QString::number(key < 20 ? key - 10 : 32 + key - 20));
    EXPECT_TRUE(home.prompts.questions.isEmpty());
}

TEST_F(Keys, LinkDownOrClosedPortStoresNothing)
{
    ConsoleKeys k(core->grids, core->writer, [this] { return ini(); });
    QVector<int> sel(20, 40);
    core->link.setLinkState(LinkText::LinkFailed);
    k.saveKeys(sel);
    EXPECT_EQ(messages(), QStringList{u("当前无法与交换机进行通信，请点击 检测联机 按钮！")});
    // The link is set up again so that the second attempt gets past the link check and fails at
    // the closed serial port.
    core->link.setLinkState(LinkText::LinkUp);
    core->comPort.close();
    k.saveKeys(sel);
    EXPECT_EQ(messages().last(), u("无法使用串口通信！"));
    // The fields must be usable again after a failed save, or the user could not retry.
    EXPECT_TRUE(k.editEnabled());
    // An empty result means that K10 was never written by either attempt: keys are stored only if
    // they could be sent.
    EXPECT_FALSE(IniFile::read(ini(), QStringLiteral("Sphone"), QStringLiteral("K10")).size());
}

TEST_F(Keys, Port106RingsPortOne)
{
    ConsoleKeys k(core->grids, core->writer, [this] { return ini(); });
    EXPECT_TRUE(k.warningFor(33).isEmpty());
    EXPECT_TRUE(k.warningFor(3).isEmpty());
    // Port p is item 31 + p. Port 106 shares code 0x69 with port 1, so the warning has to name
    // both the chosen port and 1001, the extension that would ring instead.
    const QString w = k.warningFor(31 + 106);
    EXPECT_TRUE(w.contains(u("1001"))) << w.toStdString();
    EXPECT_TRUE(w.contains(u("106端口")));
    const QStringList items = k.items();
    // Thirty-two trunks followed by 128 ports. The size is asserted first because the indexes
    // below would otherwise run past the end of a shorter list.
    ASSERT_EQ(items.size(), 160);
    EXPECT_EQ(items[0], u("外线1"));
    EXPECT_EQ(items[31], u("外线32"));
    EXPECT_EQ(items[32], u("1001"));
    EXPECT_EQ(items[159], u("1128"));
}

TEST_F(Batch, TrunkSwitchOnForAllTrunksRedrawsThePanels)
{
    line().setCell(6, 7, QStringLiteral("特殊")); // trunk 7 keeps its other bits
    line().setCell(1, 9, QStringLiteral("关"));
    TrunkBatch batch(core->grids, core->writer, core->panels);
    int resets = 0;
    // Counts a call only if both flags are set, so the final 1 shows that the trunk and the
    // extension panels were redrawn together.
    batch.resetMonitorPanels = [&](bool trunks, bool extensions) { resets += trunks && extensions; };
    TrunkBatchInput in;
    in.allTrunks = true;
    in.option(TrunkOption::OnOff) = {true, QStringLiteral("开")};
    batch.sendBatch(in);
    finish(batch);
    const Frames f = frames();
    ASSERT_EQ(f.size(), 32);
    // Each trunk gets one frame at 8 * (t - 1), up to 248 for trunk 32. Bit 0 is the switch; trunk
    // 7 also keeps the 0x40 of its 特殊 setting and so sends 0x41.
    for (int t = 1; t <= 32; ++t)
        EXPECT_EQ(f[t - 1], (std::array<int, 3>{0x02, 8 * (t - 1), t == 7 ? 0x41 : 0x01})) << t;
    EXPECT_EQ(line().cell(1, 9), u("开"));
    EXPECT_EQ(resets, 1);
}

TEST_F(Batch, APortIsBuiltFromItsRowAsItStandsWhenItsTurnComes)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    ExtBatchInput in = range(1, 3);
    in.option(ExtOption::IncomingTrunk) = {true, QStringLiteral("不允许")};
    // The rows are checked when the batch starts, but each byte is built when its port's turn
    // comes. sendBatch returns before port 3 is built, so the edit below is still in time.
    batch.sendBatch(in);
    // An edit in the grid while port 1 goes out reaches port 3's byte.
    ext().setCell(4, 3, QStringLiteral("内线"));
    finish(batch);
    ASSERT_EQ(frames().size(), 3);
    // Port 1 keeps 国内: 0x40 + 0x20 + 4 = 0x64. For port 3 the edit to 内线 changes the low bits to
    // 7, giving 0x67.
    EXPECT_EQ(frames()[0][2], 0x64);
    EXPECT_EQ(frames()[2][2], 0x67);
}
