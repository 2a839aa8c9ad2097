#include "app/consolecore.h"

#include "billing/calltypecolors.h"

#include "core/prompter.h"
#include "core/linkstate.h"
#include "store/database.h"
#include "store/programfolder.h"
#include "store/runlog.h"

#include <QFileInfo>

#include <QDebug>

namespace {
// A message followed by the port's own explanation (for example how to get
// the right to open it), as the link test shows it.
QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}
} // namespace

ConsoleCore::ConsoleCore(QObject *parent)
    : QObject(parent),
      comPort(PortSettings::switchDefaults()),
      comPort1(PortSettings::forwardDefaults()),
      link(comPort, panels),
      clock(link),
      download(link, rx, grids, panels),
      monitor(grids, panels)
{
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
    billing->report = [this](const QString &text) {
        RunLog::writeRunLog(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        panels.setText(StatusPanels::Operation, text.section(QStringLiteral("\r\n"), 0, 0));
        emit callNotice(text);
    };
    callRecordEngine = [this](const QByteArray &line) { billing->PriceCallRecord(line); };
    // A changed extension number or trunk switch shows on the live panels.
    editor.resetMonitorPanels = [this](bool trunks, bool extensions) { monitor.ResetMonitorPanels(trunks, extensions); };
    editor.enableWakeUpWatcher = [this] {
        if (startTimer8)
            startTimer8();
    };

    // The wake-up service: the monitor marks successes in its table, the
    // snapshot files save it, the login and the download run its watcher.
    monitor.setWakeUpTable(&wakeUp.table);
    snapshots.wakeUpTableSaver = [this](const QString &path, QString *error) { return wakeUp.save(path, error); };
    startTimer8 = [this] { wakeWatcher.startTimer8(); };
    wakeUp.startTimer8 = [this] {
        if (startTimer8)
            startTimer8();
    };
    wakeWatcher.reminder.settingsFile = [this] { return loginIni(); };
    download.stopWakeWatcher = [this] { wakeWatcher.stopTimer8(); };
    download.startWakeWatcher = [this] { wakeWatcher.startTimer8(); };
    setWakeSwitchBox = [this](int item) { wakeUp.setSwitchItem(item); };
    download.parser.setWakeSwitchBox = [this](int item) {
        if (setWakeSwitchBox)
            setWakeSwitchBox(item);
    };
    // System row 25 edited: the wake-up window's switch box follows it.
    editor.showWakeUpSwitch = [this](const QString &word) {
        if (setWakeSwitchBox)
            setWakeSwitchBox(word == QStringLiteral("开") ? 0 : 1);
    };

    billing->arrears = [this](const Deduction &d) { deposits.DeductPrepaidBalance(d); };
    connect(&deposits, &DepositService::problem, this, [this](const QString &text) { billing->report(text); });
}

ConsoleCore::~ConsoleCore() = default;

QString ConsoleCore::loginIni() const
{
    return ProgramFolder::file(QStringLiteral("login.ini"));
}

void ConsoleCore::start()
{
    if (!ProgramFolder::ensureFolders())
        qWarning() << "could not create the program's folders in" << ProgramFolder::path();
    rx.setDownloadMode(false);
    PortSettings s = comPort.settings();
    s.load(ProgramFolder::file(QStringLiteral("commset.ini")), QStringLiteral("ComPort"));
    comPort.setSettings(s);
    PortSettings f = comPort1.settings();
    f.load(ProgramFolder::file(QStringLiteral("commset2.ini")), QStringLiteral("ComPort1"));
    comPort1.setSettings(f);
    forward.load(loginIni());
    emit forwardSwitchesChanged();
    openDatabase();
    deposits.policy = ArrearsPolicy::load(loginIni());
    // The seven grids from their snapshot files in Data, then the read-only cells.
    snapshots.loadAll();
    // The wake-up table from Data/MCALL.csv, with the numbers of the grid just loaded.
    wakeUp.FormCreate();
}

void ConsoleCore::openDatabase()
{
    const QString path = TData1::defaultPath();
    if (!QFileInfo::exists(path))
        return;
    QString err;
    if (!Data1().open(path, &err) || !Data1().loadExtensions(&err)) {
        Data1().close();
        prompter().information(QStringLiteral("数据库连接失败！请尝试重新安装软件！") + err);
        return;
    }
    LoadCallTypeColors();
}

void ConsoleCore::LoadCallTypeColors()
{
    if (Data1().isOpen())
        callList.setTypeColors(calltypecolor::load(Data1().db()));
}

void ConsoleCore::shutDown()
{
    if (comPort.isOpen()) {
        link.SendCommand(Commands::ExitNotice);
        comPort.flush(1000);
    } else {
        prompter().information(QStringLiteral("系统无法与交换机进行联机，可能无法保存离线话单！"));
    }
    // The grids and the wake-up table (Data\MCALL.csv, written by
    // snapshots.wakeUpTableSaver once the wake-up window installs it). A file
    // that cannot be written keeps its previous content; the exit goes on.
    QString error;
    if (!snapshots.saveAll(&error))
        prompter().information(error);
    // The monitor layout (login.ini [Sty] StySec), once the panels exist.
    if (monitor.built() && !monitor.storeLayout(loginIni()))
        qWarning() << "could not store the monitor layout in" << loginIni();
    comPort.close();
    comPort1.close();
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
        if (monitorEvent)
            monitorEvent(group);
    }
}

