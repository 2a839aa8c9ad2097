// 上传备份 against the switch simulator: which upload windows the chooser
// shows for which items, the frames that reach the switch in their order with
// the waits between the pages, and what the user is told.
#include "support/uploadfixture.h"
#include "transfer/pageupload.h"

#include <QSignalSpy>

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// The page an address belongs to, as the uploads write it.
UploadPage pageOfByte(quint8 page, quint8 address)
{
    if (page == 0x00 || (page == 0x01 && address < 0x80))
        return UploadPage::System;
    if (page == 0x02 || page == 0x1E)
        return UploadPage::Trunks;
    if ((page >= 0x04 && page <= 0x0B) || (page >= 0x14 && page <= 0x17))
        return UploadPage::Extensions;
    if (page == 0x18 || page == 0x1D)
        return UploadPage::Passwords;
    if (page >= 0x0C && page <= 0x0F)
        return UploadPage::TrunkGroups;
    return UploadPage::RingGroups;
}

class UploadChooser : public UploadFixture
{
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        ConfigGrids &g = core->grids;
        g.afterLoad(); // ring groups' col 1 "不可用"
        g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
        g.routeGrid.setCell(2, 1, QStringLiteral("12"));
        g.LineGrid.setCell(1, 1, u("开"));
        g.ExtGrid.setCell(1, 1, QStringLiteral("801"));
        g.ExtGrid.setCell(1, 2, QStringLiteral("802"));
        g.PasGrid.setCell(1, 1, QStringLiteral("1357"));
        g.LineGroupGrid.setCell(3, 1, u("√"));
        g.RingGroupGrid.setCell(2, 1, QStringLiteral("802"));
        core->upSel.now = [] { return QStringLiteral("10:00:00"); };
        core->wakeWatcher.startWakeUpWatch();
    }

    memmap::Writes received() const
    {
        memmap::Writes w;
        for (const Arrival &a : arrivals)
            w.append({a.page, a.address, a.value});
        return w;
    }
    // The pages in the order their frames arrived.
    QList<UploadPage> pagesInOrder() const
    {
        QList<UploadPage> out;
        for (const Arrival &a : arrivals) {
            const UploadPage p = pageOfByte(a.page, a.address);
            if (out.isEmpty() || out.last() != p)
                out << p;
        }
        return out;
    }
    static QString success()
    {
        return u("上传备份成功！\r\n开始:10:00:00\r\n结束:10:00:00\r\n点击OK关闭上传备份！");
    }
};

} // namespace

TEST_F(UploadChooser, EachItemAloneSendsItsPageOnly)
{
    using C = BackupUploadChooser;
    const struct { int item; UploadPage page; } cases[] = {
        {C::SystemItem, UploadPage::System},           {C::TrunksItem, UploadPage::Trunks},
        {C::NumbersItem, UploadPage::Extensions},      {C::RecordsItem, UploadPage::Extensions},
        {C::PasswordsItem, UploadPage::Passwords},     {C::TrunkGroupsItem, UploadPage::TrunkGroups},
        {C::RingGroupsItem, UploadPage::RingGroups},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(C::itemCaption(c.item).toStdString());
        for (ConfigGrid *g : {&core->grids.ExtGrid, &core->grids.routeGrid, &core->grids.LineGrid, &core->grids.PasGrid})
            g->clearMarks();
        arrivals.clear();
        shown.clear();
        home.prompts.messages.clear();
        QSignalSpy closed(&core->upSel, &BackupUploadChooser::closeWindow);
        ASSERT_TRUE(runChooser({c.item}));
        EXPECT_EQ(shown, QList<UploadPage>{c.page});
        EXPECT_EQ(home.prompts.messages, QStringList{success()});
        EXPECT_EQ(closed.size(), 1);
        // Exactly the page's frames, as its window plans them from the marked grids.
        const PagePlan plan = planPage(c.page, core->grids, {});
        ASSERT_TRUE(plan.problems.isEmpty());
        EXPECT_EQ(received(), plan.allWrites());
        EXPECT_EQ(pagesInOrder(), QList<UploadPage>{c.page});
        // Set before each window; the run's end clears it, so a window opened
        // later does not start by itself.
        EXPECT_FALSE(core->uploads.autoStart);
    }
}

