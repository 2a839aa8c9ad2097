#include "config/batchrunner.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "link/switchwriter.h"

#include <QSignalBlocker>
#include <QPointer>
#include <QTimer>

BatchRunner::BatchRunner(SwitchWriter &writer, QObject *parent) : QObject(parent), m_writer(writer) {}

BatchRunner::~BatchRunner()
{
    if (m_work)
        m_writer.closeConfigurationWork(m_work);
}

bool BatchRunner::start(QVector<BatchStep> steps, const QString &what)
{
    if (m_running)
        return false;
    m_what = what;
    m_work = m_writer.openConfigurationWork(what);
    m_steps = std::move(steps);
    m_next = 0;
    m_stepsOut = 0;
    m_framesOut = 0;
    m_jobsOnLine = 0;
    m_ending.reset();
    m_stop = false;
    m_running = true;
    sendStep();
    return true;
}

void BatchRunner::sendStep()
{
    if (m_next >= m_steps.size() || m_stop) {
        stopSending({m_stop && m_next < m_steps.size() ? End::Stopped : End::Done, 0, 0, 0, {}});
        return;
    }
    const int k = m_next;
    if (stepStarted)
        stepStarted(k + 1, int(m_steps.size()));
    m_groups = m_steps[k].build ? m_steps[k].build() : QList<BatchGroup>();
    for (const BatchGroup &g : std::as_const(m_groups))
        if (!g.cannot.isEmpty()) {
            stopSending({End::CannotCompose, 0, m_steps[k].unit, 0, g.cannot});
            return;
        }

    // Where each group's last frame lies in the job.
    memmap::Writes all;
    QVector<int> groupEnds;
    for (const BatchGroup &g : std::as_const(m_groups)) {
        all += g.writes;
        groupEnds << int(all.size());
    }
    // Groups without bytes have nothing to wait for.
    for (int g = 0; g < groupEnds.size() && groupEnds[g] == 0; ++g)
        if (m_groups[g].written)
            m_groups[g].written();
    WriteJob job;
    job.frames = memmap::framesOf(all);
    job.check = SendCheck::None; // the batch checked the link and the port before its first frame
    job.metered = true;
    job.configuration = true;
    job.what = m_what;
    const int total = int(job.frames.size());
    QPointer<BatchRunner> self(this);
    // The grids follow the line: the next port is sent while this one's
    // last frame is still on its way.
    job.lineProgress = [self, groups = m_groups, groupEnds, total](int out, int) {
        if (!self)
            return;
        ++self->m_framesOut;
        for (int g = 0; g < groupEnds.size(); ++g)
            if (groupEnds[g] == out && groups[g].written)
                groups[g].written();
        if (out == total)
            ++self->m_stepsOut;
    };
    job.done = [this, k, total](const WriteOutcome &o) {
        if (!o.ok && o.stopped) {
            stopSending({End::Stopped, 0, 0, 0, o.error, true});
            return;
        }
        if (!o.ok) {
            stopSending({End::WriteFailed, 0, 0, 0, o.error});
            return;
        }
        if (total == 0)
            ++m_stepsOut;
        m_next = k + 1;
        // The next port is queued from the event loop, not from inside the
        // writer's own call.
        QTimer::singleShot(0, this, &BatchRunner::sendStep);
    };
    // The run ends once what the switch has of its last job is known.
    job.settled = [self](int, int) {
        if (!self)
            return;
        --self->m_jobsOnLine;
        if (self->m_ending && self->m_jobsOnLine == 0) {
            // Ended from the event loop: this report may come from inside
            // the port's own handling.
            QTimer::singleShot(0, self, [self] {
                if (self && self->m_ending && self->m_running)
                    self->finish(*self->m_ending);
            });
        }
    };
    ++m_jobsOnLine;
    m_writer.submit(std::move(job));
}

void BatchRunner::stopSending(Outcome o)
{
    m_ending = o;
    if (m_jobsOnLine == 0)
        finish(o);
}

