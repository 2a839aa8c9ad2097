#include "config/editpipeline.h"
#include "config/gridcells.h"

#include "link/switchwriter.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "config/editvalidation.h"
#include "link/switchlink.h"

using editrules::n2s;
using memmap::Encoder;
using memmap::Writes;

namespace {

// What a refused edit or send was going to do, in the user's words.
const QString EditAction = QStringLiteral("修改设置");
// A cell edit whose frames did not all reach the switch.
const QString EditCutText = QStringLiteral("上传没有完成！");
const QString EditKeptText = QStringLiteral("修改的内容没有完整发到交换机，表格中保留修改后的内容并标为待上传。");

// A refused text: the cell gets `restored` back (as a rule the text it held
// when the editing began) and the user is told why.
void putBackAndTell(ConfigGrid &grid, const CellEdit &e, const QString &restored, const QString &message)
{
    grid.setCell(e.col, e.row, restored);
    prompter().information(message);
}

// One mark on a cell, its row title and its column title.
void markWithTitles(ConfigGrid &grid, int col, int row, quint32 mark)
{
    grid.setMark(col, row, mark);
    grid.setMark(0, row, mark);
    grid.setMark(col, 0, mark);
}

// The edited cell and its titles carry the changed mark again: the edit is
// due for upload.
void markChanged(ConfigGrid &grid, int col, int row)
{
    markWithTitles(grid, col, row, ConfigGrid::ChangedMark);
}

// The route grid's status area: row 4 names the item, row 5 tells the state.
QString routeItemText(int col, int row)
{
    return QStringLiteral("  No.") + n2s(row) + QLatin1Char(' ') + editrules::routeItemName(col);
}
void clearRouteStatus(ConfigGrid &route)
{
    route.setCell(4, 4, QString());
    route.setCell(4, 5, QString());
}

// What a group upload cut short leaves: the row still due for upload.
QString groupKeptText(const QString &group)
{
    return group + QStringLiteral("没有完整发到交换机，表格中仍为“双击上传”，可以再次双击上传。");
}

// Status panel 8 names the password grid's column: portable passwords in
// col 1, speed dials in col 2.
void namePasColumn(StatusPanels &panels, int col)
{
    if (col == 1 || col == 2)
        panels.setText(StatusPanels::Page, col == 1 ? QStringLiteral("随身密码") : QStringLiteral("速拨码"));
}

// ---------------------------------------------------------------------------
// Extension grid
class ExtRules : public GridEditRules
{
public:
    explicit ExtRules(GridEditor &ed) : m_ed(ed), m_grid(ed.grids().ExtGrid) {}

    void clearMarks() override { m_grid.clearMarks(); }

    bool validate(const CellEdit &e) override
    {
        m_target = 0;
        const QString text = m_grid.cell(e.col, e.row);
        if (e.col == 1) {
            if (auto r = editrules::checkExtNumber(m_ed.grids(), e.row, text)) {
                putBackAndTell(m_grid, e, e.oldText, r->message);
                return false;
            }
        } else if (e.col == 21) {
            const auto t = editrules::checkTransferTarget(m_ed.grids(), e.row, text);
            const QString flag = t.kind == editrules::TransferTarget::Found ? QStringLiteral("是") : QStringLiteral("否");
            if (t.kind == editrules::TransferTarget::Self || t.kind == editrules::TransferTarget::NotFound)
                m_grid.setCell(21, e.row, QString());
            m_grid.setCell(13, e.row, flag);
            m_grid.setCell(14, e.row, flag);
            if (!t.message.isEmpty())
                prompter().information(t.message);
            m_target = t.targetPort;
        }
        return true;
    }

    void linkDown(const CellEdit &) override { prompter().information(GridEditor::LinkDownText); }
    void portClosed(const CellEdit &) override { prompter().information(QStringLiteral("无法使用串口通信！")); }

    std::optional<EditPlan> plan(const CellEdit &e) override
    {
        Encoder enc(m_ed.grids());
        EditPlan p;
        // A transfer target is sent as the flag byte (col 13), and the target
        // byte when a target port was found.
        const int sentCol = e.col == 21 ? 13 : e.col;
        const Writes main = enc.cell(GridId::Ext, sentCol, e.row);
        if (!main.isEmpty())
            p.chunks.append({main, m_ed.writtenCells(GridId::Ext, e.row, main), {}});
        if (e.col == 21 && m_target > 0) {
            const Writes target = enc.cell(GridId::Ext, 21, e.row);
            p.chunks.append({target, m_ed.writtenCells(GridId::Ext, e.row, target), {}});
        }
        if (e.col == 1)
            p.afterSend = [this] {
                if (m_ed.resetMonitorPanels)
                    m_ed.resetMonitorPanels(true, true);
            };
        return p;
    }

