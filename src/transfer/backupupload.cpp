/*
 * Carries out a chosen backup upload as a chain of six page steps that the event loop drives, not
 * a loop that blocks. uploadChosen does the checks and opens the writer's configuration work, then
 * runStep either skips its page or marks its cells and has the page's upload shown. The page's
 * finished signal adds a line to the report and leads to stepDone, which waits and calls runStep
 * again, or calls endRun after the last step. m_step says where the chain stands. The ticks are
 * read afresh at each step, so they must not change during a run.
 */
#include "transfer/backupupload.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"

#include <QMetaMethod>
#include <QTime>

namespace {

// The chooser's steps: the page each sends, in the fixed order.
constexpr UploadPage kStepPages[UploadPageCount] = {UploadPage::System,    UploadPage::Trunks,
                                                    UploadPage::Extensions, UploadPage::Passwords,
                                                    UploadPage::TrunkGroups, UploadPage::RingGroups};

// Problems listed per page in the end message; the rest are counted.
constexpr int kShownProblems = 12;

const QString kCRLF = QStringLiteral("\r\n");

} // namespace

QString BackupUploadChooser::itemCaption(int item)
{
    // The order must follow the Item enum, because the item number is the index. An item outside 0
    // to 6 gives a null string.
    static const char *captions[ItemCount] = {"系统设置", "中继设置", "分机号码", "随身密码",
                                              "中继分组", "响铃分组", "其他分机参数（除分机号码外）"};
    return item >= 0 && item < ItemCount ? QString::fromUtf8(captions[item]) : QString();
}

BackupUploadChooser::BackupUploadChooser(PageUploads &uploads, SwitchLink &link, QObject *parent)
    : QObject(parent), m_uploads(uploads), m_link(link)
{
    // Each stepDone asks for one more step. A repeating timer would call runStep again while a
    // page's upload is still open.
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &BackupUploadChooser::runStep);
    // A replaceable function, so the start and end times in the messages can come from another
    // clock.
    now = [] { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); };
}

void BackupUploadChooser::setChecked(int item, bool on)
{
    // An item out of range is ignored here, whereas checked() indexes the array without a test. An
    // unchanged value emits nothing.
    if (item < 0 || item >= ItemCount || m_checked[static_cast<size_t>(item)] == on)
        return;
    m_checked[static_cast<size_t>(item)] = on;
    emit checkedChanged();
}

void BackupUploadChooser::untickAll()
{
    // Unlike setChecked, this emits even when nothing was ticked, so a listener is brought up to
    // date in any case.
    m_checked.fill(false);
    emit checkedChanged();
}

void BackupUploadChooser::tickAll()
{
    m_checked.fill(true);
    emit checkedChanged();
}

void BackupUploadChooser::uploadChosen()
{
    // A second call during a run would reset m_step and overwrite m_work, and the first
    // configuration work could then no longer be closed.
    if (m_running)
        return;
    if (!m_link.isLinkUp()) {
        prompter().information(LinkDownText);
        return;
    }
    // Not during a download, nor in turns with a batch's jobs.
    if (const QString busy = m_uploads.writer().configurationRefusal(QStringLiteral("上传备份")); !busy.isEmpty()) {
        prompter().information(busy);
        return;
    }
    // Up to this answer nothing has been changed, so each refusal above can simply return.
    if (!prompter().question(QuestionText))
        return;
    // The hook may be unset, and calling an empty std::function throws.
    if (stopWakeUpWatch)
        stopWakeUpWatch();
    m_uploads.panels().setText(StatusPanels::Page, QStringLiteral("上传中.."));
    // Stays off until runStep reaches a ticked page.
    m_uploads.autoStart = false;
    m_start = QStringLiteral("开始:") + now();
    // The number is kept for endRun, which hands it back to the writer to close the work.
    m_work = m_uploads.writer().openConfigurationWork(QStringLiteral("上传备份"));
    m_running = true;
    m_step = 0;
    m_anyTicked = false;
    m_allSent = true;
    m_report.clear();
    // Comes before the first step, so that listeners can lock the ticks before runStep reads them.
    emit runningChanged(true);
    runStep();
}