void BatchRunner::finish(Outcome o)
{
    // What the run did is what the line carried.
    o.stepsDone = m_stepsOut;
    o.framesOut = m_framesOut;
    const bool allOut = m_stepsOut >= (o.end == End::Done ? int(m_steps.size()) : m_next);
    // The port closed under frames the driver had taken.
    if (!allOut && (o.end == End::Done || o.end == End::Stopped))
        o.end = End::WriteFailed;
    if (o.end == End::WriteFailed) {
        if (m_stepsOut < m_steps.size())
            o.failedUnit = m_steps[m_stepsOut].unit;
        if (o.error.isEmpty())
            o.error = SwitchWriter::LineCutText;
    }
    m_writer.closeConfigurationWork(m_work);
    m_work = 0;
    m_running = false;
    m_stop = false;
    m_ending.reset();
    m_steps.clear();
    m_groups.clear();
    if (finished)
        finished(o);
}

QString BatchRunner::endMessage(const Outcome &o, int first, bool trunks)
{
    // "5端口" or "外线5"
    auto unit = [trunks](int n) { return trunks ? QStringLiteral("外线%1").arg(n) : QStringLiteral("%1端口").arg(n); };
    switch (o.end) {
    case End::Done:
        return {};
    case End::Stopped:
        return (o.byExit ? QStringLiteral("程序退出，") : QString())
               + (o.stepsDone > 0
                      ? QStringLiteral("批量设置已停止：已上传到%1，其余的没有上传！").arg(unit(first + o.stepsDone - 1))
                      : QStringLiteral("批量设置已停止，没有上传任何数据！"));
    case End::WriteFailed:
        return QStringLiteral("批量设置没有完成：发到交换机的命令共%1个，批量设置停在%2，此前的已上传，%2及以后的没有上传完成"
                              "（表格中仍是原来的内容）！\n%3")
            .arg(o.framesOut)
            .arg(unit(o.failedUnit), o.error);
    case End::CannotCompose:
        return QStringLiteral("批量设置无法完成：%1的数据无法生成（%2）。批量设置停在%1，此前的已上传，%1及以后的没有上传！")
            .arg(unit(o.failedUnit), o.error);
    }
    return {};
}

std::optional<QPair<int, int>> readBatchRange(bool all, bool some, const QString &from, const QString &to, int max)
{
    if (all)
        return QPair<int, int>{1, max};
    auto refuse = [](const QString &text) {
        prompter().information(text);
        return std::nullopt;
    };
    if (!some)
        return refuse(QStringLiteral("必须设置端口范围！"));
    const QString badStart = QStringLiteral("开始端口号错误，只能为1-%1！").arg(max);
    const QString badEnd = QStringLiteral("结束端口号错误，只能为1-%1！").arg(max);
    if (from.isEmpty())
        return refuse(QStringLiteral("开始端口号不能为空！"));
    if (to.isEmpty())
        return refuse(QStringLiteral("结束端口号不能为空！"));
    auto digits = [](const QString &s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return memmap::isDigitChar(c); });
    };
    if (!digits(from))
        return refuse(badStart);
    if (!digits(to))
        return refuse(badEnd);
    // A value of any length is only a number out of range.
    bool ok = false;
    const qint64 first = from.toLongLong(&ok);
    if (!ok || first < 1 || first > max)
        return refuse(badStart);
    const qint64 last = to.toLongLong(&ok);
    if (!ok || last < 1 || last > max)
        return refuse(badEnd);
    if (first > last)
        return refuse(QStringLiteral("开始端口号不能大于结束端口号！"));
    return QPair<int, int>{int(first), int(last)};
}

QString BatchRunner::endLabel(End e)
{
    switch (e) {
    case End::Done: return QStringLiteral("上传结束");
    case End::Stopped: return QStringLiteral("上传中止");
    case End::WriteFailed:
    case End::CannotCompose: break;
    }
    return QStringLiteral("上传失败");
}

QString BatchRunner::endPanel(End e)
{
    // "上传成功" only when every frame has left the line.
    return e == End::Done ? QStringLiteral("上传成功") : endLabel(e);
}

memmap::Writes recordByteWith(ConfigGrids &grids, GridId grid, int row, int byte, const CellTexts &cells)
{
    ConfigGrid &g = grids.grid(grid);
    const QSignalBlocker quiet(&g); // the row is changed only to build the byte
    CellTexts old;
    for (const auto &[col, text] : cells) {
        old.append({col, g.cell(col, row)});
        g.setCell(col, row, text);
    }
    const memmap::Encoder enc(grids);
    memmap::Writes w;
    if (byte <= 2) {
        const memmap::Addr a = grid == GridId::Ext ? memmap::extRecordByte(row, byte) : memmap::trunkRecordByte(row, byte);
        w.append({a.page, a.address, enc.optionByte(grid, row, byte)});
    } else if (!cells.isEmpty()) {
        w = enc.cell(grid, cells.constFirst().first, row);
    }
    for (auto it = old.crbegin(); it != old.crend(); ++it)
        g.setCell(it->first, row, it->second);
    return w;
}