    void writeFailed(const CellEdit &e) override { markChanged(m_grid, e.col, e.row); }

private:
    GridEditor &m_ed;
    ConfigGrid &m_grid;
    int m_target = 0;
};

// ---------------------------------------------------------------------------
// System grid
class SysRules : public GridEditRules
{
public:
    explicit SysRules(GridEditor &ed) : m_ed(ed), m_grid(ed.grids().SysGrid) {}

    void clearMarks() override
    {
        for (int r = 0; r < m_grid.rowCount(); ++r) {
            m_grid.setMark(0, r, ConfigGrid::NoMark);
            m_grid.setMark(2, r, ConfigGrid::NoMark);
        }
    }

    bool validate(const CellEdit &e) override
    {
        if (e.row < 1 || e.row > 27)
            return false;
        if (e.row == 9 && e.col == 2) {
            if (auto r = editrules::checkSystemPassword(m_grid.cell(2, 9))) {
                putBackAndTell(m_grid, e, e.oldText, r->message);
                return false;
            }
        }
        return true;
    }

    void linkDown(const CellEdit &e) override
    {
        if (e.row == 9 && e.col == 2)
            m_grid.setCell(2, 9, e.oldText);
        prompter().information(GridEditor::LinkDownText);
    }

    void portClosed(const CellEdit &) override
    {
        prompter().information(QStringLiteral("无法使用串口发送数据！请点击 检查联机 按钮！"));
    }

    std::optional<EditPlan> plan(const CellEdit &e) override
    {
        EditPlan p;
        const Writes w = Encoder(m_ed.grids()).cell(GridId::Sys, 2, e.row);
        if (w.isEmpty())
            return p;
        p.chunks.append({w, m_ed.writtenCells(GridId::Sys, e.row, w), {}});
        const memmap::Addr switches = memmap::systemByte(memmap::SystemByte::WakeUpAndBilling);
        if (w.size() == 1 && w.first().page == switches.page && w.first().address == switches.address) {
            // The billing and wake-up master switches are shown elsewhere too.
            p.beforeSend = [this] {
                if (m_ed.showBillingSwitch)
                    m_ed.showBillingSwitch(m_grid.cell(2, 10));
                if (m_grid.cell(2, 25) == QStringLiteral("开")) {
                    m_ed.panels().setText(StatusPanels::Operation, QStringLiteral("叫醒弹屏！"));
                    if (m_ed.enableWakeUpWatcher)
                        m_ed.enableWakeUpWatcher();
                    if (m_ed.showWakeUpSwitch)
                        m_ed.showWakeUpSwitch(QStringLiteral("开"));
                } else if (m_ed.showWakeUpSwitch) {
                    m_ed.showWakeUpSwitch(QStringLiteral("关"));
                }
            };
        }
        return p;
    }

    void writeFailed(const CellEdit &e) override
    {
        m_grid.setMark(0, e.row, ConfigGrid::ChangedMark);
        m_grid.setMark(2, e.row, ConfigGrid::ChangedMark);
    }

private:
    GridEditor &m_ed;
    ConfigGrid &m_grid;
};

// ---------------------------------------------------------------------------
// Route grid (allowed codes, restricted codes, IP numbers; status in col 4)
class RouteRules : public GridEditRules
{
public:
    explicit RouteRules(GridEditor &ed) : m_ed(ed), m_grid(ed.grids().routeGrid) {}

    void clearMarks() override { m_grid.clearMarks(); }

    void status(const QString &item, const QString &state)
    {
        if (!item.isNull())
            m_grid.setCell(4, 4, item);
        if (!state.isNull())
            m_grid.setCell(4, 5, state);
    }
    QString itemText(const CellEdit &e) const { return routeItemText(e.col, e.row); }

    bool validate(const CellEdit &e) override
    {
        if (e.col < 1 || e.col > 3 || e.row < 1 || e.row > 10)
            return false;
        status(itemText(e), QString());
        if (auto r = editrules::checkRouteCell(m_ed.grids(), e.col, e.row, m_grid.cell(e.col, e.row))) {
            putBackAndTell(m_grid, e, e.oldText, r->message);
            status(QString(), r->status);
            return false;
        }
        return true;
    }

    void linkDown(const CellEdit &) override { prompter().information(GridEditor::LinkDownText); }

    void portClosed(const CellEdit &e) override
    {
        m_grid.setCell(e.col, e.row, e.oldText);
        markWithTitles(m_grid, e.col, e.row, ConfigGrid::NoMark);
        status(QStringLiteral("  请检查串口设置或稍后重试"), QStringLiteral("  无法使用串口通信，上传失败！"));
    }

