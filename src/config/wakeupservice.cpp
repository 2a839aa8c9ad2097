/*
 * Holds the wake-up table and turns the user's edits into hour and minute frames for the switch. A
 * row edit, or a batch once its text is checked, becomes a list of entries for send(), which
 * queues one writer job per entry and reports once after the last has ended. The results come back
 * through callbacks that correct the table, its marks and the status texts, and signals tell the
 * windows to redraw. The marks carry state: closeSummary() lists the rows that still bear the
 * uploaded mark, and prepareWindow() clears them for the next showing. The master switch in the
 * system grid gates both kinds of send.
 */
#include "config/wakeupservice.h"
#include "config/gridcells.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "config/configgrids.h"
#include "config/editvalidation.h"
#include "config/memorymap.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"
#include "store/programfolder.h"
#include "config/snapshotfiles.h"


using namespace WakeUp;

namespace {
const QString kLinkDown = QStringLiteral("当前无法与交换机进行通信，请检查通信参数！");
const QString kPortClosed = QStringLiteral("串口没有打开！");
const QString kNoRight = QStringLiteral("当前用户没有叫醒设置的权限！");
} // namespace

WakeUpService::WakeUpService(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent)
    : QObject(parent), table(QStringLiteral("MCallGrid"), Cols, Rows), m_grids(grids), m_writer(writer),
      m_link(writer.link()), m_panels(panels)
{
    // The hour and minute lists allow no typing; the switch column offers 开/关.
    table.setEditorSource([](int col, int) {
        ConfigGrid::CellEditor ed;
        if (col == ColSwitch)
            ed.words = QStringList{On, Off};
        else if (col == ColHour)
            ed.words = hourWords();
        else if (col == ColMinute)
            ed.words = minuteWords();
        return ed;
    });
    table.setAlignment(0, Qt::AlignCenter);
    presetEmptyTable(table);
}

// ---- sending ----------------------------------------------------------------

void WakeUpService::send(QVector<Entry> entries, Done done)
{
    // The jobs outlive this call, so their callbacks share this record through a shared_ptr; it
    // goes when the last of them lets go of it.
    struct Send {
        Done done;
        int total = 0;
        int finished = 0; // entries whose job has ended
        int sent = 0;     // pairs that went out whole
        bool failed = false;
        bool cutOff = false;
        QString error;
    };
    auto ctx = std::make_shared<Send>();
    ctx->done = std::move(done);
    ctx->total = entries.size();
    ++m_sending;
    // Counts jobs that ended in whatever way, not just the sent ones. The caller's done runs when
    // the count reaches the total, so the writer has to call a job's done even when its starting
    // returned false; otherwise isSending() would stay true.
    auto finishOne = [this, ctx] {
        if (++ctx->finished < ctx->total)
            return;
        --m_sending;
        if (ctx->done)
            ctx->done(!ctx->failed, ctx->error, ctx->sent, ctx->cutOff);
    };
    // An empty send still ends through finishOne, so done gets ok with 0 pairs before send()
    // returns and m_sending comes back down.
    if (entries.isEmpty()) {
        ++ctx->total;
        finishOne();
        return;
    }
    for (const Entry &e : std::as_const(entries)) {
        WriteJob job;
        job.frames = pairFrames(e.port, e.time);
        job.pauseAfterMs = PauseMs;
        job.what = e.what;
        // Runs when the job's turn comes, which may be long after it was queued. The right is
        // asked before `before` runs, so a refused pair leaves no trace in the table.
        job.starting = [ctx, before = e.before, mayStart = e.mayStart](QVector<Command> &) {
            // A send stops at its first failed write.
            if (ctx->failed)
                return false;
            if (mayStart && !mayStart()) {
                ctx->failed = true;
                ctx->cutOff = true;
                return false;
            }
            if (before)
                before();
            return true;
        };
        job.done = [ctx, e, finishOne](const WriteOutcome &o) {
            if (o.ok) {
                ++ctx->sent;
                if (e.after)
                    e.after();
            } else {
                // The first failure decides what done is told; the jobs that fall after it must
                // not replace its error. When mayStart refused, failed is already set, so cutOff
                // keeps the true it got there. Example: of three pairs the second fails to write,
                // the third is not started, and done gets ok false, the second's error and 1 pair
                // sent.
                if (!ctx->failed) {
                    // Dropped before any write of this send failed: cut off.
                    ctx->failed = true;
                    ctx->cutOff = o.dropped;
                    ctx->error = o.error;
                }
                if (e.notSent)
                    e.notSent(!o.dropped);
            }
            // Comes after the entry's own callbacks, so done finds the table already corrected for
            // the last entry.
            finishOne();
        };
        m_writer.submit(std::move(job));
    }
}

