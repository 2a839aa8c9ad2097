// Configuration work and the download take turns, on a pty at the switch's
// 2400 baud: while a dump is on its way every configuration sender is
// refused, and while a batch runs no cell edit goes out.
#include "config/consolekeys.h"
#include "config/extbatch.h"
#include "config/trunkbatch.h"
#include "config/gridcells.h"
#include "config/wakeupservice.h"
#include "config/wizardsender.h"
#include "core/linkstate.h"
#include "transfer/backupupload.h"
#include "support/modalfixture.h"

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// Every option of an extension row as a download leaves it.
const char *const ExtRow[] = {nullptr, nullptr, "内线", "0.2S-0.4S", "国内", "允许", "允许", "允许", "允许",
                              "允许", "不限制", "否", "否", "否", "否", "否", "允许", "不允许", "长途使用",
                              "无", "第1组", "", "第1组", "第1组", "无"};

bool isConfigFrame(const pbxsim::Frame &f)
{
    return f.b1 < 0x20; // a page of the memory image
}

} // namespace

// The console with the link up and the grids as a download leaves them.
class ConfigTurns : public ModalLineFixture
{
protected:
    void SetUp() override
    {
        ModalLineFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(openPort());
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }, 5000));
        ConfigGrids &g = core->grids;
        for (int p = 1; p <= 256; ++p) {
            g.ExtGrid.setCell(ExtCol::Number, p, QString::number(1000 + p));
            for (int c = 2; c <= 24; ++c)
                g.ExtGrid.setCell(c, p, u(ExtRow[c]));
        }
        g.SysGrid.setCell(SysCol::Value, SysRow::TrunkAccessDigit, QStringLiteral("9"));
        sim.clearLog();
    }
    int configFrames() const
    {
        return static_cast<int>(std::count_if(sim.frames().begin(), sim.frames().end(), isConfigFrame));
    }
    // An edit of one cell as the grid's editor ends it.
    void edit(GridId grid, int col, int row, const QString &text)
    {
        ConfigGrid &g = core->grids.grid(grid);
        const QString old = g.cell(col, row);
        g.setCell(col, row, text);
        core->editor.endEdit({grid, col, row, old});
    }
    ExtBatchInput renumber(int first, int last, const char *start)
    {
        ExtBatchInput in;
        in.somePorts = true;
        in.fromPort = QString::number(first);
        in.toPort = QString::number(last);
        in.renumber = true;
        in.startNumber = QString::fromLatin1(start);
        return in;
    }

    // Edits tried while `batch` runs: every one is refused with `refused`
    // and the cell keeps its text.
    struct EditCase
    {
        const char *what;
        GridId grid;
        int col, row;
        const char *text;
    };
    void tryEditsDuring(const BatchWindowLogic &batch, const QList<EditCase> &cases, const QString &refused)
    {
        for (const EditCase &c : cases) {
            SCOPED_TRACE(c.what);
            ConfigGrid &g = core->grids.grid(c.grid);
            const QString before = g.cell(c.col, c.row);
            boxes.messages.clear();
            edit(c.grid, c.col, c.row, u(c.text));
            EXPECT_EQ(shown(), refused.toStdString());
            EXPECT_EQ(g.cell(c.col, c.row), before);
            ASSERT_TRUE(batch.isSending()) << "the run ended before the case could be tried";
        }
    }

    // The messages shown, one a line.
    std::string shown() const { return boxes.messages.join(QLatin1Char('\n')).toStdString(); }
};

