#include "link/clockset.h"

#include "core/prompter.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"

ClockSetter::ClockSetter(SwitchWriter &writer, QObject *parent)
    : QObject(parent), m_writer(writer), m_link(writer.link())
{
    m_hourlyClockTimer.setInterval(1000);
    m_hourlyClockTimer.setSingleShot(false);
    connect(&m_hourlyClockTimer, &QTimer::timeout, this, &ClockSetter::onHourlyClockSet);
    m_billingOn = [] { return false; };
    m_now = [] { return QDateTime::currentDateTime(); };
}

QVector<Command> ClockSetter::clockFrames(const QDateTime &now, bool billingOn)
{
    const QString t = now.addSecs(5).toString(QStringLiteral("yyMMddHHmmss"));
    QVector<Command> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(Command{0x66, Commands::ClockCodes[static_cast<size_t>(i)],
                                 toBcd(t.mid(i * 2, 2).toInt())});
    if (billingOn)
        frames.push_back(Commands::OfflineRecords);
    return frames;
}

bool ClockSetter::setSwitchClock()
{
    if (m_busy)
        return false;
    m_busy = true;
    emit busyChanged(true);
    // Six frames with 200 ms after each; 66 08 06 follows the last pause.
    // The time is taken when the first frame goes out, so a set that waits
    // behind another sender's frames still writes now + 5 s.
    WriteJob job;
    job.frames = clockFrames(m_now(), m_billingOn());
    job.starting = [this](QVector<Command> &frames) {
        frames = clockFrames(m_now(), m_billingOn());
        return true;
    };
    job.pauseAfterMs = 200;
    job.what = QStringLiteral("校准时间");
    job.done = [this](const WriteOutcome &o) { onSent(o.ok, o.error); };
    m_writer.submit(std::move(job));
    return true;
}

void ClockSetter::onSent(bool ok, const QString &error)
{
    m_busy = false;
    if (!ok) {
        // A set that stopped on a write error does not come back every
        // hour: Timer7 stays stopped, with the interval it had before,
        // until it is started again.
        m_hourlyClockTimer.stop();
        m_hourlyClockTimer.setInterval(m_intervalBeforeTick);
    }
    emit busyChanged(false);
    emit finished(ok, error);
    if (!ok)
        prompter().information(QStringLiteral("校准时间失败：%1").arg(error));
}

void ClockSetter::startHourlyClockSet()
{
    if (!m_hourlyClockTimer.isActive())
        m_hourlyClockTimer.start();
}

void ClockSetter::onHourlyClockSet()
{
    m_hourlyClockTimer.stop();
    if (!m_link.isLinkUp()) {
        prompter().information(QStringLiteral("联机失败，请检查通信参数设置或物理接线！"));
        return;
    }
    m_intervalBeforeTick = m_hourlyClockTimer.interval();
    m_hourlyClockTimer.setInterval(3600000);
    m_hourlyClockTimer.start();
    // A write error (even on the first frame, reported at once) stops Timer7 again.
    setSwitchClock();
}