// ---- table and file -----------------------------------------------------------

QString WakeUpService::filePath()
{
    return SnapshotFiles::path(SnapshotFiles::wakeUpFileName());
}

// The rows are applied only after a successful load; otherwise the table keeps what it held.
void WakeUpService::load()
{
    SnapshotCsv::Rows rows;
    if (SnapshotFiles::loadOrKeepAside(SnapshotFiles::wakeUpFileName(), Rows,
                                       QStringLiteral("叫醒表未载入，各分机的叫醒设置从空表开始。"), &rows, &m_unloaded))
        SnapshotCsv::apply(rows, table);
}

bool WakeUpService::save(const QString &path, QString *error)
{
    // True here means there is nothing to report, not that the file was written.
    if (m_unloaded && !m_unloaded->maySave(SnapshotCsv::format(table)))
        return true;
    if (!SnapshotFiles::saveGrid(table, path, error))
        return false;
    // The table is on disk now, so later saves need no check against the starting content.
    m_unloaded.reset();
    return true;
}

void WakeUpService::copyNumbers()
{
    for (int p = 1; p <= Ports; ++p)
        table.setCell(ColNumber, p, m_grids.ExtGrid.cell(ExtCol::Number, p));
}

// Turns a table row into the zero-based port that goes into the frames. A number found in
// extension row 12 gives 11; if it is not found, table row 5 gives 4. The highest row, 256, gives
// 255, which just fits the quint8.
quint8 WakeUpService::portIndexOfRow(int row) const
{
    // The first extension-grid row that holds the number names the port; a
    // number the grid no longer holds leaves the table row for its own port.
    const int index = ExtPortIndexOf(m_grids.extNumbers(), table.cell(ColNumber, row)).toInt();
    return static_cast<quint8>(index >= 0 ? index : row - 1);
}

// ---- the wake-up window ---------------------------------------------------------

void WakeUpService::loadTable()
{
    // The file comes first, so that the current extension numbers replace the ones saved in it.
    load();
    copyNumbers();
    for (int p = 1; p < table.rowCount(); ++p) {
        table.setReadOnly(ColNumber, p);
        table.setReadOnly(ColResult, p);
    }
    // Taken after the numbers are copied, since they belong to what the table started with; taken
    // earlier, the copy alone would look like an edit to save().
    if (m_unloaded)
        m_unloaded->asStarted = SnapshotCsv::format(table);
    m_batchEnabled = false;
    emit stateChanged();
}

void WakeUpService::prepareWindow()
{
    m_status.clear();
    m_lamp = false;
    m_switchBoxEnabled = false;
    const bool on = m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) == On;
    m_switchItem = on ? 0 : 1;
    m_batchEnabled = on;
    // Clearing the marks also starts a new closeSummary(), which would otherwise list rows sent
    // during an earlier showing.
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c <= ColMinute; ++c)
            if (table.mark(c, r) != ConfigGrid::NoMark)
                table.setMark(c, r, ConfigGrid::NoMark);
    copyNumbers();
    emit stateChanged();
}

void WakeUpService::wakeUpEditStarted(int col, int row, const QString &oldText)
{
    m_edited = EditedCell{col, row, oldText};
}

void WakeUpService::wakeUpWordChosen(int col, int row, const QString &text)
{
    table.setCell(col, row, text);
    for (int c = 0; c < table.colCount(); ++c)
        table.setMark(c, row, ConfigGrid::ChangedMark);
    setStatus(QStringLiteral("正在编辑"));
}

