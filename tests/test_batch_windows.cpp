// The batch windows and the console-key window in the main window: the
// buttons that open them under the rights, the voice-prompt boxes, a close
// during a run, and pictures for a person to look at (PBX_SCREENSHOT_DIR).
#include "app/mainwindow.h"
#include "billing/billingswitch.h"
#include "config/wakeupservice.h"
#include "link/switchwriter.h"
#include "config/extbatchwindow.h"
#include "config/trunkbatchwindow.h"
#include "config/consolekeys.h"
#include "config/consolekeyswindow.h"
#include "config/editpipeline.h"
#include "config/memorymap.h"
#include "core/linkstate.h"
#include "support/simfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QToolButton>

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }

// Rights a3 (extensions) and a4 (trunks) as the login maps them.
Rights rightsOf(std::initializer_list<int> granted)
{
    Rights r;
    for (int n : granted)
        r.set(n, true);
    return r;
}

void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    spin(100);
    EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}
} // namespace

class BatchWindows : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (int p = 1; p <= 256; ++p) {
            core->grids.ExtGrid.setCell(1, p, QString::number(1000 + p));
            const char *row[] = {"内线", "0.2S-0.4S", "国内", "允许", "允许", "允许", "允许", "允许", "不限制", "否",
                                 "否", "否", "否", "否", "允许", "不允许", "长途使用", "无", "第1组", "", "第1组",
                                 "第1组", "无"};
            for (int c = 2; c <= 24; ++c)
                core->grids.ExtGrid.setCell(c, p, u(row[c - 2]));
        }
        form = std::make_unique<MainWindow>(*core);
        form->resize(1200, 760);
        form->show();
        ASSERT_TRUE(core->link.testLink());
        ASSERT_TRUE(waitFor([&] { return core->link.isLinkUp(); }));
        ASSERT_TRUE(waitFrames(1));
        sim.clearLog();
    }
    void TearDown() override
    {
        form.reset();
        SimFixture::TearDown();
    }
    template <class T>
    T *child(const QString &name) const
    {
        return form->findChild<T *>(name);
    }
    std::unique_ptr<MainWindow> form;

    // 确定 of the extension batch window: ports `first` to `last` renumbered
    // from `start`.
    void renumberPorts(ExtBatchWindow *ext, int first, int last, const QString &start)
    {
        ext->showOnTop();
        ext->somePortsButton->setChecked(true);
        ext->fromPortEdit->setText(QString::number(first));
        ext->toPortEdit->setText(QString::number(last));
        ext->renumberBox->setChecked(true);
        ext->startNumberEdit->setText(start);
        ext->okButton->click();
    }

    // Everything else that would send configuration, tried while the run
    // `run` goes: each is refused with the run's words before any question,
    // and the grids, the master switch boxes and the wake-up table keep what
    // the switch has. Senders named in `skip` are the run itself.
    void othersAreRefusedDuring(const QString &run, const QStringList &skip)
    {
        auto *ext = child<ExtBatchWindow>(QStringLiteral("ExtASetForm"));
        BillingSwitchPanel *billing = form->billingSwitchPanel();
        ASSERT_TRUE(ext && billing);
        ConfigGrid &sys = core->grids.SysGrid;
        QString wakeUpNumbers = QStringLiteral("1040");
        const struct {
            const char *what;
            std::function<void()> start;
            const char *action;
            std::function<bool()> unchanged;
        } others[] = {
            {"an extension batch", [&] { renumberPorts(ext, 1, 2, QStringLiteral("8001")); }, "批量设置", [&] { return core->grids.ExtGrid.cell(1, 1) == QStringLiteral("1001"); }},
            {"a wake-up batch", [&] { core->wakeUp.batchSend(&wakeUpNumbers, u("07"), u("15")); }, "批量设置",
             [&] { return core->wakeUp.table.cell(2, 40) != u("开"); }},
            {"全部清除", [&] { core->editor.clearAllPasswords(); }, "修改设置",
             [&] { return core->grids.PasGrid.cell(1, 1) == QStringLiteral("1234"); }},
            {"the billing master switch",
             [&] {
                 billing->unlockBox->setChecked(true);
                 billing->chooseSwitchWord(1);
             },
             "修改设置",
             [&] { return sys.cell(2, 10) == u("开") && billing->switchBox->currentText() == u("开"); }},
            {"the wake-up master switch",
             [&] {
                 core->wakeUp.unlockSwitchBox(true);
                 core->wakeUp.chooseWakeUpSwitch(1);
             },
             "修改设置", [&] { return sys.cell(2, 25) == u("开") && core->wakeUp.switchItem() == 0; }},
            {"a cell edit",
             [&] {
                 core->grids.ExtGrid.setCell(4, 5, u("市话"));
                 core->editor.endEdit({GridId::Ext, 4, 5, u("国内")});
             },
             "修改设置", [&] { return core->grids.ExtGrid.cell(4, 5) == u("国内"); }},
            {"a system switch edit",
             [&] {
                 sys.setCell(2, 10, u("关"));
                 core->editor.endEdit({GridId::Sys, 2, 10, u("开")});
             },
             "修改设置", [&] { return sys.cell(2, 10) == u("开"); }},
            {"the download", [&] { core->download.startDownload(); }, "下载数据",
             [&] { return !core->rx.downloadMode(); }},
        };
        for (const auto &o : others) {
            if (skip.contains(QString::fromUtf8(o.what)))
                continue;
            SCOPED_TRACE(o.what);
            home.prompts.messages.clear();
            home.prompts.questions.clear();
            o.start();
            EXPECT_EQ(home.prompts.messages, QStringList{SwitchWriter::workBusyText({run}, u(o.action))});
            EXPECT_TRUE(home.prompts.questions.isEmpty()) << "asked before it was refused";
            EXPECT_TRUE(o.unchanged());
        }
        home.prompts.messages.clear();
    }
};