// Names the step for the report. The extensions page serves two items, so its name is built from
// the ticked ones and joined with 、 when both are; the other pages map to one item each.
QString BackupUploadChooser::pageName(int step) const
{
    if (kStepPages[step] != UploadPage::Extensions) {
        // Indexed by step in the order of kStepPages: step 3 gives PasswordsItem. The -1 holds the
        // place of the extensions step, which does not get here.
        static const int items[UploadPageCount] = {SystemItem, TrunksItem, -1, PasswordsItem, TrunkGroupsItem,
                                                   RingGroupsItem};
        return itemCaption(items[step]);
    }
    QStringList names;
    if (checked(NumbersItem))
        names << itemCaption(NumbersItem);
    if (checked(RecordsItem))
        names << itemCaption(RecordsItem);
    return names.join(QStringLiteral("、"));
}

// Marks the cells of the chosen items as changed, whether or not they were edited. Marks are only
// added: with NumbersItem ticked and RecordsItem not, column 1 of ExtGrid is marked and column 2
// keeps the marks it had.
void BackupUploadChooser::markCells(UploadPage page)
{
    ConfigGrids &g = m_uploads.grids();
    auto mark = [](ConfigGrid &grid, int col, int rowFrom, int rowTo) {
        // Both row limits are included, so 1 to 10 marks ten cells. The ranges below start at row
        // 1 and column 1, leaving row 0 and column 0 alone.
        for (int r = rowFrom; r <= rowTo; ++r)
            grid.setMark(col, r, ConfigGrid::ChangedMark);
    };
    switch (page) {
    case UploadPage::System:
        mark(g.routeGrid, 1, 1, 10);
        mark(g.routeGrid, 2, 1, 10);
        mark(g.routeGrid, 3, 1, 8);
        break;
    case UploadPage::Trunks:
        for (int c = 1; c < g.LineGrid.colCount(); ++c)
            mark(g.LineGrid, c, 1, 32);
        break;
    case UploadPage::Extensions:
        if (checked(NumbersItem))
            mark(g.ExtGrid, 1, 1, 256);
        if (checked(RecordsItem))
            mark(g.ExtGrid, 2, 1, 256);
        break;
    case UploadPage::Passwords:
        mark(g.PasGrid, 1, 1, 64);
        mark(g.PasGrid, 2, 1, 7);
        break;
    case UploadPage::TrunkGroups:
    case UploadPage::RingGroups:
        break; // every group is sent, marks or not
    }
}

