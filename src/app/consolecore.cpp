#include "app/consolecore.h"
#include "store/inifile.h"

#include "billing/calltypecolors.h"
#include "billing/progresswindow.h"
#include "config/consolekeys.h"

#include "core/prompter.h"
#include "core/linkstate.h"
#include "store/backgroundwork.h"
#include "store/database.h"
#include "store/programfolder.h"
#include "store/runlog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <QDebug>

#include <memory>
#include <optional>

namespace {
// Jobs of the writer named for the user, one a line (unnamed ones counted).
QString workList(const QStringList &what)
{
    QStringList named;
    int other = 0;
    for (const QString &w : what) {
        if (w.isEmpty())
            ++other;
        else
            named.append(w);
    }
    // A long re-set lists its first ports and the count.
    constexpr int Shown = 12;
    if (named.size() > Shown) {
        const qsizetype hidden = named.size() - Shown;
        named = named.mid(0, Shown);
        named.append(QStringLiteral("…… 另有 %1 项").arg(hidden));
    }
    if (other)
        named.append(QStringLiteral("其他数据 %1 项").arg(other));
    return named.join(QStringLiteral("\r\n"));
}
} // namespace

ConsoleCore::ConsoleCore(QObject *parent)
    : QObject(parent),
      comPort(PortSettings::switchDefaults()),
      comPort1(PortSettings::forwardDefaults()),
      link(comPort, panels),
      clock(writer),
      download(link, rx, grids, panels),
      monitor(grids, panels)
{
    link.setWriter(writer);
    connect(&comPort, &ComPort::opened, this, &ConsoleCore::onPortOpened);
    connect(&comPort, &ComPort::chunkReceived, &rx, &ReceivePath::chunkReceived);
    // A parsed download redraws the trunk and extension panels.
    download.resetMonitorPanels = [this](bool trunks, bool extensions) {
        monitor.ResetMonitorPanels(trunks, extensions);
    };
    rx.stateEvents = [this](const QByteArray &piece) { HandleStateEvents(piece); };
    rx.callRecord = [this](const QByteArray &line) {
        if (callRecordEngine)
            callRecordEngine(line);
    };
    clock.setBillingOn([this] { return grids.billingOn(); });

    // Users and rights live on the database module's connection too.
    database = [] { return Data1().db(); };
    billing = std::make_unique<CallRecordEngine>(Data1(), grids.extNumbers(), forward);
    billing->callList = &callList;
    billing->forwardPortOpen = [this] { return comPort1.isOpen(); };
    billing->forwardPortWrite = [this](const QByteArray &bytes, QString *error) {
        return comPort1.write(bytes, error);
    };
    billing->report = [this](const QString &text) { callNoticeFor(text); };
    calls.callList = &callList;
    calls.forwardPortOpen = billing->forwardPortOpen;
    calls.forwardPortWrite = billing->forwardPortWrite;
    calls.report = [this](const QString &text) { callNoticeFor(text); };
    calls.arrears = [this](const Deduction &d) { deposits.DeductPrepaidBalance(d); };
    databaseWriter.run = [this](const DatabaseJob &job, QString *error) {
        // A job asked for while another one waits came by a way the
        // windows' gate did not see: it never runs, and nothing is said.
        if (jobWait.busy()) {
            if (error)
                *error = databasewriter::droppedText();
            return false;
        }
        return jobWait.run([&] { return calls.runJob(Data1().isOpen() ? Data1().path() : QString(), job, error); });
    };
    databaseWriter.file = [] { return Data1().isOpen() ? Data1().path() : QString(); };
    tariffWriter.run = [this](const DatabaseJob &job, QString *error) {
        return databaseWriter(calls.changingTariffs(job), error);
    };
    tariffWriter.file = databaseWriter.file;
    databasePoster = [this](DatabaseJob job, DatabaseJobDone done) {
        calls.postJob(Data1().isOpen() ? Data1().path() : QString(), std::move(job), std::move(done));
    };
    deposits.writer = databaseWriter;
    deposits.poster = databasePoster;
    // Each line goes to the worker with the extension numbers and switches
    // as they stand now.
    callRecordEngine = [this](const QByteArray &line) {
        calls.submit(line, Data1().isOpen() ? Data1().path() : QString(), extNumberList(), forward);
        if (calls.pending() >= BacklogHigh)
            holdSwitchReading(true);
    };
    connect(&calls, &CallPipeline::framePassed, this, [this](int pending) {
        if (pending <= BacklogLow)
            holdSwitchReading(false);
    });
    // Calls waiting for a database another program holds: panel 9 says so,
    // with their count, until they are stored.
    m_callWaitShown.setInterval(CallWaitRefreshMs);
    connect(&m_callWaitShown, &QTimer::timeout, this, &ConsoleCore::showCallWait);
    connect(&calls, &CallPipeline::databaseWaitChanged, this, [this](bool waiting) {
        if (waiting) {
            m_callWaitShown.start();
            showCallWait();
            RunLog::writeRunLog(QStringLiteral("数据库正被另一个程序使用，话单等待保存"));
        } else {
            m_callWaitShown.stop();
            panels.setText(StatusPanels::Operation, QStringLiteral("数据库已释放，话单按顺序保存"));
            RunLog::writeRunLog(QStringLiteral("数据库已释放，话单按顺序保存"));
        }
    });
    // A changed extension number or trunk switch shows on the live panels.
    editor.resetMonitorPanels = [this](bool trunks, bool extensions) { monitor.ResetMonitorPanels(trunks, extensions); };
    editor.enableWakeUpWatcher = [this] {
        if (startWakeUpWatch)
            startWakeUpWatch();
    };

    // The wake-up service: the monitor marks successes in its table, the
    // snapshot files save it, the login and the download run its watcher.
    monitor.setWakeUpTable(&wakeUp.table);
    snapshots.wakeUpTableSaver = [this](const QString &path, QString *error) { return wakeUp.save(path, error); };
    startWakeUpWatch = [this] { wakeWatcher.startWakeUpWatch(); };
    wakeUp.startWakeUpWatch = [this] {
        if (startWakeUpWatch)
            startWakeUpWatch();
    };
    wakeWatcher.reminder.settingsFile = [this] { return loginIni(); };
    download.stopWakeWatcher = [this] { wakeWatcher.stopWakeUpWatch(); };
    download.startWakeWatcher = [this] { wakeWatcher.startWakeUpWatch(); };
    connect(this, &ConsoleCore::wakeSwitchChanged, this, [this](int item) { wakeUp.setSwitchItem(item); });
    connect(&download.parser, &DumpParser::wakeSwitchRead, this, &ConsoleCore::wakeSwitchChanged);
    // System row 25 edited: the wake-up window's switch box follows it.
    editor.showWakeUpSwitch = [this](const QString &word) {
        emit wakeSwitchChanged(word == QStringLiteral("开") ? 0 : 1);
    };

    // 上传备份: each page needs the right that opens its settings page (the
    // login gives a3 the extension page and a4 the trunk page); the run
    // holds the wake-up watcher off.
    uploads.mayUpload = [this](UploadPage page) {
        static const char *controls[UploadPageCount] = {"AdvGlowButton5", "AdvGlowButton7", "AdvGlowButton4",
                                                        "AdvGlowButton11", "AdvGlowButton19", "AdvGlowButton20"};
        return session.allows(QString::fromLatin1(controls[static_cast<int>(page)]));
    };
    upSel.stopWakeUpWatch = [this] { wakeWatcher.stopWakeUpWatch(); };
    upSel.startWakeUpWatch = [this] { wakeWatcher.startWakeUpWatch(); };

    billing->arrears = [this](const Deduction &d) { deposits.DeductPrepaidBalance(d); };
    connect(&deposits, &DepositService::problem, this, [this](const QString &text) { billing->report(text); });
}