TEST_F(BatchWindows, ButtonsOpenTheWindowsOnlyUnderTheirRights)
{
    auto *ext = child<ExtBatchWindow>(QStringLiteral("ExtASetForm"));
    auto *line = child<TrunkBatchWindow>(QStringLiteral("LineASetForm"));
    auto *keys = child<ConsoleKeysWindow>(QStringLiteral("SphoneForm"));
    ASSERT_TRUE(ext && line && keys);
    auto *b25 = child<QPushButton>(QStringLiteral("AdvGlowButton25"));
    auto *b28 = child<QPushButton>(QStringLiteral("AdvGlowButton28"));
    ASSERT_TRUE(b25 && b28);
    EXPECT_EQ(b25->text(), u("批量设置"));

    // Logged out: nothing opens.
    b25->click();
    b28->click();
    form->button(QStringLiteral("AdvGlowButton30"))->click();
    EXPECT_FALSE(ext->isVisible() || line->isVisible() || keys->isVisible());

    // Extension right only: the trunk window stays shut.
    core->session.logIn(u("op"), rightsOf({3}));
    b25->click();
    b28->click();
    form->button(QStringLiteral("AdvGlowButton30"))->click();
    EXPECT_TRUE(ext->isVisible());
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(keys->isVisible()); // any switch right
    EXPECT_EQ(ext->windowTitle(), u("分机参数批量设置"));
    EXPECT_EQ(ext->stateLabel->text(), u("等待编辑"));

    // The logout closes them.
    form->logOut();
    EXPECT_FALSE(ext->isVisible() || keys->isVisible());
}

