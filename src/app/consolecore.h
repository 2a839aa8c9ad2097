#pragma once
#include "app/rights.h"
#include "app/windowjobwait.h"
#include "core/statuspanels.h"
#include "billing/callengine.h"
#include "billing/calllist.h"
#include "billing/callpipeline.h"
#include "billing/deposit.h"
#include "config/configgrids.h"
#include "config/editpipeline.h"
#include "config/wakeupservice.h"
#include "config/wakeupwatcher.h"
#include "link/clockset.h"
#include "link/comport.h"
#include "link/portcontrol.h"
#include "link/receivepath.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"
#include "store/database.h"
#include "monitor/monitormodel.h"
#include "store/forwardswitches.h"
#include "config/snapshotfiles.h"
#include "transfer/backupupload.h"
#include "transfer/downloadcontrol.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

#include <functional>
#include <memory>

// The console without its windows: the shared state the windows show (the
// status panels, the grids), the two serial ports, the link, the receive
// path and the timers. Tests drive it directly.
class ConsoleCore : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleCore(QObject *parent = nullptr);
    ~ConsoleCore() override;

    // Start-up work of the main window's creation that needs no window:
    // folders, port settings, forwarding switches, snapshot files, database.
    void start();
    // Shut-down: the calls received stored (or kept for the next start),
    // exit notice (or the warning), save files, close ports.
    // While frames are still going out to the switch the user is asked
    // first; false when the user chose to stay (nothing was done). Leaving
    // lets the job on the line end whole (a wake-up pair is never split),
    // drops the jobs that wait and names them in a message.
    bool shutDown();

    StatusPanels panels;
    ConfigGrids grids;
    ComPort comPort;   // the switch link
    ComPort comPort1;  // the forwarding port
    SwitchLink link;
    // The one writer: every frame to the switch leaves through its queue.
    SwitchWriter writer{link};
    ReceivePath rx;
    ClockSetter clock;
    ForwardSwitches forward;
    // Port settings and forwarding switches (menu 系统管理).
    PortControl ports{comPort, comPort1, link, forward, panels};
    DownloadControl download; // 下载数据
    // The grids' snapshot files in Data (loaded by start, saved by shutDown).
    SnapshotFiles snapshots{grids};
    MonitorModel monitor; // the live state panels (状态监控)
    // The wake-up call service: its table (Data/MCALL.csv), the wake-up
    // window's and batch window's logic, and Timer8 with the failure reminder.
    WakeUpService wakeUp{grids, writer, panels};
    WakeUpWatcher wakeWatcher{wakeUp, grids, panels};
    // Who is logged in, with which rights (the login sets it).
    UserSession session;
    // Supplies the shared database connection (users, call records); an
    // invalid connection while there is none. Tests supply their own.
    std::function<QSqlDatabase()> database;
    QSqlDatabase db() const { return database ? database() : QSqlDatabase(); }
    // Starts the wake-up watcher (Timer8); installed by the wake-up service.
    std::function<void()> startWakeUpWatch;
    // The end of every grid edit: validation and the immediate write.
    GridEditor editor{grids, writer, panels};
    // 上传备份: the six page uploads and the chooser that runs them.
    PageUploads uploads{grids, writer, panels};
    BackupUploadChooser upSel{uploads, link};

    // The state-event handler: every 3-byte group of a piece of at most 400
    // bytes; the link-up rule, the monitor (reset, run log, panels, wake-up
    // success, panel 9), then stateEventGroup.
    void HandleStateEvents(const QByteArray &piece);
    // Takes one received "*".."\r\n" call line (the call pipeline; tests
    // and tools put their own).
    std::function<void(const QByteArray &line)> callRecordEngine;


    QString loginIni() const;
    // Settles what the logged-in user left unsaved (the tariff editor's
    // edits) before a new login's rights apply; false when the user chose
    // to go on editing (the old login stays).
    std::function<bool()> settleBeforeLogin;

    // Call accounting: the live call list; the worker behind
    // callRecordEngine that prices and stores the received lines off the
    // window's thread; and an engine on the database module Data1() that
    // prices a line on the spot (tests, tools).
    CallListModel callList;
    CallPipeline calls;
    // Back-pressure on the switch port: lines read but not yet stored live
    // only in memory (a crash loses them), so the port stops reading while
    // BacklogHigh lines wait for the worker and reads again once no more
    // than BacklogLow do. The driver and the switch keep the rest meanwhile.
    // A line the database refuses because another program holds it stays
    // in the queue (CallPipeline), so the hold engages while calls wait for
    // the database too; panel 9 then says how many wait.
    static constexpr int BacklogHigh = 64;
    static constexpr int BacklogLow = 16;
    static QString callWaitText(int calls);
    // The exit's wait for the calls not yet stored: returns true when the
    // user chose to keep the rest for the next start (the main window runs
    // CallStoreWaitWindow). Unset (no window), the exit waits
    // UnattendedExitWaitMs and then keeps them.
    std::function<bool()> waitForCallsAtExit;
    static constexpr int ExitQuickWaitMs = 1000;
    // At exit: the job going out is let finish for at most this long, and
    // then a stopped run to tell how far it came.
    static constexpr int ExitJobWaitMs = 5000;
    static constexpr int ExitRunWaitMs = 3000;
    static constexpr int UnattendedExitWaitMs = 30000;
    static constexpr int KeepDrainMs = 60000;
    std::unique_ptr<CallRecordEngine> billing;
    // The database's one writer: every write a window asks for runs on the
    // worker's connection in turn with the calls (the window reads on
    // Data1()). databaseWriter waits for the job, databasePoster does not.
    // While databaseWriter waits, the windows are busy (jobWait): no input
    // reaches them, closes wait for the job's end, and a job asked for
    // meanwhile is dropped (databasewriter::droppedText()). A wait longer
    // than a moment shows the wait window, whose 取消 drops the job
    // (calls.dropWaitedJob()) when the worker has not begun it.
    WindowJobWait jobWait;
    DatabaseWriter databaseWriter;
    DatabasePoster databasePoster;
    // databaseWriter for the tariff and account editor: the job that
    // commits a save also makes the worker read its tariff rows again, so a
    // call stored after the commit is priced with the saved tariff.
    DatabaseWriter tariffWriter;
    // Prepaid deposits: the arrears enforcement behind the engine's arrears
    // hook, the top-up and the arrears policy (login.ini [OM], read by start).
    DepositService deposits{Data1(), grids, writer};
    // Opens Data/PBXDatabase.db when it exists and loads the extension list;
    // a file that cannot be opened is reported and the console runs without.
    void openDatabase();
    // The first open of an earlier console's file, with a wait window.
    void prepareOlderDatabase(const QString &path);
    // The call-type colour table of the live call list, from `calltype`:
    // at start once the database is open, and after every colour save.
    // Without a connection the table stays as it is.
    void LoadCallTypeColors();