ConsoleCore::~ConsoleCore() = default;

QStringList ConsoleCore::extNumberList() const
{
    const ExtNumberView ext = grids.extNumbers();
    QStringList numbers;
    numbers.reserve(256);
    for (int row = 1; row <= 256; ++row)
        numbers.append(ext(row));
    return numbers;
}

QString ConsoleCore::callWaitText(int calls)
{
    return QStringLiteral("数据库正被另一个程序使用，%1 条话单等待保存").arg(calls);
}

void ConsoleCore::showCallWait()
{
    if (calls.waitingForDatabase())
        panels.setText(StatusPanels::Operation, callWaitText(calls.pending()));
}

void ConsoleCore::callNoticeFor(const QString &text)
{
    RunLog::writeRunLog(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    panels.setText(StatusPanels::Operation, text.section(QStringLiteral("\r\n"), 0, 0));
    emit callNotice(text);
}

QString ConsoleCore::loginIni() const
{
    return ProgramFolder::file(QStringLiteral("login.ini"));
}

void ConsoleCore::start()
{
    // What keeps the console from saving its files, and settings it could
    // not read, are told before anything else: one message.
    QStringList problems = ProgramFolder::startProblems();
    rx.setDownloadMode(false);
    PortSettings s = comPort.settings();
    problems += s.load(ProgramFolder::file(QStringLiteral("commset.ini")), QStringLiteral("ComPort"));
    comPort.setSettings(s);
    PortSettings f = comPort1.settings();
    problems += f.load(ProgramFolder::file(QStringLiteral("commset2.ini")), QStringLiteral("ComPort1"));
    comPort1.setSettings(f);
    IniFile login(loginIni());
    m_loginIniUnread = !login.load();
    if (m_loginIniUnread)
        problems << QStringLiteral("无法读取设置文件 login.ini（%1），登录名、转发开关和监控布局使用默认值，"
                                   "本次运行不会写入该文件。")
                        .arg(login.errorString());
    // Every switch and number of login.ini, each named when it cannot be
    // read: those read later (the monitor layout when the panels are built,
    // the reminder's settings and the console keys when their windows open)
    // are told now too.
    forward.load(loginIni(), &problems);
    deposits.policy = ArrearsPolicy::load(loginIni(), &problems);
    MonitorModel::readLayout(loginIni(), &problems);
    WakeUpReminder::readSettings(loginIni(), &problems);
    ConsoleKeys::readSelection(loginIni(), &problems);
    if (!problems.isEmpty())
        prompter().information(problems.join(QLatin1Char('\n')));
    emit ports.switchesChanged();
    openDatabase();
    // The seven grids from their snapshot files in Data, then the read-only cells.
    snapshots.loadAll();
    // The wake-up table from Data/MCALL.csv, with the numbers of the grid just loaded.
    wakeUp.loadTable();
    // Calls an earlier run could not store come first, with the grid's
    // numbers; then the saved states of bars the database refused then.
    if (Data1().isOpen()) {
        calls.storeKeptCalls(Data1().path(), extNumberList(), forward);
        deposits.storeUnstoredStates();
    }
}

void ConsoleCore::openDatabase()
{
    const QString path = Database::defaultPath();
    if (!QFileInfo::exists(path))
        return;
    prepareOlderDatabase(path);
    // The failure's own words, directly followed by the error: which file,
    // what is wrong with it and what to do (restore a copy or make a fresh
    // one). The driver's text goes to the run log.
    QString err;
    if (!Data1().open(path, &err) || !Data1().loadExtensions(&err)) {
        Data1().close();
        prompter().information(QStringLiteral("数据库连接失败！请尝试重新安装软件！") + err);
        return;
    }
    LoadCallTypeColors();
}

void ConsoleCore::prepareOlderDatabase(const QString &path)
{
    if (!Database::callsNeedTheirKey(path))
        return;
    // An earlier console's file: its calls are copied into the keyed table
    // off this thread, with a wait window counting them; the start goes on
    // once it is done (a refusal is met again, and reported, by the open).
    BackgroundWork work;
    std::unique_ptr<ProgressWindow> window;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        window = std::make_unique<ProgressWindow>();
        window->follow(
            &work,
            [](qint64 done, qint64 total) {
                return total > 0 && done >= total
                           ? QStringLiteral("正在升级数据库：已转换全部 %1 条话单，正在建立索引……").arg(total)
                           : QStringLiteral("正在升级数据库：已转换 %1 / %2 条话单……").arg(done).arg(total);
            },
            false);
    }
    QEventLoop wait;
    QObject::connect(&work, &BackgroundWork::ended, &wait, &QEventLoop::quit);
    const bool started = work.start(
        [path](QSqlDatabase, BackgroundWork::Progress &p, QString *error) {
            return Database::prepareOlderFile(path, {&p.done, &p.total}, error);
        },
        [](BackgroundWork::End end, const QString &error) {
            if (end != BackgroundWork::End::Finished)
                RunLog::writeRunLog(QStringLiteral("数据库升级失败：") + error);
        });
    if (started)
        wait.exec();
}