// Sends one row after its cell editor closed. The checks run from the user's right through the
// link and the master switch to the time, and each refusal returns before anything is queued. The
// row is filled in as pending first and taken back in the callback if the send fails.
void WakeUpService::sendWakeUpRow(int row)
{
    if (row < 1 || row > Ports)
        return;
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.mark(0, r) != ConfigGrid::NoMark)
            table.setMark(0, r, ConfigGrid::NoMark);
    if (!permitted()) {
        prompter().information(kNoRight);
        return;
    }
    // Not while the switch dumps, nor between a run's jobs: the row goes
    // back to what it held and nothing is sent.
    if (const QString refused = m_writer.configurationRefusal(QStringLiteral("修改设置")); !refused.isEmpty()) {
        // The chosen word is already in the table by now, so the text from wakeUpEditStarted() is
        // what undoes it; a cell remembered for another row is left alone.
        if (m_edited && m_edited->row == row)
            table.setCell(m_edited->col, row, m_edited->oldText);
        for (int c = 0; c < table.colCount(); ++c)
            table.setMark(c, row, ConfigGrid::NoMark);
        m_edited.reset();
        prompter().information(refused);
        return;
    }
    m_edited.reset();
    // From here on a refusal for the link or the master switch turns the row off, so it does not
    // look like a call the switch will make.
    if (!m_link.isLinkUp()) {
        table.setCell(ColSwitch, row, Off);
        prompter().information(kLinkDown);
        return;
    }
    if (m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) != On) {
        table.setCell(ColSwitch, row, Off);
        prompter().information(serviceOffMessage());
        return;
    }
    // A row without an extension number has nobody to wake and is dropped without a message.
    if (table.cell(ColNumber, row).isEmpty())
        return;
    setStatus(QStringLiteral("正在上传"));
    for (int c = 1; c < table.colCount(); ++c)
        table.setMark(c, row, ConfigGrid::NoMark);
    if (m_link.checkGuard(SendCheck::PortOnly) != GuardResult::Ok) {
        setStatus(QStringLiteral("上传失败！"));
        prompter().information(kPortClosed);
        return;
    }

    // A row that is off goes out as 00:00. A chosen 00:00 is sent as 00:01, which keeps the two
    // apart.
    QTime t(0, 0);
    const bool on = table.cell(ColSwitch, row) == On;
    if (on) {
        // A row whose hour or minute is no time (a hand-edited file) is
        // refused before anything goes out.
        const auto chosen = parseTime(table.cell(ColHour, row), table.cell(ColMinute, row));
        if (!chosen) {
            setStatus(QStringLiteral("上传失败！"));
            prompter().information(QStringLiteral("叫醒时间不正确，请重新选择时和分！"));
            return;
        }
        t = switchTime(*chosen);
        // The row keeps the time the switch rings at (00:00 goes out as
        // 00:01), so the success window and the deadline are judged by it.
        table.setCell(ColHour, row, twoDigits(t.hour()));
        table.setCell(ColMinute, row, twoDigits(t.minute()));
    }
    // Kept because the due date is about to overwrite it and a failed send may need it back.
    const QString oldResult = table.cell(ColResult, row);
    table.setCell(ColResult, row, on ? dateText(dueDate(now(), t)) : QString());
    setLamp(true);

    Entry e;
    e.port = portIndexOfRow(row);
    e.time = t;
    e.what = QStringLiteral("叫醒 ") + table.cell(ColNumber, row);
    // The job can wait behind others in the writer, so the right checked above is asked again at
    // its turn.
    e.mayStart = [this] { return permitted(); };
    send({e}, [this, row, oldResult](bool ok, const QString &error, int, bool cutOff) {
        setLamp(false);
        if (ok) {
            setStatus(QStringLiteral("成功上传"));
            // The mark on the number column is the one closeSummary() looks for.
            for (int c = 1; c <= ColMinute; ++c)
                table.setMark(c, row, ConfigGrid::UploadedMark);
            return;
        }
        // The switch did not get the time: the row is not pending.
        setStatus(QStringLiteral("上传失败！"));
        table.setCell(ColSwitch, row, Off);
        // A finished result is put back, but an earlier due date is not: with the switch column
        // off, a date would still read as a pending call.
        table.setCell(ColResult, row, oldResult == Succeeded || oldResult == Failed ? oldResult : QString());
        if (!cutOff)
            prompter().information(QStringLiteral("串口发送失败！")
                                   + (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
    });
}

// Finds a table row by number or port, marks it and announces it with rowLocated. Each failed
// search shows its own message and returns 0, which is free for that because row 0 is not
// searched.
int WakeUpService::locate(LocateBy by, const QString &text)
{
    int row = 0;
    switch (by) {
    case LocateBy::None:
        prompter().information(QStringLiteral("必须输入端口号或者分机号码!"));
        return 0;
    case LocateBy::Number:
        if (text.isEmpty()) {
            prompter().information(QStringLiteral("分机号码不能为空!"));
            return 0;
        }
        // The first match wins when two rows hold the same number.
        for (int r = 1; r <= Ports; ++r)
            if (table.cell(ColNumber, r) == text) {
                row = r;
                break;
            }
        if (!row) {
            prompter().information(QStringLiteral("分机号码不存在，请检查输入!"));
            return 0;
        }
        break;
    case LocateBy::Port: {
        // The extension page's rule: digits only, 1-256 however many digits.
        const editrules::Located found = editrules::locateByPort(text);
        if (!found.row) {
            prompter().information(found.message);
            return 0;
        }
        row = found.row;
        break;
    }
    }
    table.setMark(0, row, ConfigGrid::ChangedMark);
    table.setMark(ColNumber, row, ConfigGrid::ChangedMark);
    emit rowLocated(row);
    return row;
}

QString WakeUpService::closeSummary()
{
    // A failed save is reported, but the summary is still built from the table in memory.
    QString error;
    if (!save(filePath(), &error))
        prompter().information(QStringLiteral("无法保存数据文件 Data\\%1：%2").arg(SnapshotFiles::wakeUpFileName(), error));
    QString offList, onList;
    for (int r = 1; r <= Ports; ++r) {
        // Rows count by their mark, not by their switch word, so a row loaded from the file and
        // not sent since the window was shown stays out.
        if (table.mark(ColNumber, r) != ConfigGrid::UploadedMark)
            continue;
        const QString sw = table.cell(ColSwitch, r);
        if (sw == Off)
            offList += table.cell(ColNumber, r) + QLatin1Char(',');
        else if (sw == On)
            onList += table.cell(ColNumber, r) + QLatin1Char(',');
    }
    QString text;
    if (!offList.isEmpty())
        text += QStringLiteral("本次关闭叫醒的分机为：  \r\n") + offList + QStringLiteral("\r\n\r\n");
    if (!onList.isEmpty())
        text += QStringLiteral("本次开通叫醒的分机为：  \r\n") + onList;
    return text;
}

void WakeUpService::setSwitchItem(int item)
{
    // Other values, such as the -1 a combo box gives for no selection, leave the item as it was.
    if (item != 0 && item != 1)
        return;
    m_switchItem = item;
    emit stateChanged();
}

void WakeUpService::unlockSwitchBox(bool ticked)
{
    m_switchBoxEnabled = ticked;
    emit stateChanged();
}

void WakeUpService::chooseWakeUpSwitch(int item)
{
    // The item is stored first because applyWakeUpSwitch() reads it from m_switchItem.
    setSwitchItem(item);
    applyWakeUpSwitch();
    unlockSwitchBox(false);
}

// Writes the master switch to the switch. Grid and window take the new value at once, without
// waiting for the write, and the job's callback puts the old one back if it fails.
void WakeUpService::applyWakeUpSwitch()
{
    switch (m_link.checkGuard(SendCheck::LinkThenPort)) {
    case GuardResult::LinkDown:
        prompter().information(QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！"));
        return;
    case GuardResult::PortClosed:
        prompter().information(QStringLiteral("无法使用串口通信"));
        return;
    case GuardResult::Ok:
        break;
    }
    const QString old = m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp);
    // The system byte is configuration: a download would read the switch's
    // old value over it, and a run's frames must not be interleaved. The
    // box goes back to what the switch holds.
    if (const QString refused = m_writer.configurationRefusal(QStringLiteral("修改设置")); !refused.isEmpty()) {
        m_switchItem = old == On ? 0 : 1;
        emit stateChanged();
        prompter().information(refused);
        return;
    }
    const bool on = m_switchItem == 0;
    // Set before the frames are built, because the encoder reads the byte from the grid.
    m_grids.SysGrid.setCell(SysCol::Value, SysRow::WakeUp, on ? On : Off);
    WriteJob job;
    job.frames = memmap::framesOf({memmap::Encoder(m_grids).systemByte(memmap::SystemByte::WakeUpAndBilling)});
    job.what = QStringLiteral("叫醒功能总开关");
    job.configuration = true;
    // Captures the old word by value, as this may run long after the function has returned. The
    // grid, the box and the batch button go back together, so that they agree again.
    job.done = [this, old](const WriteOutcome &o) {
        if (o.ok)
            return;
        // The switch kept its old value: so does the grid.
        m_grids.SysGrid.setCell(SysCol::Value, SysRow::WakeUp, old);
        m_switchItem = old == On ? 0 : 1;
        m_batchEnabled = old == On;
        emit stateChanged();
        if (!o.dropped)
            prompter().information(QStringLiteral("无法使用串口通信")
                                   + (o.error.isEmpty() ? QString() : QLatin1Char('\n') + o.error));
    };
    // An outcome here means the job has already ended; without one it is still queued and the new
    // value is taken as good for now. After an immediate failure, going on would enable the batch
    // button again for a value that was not written and start the watcher. This local hides the
    // clock member of the same name.
    const std::optional<WriteOutcome> now = m_writer.submit(std::move(job));
    if (now && !now->ok)
        return;
    m_batchEnabled = on;
    if (on) {
        m_panels.setText(StatusPanels::Operation, QStringLiteral("叫醒弹屏！"));
        // The starter is optional and may be unset.
        if (startWakeUpWatch)
            startWakeUpWatch();
    }
    emit stateChanged();
}

void WakeUpService::setStatus(const QString &s)
{
    m_status = s;
    emit stateChanged();
}

void WakeUpService::setLamp(bool on)
{
    m_lamp = on;
    emit stateChanged();
}

// ---- the batch window ---------------------------------------------------------

void WakeUpService::setBatch(const QString &status, bool busy, bool lamp)
{
    // All three change before the one signal, so a window does not draw a new status with an old
    // lamp or lock.
    m_batchStatus = status;
    m_batchBusy = busy;
    m_batchLamp = lamp;
    emit batchStateChanged();
}

void WakeUpService::showBatchIdle()
{
    setBatch(QStringLiteral("等待编辑"), false, false);
}

// "  " gives false and " 8" gives true; a tab counts as a control character, being below 0x20.
bool WakeUpService::batchHasNumbers(const QString &text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c.unicode() >= 0x20)
            return true;
    return false;
}