QString ConsoleCore::portsPanelTail(bool fromMenu) const
{
    if (!forward.forwarding)
        return fromMenu ? PortsPanel::notForwardingFromSettings() : PortsPanel::notForwarding();
    if (forward.toFile)
        return PortsPanel::toFile();
    return PortsPanel::toPort(comPort1.settings().port);
}

void ConsoleCore::N22Click()
{
    forward.forwarding = !forward.forwarding;
    forward.saveForwarding(loginIni());
    const QString sw = comPort.settings().port;
    if (forward.forwarding) {
        if (forward.portSettingsEnabled()) {
            QString err;
            if (comPort1.open(&err)) {
                panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPort(comPort1.settings().port)));
            } else {
                prompter().information(
                    withReason(QStringLiteral("打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！"), err));
                panels.setText(StatusPanels::Ports,
                               PortsPanel::text(sw, PortsPanel::toPortFailed(comPort1.settings().port)));
            }
        }
        if (forward.toFile)
            panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toFile()));
    } else {
        comPort1.close();
        panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::notForwarding()));
    }
    emit forwardSwitchesChanged();
}

void ConsoleCore::N29Click()
{
    if (!forward.fileItemEnabled())
        return;
    forward.toFile = !forward.toFile;
    forward.saveToFile(loginIni());
    const QString sw = comPort.settings().port;
    if (forward.toFile) {
        comPort1.close();
        panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toFile()));
    } else {
        QString err;
        if (comPort1.open(&err)) {
            panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPort(comPort1.settings().port)));
        } else {
            prompter().information(
                withReason(QStringLiteral("打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！"), err));
            panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPortFailed(comPort1.settings().port)));
        }
    }
    emit forwardSwitchesChanged();
}

void ConsoleCore::N202Click()
{
    if (!forward.formatItemEnabled())
        return;
    forward.special = !forward.special;
    forward.saveSpecial(loginIni());
    emit forwardSwitchesChanged();
}

void ConsoleCore::applySwitchPortSettings(const PortSettings &s, bool fromMenu)
{
    // Closed first, so the port opens once, on the new settings.
    comPort.close();
    comPort.setSettings(s);
    if (!s.save(ProgramFolder::file(QStringLiteral("commset.ini")), QStringLiteral("ComPort")))
        prompter().information(QStringLiteral("无法保存通信参数到 commset.ini！"));
    QString err;
    if (!comPort.open(&err)) {
        link.setLinkState(LinkText::OpenFailed);
        prompter().information(withReason(QStringLiteral("打开串口失败！请在系统管理-通信参数中设置正确的参数！"), err));
        return;
    }
    panels.setText(StatusPanels::Ports, PortsPanel::text(s.port, portsPanelTail(fromMenu)));
    link.ComTest();
}

void ConsoleCore::applyForwardPortSettings(const PortSettings &s)
{
    // An open port takes the new settings at once; a new device name moves it.
    QString err;
    bool ok = comPort1.setSettings(s, &err);
    if (!s.save(ProgramFolder::file(QStringLiteral("commset2.ini")), QStringLiteral("ComPort1")))
        prompter().information(QStringLiteral("无法保存转发串口参数到 commset2.ini！"));
    const QString sw = comPort.settings().port;
    if (ok)
        ok = comPort1.open(&err);
    if (ok) {
        panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPort(s.port)));
    } else {
        prompter().information(withReason(QStringLiteral("打开转发串口失败，请在系统管理中设置正确的转发串口！"), err));
        panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPortFailed(s.port)));
    }
}