    std::optional<EditPlan> plan(const CellEdit &e) override
    {
        EditPlan p;
        const Writes w = Encoder(m_ed.grids()).cell(GridId::Route, e.col, e.row);
        if (w.isEmpty())
            return p;
        p.beforeSend = [this] { status(QString(), QStringLiteral("  开始上传")); };
        p.chunks.append({w, m_ed.writtenCells(GridId::Route, e.row, w), {}});
        p.afterSend = [this, e] { status(itemText(e), QStringLiteral("  上传成功")); };
        return p;
    }

    void writeFailed(const CellEdit &e) override
    {
        markChanged(m_grid, e.col, e.row);
        status(itemText(e), QStringLiteral("  无法使用串口通信，上传失败！"));
    }

private:
    GridEditor &m_ed;
    ConfigGrid &m_grid;
};

// ---------------------------------------------------------------------------
// Trunk grid
class LineRules : public GridEditRules
{
public:
    explicit LineRules(GridEditor &ed) : m_ed(ed), m_grid(ed.grids().LineGrid) {}

    void clearMarks() override { m_grid.clearMarks(); }

    void panels(int trunk, const QString &state)
    {
        m_ed.panels().setText(StatusPanels::Page, QStringLiteral("外线") + n2s(trunk));
        m_ed.panels().setText(StatusPanels::Operation, state);
    }

    bool validate(const CellEdit &e) override
    {
        if (e.row < 1 || e.row > 32 || e.col < 1 || e.col > 19)
            return false;
        const QString text = m_grid.cell(e.col, e.row);
        if (auto r = editrules::checkTrunkCell(m_ed.grids(), e.col, e.row, text)) {
            // A refused text returns to what the cell held before the edit;
            // consecutive numbers refused while the master switch is off
            // are switched off.
            panels(e.row, r->status);
            putBackAndTell(m_grid, e, e.col == 5 ? QStringLiteral("关闭") : e.oldText, r->message);
            return false;
        }
        if (e.col == 19 && text.isEmpty())
            prompter().information(editrules::OwnNumberEmptyNotice);
        return true;
    }

    void linkDown(const CellEdit &) override { prompter().information(GridEditor::LinkDownText); }
    // The trunk page tells a closed port in the status bar only.
    void portClosed(const CellEdit &e) override { panels(e.row, QStringLiteral("上传失败")); }

    std::optional<EditPlan> plan(const CellEdit &e) override
    {
        const int t = e.row;
        if (e.col == 19 && m_grid.cell(19, t).isEmpty()) {
            panels(t, QStringLiteral("连号错误"));
            putBackAndTell(m_grid, e, e.oldText, editrules::OwnNumberEmptyRefused);
            return std::nullopt;
        }
        EditPlan p;
        const Writes w = Encoder(m_ed.grids()).cell(GridId::Line, e.col, t);
        if (w.isEmpty())
            return p;
        p.beforeSend = [this, t] { panels(t, QStringLiteral("准备上传")); };
        EditPlan::Chunk chunk{w, m_ed.writtenCells(GridId::Line, t, w), {}};
        if (e.col == 19) {
            chunk.progress = [this](int done) {
                m_ed.panels().setText(StatusPanels::Operation, n2s(done) + QStringLiteral("/8"));
            };
            p.afterSend = [this] { m_ed.panels().setText(StatusPanels::Operation, QStringLiteral("上传完成")); };
        } else {
            // Record byte 0 says whether the trunk is in service: the live
            // panels show it.
            const memmap::Field f = memmap::fieldOf(GridId::Line, e.col, t);
            const bool byte0 = f.kind == memmap::Kind::Bits && f.addr == memmap::trunkRecordByte(t, 0);
            p.afterSend = [this, t, byte0] {
                panels(t, QStringLiteral("上传成功"));
                if (byte0 && m_ed.resetMonitorPanels)
                    m_ed.resetMonitorPanels(true, true);
            };
        }
        p.chunks.append(chunk);
        return p;
    }

    void writeFailed(const CellEdit &e) override
    {
        markChanged(m_grid, e.col, e.row);
        panels(e.row, QStringLiteral("上传失败"));
    }

private:
    GridEditor &m_ed;
    ConfigGrid &m_grid;
};

// ---------------------------------------------------------------------------
// Password grid (portable passwords, speed dials)
class PasRules : public GridEditRules
{
public:
    explicit PasRules(GridEditor &ed) : m_ed(ed), m_grid(ed.grids().PasGrid) {}

    void clearMarks() override { m_grid.clearMarks(); }