BatchGroup cellGroup(ConfigGrid &grid, int row, memmap::Writes writes, const CellTexts &cells)
{
    QString cannot;
    if (writes.isEmpty())
        for (const auto &[col, text] : cells)
            if (!text.isEmpty()) {
                QString title = grid.cell(col, 0).trimmed();
                if (title.isEmpty())
                    title = QStringLiteral("第%1列").arg(col);
                // Only a number that names a port gives no bytes (the
                // others are list words): no port holds it any more.
                cannot = QStringLiteral("“%1”为“%2”，没有端口使用这个分机号码").arg(title, text);
                break;
            }
    return {std::move(writes),
            [&grid, row, cells] {
                for (const auto &[col, text] : cells)
                    grid.setCell(col, row, text);
            },
            cannot};
}

BatchWindowLogic::BatchWindowLogic(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels,
                                   const QString &stateText, bool trunks, QObject *parent)
    : QObject(parent), m_grids(grids), m_panels(panels), m_runner(writer), m_stateText(stateText), m_trunks(trunks)
{
    m_runner.stepStarted = [this](int k, int count) {
        setLabels(QStringLiteral("上传中...请勿强行关闭"), true,
                  QString::number(k) + QStringLiteral("...") + QString::number(count));
    };
}

void BatchWindowLogic::setLabels(const QString &stateText, bool red, const QString &progressText)
{
    m_stateText = stateText;
    m_stateTextRed = red;
    m_progressText = progressText;
    emit stateChanged();
}

BatchWindowLogic::~BatchWindowLogic() = default;

bool BatchWindowLogic::begin(const QString &noRight, const QString &page)
{
    if (isSending())
        return false; // one run at a time
    // The download would write the switch's old values over the run's; a
    // run of another window (a batch, an upload) is one at a time too: its
    // jobs and this run's would go out in turns, each over the other's.
    if (const QString busy = m_runner.writer().configurationRefusal(QStringLiteral("批量设置")); !busy.isEmpty()) {
        prompter().information(busy);
        return false;
    }
    if (mayAct && !mayAct()) {
        prompter().information(noRight);
        return false;
    }
    m_panels.setText(StatusPanels::Page, page);
    m_panels.setText(StatusPanels::Operation, QStringLiteral("批量设置"));
    return prompter().question(QStringLiteral("确认要进行批量修改吗？"));
}

void BatchWindowLogic::guardAndRun(QVector<BatchStep> steps, int first, bool redrawPanels)
{
    const GuardResult guard = m_runner.writer().link().checkGuard(SendCheck::LinkThenPort);
    if (guard == GuardResult::LinkDown) {
        prompter().information(QStringLiteral("当前无法与交换机通信，无法完成批量设置!"));
        return;
    }
    if (guard == GuardResult::PortClosed) {
        prompter().information(QStringLiteral("无法使用串口通信！"));
        setLabels(QStringLiteral("上传结束"), false, QString());
        m_panels.setText(StatusPanels::Operation, BatchRunner::endPanel(BatchRunner::End::WriteFailed));
        return;
    }
    m_panels.setText(StatusPanels::Operation, QStringLiteral("批量上传"));
    setLabels(QStringLiteral("上传中...请勿强行关闭"), true, QString());
    m_first = first;
    m_runner.finished = [this, redrawPanels](const BatchRunner::Outcome &o) { ended(o, redrawPanels); };
    const QString what = m_trunks ? QStringLiteral("中继批量设置") : QStringLiteral("分机批量设置");
    m_runner.start(std::move(steps), what);
}

void BatchWindowLogic::ended(const BatchRunner::Outcome &o, bool redrawPanels)
{
    // The live panels show what reached the switch.
    if (redrawPanels && (o.stepsDone > 0 || o.end == BatchRunner::End::WriteFailed) && resetMonitorPanels)
        resetMonitorPanels(true, true);
    setLabels(BatchRunner::endLabel(o.end), false, QString());
    m_panels.setText(StatusPanels::Operation, BatchRunner::endPanel(o.end));
    const QString message = BatchRunner::endMessage(o, m_first, m_trunks);
    if (!message.isEmpty())
        prompter().information(message);
    emit runEnded();
}