void BackupUploadChooser::runStep()
{
    const UploadPage page = kStepPages[m_step];
    bool ticked = false;
    switch (page) {
    case UploadPage::System: ticked = checked(SystemItem); break;
    case UploadPage::Trunks: ticked = checked(TrunksItem); break;
    case UploadPage::Extensions: ticked = checked(NumbersItem) || checked(RecordsItem); break;
    case UploadPage::Passwords: ticked = checked(PasswordsItem); break;
    case UploadPage::TrunkGroups: ticked = checked(TrunkGroupsItem); break;
    case UploadPage::RingGroups: ticked = checked(RingGroupsItem); break;
    }
    // A skipped page still goes through stepDone and its wait. With nothing ticked, the run takes
    // five waits of 200 ms, about a second, before endRun says so.
    if (!ticked) {
        stepDone();
        return;
    }
    m_anyTicked = true;
    markCells(page);
    m_uploads.autoStart = true;
    PageUpload &upload = m_uploads.page(page);
    // Drops a connection left from an earlier step, so that one finished signal cannot be handled
    // twice. The new one is made before the window is asked for, because the page may finish
    // inside that call.
    disconnect(m_pageDone);
    m_pageDone = connect(&upload, &PageUpload::finished, this, [this](const PageResult &r) {
        // One report per step: a second finished signal would add another line and move the chain
        // on twice.
        disconnect(m_pageDone);
        QString line = pageName(m_step) + QStringLiteral("：");
        switch (r.status) {
        case PageResult::Sent: line += QStringLiteral("已上传"); break;
        case PageResult::PortClosed: line += QStringLiteral("未上传，交换机串口没有打开"); break;
        case PageResult::NoRight: line += QStringLiteral("未上传，当前用户没有设置该项目的权限"); break;
        case PageResult::Closed: line += QStringLiteral("未上传，上传窗口被关闭"); break;
        case PageResult::WriteFailed:
            line += QStringLiteral("上传中断（已发送%1条命令）：%2").arg(r.frames).arg(r.error);
            break;
        case PageResult::Refused:
            line += QStringLiteral("未上传，以下数据不能发送：");
            for (int i = 0; i < r.problems.size() && i < kShownProblems; ++i)
                line += kCRLF + QStringLiteral("    ") + r.problems[i];
            // The number is the total, not the remainder: with 15 problems, 12 are listed and this
            // line says 15.
            if (r.problems.size() > kShownProblems)
                line += kCRLF + QStringLiteral("    ……共%1处").arg(r.problems.size());
            break;
        }
        if (!r.skipped.isEmpty()) {
            line += kCRLF + QStringLiteral("    以下数据没有发送，请改正后再上传：");
            for (int i = 0; i < r.skipped.size() && i < kShownProblems; ++i)
                line += kCRLF + QStringLiteral("    ") + r.skipped[i];
            if (r.skipped.size() > kShownProblems)
                line += kCRLF + QStringLiteral("    ……共%1处").arg(r.skipped.size());
        }
        // A page that was sent but left some data out also makes the whole run incomplete.
        if (r.status != PageResult::Sent || !r.skipped.isEmpty())
            m_allSent = false;
        m_report << line;
        // The window has gone; the chooser goes on once the event loop is back.
        QTimer::singleShot(0, this, &BackupUploadChooser::stepDone);
    });
    if (isSignalConnected(QMetaMethod::fromSignal(&BackupUploadChooser::uploadWindowWanted)))
        emit uploadWindowWanted(page);
    else
        upload.startShowing();
}

void BackupUploadChooser::stepDone()
{
    // The steps run from 0 to 5, so after step 5 the run ends at once, without a wait.
    if (m_step >= UploadPageCount - 1) {
        endRun();
        return;
    }
    ++m_step;
    m_wait.start(StepWaitMs); // after each of the first five steps, ticked or not
}

void BackupUploadChooser::endRun()
{
    // Cleared before runningChanged goes out, because listeners ask running() when they receive
    // it.
    m_running = false;
    // No window of this run starts by itself any more.
    m_uploads.autoStart = false;
    // Closed before any message is shown, so the writer's configuration work does not stay open
    // while the user reads.
    m_uploads.writer().closeConfigurationWork(m_work);
    m_work = 0;
    StatusPanels &panels = m_uploads.panels();
    // Nothing was sent, so closeWindow is not emitted and the user can tick something and try
    // again.
    if (!m_anyTicked) {
        if (startWakeUpWatch)
            startWakeUpWatch();
        emit runningChanged(false);
        prompter().information(NothingChosenText);
        panels.setText(StatusPanels::Page, QStringLiteral("请选择.."));
        return;
    }
    // Taken before the message, so the time the user needs to answer it is not counted.
    const QString end = QStringLiteral("结束:") + now();
    QStringList lines;
    if (m_allSent) {
        panels.setText(StatusPanels::Page, QStringLiteral("已上传.."));
        lines << QStringLiteral("上传备份成功！") << m_start << end;
    } else {
        panels.setText(StatusPanels::Page, QStringLiteral("上传未完成.."));
        // m_report holds a line for each ticked page, those that were sent included. The success
        // message leaves it out.
        lines << QStringLiteral("上传备份未完成！") << m_report << m_start << end;
    }
    lines << QStringLiteral("点击OK关闭上传备份！");
    emit runningChanged(false);
    prompter().information(lines.join(kCRLF));
    if (startWakeUpWatch)
        startWakeUpWatch();
    emit closeWindow();
}