void ConsoleCore::LoadCallTypeColors()
{
    if (Data1().isOpen())
        callList.setTypeColors(calltypecolor::load(Data1().db()));
}

bool ConsoleCore::shutDown()
{
    // The calls received so far are stored and their deductions enforced
    // before the exit notice goes out.
    storeCallsBeforeExit();
    QStringList cutOff;
    const QString why = QStringLiteral("程序退出，未发送");
    // A run between two of its jobs is sending too.
    const QStringList runs = writer.openRuns();
    if (writer.isBusy() || !runs.isEmpty()) {
        QStringList work = writer.pendingWork();
        for (const QString &run : runs)
            if (!work.contains(run))
                work.append(run);
        if (!prompter().question(QStringLiteral("正在向交换机发送数据：\r\n") + workList(work)
                                 + QStringLiteral("\r\n现在退出，尚未发送的数据将不再发送。确定要退出吗？")))
            return false;
        // Nothing new is taken from now on (but the exit notice): a run
        // whose next job comes now stops there.
        writer.stopTakingWork(why);
        cutOff = writer.dropWaiting(why);
        if (!writer.finishRunning(ExitJobWaitMs))
            writer.cancelAll(why);
        // Whatever a callback queued meanwhile goes too.
        cutOff += writer.dropWaiting(why);
        // A run says itself how far it came ("已上传到9端口"): it ends and
        // tells it now, and is not listed again below.
        writer.waitForRuns(ExitRunWaitMs);
        cutOff.removeIf([&runs](const QString &what) { return runs.contains(what); });
    }
    if (comPort.isOpen()) {
        sendExitNotice(why);
    } else {
        // Nothing more is sent (a run between two of its jobs stops here).
        writer.stopTakingWork(why);
        prompter().information(QStringLiteral("系统无法与交换机进行联机，可能无法保存离线话单！"));
    }
    if (!cutOff.isEmpty())
        prompter().information(QStringLiteral("以下数据没有发送到交换机：\r\n") + workList(cutOff));
    // The grids and the wake-up table (Data\MCALL.csv, written by
    // snapshots.wakeUpTableSaver once the wake-up window installs it). A file
    // that cannot be written keeps its previous content; the exit goes on.
    QString error;
    if (!snapshots.saveAll(&error))
        prompter().information(error);
    // The monitor layout (login.ini [Sty] StySec), once the panels exist.
    QString layoutError;
    if (monitor.built() && !m_loginIniUnread && !monitor.storeLayout(loginIni(), &layoutError))
        prompter().information(layoutError);
    comPort.close();
    comPort1.close();
    return true;
}