TEST_F(ConfigTurns, EveryConfigurationSenderIsRefusedWhileADumpIsOnItsWay)
{
    const QByteArray image = sim.image();
    core->grids.SysGrid.setCell(SysCol::Value, SysRow::WakeUp, u("开"));
    core->wakeUp.table.setCell(WakeUp::ColSwitch, 3, u("关"));
    core->download.startDownload();
    boxes.questions.clear();
    // The dump comes in at the switch's rate.
    ASSERT_TRUE(waitFor([&] { return core->rx.byteCount() > 200; }, 10000));

    ExtBatch batch(core->grids, core->writer, core->panels);
    ConsoleKeys keys(core->grids, core->writer, [this] { return core->loginIni(); });
    WizardSender wizard(core->grids, core->writer);
    std::optional<WriteOutcome> wizardOutcome;
    const struct {
        const char *what;
        std::function<void()> send;
        const char *action;
    } senders[] = {
        {"a cell edit", [&] { edit(GridId::Ext, ExtCol::Number, 5, QStringLiteral("8888")); }, "修改设置"},
        {"a batch renumbering",
         [&] {
             ExtBatchInput in = renumber(1, 3, "8001");
             batch.sendBatch(in);
         },
         "批量设置"},
        {"the console keys",
         [&] {
             keys.startEditing();
             QVector<int> selection(ConsoleKeys::KeyCount, 1);
             keys.saveKeys(selection);
         },
         "保存专用话机"},
        {"a backup upload",
         [&] {
             core->upSel.setChecked(BackupUploadChooser::SystemItem, true);
             core->upSel.uploadChosen();
         },
         "上传备份"},
        {"a page button's send", [&] { core->editor.clearAllPasswords(); }, "修改设置"},
        {"a wake-up batch",
         [&] {
             QString numbers = QStringLiteral("1001 1002");
             core->wakeUp.batchSend(&numbers, QStringLiteral("07"), QStringLiteral("15"));
         },
         "批量设置"},
        {"a wake-up row",
         [&] {
             core->wakeUp.wakeUpEditStarted(WakeUp::ColSwitch, 3, u("关"));
             core->wakeUp.wakeUpWordChosen(WakeUp::ColSwitch, 3, u("开"));
             core->wakeUp.sendWakeUpRow(3);
         },
         "修改设置"},
    };
    for (const auto &s : senders) {
        SCOPED_TRACE(s.what);
        boxes.messages.clear();
        s.send();
        EXPECT_EQ(shown(), (u("正在从交换机下载数据，请等下载数据结束后再") + u(s.action) + u("。")).toStdString());
        EXPECT_FALSE(batch.isSending());
        EXPECT_FALSE(keys.isSending());
        EXPECT_FALSE(core->upSel.running());
        EXPECT_FALSE(core->wakeUp.batchBusy());
    }
    // Refused before any question was asked.
    EXPECT_TRUE(boxes.questions.isEmpty()) << boxes.questions.join(u("|")).toStdString();
    // The wake-up row is back to what it held.
    EXPECT_EQ(core->wakeUp.table.cell(WakeUp::ColSwitch, 3), u("关"));
    // The cell edit was taken back.
    EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, 5), QStringLiteral("1005"));
    // A wizard's send is refused by the writer itself, with the same words.
    wizard::Step step;
    step.writes = {{0x14, 0x10, 0x08}};
    wizard.run({step}, [&](const WriteOutcome &o) { wizardOutcome = o; });
    ASSERT_TRUE(waitFor([&] { return wizardOutcome.has_value(); }, 1000));
    EXPECT_FALSE(wizardOutcome->ok);
    EXPECT_EQ(wizardOutcome->sent, 0);
    EXPECT_EQ(wizardOutcome->error.toStdString(), "正在从交换机下载数据，请等下载数据结束后再设置向导。");

    // The rest of the dump at full speed; the grids are filled from it.
    spin(500);
    EXPECT_EQ(configFrames(), 0);
    EXPECT_EQ(sim.frames().size(), 1) << "a frame went out while the switch dumps";
    sim.setBaud(0);
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 20000));
    EXPECT_EQ(outcomes, QList<bool>{true});
    EXPECT_EQ(configFrames(), 0);
    EXPECT_EQ(sim.image(), image) << "the switch was written to during its dump";

    // Once the grids are filled, edits go out again.
    boxes.messages.clear();
    edit(GridId::Ext, ExtCol::ServiceClass, 5, u("市话"));
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(waitFor([&] { return configFrames() == 1; }, 5000));
}

