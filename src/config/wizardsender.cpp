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
    job.progress = [self](int sent, int) {
        if (self)
            self->advance(sent);
    };
    job.done = [self, done = std::move(done)](const WriteOutcome &outcome) {
        if (!self)
            return;
        if (outcome.guard == GuardResult::Ok)
            self->advance(outcome.sent);
        self->m_busy = false;
        emit self->busyChanged(false);
        if (done)
            done(outcome);
    };
    if (!m_steps.isEmpty() && !m_steps.front().before.isEmpty())
        emit statusText(m_steps.front().before);
    advance(0); // steps without frames
    m_writer.submit(std::move(job));
}

void WizardSender::advance(int sent)
{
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
