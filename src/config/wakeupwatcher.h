#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
#include <functional>

class ConfigGrids;
class StatusPanels;
class WakeUpService;

// The failure reminder (提醒：叫醒失败！) without its window: the failed
// extensions, the flashing tick, the close countdown and the re-set of the
// failed wake-ups a chosen number of minutes later.
class WakeUpReminder : public QObject
{
    Q_OBJECT
public:
    WakeUpReminder(WakeUpService &service, ConfigGrids &grids, QObject *parent = nullptr);

    // The settings file (login.ini): [Amn] AutoMin, [Amc] AutoSec.
    std::function<QString()> settingsFile;
    // What the reminder proposes when it opens: the interval "5" when the file
    // has none, or holds no whole number; automatic re-set off when it has
    // none, or no switch word. A value that cannot be read is named in
    // `problems` with the value used instead.
    struct Settings {
        QString interval = QStringLiteral("5");
        bool autoReset = false;
    };
    static Settings readSettings(const QString &settingsPath, QStringList *problems = nullptr);
    // Timer8 of the main window.
    std::function<void()> startWakeUpWatch;
    std::function<void()> stopWakeUpWatch;

    bool isOpen() const { return m_open; }
    // Shows the reminder (opened when it is not open yet) and appends the
    // failed rows (1-based ports) to its lists.
    void showFailures(const QVector<int> &rows);
    void openReminder();       // FormShow
    void onReminderTick();     // Timer1: flash, enable 关闭 at 5, re-set at 15, close at 30
    void resetFailedWakeUps(); // 重设叫醒 (csjx)
    void closeReminder();      // 关闭, the close box or the 30th tick (FormClose)

    // What the window shows.
    QString caption() const { return m_caption; }
    QString headline() const { return m_headline; }
    QString line(int n) const { return m_lines[static_cast<size_t>(n)]; } // 0..3: Label2, 3, 4, 6
    QString ports() const { return m_ports; }
    bool closeEnabled() const { return m_closeEnabled; }
    bool resetEnabled() const { return m_resetEnabled; }
    bool autoReset() const { return m_autoReset; }
    void setAutoReset(bool on) { m_autoReset = on; }
    QString interval() const { return m_interval; }
    void setInterval(const QString &text) { m_interval = text; }
    int ticks() const { return m_ticks; }
    QTimer &tickTimer() { return m_tickTimer; }
    // The one flash flag of the program: false until the first tick.
    static bool flashFlag();
    static void resetFlashFlag();

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

signals:
    void changed();
    void opened();
    void closed();
    // Flash the window and the task-bar button; invert=false only restores
    // their normal look (the very first tick).
    void flash(bool invert);

private:
    WakeUpService &m_service;
    ConfigGrids &m_grids;
    QTimer m_tickTimer;
    bool m_open = false;
    QString m_caption;
    QString m_headline; // (Label1)
    std::array<QString, 4> m_lines;
    QString m_ports;    // the failed ports, space separated (Label5)
    bool m_closeEnabled = false;
    bool m_resetEnabled = true;
    bool m_autoReset = false;
    bool m_resetting = false;
    QString m_interval = QStringLiteral("5");
    int m_ticks = 0;
};

// Timer8, the wake-up watcher: every 5 s it moves the heartbeat of status
// panel 9 and, while the master switch is on, switches finished wake-ups
// off and marks wake-ups more than a minute overdue as failed, which the
// reminder then lists. It sends nothing.
class WakeUpWatcher : public QObject
{
    Q_OBJECT
public:
    WakeUpWatcher(WakeUpService &service, ConfigGrids &grids, StatusPanels &panels, QObject *parent = nullptr);

    WakeUpReminder reminder;

    QTimer &wakeUpWatchTimer() { return m_watchTimer; }
    void startWakeUpWatch() { m_watchTimer.start(); }
    void stopWakeUpWatch() { m_watchTimer.stop(); }
    // One tick; returns the rows found failed (at most 40).
    QVector<int> onWakeUpWatch();

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    WakeUpService &m_service;
    ConfigGrids &m_grids;
    StatusPanels &m_panels;
    QTimer m_watchTimer;
};