TEST_F(BatchWindows, VoicePromptBoxesWorkOnlyWhileTheSwitchIsTicked)
{
    core->session.logIn(u("op"), rightsOf({4}));
    auto *line = child<TrunkBatchWindow>(QStringLiteral("LineASetForm"));
    line->showOnTop();
    for (QCheckBox *b : line->promptBoxes)
        EXPECT_FALSE(b->isEnabled());
    line->promptSwitchBox->setChecked(true);
    for (QCheckBox *b : line->promptBoxes)
        EXPECT_TRUE(b->isEnabled());
    line->promptBoxes[1]->setChecked(true);
    line->promptSwitchBox->setChecked(false);
    for (QCheckBox *b : line->promptBoxes)
        EXPECT_FALSE(b->isEnabled());

    // A run with the switch unticked: the boxes stay off afterwards too.
    line->somePortsButton->setChecked(true);
    line->fromPortEdit->setText(QStringLiteral("1"));
    line->toPortEdit->setText(QStringLiteral("2"));
    line->optionBoxes[static_cast<size_t>(TrunkOption::NightRing)]->setChecked(true);
    line->optionLists[static_cast<size_t>(TrunkOption::NightRing)]->setCurrentIndex(3);
    shoot(line, QStringLiteral("batch-trunk"));
    line->okButton->click();
    ASSERT_TRUE(waitFor([&] { return line->stateLabel->text() == u("上传结束"); }, 10000));
    for (QCheckBox *b : line->promptBoxes)
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(sim.frames().size(), 2);
    EXPECT_EQ(core->grids.LineGrid.cell(16, 2), u("第4组"));
}

TEST_F(BatchWindows, ACloseDuringARunAsksAndStopsAfterThePortInFlight)
{
    core->session.logIn(u("op"), rightsOf({3}));
    auto *ext = child<ExtBatchWindow>(QStringLiteral("ExtASetForm"));
    ext->showOnTop();
    shoot(ext, QStringLiteral("batch-extension"));
    ext->allPortsButton->setChecked(true); // all 256 ports, at 2400 baud
    ext->renumberBox->setChecked(true);
    ext->startNumberEdit->setText(QStringLiteral("3000"));
    ext->okButton->click();
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 9; }, 5000));
    // Sending: every input is off, the label is red, the progress moves.
    EXPECT_FALSE(ext->okButton->isEnabled());
    EXPECT_FALSE(ext->closeButton->isEnabled());
    EXPECT_FALSE(ext->renumberBox->isEnabled());
    EXPECT_EQ(ext->stateLabel->text(), u("上传中...请勿强行关闭"));
    EXPECT_TRUE(ext->progressLabel->text().endsWith(u("...256")));
    shoot(ext, QStringLiteral("batch-extension-running"));

    home.prompts.answer = false;
    ext->close();
    EXPECT_TRUE(ext->isVisible());
    home.prompts.answer = true;
    ext->close();
    EXPECT_TRUE(ext->isVisible()); // until the port in flight is written
    ASSERT_TRUE(waitFor([&] { return !ext->isVisible(); }, 5000));
    const int sent = int(sim.frames().size());
    EXPECT_EQ(sent % 4, 0);
    EXPECT_LT(sent, 40);
    const int ports = sent / 4;
    EXPECT_EQ(core->grids.ExtGrid.cell(1, ports), QString::number(3000 + ports - 1));
    EXPECT_EQ(core->grids.ExtGrid.cell(1, ports + 1), QString::number(1000 + ports + 1));
    EXPECT_EQ(core->panels.text(StatusPanels::Operation), u("上传中止"));
    spin(300);
    EXPECT_EQ(int(sim.frames().size()), sent);
}

