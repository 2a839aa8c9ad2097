#pragma once
#include "link/commandframe.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>

class SwitchLink;
class SwitchWriter;

// The switch clock: six BCD frames 66 8C/88/86/84/82/80 with 200 ms after
// each, then 66 08 06 when billing is on, as one job of the writer; driven
// by the hourly Timer7.
class ClockSetter : public QObject
{
    Q_OBJECT
public:
    explicit ClockSetter(SwitchWriter &writer, QObject *parent = nullptr);

    // Reads the billing switch (system row 10 reads "开").
    void setBillingOn(std::function<bool()> f) { m_billingOn = std::move(f); }
    // The time source, for tests.
    void setClock(std::function<QDateTime()> f) { m_now = std::move(f); }

    // The frames for a clock set at `now` (the time written is now + 5 s).
    static QVector<Command> clockFrames(const QDateTime &now, bool billingOn);

    // Starts the clock set; returns false when one is still running.
    bool setSwitchClock();
    bool isBusy() const { return m_busy; }

    // Starts Timer7 unless it runs already (its interval is kept).
    void startHourlyClockSet();
    void stopHourlyClockSet() { m_hourlyClockTimer.stop(); }
    QTimer &hourlyClockTimer() { return m_hourlyClockTimer; }

signals:
    // busy=true when the five buttons must be disabled; false when the set is
    // over (ok false: a write failed, with the reason).
    void busyChanged(bool busy);
    void finished(bool ok, const QString &error);

private:
    void onHourlyClockSet(); // Timer7's tick

    void onSent(bool ok, const QString &error);

    SwitchWriter &m_writer;
    SwitchLink &m_link;
    bool m_busy = false;
    QTimer m_hourlyClockTimer;
    std::function<bool()> m_billingOn;
    std::function<QDateTime()> m_now;
    int m_intervalBeforeTick = 1000;
};