void ConsoleCore::storeCallsBeforeExit()
{
    if (calls.drain(ExitQuickWaitMs))
        return;
    // Calls still wait (another program holds the database): the window
    // shows how many until they are stored, or until the user keeps them
    // for the next start. Without one, an unattended run waits a while and
    // then keeps them.
    bool kept = false;
    if (waitForCallsAtExit) {
        kept = waitForCallsAtExit();
    } else if (!calls.drain(UnattendedExitWaitMs)) {
        calls.keepWaitingCallsForLater();
        kept = true;
    }
    if (kept) {
        // What waited goes to the kept file now; posted jobs each end with
        // the database's own refusal.
        calls.drain(KeepDrainMs);
        calls.waitForDatabaseAgain();
    }
    if (const int n = calls.keptCalls(); n > 0) {
        const QString text = QStringLiteral("%1 条话单尚未保存，已记入 %2，下次启动时自动保存。")
                                 .arg(n)
                                 .arg(QDir::toNativeSeparators(CallPipeline::keptCallsFile()));
        RunLog::writeRunLog(text);
        prompter().information(text);
    }
}

void ConsoleCore::sendExitNotice(const QString &why)
{
    auto left = std::make_shared<std::optional<bool>>();
    WriteJob job;
    job.frames = {Commands::ExitNotice};
    job.what = QStringLiteral("退出通知");
    job.atExit = true;
    // Counted as at the switch: what was sent before it (the last port of a
    // batch) is then known to be there too, and its sender has said so.
    job.settled = [left](int out, int) { *left = out == 1; };
    writer.submit(std::move(job));
    // Nothing goes after it (a run between two of its jobs stops here).
    writer.stopTakingWork(why);
    // The close restores the port's former settings at once: the notice is
    // waited for until its last bit is out and counts as at the switch, for
    // at most the line time of what may still be ahead of it, the counting
    // margin and a second.
    const int bound = writer.lineTimeMs(kExitLineBytes) + writer.arrivalMarginMs() + kExitMarginMs;
    comPort.flush(bound);
    if (!left->has_value()) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (left->has_value())
                loop.quit();
        });
        poll.start(kExitPollMs);
        limit.start(bound);
        loop.exec();
    }
    if (!left->value_or(false))
        qWarning() << "the exit notice was not seen at the switch before the port closed";
    comPort.drain(bound);
}

void ConsoleCore::holdSwitchReading(bool held)
{
    // The receive path stops measuring silence while the port does not read.
    rx.setReadHeld(held);
    comPort.setReadPaused(held);
}

void ConsoleCore::onPortOpened()
{
    rx.portOpened();
    link.setLinkState(LinkText::PortOpened);
}

void ConsoleCore::HandleStateEvents(const QByteArray &piece)
{
    if (piece.size() > 400)
        return;
    for (qsizetype i = 0; i + 3 <= piece.size(); i += 3) {
        const QByteArray group = piece.mid(i, 3);
        link.noteEventGroup(static_cast<quint8>(group[0]));
        monitor.handleEvent(group);
        emit stateEventGroup(group);
    }
}

