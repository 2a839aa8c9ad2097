/*
 * Watches the pending wake-ups every five seconds and runs the reminder for those that failed. A
 * watch tick switches finished rows off, marks overdue ones as failed and passes them to the
 * reminder, which stops the watch when it opens and starts it again when it closes. Meanwhile the
 * reminder counts one-second ticks that allow closing, re-set the failed rows and finally close
 * it. A re-set goes out through the service, and its callbacks write the new time into the shared
 * table, so the resumed watch finds those rows pending again.
 */
#include "config/wakeupwatcher.h"
#include "config/gridcells.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "config/configgrids.h"
#include "config/wakeupservice.h"
#include "store/inifile.h"

using namespace WakeUp;

namespace {
// Matches the four reminder lines of ten numbers each: k / 10 is 0 for the first row and 3 for the
// fortieth, the last index of m_lines. A higher limit would write past that array.
constexpr int MaxFailures = 40;
// Shared by all reminders and not cleared on opening, so flash(false) is emitted only on the first
// tick of the program or after resetFlashFlag.
bool g_flashFlag = false;
} // namespace

// ---- the reminder -------------------------------------------------------------

WakeUpReminder::WakeUpReminder(WakeUpService &service, ConfigGrids &grids, QObject *parent)
    : QObject(parent), m_service(service), m_grids(grids)
{
    m_tickTimer.setInterval(1000);
    connect(&m_tickTimer, &QTimer::timeout, this, &WakeUpReminder::onReminderTick);
}

bool WakeUpReminder::flashFlag()
{
    return g_flashFlag;
}

void WakeUpReminder::resetFlashFlag()
{
    g_flashFlag = false;
}

WakeUpReminder::Settings WakeUpReminder::readSettings(const QString &settingsPath, QStringList *problems)
{
    Settings s;
    IniFile f(settingsPath);
    // With an empty path nothing is loaded, the keys are not found and the defaults stand.
    if (!settingsPath.isEmpty())
        f.load();
    const QString section = QStringLiteral("Amn");
    const QString key = QStringLiteral("AutoMin");
    if (f.contains(section, key)) {
        // A number out of 1..60 is shown as it is (the re-set refuses it);
        // text that is no number at all is not shown as an interval.
        const QString text = f.value(section, key);
        bool number = false;
        text.trimmed().toInt(&number);
        if (number)
            s.interval = text;
        else if (problems)
            *problems << IniFile::unreadableValueText(settingsPath, section, key, text, s.interval);
    }
    s.autoReset = f.boolValue(QStringLiteral("Amc"), QStringLiteral("AutoSec"), false, problems);
    return s;
}

void WakeUpReminder::openReminder()
{
    m_caption = QStringLiteral("提醒：叫醒失败！");
    m_resetEnabled = true;
    m_resetting = false;
    m_tickTimer.start();
    // While the reminder is open the watch rests; closeReminder starts it again. Both callbacks
    // may be unset, as they are until a watcher fills them in.
    if (stopWakeUpWatch)
        stopWakeUpWatch();
    for (QString &l : m_lines)
        l.clear();
    m_ports.clear();
    m_headline = QStringLiteral("注意！下列分机叫醒失败！");
    m_closeEnabled = false;
    m_ticks = 0;
    const Settings stored = readSettings(settingsFile ? settingsFile() : QString());
    m_interval = stored.interval;
    m_autoReset = stored.autoReset;
    m_open = true;
    emit opened();
    emit changed();
}

void WakeUpReminder::showFailures(const QVector<int> &rows)
{
    // Opening clears the lists, so it has to come before the rows are appended.
    if (!m_open)
        openReminder();
    else
        emit opened(); // shown again, lists kept
    for (int k = 0; k < rows.size() && k < MaxFailures; ++k) {
        const int j = rows[k];
        m_ports += QString::number(j) + QLatin1Char(' ');
        m_lines[static_cast<size_t>(k / 10)] += m_grids.ExtGrid.cell(ExtCol::Number, j) + QLatin1Char(' ');
    }
    emit changed();
}

void WakeUpReminder::onReminderTick()
{
    emit flash(g_flashFlag);
    g_flashFlag = true;
    ++m_ticks;
    // The marks are compared for equality, so each acts once as the count passes it.
    if (m_ticks == 5) {
        m_closeEnabled = true;
        emit changed();
    }
    if (m_ticks == 15 && m_autoReset)
        resetFailedWakeUps();
    if (m_ticks == 30)
        closeReminder();
}

