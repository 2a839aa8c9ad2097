/*
 * Turns a wizard's steps into one write job and keeps the grids in line with what has left the
 * port. run() flattens the steps into frames and notes where each step ends; progress calls then
 * drive advance(), which writes the cells and texts of finished steps. A separate holder count
 * pauses the hourly clock set.
 */
#include "config/wizardsender.h"

#include "link/clockset.h"

#include <QPointer>

namespace wizard {

QVector<Command> framesOf(const QList<Step> &steps)
{
    QVector<Command> frames;
    for (const Step &s : steps)
        frames += memmap::framesOf(s.writes);
    return frames;
}

void applyCells(ConfigGrids &grids, const QList<CellWrite> &cells)
{
    for (const CellWrite &c : cells)
        grids.grid(c.grid).setCell(c.col, c.row, c.text);
}

QString cutShortText(const WriteOutcome &o)
{
    QString text = QStringLiteral("发送失败：共%1个命令，发到交换机的有%2个；发完的设置已写入表格，其余的在表格中保持原样。")
                       .arg(o.total)
                       .arg(o.sent);
    if (!o.error.isEmpty())
        text += QLatin1Char('\n') + o.error;
    return text;
}

} // namespace wizard

WizardSender::WizardSender(ConfigGrids &grids, SwitchWriter &writer, QObject *parent)
    : QObject(parent), m_grids(grids), m_writer(writer)
{
}

void WizardSender::run(QList<wizard::Step> steps, std::function<void(const WriteOutcome &)> done)
{
    m_steps = std::move(steps);
    m_ends.clear();
    int total = 0;
    // Running totals: steps of 2, 0 and 3 writes give the ends 2, 2 and 5, so a step without
    // frames finishes together with the one before it.
    for (const wizard::Step &s : std::as_const(m_steps))
        m_ends.push_back(total += int(s.writes.size()));
    m_next = 0;
    m_busy = true;
    emit busyChanged(true);

    WriteJob job;
    job.frames = wizard::framesOf(m_steps);
    job.check = SendCheck::LinkThenPort;
    job.metered = true;
    job.configuration = true;
    job.what = QStringLiteral("设置向导");
    QPointer<WizardSender> self(this);
    // Each step's cells and status text follow its last frame off the line;
    // the send is over once its last frame is out, or the port closed before.
    followLine(
        job, this,
        [self](int out) {
            if (self)
                self->advance(out);
        },
        [self, done = std::move(done)](const WriteOutcome &o) {
            self->m_busy = false;
            emit self->busyChanged(false);
            if (done)
                done(o);
        });
    // advance() announces only the step after a finished one, so the first step's text has to be
    // shown here.
    if (!m_steps.isEmpty() && !m_steps.front().before.isEmpty())
        emit statusText(m_steps.front().before);
    advance(0); // steps without frames
    m_writer.submit(std::move(job));
}

void WizardSender::advance(int sent)
{
    // One progress call may finish several steps: with ends 2, 2 and 5, a sent of 2 completes two
    // steps and leaves m_next at 2.
    while (m_next < m_steps.size() && m_ends[m_next] <= sent) {
        const wizard::Step &s = m_steps[m_next];
        wizard::applyCells(m_grids, s.cells);
        if (!s.after.isEmpty())
            emit statusText(s.after);
        ++m_next;
        if (m_next < m_steps.size() && !m_steps[m_next].before.isEmpty())
            emit statusText(m_steps[m_next].before);
    }
}

void ClockPause::hold()
{
    // Only the first holder reads the timer; a second one would find it already stopped and lose
    // the fact that it had been running.
    if (m_holders++ == 0) {
        m_wasRunning = m_clock.hourlyClockTimer().isActive();
        m_clock.stopHourlyClockSet();
    }
}

void ClockPause::release()
{
    if (m_holders == 0)
        return;
    if (--m_holders == 0 && m_wasRunning) {
        m_wasRunning = false;
        m_clock.startHourlyClockSet();
    }
}