// A trunk batch (外线总机 "1030" on every trunk) started while a batch
// renumbers ports 1-32, with the switch reading at 2400 baud: refused with
// the running batch's text before its question. Nothing of it reaches the
// switch, the trunk grid keeps its operator numbers, and the renumbering
// runs to its end. Once it is through, the trunk batch goes.
TEST_F(BatchWindows, ASecondBatchIsRefusedWhileOneRuns)
{
    sim.setReadBaud(2400);
    core->session.logIn(u("op"), Rights::all());
    auto *ext = child<ExtBatchWindow>(QStringLiteral("ExtASetForm"));
    auto *line = child<TrunkBatchWindow>(QStringLiteral("LineASetForm"));
    ASSERT_TRUE(ext && line);
    ConfigGrid &trunks = core->grids.LineGrid;
    // Where the trunk batch would write the operator numbers.
    QSet<QPair<int, int>> operatorBytes;
    for (int t = 1; t <= 32; ++t)
        for (const memmap::ByteWrite &w : memmap::Encoder(core->grids).cell(GridId::Line, 18, t))
            operatorBytes.insert({w.page, w.address});
    ASSERT_FALSE(operatorBytes.isEmpty());
    QStringList operatorsBefore;
    for (int t = 1; t <= 32; ++t)
        operatorsBefore << trunks.cell(18, t);

    renumberPorts(ext, 1, 32, QStringLiteral("8001"));
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 9; }, 5000)); // at port 3
    home.prompts.messages.clear();
    home.prompts.questions.clear();

    auto startTrunkBatch = [&](const QString &operatorNumber) {
        line->showOnTop();
        line->allPortsButton->setChecked(true);
        line->operatorBox->setChecked(true);
        line->operatorNumberEdit->setText(operatorNumber);
        line->okButton->click();
    };
    startTrunkBatch(QStringLiteral("1030"));
    EXPECT_EQ(home.prompts.messages,
              QStringList{u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再批量设置。")});
    EXPECT_TRUE(home.prompts.questions.isEmpty()) << "asked before it was refused";
    EXPECT_TRUE(line->okButton->isEnabled());

    // The other runs and group sends are refused the same way.
    core->grids.LineGroupGrid.setCell(0, 1, GridEditor::DblClickToUpload);
    QString wakeUpNumbers = QStringLiteral("1040");
    core->grids.SysGrid.setCell(2, 25, u("开"));
    const struct {
        const char *what;
        std::function<void()> start;
        const char *action;
    } others[] = {
        {"上传备份", [&] { core->upSel.uploadChosen(); }, "上传备份"},
        {"a trunk group", [&] { core->editor.uploadTrunkGroup(1, 0); }, "修改设置"},
        {"a wake-up batch", [&] { core->wakeUp.batchSend(&wakeUpNumbers, u("07"), u("15")); }, "批量设置"},
    };
    for (const auto &o : others) {
        SCOPED_TRACE(o.what);
        home.prompts.messages.clear();
        o.start();
        EXPECT_EQ(home.prompts.messages,
                  QStringList{u("正在向交换机发送配置数据（分机批量设置），请等发送结束后再") + u(o.action) + u("。")});
        EXPECT_TRUE(home.prompts.questions.isEmpty());
    }
    EXPECT_FALSE(core->wakeUp.batchBusy());
    EXPECT_EQ(core->grids.LineGroupGrid.cell(0, 1), GridEditor::DblClickToUpload);

    ASSERT_TRUE(waitFor([&] { return ext->okButton->isEnabled(); }, 30000));
    ASSERT_TRUE(waitFor([&] { return sim.idle() && sim.frames().size() >= 128; }, 10000));
    spin(500);
    for (const pbxsim::Frame &f : sim.frames()) {
        EXPECT_FALSE(operatorBytes.contains({f.b1, f.b2})) << "a trunk frame went out: " << int(f.b1) << " " << int(f.b2);
        EXPECT_TRUE(f.b1 >= 0x14 && f.b1 <= 0x17) << "not a number frame of the renumbering: " << int(f.b1);
    }
    for (int p = 1; p <= 32; ++p)
        EXPECT_EQ(core->grids.ExtGrid.cell(1, p), QString::number(8000 + p));
    QStringList operatorsAfter;
    for (int t = 1; t <= 32; ++t)
        operatorsAfter << trunks.cell(18, t);
    EXPECT_EQ(operatorsAfter, operatorsBefore);

    // The run is over: the trunk batch goes (with a number a port now has).
    home.prompts.messages.clear();
    startTrunkBatch(QStringLiteral("8030"));
    EXPECT_EQ(home.prompts.questions.size(), 1);
    ASSERT_TRUE(waitFor([&] { return line->okButton->isEnabled(); }, 30000));
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(u(" / ")).toStdString();
    EXPECT_EQ(trunks.cell(18, 32), QStringLiteral("8030"));
}

// 退出系统 while a renumbering batch runs: the user is asked, the port in
// flight ends whole, and the batch's message says that the exit stopped it,
// not that a write to the port failed.
TEST_F(BatchWindows, AnExitDuringABatchSaysTheExitStoppedIt)
{
    sim.setReadBaud(2400);
    core->session.logIn(u("op"), rightsOf({3}));
    auto *ext = child<ExtBatchWindow>(QStringLiteral("ExtASetForm"));
    ext->showOnTop();
    ext->allPortsButton->setChecked(true);
    ext->renumberBox->setChecked(true);
    ext->startNumberEdit->setText(QStringLiteral("3000"));
    ext->okButton->click();
    ASSERT_TRUE(waitFor([&] { return sim.frames().size() >= 9; }, 5000));
    home.prompts.messages.clear();
    home.prompts.questions.clear();
    home.prompts.answer = true;

    ASSERT_TRUE(core->shutDown());
    // What the exit showed, before it went on.
    const QStringList atExit = home.prompts.messages;
    ASSERT_EQ(home.prompts.questions.size(), 1);
    EXPECT_TRUE(home.prompts.questions[0].startsWith(u("正在向交换机发送数据："))) << home.prompts.questions[0].toStdString();
    ASSERT_TRUE(waitFor([&] { return sim.idle() && !sim.frames().isEmpty() && sim.frames().last().b1 == 0x66; }, 5000));
    const int ports = (int(sim.frames().size()) - 1) / 4;
    EXPECT_EQ((int(sim.frames().size()) - 1) % 4, 0) << "a port split by the exit";
    // One box: the batch's own, saying how far it came; no list repeating it.
    const QString stopped = u("程序退出，批量设置已停止：已上传到%1端口，其余的没有上传！").arg(ports);
    EXPECT_EQ(atExit, QStringList{stopped}) << atExit.join(u(" / ")).toStdString();
    spin(300);
    EXPECT_EQ(home.prompts.messages, QStringList{stopped});
    EXPECT_EQ(ext->stateLabel->text(), u("上传中止"));
}

// A wake-up batch is a run like the batches: from its first pair until its
// last has gone out, every other sender is refused with its words, and only
// its pairs reach the switch.
TEST_F(BatchWindows, AWakeUpBatchIsARunLikeTheOthers)
{
    core->session.logIn(u("op"), Rights::all());
    core->grids.SysGrid.setCell(2, 10, u("开"));
    core->grids.SysGrid.setCell(2, 25, u("开"));
    core->grids.PasGrid.setCell(1, 1, QStringLiteral("1234"));
    QString numbers = QStringLiteral("1001 1002 1003 1004 1005 1006 1007 1008");
    core->wakeUp.batchSend(&numbers, u("07"), u("15"));
    ASSERT_TRUE(core->wakeUp.batchBusy());
    othersAreRefusedDuring(WakeUpService::BatchWork, {QStringLiteral("a wake-up batch")});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(core->wakeUp.batchBusy()) << "the batch ended before every case was tried";

    ASSERT_TRUE(waitFor([&] { return !core->wakeUp.batchBusy(); }, 15000));
    EXPECT_TRUE(core->writer.openRuns().isEmpty());
    spin(300);
    ASSERT_EQ(sim.frames().size(), 16);
    for (const pbxsim::Frame &f : sim.frames())
        EXPECT_TRUE(f.b1 == 0x81 || f.b1 == 0x82) << int(f.b1);
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(u(" / ")).toStdString();
}

// 全部清除 is a run too, until its last frame has left the line: the billing
// master switch pressed meanwhile is refused and its box keeps showing 开.
TEST_F(BatchWindows, ClearingAllPasswordsIsARunLikeTheOthers)
{
    setLineRate("115200"); // 256 frames leave the line in 0.7 s
    core->session.logIn(u("op"), Rights::all());
    core->grids.SysGrid.setCell(2, 10, u("开"));
    core->grids.SysGrid.setCell(2, 25, u("开"));
    form->billingSwitchPanel()->showWord(u("开"));
    home.prompts.answer = true;
    core->editor.clearAllPasswords();
    ASSERT_EQ(home.prompts.questions, QStringList{u("确认要清除全部随身密码吗？")});
    ASSERT_EQ(core->writer.openRuns(), QStringList{GridEditor::ClearAllWork});
    othersAreRefusedDuring(GridEditor::ClearAllWork, {QStringLiteral("全部清除")});
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(core->writer.openRuns().isEmpty()) << "the run ended before every case was tried";

    ASSERT_TRUE(waitFor([&] { return home.prompts.messages == QStringList{u("全部清除成功！")}; }, 10000));
    EXPECT_TRUE(core->writer.openRuns().isEmpty());
    spin(300);
    ASSERT_EQ(sim.frames().size(), 256);
    for (const pbxsim::Frame &f : sim.frames())
        EXPECT_EQ(f.b1, 0x18);
}

// 全部清除 while a download reads the switch: refused at once, without its
// question.
TEST_F(BatchWindows, ClearingAllPasswordsDuringADownloadIsRefusedBeforeItsQuestion)
{
    core->session.logIn(u("op"), Rights::all());
    home.prompts.answer = true;
    core->download.startDownload();
    ASSERT_TRUE(core->writer.configurationReadRunning());
    ASSERT_TRUE(waitFrames(1));
    home.prompts.messages.clear();
    home.prompts.questions.clear();
    core->editor.clearAllPasswords();
    EXPECT_EQ(home.prompts.messages, QStringList{u("正在从交换机下载数据，请等下载数据结束后再修改设置。")});
    EXPECT_TRUE(home.prompts.questions.isEmpty());
    spin(300);
    EXPECT_EQ(sim.frames().size(), 1); // the dump request alone
}

TEST_F(BatchWindows, ConsoleKeyWindowShowsTheKeysAndWarnsOnPort106)
{
    core->session.logIn(u("op"), rightsOf({2}));
    auto *keys = child<ConsoleKeysWindow>(QStringLiteral("SphoneForm"));
    keys->showOnTop();
    EXPECT_EQ(keys->lists[0]->count(), 160);
    EXPECT_EQ(keys->lists[0]->itemText(32), u("1001"));
    EXPECT_FALSE(keys->lists[0]->isEnabled());
    EXPECT_FALSE(keys->saveButton->isEnabled());
    keys->editButton->click();
    EXPECT_TRUE(keys->lists[0]->isEnabled());
    EXPECT_EQ(keys->stateLabel->text(), u("正在编辑"));
    emit keys->lists[10]->activated(31 + 106);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages.constFirst().contains(u("1001")));
    keys->lists[10]->setCurrentIndex(40);
    shoot(keys, QStringLiteral("console-keys"));
    // A download closes it.
    emit core->download.consoleKeysClosing();
    EXPECT_FALSE(keys->isVisible());
}