TEST_F(UploadChooser, ExtensionItemsMarkTheirColumns)
{
    using C = BackupUploadChooser;
    // Only the other extension settings: the records of all 256 ports, no number.
    ASSERT_TRUE(runChooser({C::RecordsItem}));
    int numbers = 0;
    QSet<int> recordPorts;
    for (const Arrival &a : arrivals) {
        if (a.page >= 0x14 && a.page <= 0x17)
            ++numbers;
        if (a.page >= 0x04 && a.page <= 0x0B)
            recordPorts << (a.page - 0x04) * 32 + a.address / 8 + 1;
    }
    EXPECT_EQ(numbers, 0);
    EXPECT_EQ(recordPorts.size(), 256);
    // Bytes 0, 1, 2; the group cells (bytes 4, 6, 7) are empty and no
    // target is set, so nothing else.
    EXPECT_EQ(arrivals.size(), 256 * 3);

    // Both items: the extension window once, the numbers first, 200 ms, then the records.
    arrivals.clear();
    shown.clear();
    ASSERT_TRUE(runChooser({C::NumbersItem, C::RecordsItem}));
    EXPECT_EQ(shown, QList<UploadPage>{UploadPage::Extensions});
    ASSERT_EQ(arrivals.size(), 8 + 256 * 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(arrivals[i].page, 0x14);
    EXPECT_EQ(arrivals[8].page, 0x04);
    EXPECT_GE(arrivals[8].ms - arrivals[7].ms, 200);
}

TEST_F(UploadChooser, AllItemsInTheFixedOrderWithTheWaits)
{
    core->upSel.tickAll();
    for (int i = 0; i < BackupUploadChooser::ItemCount; ++i)
        EXPECT_TRUE(core->upSel.checked(i));
    const qint64 start = clock.elapsed();
    core->upSel.uploadChosen();
    EXPECT_EQ(core->panels.text(StatusPanels::Page), u("上传中.."));
    ASSERT_TRUE(waitFor([&] { return !core->upSel.running(); }, 60000));
    spin(100);
    const QList<UploadPage> order = {UploadPage::System,    UploadPage::Trunks,      UploadPage::Extensions,
                                     UploadPage::Passwords, UploadPage::TrunkGroups, UploadPage::RingGroups};
    EXPECT_EQ(shown, order);
    EXPECT_EQ(pagesInOrder(), order);
    // Each window starts 400 ms after it is shown; 200 ms lie between the steps.
    EXPECT_GE(arrivals.first().ms - start, 400);
    for (int i = 1; i < arrivals.size(); ++i) {
        const UploadPage before = pageOfByte(arrivals[i - 1].page, arrivals[i - 1].address);
        if (pageOfByte(arrivals[i].page, arrivals[i].address) != before) {
            EXPECT_GE(arrivals[i].ms - arrivals[i - 1].ms, 600) << "frame " << i;
        }
    }
    // The wake-up watcher is off while the windows are shown and on afterwards.
    EXPECT_EQ(timer8WhileShown, QList<bool>(6, false));
    EXPECT_TRUE(core->wakeWatcher.wakeUpWatchTimer().isActive());
    EXPECT_EQ(core->panels.text(StatusPanels::Page), u("已上传.."));
    EXPECT_EQ(home.prompts.questions, QStringList{BackupUploadChooser::QuestionText});
    EXPECT_EQ(home.prompts.messages, QStringList{success()});
    // The marks stay after the upload.
    EXPECT_EQ(core->grids.routeGrid.mark(3, 8), ConfigGrid::ChangedMark);
    EXPECT_EQ(core->grids.LineGrid.mark(19, 32), ConfigGrid::ChangedMark);
    EXPECT_EQ(core->grids.PasGrid.mark(2, 7), ConfigGrid::ChangedMark);
    EXPECT_NE(core->grids.PasGrid.mark(2, 8), ConfigGrid::ChangedMark);
}

TEST_F(UploadChooser, NothingTicked)
{
    QSignalSpy closed(&core->upSel, &BackupUploadChooser::closeWindow);
    ASSERT_TRUE(runChooser({}));
    EXPECT_EQ(home.prompts.questions, QStringList{BackupUploadChooser::QuestionText});
    EXPECT_EQ(home.prompts.messages, QStringList{BackupUploadChooser::NothingChosenText});
    EXPECT_EQ(core->panels.text(StatusPanels::Page), u("请选择.."));
    EXPECT_TRUE(core->wakeWatcher.wakeUpWatchTimer().isActive());
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(closed.size(), 0); // the chooser stays open
}

TEST_F(UploadChooser, LinkDownOrNoAnswer)
{
    // Link down: the message, nothing asked, marked or sent; Timer8 as it was.
    for (const bool timer8On : {true, false}) {
        if (!timer8On)
            core->wakeWatcher.stopWakeUpWatch();
        core->link.setLinkState(u("与交换机连接失败"));
        home.prompts.messages.clear();
        ASSERT_TRUE(runChooser({BackupUploadChooser::SystemItem, BackupUploadChooser::TrunksItem}));
        EXPECT_EQ(home.prompts.messages, QStringList{BackupUploadChooser::LinkDownText});
        EXPECT_TRUE(home.prompts.questions.isEmpty());
        EXPECT_NE(core->grids.routeGrid.mark(1, 1), ConfigGrid::ChangedMark);
        EXPECT_EQ(core->wakeWatcher.wakeUpWatchTimer().isActive(), timer8On);
        EXPECT_TRUE(arrivals.isEmpty());
    }
    // Answered No: silently nothing.
    core->link.setLinkState(u("与交换机连接成功"));
    home.prompts.answer = false;
    home.prompts.messages.clear();
    ASSERT_TRUE(runChooser({BackupUploadChooser::SystemItem}));
    EXPECT_TRUE(home.prompts.messages.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(UploadChooser, PortClosedIsAFailureNotSuccess)
{
    core->comPort.close();
    QSignalSpy closed(&core->upSel, &BackupUploadChooser::closeWindow);
    core->upSel.tickAll();
    core->upSel.uploadChosen();
    ASSERT_TRUE(waitFor([&] { return !core->upSel.running(); }, 10000));
    EXPECT_EQ(shown.size(), 6); // each window opens and closes at once
    EXPECT_TRUE(arrivals.isEmpty());
    ASSERT_EQ(home.prompts.messages.size(), 1);
    const QString msg = home.prompts.messages[0];
    EXPECT_FALSE(msg.contains(u("上传备份成功！")));
    EXPECT_TRUE(msg.startsWith(u("上传备份未完成！\r\n系统设置：未上传，交换机串口没有打开\r\n"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u("分机号码、其他分机参数（除分机号码外）：未上传，交换机串口没有打开")));
    EXPECT_TRUE(msg.endsWith(u("开始:10:00:00\r\n结束:10:00:00\r\n点击OK关闭上传备份！")));
    EXPECT_EQ(core->panels.text(StatusPanels::Page), u("上传未完成.."));
    EXPECT_TRUE(core->wakeWatcher.wakeUpWatchTimer().isActive());
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(UploadChooser, RefusedPagesAndMissingRightsAreReportedTheOthersSent)
{
    // The system password has a letter; the user may not edit the passwords.
    core->grids.SysGrid.setCell(2, 9, QStringLiteral("12a4"));
    Rights r = Rights::all();
    r.set(5, false);
    core->session.logIn(QStringLiteral("clerk"), r);
    using C = BackupUploadChooser;
    ASSERT_TRUE(runChooser({C::SystemItem, C::PasswordsItem, C::TrunkGroupsItem}));
    EXPECT_EQ(pagesInOrder(), QList<UploadPage>{UploadPage::TrunkGroups});
    ASSERT_EQ(home.prompts.messages.size(), 1);
    const QString msg = home.prompts.messages[0];
    EXPECT_TRUE(msg.contains(u("系统设置：未上传，以下数据不能发送：\r\n    系统参数 第9行第2列“12a4”：含有不能发送的字符“a”")))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains(u("随身密码：未上传，当前用户没有设置该项目的权限")));
    EXPECT_TRUE(msg.contains(u("中继分组：已上传")));
    EXPECT_FALSE(msg.contains(u("上传备份成功！")));
}

TEST_F(UploadChooser, AnOwnNumberAndAnIpNumberLeftOutAreNamedTheRestSent)
{
    ConfigGrids &g = core->grids;
    g.SysGrid.setCell(2, 9, QStringLiteral("1234"));
    g.routeGrid.setCell(3, 2, QStringLiteral("12#4"));
    g.routeGrid.setCell(3, 3, QStringLiteral("556"));
    g.LineGrid.setCell(1, 3, u("开"));
    g.LineGrid.setCell(5, 3, u("开通"));
    g.LineGrid.setCell(19, 3, QStringLiteral("123456789"));
    const QByteArray before = sim.image();
    using C = BackupUploadChooser;
    ASSERT_TRUE(runChooser({C::SystemItem, C::TrunksItem}));
    EXPECT_EQ(pagesInOrder(), (QList<UploadPage>{UploadPage::System, UploadPage::Trunks}));
    auto at = [&](const QByteArray &img, int page, int address) { return static_cast<quint8>(img[page * 256 + address]); };
    ASSERT_EQ(home.prompts.messages.size(), 1);
    const QString msg = home.prompts.messages[0];
    EXPECT_TRUE(msg.contains(u("上传备份未完成！"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u("允许码/限制码/IP号码 第2行第3列“12#4”"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u("中继设置 第3行第19列“123456789”"))) << msg.toStdString();
    // The rest of both pages reached the switch: IP 3, trunk 3's record.
    EXPECT_EQ(at(sim.image(), 0x01, 0x20), 5);
    EXPECT_EQ(at(sim.image(), 0x01, 0x22), 6);
    EXPECT_EQ(at(sim.image(), 0x01, 0x23), 0x0C);
    EXPECT_EQ(at(sim.image(), 0x02, 0x10) & 0x01, 0x01);
    // Nothing of IP 2 or of trunk 3's own number.
    EXPECT_EQ(sim.image().mid(0x01 * 256 + 0x10, 16), before.mid(0x01 * 256 + 0x10, 16));
    EXPECT_EQ(sim.image().mid(0x1E * 256 + 0x10, 8), before.mid(0x1E * 256 + 0x10, 8));
}

TEST_F(UploadChooser, DefaultSystemPasswordFromTheProgramFolder)
{
    core->grids.SysGrid.setCell(2, 9, QStringLiteral("123"));
    // None set: the system page is refused and the message says where to set it.
    ASSERT_TRUE(runChooser({BackupUploadChooser::SystemItem}));
    EXPECT_TRUE(arrivals.isEmpty());
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].contains(QStringLiteral("upload.ini"))) << home.prompts.messages[0].toStdString();
    EXPECT_EQ(core->grids.SysGrid.cell(2, 9), QStringLiteral("123"));

    writeBytes(home.file(QStringLiteral("upload.ini")), "[SysupdateForm]\r\nDefaultPassword=2468\r\n");
    home.prompts.messages.clear();
    ASSERT_TRUE(runChooser({BackupUploadChooser::SystemItem}));
    EXPECT_EQ(home.prompts.messages, QStringList{success()});
    EXPECT_EQ(core->grids.SysGrid.cell(2, 9), QStringLiteral("2468"));
    QList<int> password;
    for (const Arrival &a : arrivals)
        if (a.page == 0 && a.address >= 0x08 && a.address <= 0x0B)
            password << a.value;
    EXPECT_EQ(password, (QList<int>{2, 4, 6, 8}));
}