    static QString columnName(int col) { return col == 1 ? QStringLiteral("随身密码") : QStringLiteral("速拨码"); }
    void panels(int col, const QString &state)
    {
        if (col > 0)
            m_ed.panels().setText(StatusPanels::Page, columnName(col));
        m_ed.panels().setText(StatusPanels::Operation, state);
    }

    bool validate(const CellEdit &e) override
    {
        if (e.col < 1 || e.col > 2 || e.row < 1 || e.row > 64)
            return false;
        if (auto r = editrules::checkPasCell(m_ed.grids(), e.col, e.row, m_grid.cell(e.col, e.row))) {
            if (r->clashRow > 0)
                m_grid.setMark(e.col, r->clashRow, ConfigGrid::UploadedMark); // shows the clashing entry
            putBackAndTell(m_grid, e, e.oldText, r->message);
            panels(0, r->status);
            return false;
        }
        return true;
    }

    void linkDown(const CellEdit &) override { prompter().information(GridEditor::LinkDownText); }

    void portClosed(const CellEdit &e) override
    {
        m_grid.setCell(e.col, e.row, e.oldText);
        markWithTitles(m_grid, e.col, e.row, ConfigGrid::NoMark);
        panels(e.col, QStringLiteral("上传失败"));
    }

    std::optional<EditPlan> plan(const CellEdit &e) override
    {
        EditPlan p;
        const Writes w = Encoder(m_ed.grids()).cell(GridId::Pas, e.col, e.row);
        if (w.isEmpty())
            return p;
        p.beforeSend = [this, e] { panels(e.col, QStringLiteral("开始上传")); };
        p.chunks.append({w, m_ed.writtenCells(GridId::Pas, e.row, w), {}});
        p.afterSend = [this, e] { panels(e.col, QStringLiteral("上传成功")); };
        return p;
    }

    void writeFailed(const CellEdit &e) override
    {
        markChanged(m_grid, e.col, e.row);
        panels(e.col, QStringLiteral("上传失败"));
    }

private:
    GridEditor &m_ed;
    ConfigGrid &m_grid;
};

} // namespace

// ---------------------------------------------------------------------------

GridEditor::GridEditor(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent)
    : QObject(parent), m_grids(grids), m_writer(writer), m_link(writer.link()), m_panels(panels)
{
    m_rules[GridId::Ext] = std::make_unique<ExtRules>(*this);
    m_rules[GridId::Sys] = std::make_unique<SysRules>(*this);
    m_rules[GridId::Route] = std::make_unique<RouteRules>(*this);
    m_rules[GridId::Line] = std::make_unique<LineRules>(*this);
    m_rules[GridId::Pas] = std::make_unique<PasRules>(*this);
}

GridEditor::~GridEditor()
{
    endClearRun();
}