// 注销登陆 while 恢复默认 sends the twenty key codes: the keys stop before
// the next one goes out (the frame on the line at the logout is the last),
// nothing is saved to login.ini, and the window closes, as the batch
// wake-up does.
TEST_F(BatchWindows, LogoutStopsTheConsoleKeysBeforeTheirNextKeyAndClosesTheWindow)
{
    core->session.logIn(u("op"), rightsOf({2}));
    auto *keys = child<ConsoleKeysWindow>(QStringLiteral("SphoneForm"));
    keys->showOnTop();
    keys->defaultsButton->click(); // twenty frames at 2400 baud: about 2.5 s
    ASSERT_TRUE(waitFrames(3, 5000));
    ASSERT_TRUE(core->writer.isBusy());
    form->logOut();
    const int atLogout = int(sim.frames().size());
    ASSERT_TRUE(waitFor([&] { return !keys->isVisible(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !core->writer.isBusy(); }, 5000));
    spin(400); // what was written has reached the simulator
    const int sent = int(sim.frames().size());
    EXPECT_LE(sent, atLogout + 1);
    EXPECT_LT(sent, ConsoleKeys::KeyCount);
    EXPECT_EQ(keys->stateLabel->text(), u("上传中止"));
    ASSERT_FALSE(home.prompts.messages.isEmpty());
    EXPECT_EQ(home.prompts.messages.last(),
              u("已注销登陆，专用话机停在%1键：此前的键已上传，设置没有保存！").arg(ConsoleKeys::keyNumber(sent)));
    EXPECT_FALSE(readBytes(core->loginIni()).contains("K10"));
    spin(300);
    EXPECT_EQ(int(sim.frames().size()), sent);
    EXPECT_FALSE(keys->isVisible());
}