void WakeUpReminder::resetFailedWakeUps()
{
    // The service reports the end through a callback, so a second request could arrive while
    // frames are still going out.
    if (m_resetting)
        return;
    bool ok = false;
    const int n = m_interval.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 60) {
        prompter().information(QStringLiteral("再次叫醒的时间间隔只能为1-60！"));
        // A refused interval also turns the automatic re-set off, and closeReminder saves it as
        // off unless it is switched on again.
        m_autoReset = false;
        emit changed();
        return;
    }
    m_resetEnabled = false;
    m_closeEnabled = false;
    m_resetting = true;
    QVector<int> ports;
    for (const QString &part : m_ports.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int p = part.toInt();
        // The range also guarantees that p - 1 fits the quint8 port index: port 256 becomes 255.
        if (p >= 1 && p <= Ports)
            ports.append(p);
        if (ports.size() >= MaxFailures)
            break;
    }
    // The date is taken after the minutes are added. At 23:55 with n = 5 the result is 00:00 of
    // the next day, which switchTime turns into 00:01 under that same date.
    const QDateTime t = now().addSecs(60LL * n);
    const QTime at = switchTime(t.time());
    const QString date = dateText(t.date());
    // The reminder's tick waits while the frames go out.
    const bool ticking = m_tickTimer.isActive();
    m_tickTimer.stop();
    emit changed();

    QVector<WakeUpService::Entry> entries;
    for (int p : std::as_const(ports)) {
        WakeUpService::Entry e;
        e.port = static_cast<quint8>(p - 1);
        e.time = at;
        e.what = QStringLiteral("重设叫醒 ") + m_grids.ExtGrid.cell(ExtCol::Number, p);
        e.before = [this, p] {
            m_headline = QStringLiteral("正在重设分机:") + m_grids.ExtGrid.cell(ExtCol::Number, p) + QStringLiteral(" ！");
            emit changed();
        };
        e.after = [this, p, at, date] {
            // Makes the row pending again, with the new date replacing the failure text;
            // onWakeUpWatch judges by just these cells. This t is the table, not the outer date
            // and time.
            ConfigGrid &t = m_service.table;
            t.setCell(ColSwitch, p, On);
            t.setCell(ColHour, p, twoDigits(at.hour()));
            t.setCell(ColMinute, p, twoDigits(at.minute()));
            t.setCell(ColResult, p, date);
        };
        entries.append(e);
    }
    m_service.send(entries, [this, n, ticking](bool ok, const QString &error, int, bool cutOff) {
        m_resetting = false;
        if (ok) {
            m_headline = QStringLiteral("已重设!") + QString::number(n) + QStringLiteral("分钟后将再次叫醒！");
            m_caption = QStringLiteral("已重设叫醒!");
            m_closeEnabled = true;
            // Skips the automatic re-set at 15 and leaves ten ticks before the close at 30. A
            // re-set by hand at tick 3 jumps over tick 5 as well, which is why closing is enabled
            // here directly.
            m_ticks = 20;
        } else if (!cutOff) {
            prompter().information(QStringLiteral("重设叫醒失败！") + (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
        }
        // The reminder may have been closed while the frames went out; its timer must not start
        // again then.
        if (ticking && m_open)
            m_tickTimer.start();
        emit changed();
    });
}

void WakeUpReminder::closeReminder()
{
    if (!m_open)
        return;
    m_tickTimer.stop();
    // The interval is saved only with automatic re-set on and a value of 1 to 60: "12" is then
    // kept. In the other cases the file gets "3".
    QString minutes = QStringLiteral("3");
    if (m_autoReset) {
        bool ok = false;
        const int v = m_interval.trimmed().toInt(&ok);
        if (ok && v >= 1 && v <= 60)
            minutes = m_interval.trimmed();
        else
            m_interval = QStringLiteral("3");
    }
    if (settingsFile) {
        // A file that cannot be read is not written over from nothing.
        IniFile f(settingsFile());
        bool saved = f.load();
        if (saved) {
            f.setBool(QStringLiteral("Amc"), QStringLiteral("AutoSec"), m_autoReset);
            f.setValue(QStringLiteral("Amn"), QStringLiteral("AutoMin"), minutes);
            saved = f.save();
        }
        if (!saved)
            prompter().information(IniFile::failedSaveText(settingsFile(), f.errorString()));
    }
    // Cleared before the watch restarts, so the next failure opens a fresh reminder instead of
    // adding to the old lists.
    m_open = false;
    if (startWakeUpWatch)
        startWakeUpWatch();
    emit changed();
    emit closed();
}

// ---- the watcher --------------------------------------------------------------

WakeUpWatcher::WakeUpWatcher(WakeUpService &service, ConfigGrids &grids, StatusPanels &panels, QObject *parent)
    : QObject(parent), reminder(service, grids), m_service(service), m_grids(grids), m_panels(panels)
{
    m_watchTimer.setInterval(5000);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { onWakeUpWatch(); });
    reminder.startWakeUpWatch = [this] { startWakeUpWatch(); };
    reminder.stopWakeUpWatch = [this] { stopWakeUpWatch(); };
}

QVector<int> WakeUpWatcher::onWakeUpWatch()
{
    // The text alternates on each tick, even with the master switch off, and a text other than
    // MCT1 is followed by MCT1.
    const QString beat = m_panels.text(StatusPanels::Operation) == QStringLiteral("MCT1") ? QStringLiteral("MCT2")
                                                                                           : QStringLiteral("MCT1");
    m_panels.setText(StatusPanels::Operation, beat);
    m_watchTimer.setInterval(5000);
    QVector<int> failed;
    if (m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) != On)
        return failed;
    ConfigGrid &t = m_service.table;
    const QDateTime current = now();
    // At 40 failures the walk stops; later rows keep their state and are judged by a later tick.
    for (int r = 1; r <= Ports && failed.size() < MaxFailures; ++r) {
        if (t.cell(ColSwitch, r) != On)
            continue;
        const QString result = t.cell(ColResult, r);
        if (result == Succeeded || result.isEmpty()) {
            t.setCell(ColSwitch, r, Off);
            continue;
        }
        const auto at = rowTime(t, r);
        if (!at) {
            // No date and time to judge (a failure left from before, a
            // hand-edited file): the row is not pending, the walk goes on.
            t.setCell(ColSwitch, r, Off);
            continue;
        }
        // A wake-up due at 08:00 is still pending at exactly 08:01:00 and fails at the first tick
        // after that.
        if (current > at->addSecs(60)) {
            t.setCell(ColSwitch, r, Off);
            t.setCell(ColResult, r, Failed);
            failed.append(r);
        }
    }
    if (!failed.isEmpty())
        reminder.showFailures(failed);
    return failed;
}