// Whatever cell it is, in the batch's range or not: no edit goes out between
// the batch's frames until its last one has left the line.
TEST_F(ConfigTurns, NoCellEditGoesOutUntilABatchsLastFrameHasLeft)
{
    ExtBatch batch(core->grids, core->writer, core->panels);
    // Ports 10 to 20 get 8010 to 8020, port after port at the switch's rate.
    ExtBatchInput in = renumber(10, 20, "8010");
    batch.sendBatch(in);
    ASSERT_TRUE(batch.isSending());
    ASSERT_TRUE(waitFor([&] { return configFrames() >= 4; }, 10000));

    const QString refused = u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再修改设置。");
    tryEditsDuring(batch,
                   {
                       {"a number the batch is about to give", GridId::Ext, ExtCol::Number, 25, "8015"},
                       {"a number outside the range", GridId::Ext, ExtCol::Number, 200, "7200"},
                       {"an option of a port in the range", GridId::Ext, ExtCol::ServiceClass, 12, "市话"},
                       {"the trunk access digit", GridId::Sys, SysCol::Value, SysRow::TrunkAccessDigit, "0"},
                       {"an option of a port outside the range", GridId::Ext, ExtCol::ServiceClass, 100, "市话"},
                       {"the billing master switch", GridId::Sys, SysCol::Value, SysRow::Billing, "开"},
                       {"a trunk's operator", GridId::Line, LineCol::Operator, 3, "1002"},
                   },
                   refused);
    if (HasFatalFailure())
        return;

    // The run ends once its last frame has left the line: the cells are
    // free then, and the edit meets the number plan as the batch left it.
    QStringList atEnd;
    QStringList workAtEnd;
    QObject::connect(&batch, &BatchWindowLogic::runEnded, [&] {
        workAtEnd = core->writer.configurationWork();
        boxes.messages.clear();
        edit(GridId::Ext, ExtCol::Number, 25, u("8015"));
        atEnd = boxes.messages;
    });
    ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !atEnd.isEmpty(); }, 3000));
    EXPECT_TRUE(workAtEnd.isEmpty()) << workAtEnd.join(u("|")).toStdString();
    EXPECT_EQ(atEnd.join(u("|")).toStdString(), "分机号码已存在于15端口!");
    EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, 15), QStringLiteral("8015"));
    EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, 25), QStringLiteral("1025"));
    // Only the renumbering reached the switch: the number digits of ports
    // 10 to 20.
    spin(500);
    EXPECT_EQ(configFrames(), 44);
    for (const pbxsim::Frame &f : sim.frames())
        if (isConfigFrame(f))
            EXPECT_TRUE(f.b1 == 0x14 && f.b2 >= 4 * 9 && f.b2 < 4 * 20) << int(f.b1) << " " << int(f.b2);
}

TEST_F(ConfigTurns, ATrunkBatchRefusesEveryCellEditToo)
{
    TrunkBatch batch(core->grids, core->writer, core->panels);
    // Every trunk gets port 1 as its operator, one frame a trunk.
    TrunkBatchInput in;
    in.someTrunks = true;
    in.fromTrunk = QStringLiteral("1");
    in.toTrunk = QStringLiteral("32");
    in.setOperator = true;
    in.operatorNumber = QStringLiteral("1001");
    batch.sendBatch(in);
    ASSERT_TRUE(batch.isSending());
    ASSERT_TRUE(waitFor([&] { return configFrames() >= 1; }, 10000));

    tryEditsDuring(batch,
                   {
                       {"the operator's number", GridId::Ext, ExtCol::Number, 1, "1500"},
                       {"a number of the first 32 ports", GridId::Ext, ExtCol::Number, 32, "1532"},
                       {"a trunk in the range", GridId::Line, LineCol::Operator, 30, "1002"},
                       {"a number of a later port", GridId::Ext, ExtCol::Number, 100, "7100"},
                   },
                   u("正在向交换机发送配置数据（中继批量设置），请等发送结束后再修改设置。"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return !batch.isSending(); }, 30000));
    for (int t = 1; t <= 32; ++t)
        EXPECT_EQ(core->grids.LineGrid.cell(LineCol::Operator, t), QStringLiteral("1001")) << t;
    EXPECT_EQ(core->grids.ExtGrid.cell(ExtCol::Number, 100), QStringLiteral("1100"));
    // One frame a trunk, nothing else.
    spin(500);
    EXPECT_EQ(configFrames(), 32);
    for (const pbxsim::Frame &f : sim.frames())
        if (isConfigFrame(f))
            EXPECT_TRUE(f.b1 == 0x02 && f.b2 % 8 == 6) << int(f.b1) << " " << int(f.b2);
}