void GridEditor::wordChosen(GridId grid, int col, int row)
{
    ConfigGrid &g = m_grids.grid(grid);
    switch (grid) {
    case GridId::Ext: markChanged(g, col, row); break;
    case GridId::Sys: g.setMark(0, row, ConfigGrid::ChangedMark); break;
    case GridId::Line:
        markChanged(g, col, row);
        m_panels.setText(StatusPanels::Page, QStringLiteral("外线") + n2s(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("正在编辑"));
        break;
    case GridId::RingGroup:
        g.setMark(col, row, ConfigGrid::ChangedMark);
        g.setMark(0, row, ConfigGrid::ChangedMark);
        g.setCell(0, row, QStringLiteral("正在编辑"));
        break;
    default: break;
    }
}

void GridEditor::textTyped(GridId grid, int col, int row)
{
    ConfigGrid &g = m_grids.grid(grid);
    switch (grid) {
    case GridId::Ext: markChanged(g, col, row); break;
    case GridId::Route:
        markChanged(g, col, row);
        // The status area names the code or number being typed.
        if (col >= 1 && col <= 3)
            g.setCell(4, 4, routeItemText(col, row));
        break;
    case GridId::Line:
        markChanged(g, col, row);
        m_panels.setText(StatusPanels::Page, QStringLiteral("外线") + n2s(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("正在编辑"));
        break;
    case GridId::Pas:
        markChanged(g, col, row);
        namePasColumn(m_panels, col);
        m_panels.setText(StatusPanels::Operation, QStringLiteral("正在编辑"));
        break;
    default: break;
    }
}

void GridEditor::editorSetText(GridId grid, int col, int row, const QString &text)
{
    if (grid != GridId::Line || col != 16 || text.isEmpty())
        return;
    for (int c = 1; c <= 16; ++c)
        m_grids.LineGrid.setMark(c, row, ConfigGrid::ChangedMark);
}

void GridEditor::cellClicked(GridId grid, int col, int row)
{
    Q_UNUSED(row);
    switch (grid) {
    case GridId::Route: clearRouteStatus(m_grids.routeGrid); break;
    case GridId::Pas:
        namePasColumn(m_panels, col);
        m_panels.setText(StatusPanels::Operation, QString());
        break;
    default: break;
    }
}

void GridEditor::selectionLeft(GridId grid, int col, int row)
{
    // The same answers as a click: the password grid names the column left.
    cellClicked(grid, col, row);
}

GridEditRules *GridEditor::rulesFor(GridId grid)
{
    const auto it = m_rules.find(grid);
    return it == m_rules.end() ? nullptr : it->second.get();
}

void GridEditor::endEdit(const CellEdit &e)
{
    // No edit while a download rewrites every cell, nor while a run (a
    // batch, an upload, 全部清除, a wake-up batch) goes: its frames would go
    // out between the run's, over what the run checked. The cell keeps what
    // the switch has.
    if (const QString refused = m_writer.configurationRefusal(EditAction); !refused.isEmpty()) {
        putBackAndTell(m_grids.grid(e.grid), e, e.oldText, refused);
        return;
    }
    if (e.grid == GridId::RingGroup) {
        checkRingGroupMember(e.col, e.row);
        return;
    }
    GridEditRules *rules = rulesFor(e.grid);
    if (!rules)
        return;
    rules->clearMarks();
    if (!rules->validate(e))
        return;
    switch (m_link.checkGuard(SendCheck::LinkThenPort)) {
    case GuardResult::LinkDown: rules->linkDown(e); return;
    case GuardResult::PortClosed: rules->portClosed(e); return;
    case GuardResult::Ok: break;
    }
    const std::optional<EditPlan> plan = rules->plan(e);
    if (!plan)
        return;
    if (plan->beforeSend)
        plan->beforeSend();
    // One job for the whole edit; each chunk's cells get the uploaded mark
    // once its last frame is written.
    Writes all;
    QList<int> chunkEnds; // frames written when each chunk is complete
    for (const EditPlan::Chunk &chunk : plan->chunks) {
        all += chunk.writes;
        chunkEnds.append(static_cast<int>(all.size()));
    }
    ConfigGrid *grid = &m_grids.grid(e.grid);
    const QList<EditPlan::Chunk> chunks = plan->chunks;
    const std::function<void()> afterSend = plan->afterSend;
    auto progress = [grid, chunks, chunkEnds](int done) {
        if (done > 0) {
            int k = 0;
            while (chunkEnds[k] < done)
                ++k;
            const int start = k == 0 ? 0 : chunkEnds[k - 1];
            if (chunks[k].progress)
                chunks[k].progress(done - start);
        }
        // Every chunk whose last frame this is (empty chunks after it too).
        for (int k = 0; k < chunks.size(); ++k)
            if (chunkEnds[k] == done)
                for (const auto &[c, r] : chunks[k].marks)
                    grid->setMark(c, r, ConfigGrid::UploadedMark);
    };
    // Chunks without frames at the head are complete before the first one.
    progress(0);
    submitFollowed(all, progress, [rules, e, grid, chunks, chunkEnds, afterSend](const WriteOutcome &o) {
        if (o.ok) {
            if (afterSend)
                afterSend();
            return;
        }
        // What is not at the switch whole is due for upload: the cells of
        // every chunk not all there, and the edited cell.
        for (int k = 0; k < chunks.size(); ++k)
            if (chunkEnds[k] > o.sent)
                for (const auto &[c, r] : chunks[k].marks)
                    grid->setMark(c, r, ConfigGrid::ChangedMark);
        rules->writeFailed(e);
        // Dropped unsent at the exit: the exit names it.
        if (o.dropped && o.stopped)
            return;
        if (o.dropped) {
            prompter().information(o.error);
            return;
        }
        prompter().information(cutShortText(EditCutText, o, EditKeptText));
    }, EditAction);
}

QString GridEditor::cutShortText(const QString &head, const WriteOutcome &o, const QString &grid)
{
    QStringList lines;
    lines << head << QStringLiteral("共%1个命令，发到交换机的有%2个。").arg(o.total).arg(o.sent) << grid;
    if (!o.error.isEmpty())
        lines << o.error;
    return lines.join(QLatin1Char('\n'));
}

void GridEditor::submitFollowed(const memmap::Writes &writes, std::function<void(int)> progress,
                                std::function<void(const WriteOutcome &)> ended, const QString &what)
{
    WriteJob job;
    job.frames = memmap::framesOf(writes);
    job.what = what;
    job.configuration = true;
    followLine(job, this, std::move(progress), std::move(ended));
    m_writer.submit(std::move(job));
}

void GridEditor::sendGuarded(const GuardedSend &how)
{
    // A group's frames would go out between a batch's ports, or while the
    // switch dumps.
    if (const QString refused = m_writer.configurationRefusal(EditAction); !refused.isEmpty()) {
        prompter().information(refused);
        return;
    }
    switch (m_link.checkGuard(SendCheck::LinkThenPort)) {
    case GuardResult::LinkDown:
        if (how.linkDown)
            how.linkDown();
        return;
    case GuardResult::PortClosed:
        if (how.portClosed)
            how.portClosed();
        return;
    case GuardResult::Ok: break;
    }
    const std::optional<Writes> writes = how.prepare();
    if (!writes)
        return;
    submitFollowed(*writes, how.progress, [sent = how.sent, cut = how.cut](const WriteOutcome &o) {
        if (o.ok) {
            if (sent)
                sent();
        } else if (cut && !(o.dropped && o.stopped)) {
            cut(o);
        }
    }, how.what);
}

QList<QPair<int, int>> GridEditor::writtenCells(GridId grid, int row, const memmap::Writes &writes) const
{
    QList<QPair<int, int>> out;
    auto add = [&out](int c, int r) {
        if (!out.contains(QPair<int, int>{c, r}))
            out.append({c, r});
    };
    for (const memmap::ByteWrite &w : writes) {
        for (const auto &[c, r] : memmap::cellsOfByte(grid, row, {w.page, w.address})) {
            add(c, r);
            add(0, r);
            // The system grid marks the value and the name column of a row;
            // the others also mark the column title.
            if (grid != GridId::Sys)
                add(c, 0);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Number plan and quick locate

void GridEditor::checkNumberPlan()
{
    const std::optional<QString> fault = editrules::checkNumberPlan(m_grids);
    prompter().information(fault ? *fault : editrules::NumberPlanOk);
}

int GridEditor::quickLocate(LocateBy by, const QString &text)
{
    editrules::Located found;
    switch (by) {
    case LocateBy::Nothing: prompter().information(editrules::LocateNothingChosen); return 0;
    case LocateBy::Number: found = editrules::locateByNumber(m_grids, text); break;
    case LocateBy::Port: found = editrules::locateByPort(text); break;
    }
    if (found.row == 0) {
        prompter().information(found.message);
        return 0;
    }
    // A later upload of the extension page sends this port's number again.
    m_grids.ExtGrid.setMark(0, found.row, ConfigGrid::ChangedMark);
    m_grids.ExtGrid.setMark(ExtCol::Number, found.row, ConfigGrid::ChangedMark);
    return found.row;
}

// ---------------------------------------------------------------------------
// Clearing all portable passwords

void GridEditor::clearAllPasswords()
{
    // A refusal comes before the question (sendGuarded looks again after it:
    // the question gave the event loop a turn).
    if (const QString refused = m_writer.configurationRefusal(EditAction); !refused.isEmpty()) {
        prompter().information(refused);
        return;
    }
    if (!prompter().question(QStringLiteral("确认要清除全部随身密码吗？")))
        return;
    const int framesPerPassword = static_cast<int>(Encoder(m_grids).cellWith(GridId::Pas, 1, 1, QString()).size());
    GuardedSend how;
    how.linkDown = [] { prompter().information(LinkDownText); };
    // A run from its queuing until its last frame has left the line or it
    // ended short: nothing else goes out between its frames meanwhile.
    how.prepare = [this]() -> std::optional<Writes> {
        m_clearRun = m_writer.openConfigurationWork(ClearAllWork);
        m_panels.setText(StatusPanels::Operation, QStringLiteral("开始清除"));
        const Encoder enc(m_grids);
        Writes w;
        for (int n = 1; n <= 64; ++n)
            w += enc.cellWith(GridId::Pas, 1, n, QString());
        m_panels.setText(StatusPanels::Operation, QStringLiteral("清除..1"));
        return w;
    };
    // The grid follows the line: a password is emptied once all its frames
    // are out.
    how.progress = [this, framesPerPassword](int out) {
        if (out % framesPerPassword != 0)
            return;
        const int n = out / framesPerPassword;
        m_grids.PasGrid.setCell(PasCol::Password, n, QString());
        if (n < 64)
            m_panels.setText(StatusPanels::Operation, QStringLiteral("清除..") + n2s(n + 1));
    };
    how.sent = [this] {
        endClearRun();
        m_panels.setText(StatusPanels::Operation, QString());
        prompter().information(QStringLiteral("全部清除成功！"));
    };
    // Cut short: the passwords whose frames are all at the switch are
    // empty; one whose frames went only in part, or may have (the port
    // closed while they were leaving), keeps its text with the changed mark
    // (the switch may hold part of it, so it is due for upload); the rest
    // keep theirs.
    how.cut = [this, framesPerPassword](const WriteOutcome &o) {
        endClearRun();
        m_panels.setText(StatusPanels::Operation, QStringLiteral("清除失败"));
        const int cleared = o.sent / framesPerPassword;
        const int lastTouched = std::min(64, (o.reached + framesPerPassword - 1) / framesPerPassword);
        for (int n = cleared + 1; n <= lastTouched; ++n)
            markChanged(m_grids.PasGrid, PasCol::Password, n);
        QString grid = cleared > 0 ? QStringLiteral("随身密码第1-%1个已清除").arg(cleared)
                                   : QStringLiteral("没有清除任何随身密码");
        if (lastTouched > cleared) {
            const QString which = lastTouched == cleared + 1
                                      ? QStringLiteral("第%1个").arg(cleared + 1)
                                      : QStringLiteral("第%1-%2个").arg(cleared + 1).arg(lastTouched);
            // Known to be part-way only when every frame that went is counted.
            const QString part = o.reached > o.sent ? QStringLiteral("可能只清除了一部分") : QStringLiteral("只清除了一部分");
            grid += QStringLiteral("；") + which + part + QStringLiteral("，表格中保留原密码并标为待上传");
        }
        const int untouched = std::max(cleared, lastTouched) + 1;
        if (untouched <= 64)
            grid += QStringLiteral("；第%1-64个保持原样").arg(untouched);
        prompter().information(cutShortText(QStringLiteral("全部清除没有完成！"), o, grid + QStringLiteral("。")));
    };
    how.what = ClearAllWork;
    sendGuarded(how);
}

void GridEditor::endClearRun()
{
    if (m_clearRun)
        m_writer.closeConfigurationWork(m_clearRun);
    m_clearRun = 0;
}

// ---------------------------------------------------------------------------
// Trunk groups

void GridEditor::toggleTrunkGroupMember(int row, int col)
{
    ConfigGrid &g = m_grids.LineGroupGrid;
    if (row < 1 || row > 32 || col < 1 || col > 32)
        return;
    g.setCell(col, row, g.cell(col, row).isEmpty() ? QStringLiteral("√") : QString());
    for (int c = 0; c <= 32; ++c)
        g.setMark(c, row, ConfigGrid::ChangedMark);
    g.setCell(0, row, DblClickToUpload);
    m_panels.setText(StatusPanels::Page, QStringLiteral("第") + n2s(row) + QStringLiteral("组"));
    m_panels.setText(StatusPanels::Operation, QStringLiteral("正在编辑"));
}

void GridEditor::uploadTrunkGroup(int row, int col)
{
    ConfigGrid &g = m_grids.LineGroupGrid;
    if (col != 0 || row < 1 || row > 32 || g.cell(0, row) != DblClickToUpload)
        return;
    const QString name = QStringLiteral("第") + n2s(row) + QStringLiteral("组");
    GuardedSend how;
    how.linkDown = [] { prompter().information(QStringLiteral("当前无法与交换机进行通信，点击 检测联机 按钮！")); };
    // Nothing was sent: the row title is the group number again, the row
    // keeps its changed marks.
    how.portClosed = [this, &g, row] {
        g.setCell(0, row, n2s(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("检查串口"));
    };
    how.prepare = [this, &g, row, name]() -> std::optional<Writes> {
        g.setCell(0, row, QStringLiteral("正在上传"));
        m_panels.setText(StatusPanels::Page, name);
        m_panels.setText(StatusPanels::Operation, QStringLiteral("正在上传"));
        return Encoder(m_grids).row(GridId::LineGroup, row);
    };
    // Still due for upload: the row keeps its marks and can be sent again.
    how.cut = [this, &g, row, name](const WriteOutcome &o) {
        g.setCell(0, row, DblClickToUpload);
        m_panels.setText(StatusPanels::Page, name);
        m_panels.setText(StatusPanels::Operation, QStringLiteral("上传失败"));
        prompter().information(cutShortText(EditCutText, o, groupKeptText(QStringLiteral("外线组") + name)));
    };
    how.sent = [this, &g, row, name] {
        for (int c = 0; c <= 32; ++c)
            g.setMark(c, row, ConfigGrid::NoMark);
        g.setCell(0, row, QStringLiteral("上传完成"));
        m_panels.setText(StatusPanels::Page, name);
        m_panels.setText(StatusPanels::Operation, QStringLiteral("上传完成"));
        g.setCell(0, row, n2s(row));
    };
    how.what = QStringLiteral("外线组") + name;
    sendGuarded(how);
}

// ---------------------------------------------------------------------------
// Ring groups

namespace {
QString ringGroupName(int row)
{
    return row <= 32 ? QStringLiteral("日间") + n2s(row) : QStringLiteral("夜间") + n2s(row - 33);
}
bool isRingGroupRow(int row) { return (row >= 1 && row <= 32) || (row >= 34 && row <= 37); }

// Empties every member cell from the first empty one on; returns its column
// (33 when the row is full).
int cutAtFirstGap(ConfigGrid &g, int row)
{
    int first = 2;
    while (first <= 32 && !g.cell(first, row).isEmpty())
        ++first;
    for (int c = first; c <= 32; ++c)
        g.setCell(c, row, QString());
    return first;
}
} // namespace

void GridEditor::checkRingGroupMember(int col, int row)
{
    ConfigGrid &g = m_grids.RingGroupGrid;
    if (!isRingGroupRow(row) || col < 2 || col > 32)
        return;
    for (int c = 0; c <= 32; ++c)
        g.setMark(c, row, ConfigGrid::ChangedMark);
    m_panels.setText(StatusPanels::Page, ringGroupName(row));
    m_panels.setText(StatusPanels::Operation, QStringLiteral("正在编辑"));
    // A refused member empties its own cell only: the members after it stay.
    bool refused = false;
    if (const auto r = editrules::checkRingMember(m_grids, col, row, g.cell(col, row))) {
        g.setCell(col, row, QString());
        prompter().information(r->message);
        m_panels.setText(StatusPanels::Operation, r->status);
        refused = true;
    }
    if (col > 2 && !g.cell(col, row).isEmpty()) {
        for (int c = 2; c < col; ++c) {
            if (g.cell(c, row).isEmpty()) {
                g.setCell(col, row, QString());
                prompter().information(editrules::RingMemberGap);
                m_panels.setText(StatusPanels::Operation, QStringLiteral("填错位置"));
                refused = true;
                break;
            }
        }
    }
    // An accepted edit keeps the members together: an emptied member ends
    // the list.
    if (!refused)
        cutAtFirstGap(g, row);
    g.setCell(0, row, DblClickToUpload);
}

void GridEditor::uploadRingGroup(int row, int col)
{
    ConfigGrid &g = m_grids.RingGroupGrid;
    if (col != 0 || !isRingGroupRow(row) || g.cell(0, row) != DblClickToUpload)
        return;
    GuardedSend how;
    how.linkDown = [] { prompter().information(LinkDownText); };
    how.portClosed = [this] {
        m_panels.setText(StatusPanels::Operation, QStringLiteral("上传失败"));
        prompter().information(QStringLiteral("当前无法使用串口，请稍后再试！"));
    };
    how.prepare = [this, &g, row]() -> std::optional<Writes> {
        cutAtFirstGap(g, row);
        // A member may have gone stale since it was typed (its port got
        // another number, or the number moved beyond port 127): such a group
        // is not sent, since the switch would ring a wrong port.
        for (int c = 2; c <= 32; ++c) {
            if (const auto r = editrules::checkRingMember(m_grids, c, row, g.cell(c, row))) {
                m_panels.setText(StatusPanels::Page, ringGroupName(row));
                m_panels.setText(StatusPanels::Operation, QStringLiteral("上传失败"));
                prompter().information(r->message);
                return std::nullopt;
            }
        }
        g.setCell(0, row, QStringLiteral("开始上传"));
        m_panels.setText(StatusPanels::Page, ringGroupName(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("开始上传"));
        return Encoder(m_grids).row(GridId::RingGroup, row);
    };
    how.cut = [this, &g, row](const WriteOutcome &o) {
        g.setCell(0, row, DblClickToUpload);
        m_panels.setText(StatusPanels::Page, ringGroupName(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("上传失败"));
        prompter().information(cutShortText(EditCutText, o, groupKeptText(QStringLiteral("响铃组") + ringGroupName(row))));
    };
    how.sent = [this, &g, row] {
        m_panels.setText(StatusPanels::Page, ringGroupName(row));
        m_panels.setText(StatusPanels::Operation, QStringLiteral("上传成功"));
        for (int c = 0; c <= 32; ++c)
            g.setMark(c, row, ConfigGrid::NoMark);
        g.setCell(0, row, n2s(row <= 32 ? row : row - 33));
    };
    how.what = QStringLiteral("振铃组") + ringGroupName(row);
    sendGuarded(how);
}