signals:
    // A call-accounting problem the user should see (not modal).
    void callNotice(const QString &text);
    // One 3-byte state event group, after the monitor has taken it.
    void stateEventGroup(const QByteArray &group);
    // The wake-up master switch shows an item (0 "开", 1 "关"): from a
    // download or an edit of system row 25. The wake-up service follows it.
    void wakeSwitchChanged(int item);

private:
    void onPortOpened();
    // Queues the exit notice (66 06 08) behind what is still going out, lets
    // nothing in after it (`why` for what comes late), and returns once it
    // counts as at the switch (its last bit out of the port, the port still
    // connected a margin later), or a bounded wait has run out.
    void sendExitNotice(const QString &why);
    // The exit waits for at most this many bytes' line time (the notice and
    // the frame cut off ahead of it), the writer's counting margin and a
    // second.
    static constexpr int kExitLineBytes = 2 * kFrameSize;
    static constexpr int kExitMarginMs = 1000;
    static constexpr int kExitPollMs = 5;
    // Back-pressure: the switch port stops (or resumes) reading.
    void holdSwitchReading(bool held);
    void callNoticeFor(const QString &text);
    // The extension numbers of grid rows 1..256 as they stand now.
    QStringList extNumberList() const;
    void showCallWait();
    // The shut-down's first step: every call received is stored, or kept
    // for the next start on the user's word (never dropped).
    void storeCallsBeforeExit();
    static constexpr int CallWaitRefreshMs = 1000;
    // login.ini could not be read at start: the start said this run would
    // not write it, so the exit does not try (and report a failed save).
    bool m_loginIniUnread = false;
    QTimer m_callWaitShown;
};