// Reads up to eight numbers from the text and sends them one common time. Everything is parsed and
// checked before the first pair is queued, so one bad number stops the whole batch with the table
// untouched. The text is changed in place: it gains a blank once the early checks have passed.
void WakeUpService::batchSend(QString *text, const QString &hourText, const QString &minuteText)
{
    if (m_batchBusy)
        return;
    if (!permitted()) {
        prompter().information(kNoRight);
        return;
    }
    // Not while the switch dumps, and one run at a time: not in turns with
    // a batch's or an upload's jobs.
    if (const QString busy = m_writer.configurationRefusal(QStringLiteral("批量设置")); !busy.isEmpty()) {
        prompter().information(busy);
        return;
    }
    if (!m_link.isLinkUp()) {
        prompter().information(kLinkDown);
        return;
    }
    if (text->trimmed().isEmpty()) {
        prompter().information(QStringLiteral("分机号码不能为空!"));
        return;
    }
    // An empty list counts as 00, so with both empty the time is 00:00 and goes out as 00:01.
    const QString hour = hourText.isEmpty() ? QStringLiteral("00") : hourText;
    const QString minute = minuteText.isEmpty() ? QStringLiteral("00") : minuteText;
    *text += QLatin1Char(' ');

    QVector<int> rows;
    QString number;
    // A number is completed by the blank after it, which is why one was appended; without it the
    // last number would be lost. "8001 8002 " gives two rows, and extra blanks are skipped. A
    // number typed twice takes two of the eight places and is sent twice.
    for (QChar c : std::as_const(*text)) {
        if (c != QLatin1Char(' ')) {
            // Tested at the first character of a ninth number, so blanks after the eighth do no
            // harm.
            if (rows.size() >= 8) {
                prompter().information(QStringLiteral("同一时间最多只能设置8个叫醒分机！"));
                return;
            }
            number += c;
            // "80018002" is refused at its fifth character, as a missing blank.
            if (number.size() > 4) {
                prompter().information(QStringLiteral("分机号码必须以空格隔开！"));
                return;
            }
            continue;
        }
        if (number.isEmpty())
            continue;
        const int index = ExtPortIndexOf(m_grids.extNumbers(), number).toInt();
        if (index < 0) {
            prompter().information(QStringLiteral("号码填写错误！不存在此号码：") + number);
            return;
        }
        // The index counts from 0 and the grid rows from 1, with row 0 left out.
        rows.append(index + 1);
        number.clear();
    }
    if (rows.isEmpty()) {
        prompter().information(QStringLiteral("至少填入1个分机！"));
        return;
    }
    if (!m_link.isLinkUp()) {
        prompter().information(kLinkDown);
        return;
    }
    if (m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) != On) {
        prompter().information(serviceOffMessage());
        return;
    }
    // The time is checked before the inputs are taken, so a text that is no
    // time never leaves the window locked.
    const auto chosen = parseTime(hour, minute);
    if (!chosen) {
        prompter().information(QStringLiteral("叫醒时间不正确，请重新选择时和分！"));
        return;
    }
    // From here the batch counts as busy and a second batchSend() returns at once, so each way out
    // below has to clear the flag again.
    setBatch(m_batchStatus, true, false);
    if (m_link.checkGuard(SendCheck::PortOnly) != GuardResult::Ok) {
        prompter().information(kPortClosed);
        setBatch(QStringLiteral("上传结束"), false, false);
        return;
    }
    // Worked out once for the batch, so its rows share one time and date even if sending them runs
    // past midnight.
    const QTime t = switchTime(*chosen);
    const QString date = dateText(dueDate(now(), t));
    setBatch(QStringLiteral("正在上传"), true, true);
    QVector<Entry> entries;
    const int n = rows.size();
    for (int k = 0; k < n; ++k) {
        const int p = rows[k];
        Entry e;
        e.port = static_cast<quint8>(p - 1);
        e.time = t;
        e.what = QStringLiteral("叫醒 ") + m_grids.ExtGrid.cell(ExtCol::Number, p);
        e.mayStart = [this] { return permitted(); };
        // Fills the row just ahead of its own pair, so rows whose pair does not start keep their
        // old content. The status counts from 1: the second of five shows "2...5". Everything is
        // captured by value because this runs after batchSend() has returned.
        e.before = [this, p, k, n, t, date] {
            setBatch(QStringLiteral("%1...%2").arg(k + 1).arg(n), true, true);
            table.setCell(ColSwitch, p, On);
            table.setCell(ColHour, p, twoDigits(t.hour()));
            table.setCell(ColMinute, p, twoDigits(t.minute()));
            table.setCell(ColResult, p, date);
            for (int c = 1; c <= ColMinute; ++c)
                table.setMark(c, p, ConfigGrid::UploadedMark);
        };
        // The port whose own write failed did not get its time: not pending.
        e.notSent = [this, p](bool started) {
            // Without a start, `before` did not touch the row, so there is nothing to undo.
            if (!started)
                return;
            // Takes back the switch word, the date and the marks, which also keeps the row out of
            // closeSummary(); the hour and minute stay as chosen.
            table.setCell(ColSwitch, p, Off);
            table.setCell(ColResult, p, QString());
            for (int c = 1; c <= ColMinute; ++c)
                table.setMark(c, p, ConfigGrid::NoMark);
        };
        entries.append(e);
    }
    // A run until its last pair is out (or the send ended short): no other
    // run, master switch or cell edit goes out between its pairs.
    const quint64 run = m_writer.openConfigurationWork(BatchWork);
    send(entries, [this, run](bool ok, const QString &error, int, bool cutOff) {
        // Reached on success, failure and cut-off alike, so the run is closed each time; left
        // open, it would go on holding back other configuration work.
        m_writer.closeConfigurationWork(run);
        if (!ok && !cutOff)
            prompter().information(QStringLiteral("串口发送失败！") + (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
        // Clears the busy flag last, after the message, and so lets the next batch in.
        setBatch(QStringLiteral("上传结束"), false, false);
    });
}
