/*
 * Builds the frames of one upload page from the grids and sends them to the switch, run by run,
 * while showing progress in a status panel. planPage hands the page to one of six planners, which
 * fill a PagePlan with runs of steps, texts to put back into cells, and the problems that refuse
 * the page. PageUpload::startUpload makes the plan after the port and rights checks, then startRun
 * and endRun alternate, one write job per run, until finish closes the showing. PageUploads owns
 * the six PageUpload objects, and they reach the grids, the writer, the panels and the auto-start
 * flag through it.
 */
#include "transfer/pageupload.h"
#include "config/gridcells.h"

#include "config/memorymapupload.h"
#include "core/statuspanels.h"
#include "link/switchwriter.h"
#include "store/inifile.h"
#include "store/programfolder.h"

namespace up = memmap::upload;

namespace {

// A ring-group cell holding exactly this text takes a place in the group as port 0, instead of
// being looked up as an extension number.
const QString kUnavailable = QStringLiteral("不可用");
// Compared with column 5 of the trunk grid: a trunk's own number goes out only when that cell
// holds exactly this text.
const QString kConsecutiveOn = QStringLiteral("开通");

QString gridName(GridId g)
{
    switch (g) {
    case GridId::Ext: return QStringLiteral("分机设置");
    case GridId::Sys: return QStringLiteral("系统参数");
    case GridId::Route: return QStringLiteral("允许码/限制码/IP号码");
    case GridId::Line: return QStringLiteral("中继设置");
    case GridId::Pas: return QStringLiteral("随身密码速拨码");
    case GridId::LineGroup: return QStringLiteral("中继分组");
    case GridId::RingGroup: return QStringLiteral("响铃组");
    }
    // Reached only for a value that none of the cases names; the message then starts without a
    // grid name.
    return {};
}

QString problemText(GridId g, int col, int row, const QString &text, const QString &why)
{
    // The cell text and the reason go in last and through one two-argument call, so a "%5" typed
    // by the user is shown as typed and not taken for a place marker. The row comes before the
    // column here, the reverse of the parameters.
    return QStringLiteral("%1 第%2行第%3列“%4”：%5").arg(gridName(g)).arg(row).arg(col).arg(text, why);
}

// The planners use this to tell a cell emptied by a change, which must be cleared in the switch,
// from one that was empty all along.
bool marked(const ConfigGrid &g, int col, int row) { return g.mark(col, row) == ConfigGrid::ChangedMark; }

// Checks a digit field; a problem is added to the plan.
bool checkDigits(PagePlan &plan, memmap::DigitField f, GridId g, int col, int row, const QString &text)
{
    const QString why = up::digitProblem(f, text);
    // An empty reason means the text fits the field. A false return leaves an entry in `problems`,
    // which makes planPage drop the whole page.
    if (why.isEmpty())
        return true;
    plan.problems << problemText(g, col, row, text, why);
    return false;
}

// Checks a field that is left out alone when it cannot be sent: the rest of
// its page goes, and `skipped` names it. True when it can be sent.
bool sendableOrSkipped(PagePlan &plan, memmap::DigitField f, GridId g, int col, int row, const QString &text,
                       const QString &what)
{
    const QString why = up::digitProblem(f, text);
    if (why.isEmpty())
        return true;
    // Goes to `skipped` and not to `problems`, so planPage keeps the runs. The caller must leave
    // the field's writes out when this returns false.
    plan.skipped << problemText(g, col, row, text, why + QStringLiteral("，这个%1没有发送").arg(what));
    return false;
}

// Plans a single run: the option bytes, the system password, ten steps of restricted and allowed
// codes, then eight of IP numbers. Option bytes and password go out whatever the marks say; marks
// matter only for code and IP cells that are empty.
void planSystem(PagePlan &plan, const ConfigGrids &grids, const QString &defaultPassword)
{
    using memmap::DigitField;
    UploadRun run;
    run.steps.append({{}, up::systemOptionBytes(grids), {}});

    QString password = grids.SysGrid.cell(SysCol::Value, SysRow::SystemPassword);
    // Only the length decides whether the default steps in. A three-character password is replaced
    // by the default, while four characters that are not valid digits are reported as a problem
    // and never replaced.
    if (password.size() != 4) {
        if (!up::digitProblem(DigitField::SystemPassword, defaultPassword).isEmpty()) {
            plan.problems << problemText(GridId::Sys, 2, 9, password,
                                         QStringLiteral("系统密码不是4位，程序目录的 upload.ini 中也没有设置4位数字的默认系统密码"));
        } else {
            password = defaultPassword;
            // The grid must show the password that is really sent, so the default is also queued
            // as a cell text. startUpload writes it to the grid once the page has passed its
            // checks.
            plan.cellTexts.append({GridId::Sys, 2, 9, password});
        }
    } else {
        checkDigits(plan, DigitField::SystemPassword, GridId::Sys, 2, 9, password);
    }
    // Appended even after a failed check; planPage clears the runs when there is any problem, so a
    // bad password does not go out.
    run.steps.append({{}, up::systemPassword(password), {}});

    const ConfigGrid &route = grids.routeGrid;
    for (int n = 1; n <= 10; ++n) {
        UploadStep step;
        // A code that cannot be sent stays out alone, as an IP number does.
        const QString restricted = route.cell(2, n);
        // Three outcomes for each code: a filled cell is sent, marked or not; an empty marked cell
        // sends an empty code to clear the old one; an empty unmarked cell adds no frames. The
        // allowed codes and IP numbers below follow the same pattern.
        if (!restricted.isEmpty()) {
            if (sendableOrSkipped(plan, DigitField::RestrictedCode, GridId::Route, 2, n, restricted,
                                  QStringLiteral("限制码")))
                step.writes += up::restrictedCode(n, restricted);
        } else if (marked(route, 2, n)) {
            step.writes += up::restrictedCode(n, {});
        }
        const QString allowed = route.cell(1, n);
        if (!allowed.isEmpty()) {
            if (sendableOrSkipped(plan, DigitField::AllowedCode, GridId::Route, 1, n, allowed, QStringLiteral("允许码")))
                step.writes += up::allowedCode(n, allowed);
        } else if (marked(route, 1, n)) {
            step.writes += up::allowedCode(n, {});
        }
        step.after = QStringLiteral("18-%1").arg(n);
        run.steps.append(step);
    }
    for (int n = 1; n <= 8; ++n) {
        UploadStep step;
        const QString ip = route.cell(3, n);
        if (!ip.isEmpty()) {
            // One IP number that cannot be sent stays out alone.
            if (sendableOrSkipped(plan, DigitField::IpNumber, GridId::Route, 3, n, ip, QStringLiteral("IP号码")))
                step.writes += up::ipNumber(n, ip);
        } else if (marked(route, 3, n)) {
            step.writes += up::ipNumber(n, {});
        }
        // Continues the numbering of the ten code steps: n = 1 gives "18-11" and n = 8 gives
        // "18-18".
        step.after = QStringLiteral("18-%1").arg(n + 10);
        run.steps.append(step);
    }
    plan.runs.append(run);
}

// Plans one run of 64 portable passwords from column 1, then 7 speed-dial numbers from column 2.
// Unmarked rows write nothing but still get a step, so the progress text runs from "0" to "63" and
// then from "0" to "6".
void planPasswords(PagePlan &plan, const ConfigGrids &grids)
{
    using memmap::DigitField;
    const ConfigGrid &pas = grids.PasGrid;
    UploadRun run;
    for (int n = 1; n <= 64; ++n) {
        UploadStep step;
        step.before = QString::number(n - 1);
        if (marked(pas, 1, n)) {
            const QString text = pas.cell(1, n);
            if (text.size() == 4) {
                if (checkDigits(plan, DigitField::PortablePassword, GridId::Pas, 1, n, text))
                    step.writes = up::portablePassword(n, text);
            } else {
                // Not four characters: the password is emptied.
                if (!text.isEmpty())
                    plan.cellTexts.append({GridId::Pas, 1, n, QString()});
                // The empty write goes out even when the cell was already empty, since the mark
                // says that it was changed. Only a leftover text of the wrong length also needs
                // its cell cleared.
                step.writes = up::portablePassword(n, {});
            }
        }
        run.steps.append(step);
    }
    for (int n = 1; n <= 7; ++n) {
        UploadStep step;
        step.before = QString::number(n - 1);
        if (marked(pas, 2, n)) {
            const QString text = pas.cell(2, n);
            // Lengths 1 to 31 are checked and sent. An empty text or one of 32 characters or more
            // empties the number in the switch, and the longer text is removed from the grid too.
            if (!text.isEmpty() && text.size() < 32) {
                if (checkDigits(plan, DigitField::SpeedDial, GridId::Pas, 2, n, text))
                    step.writes = up::speedDial(n, text);
            } else {
                if (!text.isEmpty())
                    plan.cellTexts.append({GridId::Pas, 2, n, QString()});
                step.writes = up::speedDial(n, {});
            }
        }
        run.steps.append(step);
    }
    plan.runs.append(run);
}

void planTrunks(PagePlan &plan, const ConfigGrids &grids)
{
    using memmap::DigitField;
    const ConfigGrid &line = grids.LineGrid;
    UploadRun run;
    for (int t = 1; t <= 32; ++t) {
        UploadStep step;
        step.before = QStringLiteral("Co%1").arg(t);
        // The mark in column 1 stands for the whole row: a change in another column is sent only
        // if this cell is marked.
        if (marked(line, 1, t)) {
            if (!line.cell(1, t).isEmpty()) {
                const QString op = line.cell(18, t);
                // Port 0 means that no extension is named in column 18. A number that is named but
                // belongs to no port also gives 0, and is told apart by the problem it adds, which
                // refuses the page.
                int port = 0;
                if (!op.isEmpty()) {
                    port = up::portOfNumber(grids, op);
                    if (port == 0)
                        plan.problems << problemText(GridId::Line, 18, t, op, QStringLiteral("没有端口使用这个分机号码"));
                }
                step.writes += up::trunkRecord(grids, t, port);
            }
            // Handled apart from the record, so the own number can go out even when column 1 is
            // empty and no record is written.
            const QString own = line.cell(19, t);
            if (line.cell(5, t) == kConsecutiveOn && !own.isEmpty()) {
                // Only this trunk's own number stays out; its record goes.
                if (sendableOrSkipped(plan, DigitField::TrunkOwnNumber, GridId::Line, 19, t, own,
                                      QStringLiteral("本机号码")))
                    step.writes += up::trunkOwnNumber(t, own);
            }
        }
        run.steps.append(step);
    }
    plan.runs.append(run);
}

// Plans two runs: the extension numbers marked in column 1, then the records marked in column 2.
// They are separate runs because the pause before the records belongs to a run and not to a step.
void planExtensions(PagePlan &plan, const ConfigGrids &grids)
{
    using memmap::DigitField;
    const ConfigGrid &ext = grids.ExtGrid;
    UploadRun numbers;
    for (int p = 1; p <= 256; ++p) {
        const QString number = ext.cell(1, p);
        // An empty number is passed over even when marked, so this page never clears an extension
        // number in the switch.
        if (number.isEmpty() || !marked(ext, 1, p))
            continue;
        UploadStep step;
        step.before = QStringLiteral("Nb%1").arg(p);
        if (checkDigits(plan, DigitField::ExtNumber, GridId::Ext, 1, p, number))
            step.writes = up::extNumber(p, number);
        numbers.steps.append(step);
    }
    UploadRun records;
    records.waitBeforeMs = 200;
    for (int p = 1; p <= 256; ++p) {
        if (!marked(ext, 2, p))
            continue;
        UploadStep step;
        step.before = QStringLiteral("Np%1").arg(p);
        // Stays unset when column 21 is empty. It is an optional because 0 is a real target here:
        // port 1 becomes 0 once counted from zero.
        std::optional<quint8> target;
        const QString t = ext.cell(21, p);
        if (!t.isEmpty()) {
            const int port = up::portOfNumber(grids, t);
            if (port > 0)
                target = memmap::portZeroBased(port);
            else
                plan.problems << problemText(GridId::Ext, 21, p, t, QStringLiteral("没有端口使用这个分机号码"));
        }
        step.writes = up::extRecord(grids, p, target);
        records.steps.append(step);
    }
    plan.runs.append(numbers);
    plan.runs.append(records);
}

// Sends all 32 groups without looking at marks. A trunk belongs to group g when its column in row
// g holds any text, and a group with no members is sent with an empty list.
void planTrunkGroups(PagePlan &plan, const ConfigGrids &grids)
{
    UploadRun run;
    for (int g = 1; g <= 32; ++g) {
        QList<int> members;
        for (int c = 1; c <= 32; ++c)
            if (!grids.LineGroupGrid.cell(c, g).isEmpty())
                members << c;
        run.steps.append({{}, up::trunkGroup(g, members), QString::number(g - 1)});
    }
    plan.runs.append(run);
}

void planRingGroups(PagePlan &plan, const ConfigGrids &grids)
{
    UploadRun run;
    // Turns one grid row into a list of ports in column order. Empty cells are dropped and the
    // rest close up: cells holding a number on port 5, nothing, and the unavailable text give the
    // list 5, 0.
    auto entries = [&](int row) {
        QList<int> ports;
        for (int c = 1; c <= 32; ++c) {
            const QString text = grids.RingGroupGrid.cell(c, row);
            if (text.isEmpty())
                continue;
            if (text == kUnavailable) {
                ports << 0;
                continue;
            }
            const int port = up::portOfNumber(grids, text);
            if (port == 0)
                plan.problems << problemText(GridId::RingGroup, c, row, text, QStringLiteral("没有端口使用这个分机号码"));
            else if (port > up::MaxRingMemberPort)
                plan.problems << problemText(GridId::RingGroup, c, row, text,
                                             QStringLiteral("端口%1超出响铃组能保存的端口").arg(port));
            // Added even after a problem, so the remaining cells are still checked and the user
            // sees every bad entry of the page at once.
            ports << port;
        }
        return ports;
    };
    for (int g = 1; g <= 32; ++g)
        run.steps.append({{}, up::dayRingGroup(g, entries(g)), QString::number(g - 1)});
    // Night groups 1 to 4 lie in grid rows 34 to 37. Their progress texts are "1" to "4", while
    // those of the day groups start at "0".
    for (int g = 1; g <= 4; ++g)
        run.steps.append({{}, up::nightRingGroup(g, entries(33 + g)), QString::number(g)});
    plan.runs.append(run);
}

} // namespace

memmap::Writes PagePlan::allWrites() const
{
    // Joins the writes in the order in which the runs and steps are sent; pauses and progress
    // texts are lost.
    memmap::Writes out;
    for (const UploadRun &r : runs)
        for (const UploadStep &s : r.steps)
            out += s.writes;
    return out;
}

PagePlan planPage(UploadPage page, const ConfigGrids &grids, const QString &defaultPassword)
{
    PagePlan plan;
    switch (page) {
    case UploadPage::System: planSystem(plan, grids, defaultPassword); break;
    case UploadPage::Trunks: planTrunks(plan, grids); break;
    case UploadPage::Extensions: planExtensions(plan, grids); break;
    case UploadPage::Passwords: planPasswords(plan, grids); break;
    case UploadPage::TrunkGroups: planTrunkGroups(plan, grids); break;
    case UploadPage::RingGroups: planRingGroups(plan, grids); break;
    }
    // The planners carry on after a problem in order to collect them all, so their half-built
    // output is thrown away here. A refused plan holds nothing but its problems.
    if (!plan.problems.isEmpty()) {
        plan.runs.clear();
        plan.cellTexts.clear();
        plan.skipped.clear();
    }
    return plan;
}

// ---------------------------------------------------------------------------

PageUpload::PageUpload(UploadPage page, PageUploads &owner) : m_page(page), m_owner(owner)
{
    m_autoStartTimer.setInterval(400);
    m_autoStartTimer.setSingleShot(true);
    m_autoStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_autoStartTimer, &QTimer::timeout, this, &PageUpload::onAutoStart);
}

namespace {
// Each window's caption, start button and object name, by page.
struct WindowTexts
{
    const char *caption;
    const char *button;
    const char *name;
};
const WindowTexts &windowTexts(UploadPage page)
{
    // Indexed by the value of UploadPage, so the rows must stay in the order of that enum.
    static const WindowTexts texts[UploadPageCount] = {
        {"系统参数上传", "上传系统参数", "SysupdateForm"},
        {"中继设置上传", "上传中继参数", "LineupdateForm"},
        {"分机设置上传", "上传分机参数", "UpextForm"},
        {"随身密码速拨码上传", "上传随身密码速拨码", "PasupdateForm"},
        {"中继分组上传", "上传中继分组", "linegroupupdateForm"},
        {"响铃组上传", "上传响铃组", "updateRinggroupForm"},
    };
    return texts[static_cast<int>(page)];
}
} // namespace

QString PageUpload::caption(UploadPage page) { return QString::fromUtf8(windowTexts(page).caption); }
QString PageUpload::buttonCaption(UploadPage page) { return QString::fromUtf8(windowTexts(page).button); }
QString PageUpload::objectName(UploadPage page) { return QString::fromLatin1(windowTexts(page).name); }

void PageUpload::startShowing()
{
    // Resets everything a former showing left behind; the cleared result reads as Closed until
    // finish sets another. It must not be called during an upload, because it drops the sending
    // flag without ending the job.
    m_showing = true;
    m_sending = false;
    m_panelVisible = false;
    m_buttonEnabled = true;
    m_result = {};
    emit stateChanged();
    m_autoStartTimer.start();
}

void PageUpload::onAutoStart()
{
    m_autoStartTimer.stop();
    // The flag is read when the timer fires, not when the window opens, so it can still change
    // during the 400 ms. Without it the window stays open and waits for the start button.
    if (m_owner.autoStart)
        startUpload();
}

void PageUpload::startUpload()
{
    // A second click, or a start after the showing has ended, does nothing. This keeps one page
    // from having two jobs under way.
    if (!m_showing || m_sending)
        return;
    m_autoStartTimer.stop();
    PageResult r;
    // Port, rights and plan are checked in this order before anything is changed. Each failure
    // goes through finish, which also closes the window.
    if (!m_owner.writer().link().port().isOpen()) {
        r.status = PageResult::PortClosed;
        finish(r);
        return;
    }
    if (m_owner.mayUpload && !m_owner.mayUpload(m_page)) {
        r.status = PageResult::NoRight;
        finish(r);
        return;
    }
    const QString fallback = m_owner.defaultPassword ? m_owner.defaultPassword() : PageUploads::readDefaultPassword();
    m_plan = planPage(m_page, m_owner.grids(), fallback);
    if (!m_plan.problems.isEmpty()) {
        r.status = PageResult::Refused;
        r.problems = m_plan.problems;
        finish(r);
        return;
    }
    // Done only after the plan is accepted, so a refused page leaves the grids as they were.
    memmap::applyTexts(m_owner.grids(), m_plan.cellTexts);

    // Opened once for all runs of the page and closed in finish. The earlier exits leave m_work at
    // 0, which tells finish that there is nothing to close.
    m_work = m_owner.writer().openConfigurationWork(caption(m_page));
    m_sending = true;
    m_buttonEnabled = false;
    m_panelVisible = true;
    m_sent = 0;
    emit stateChanged();
    startRun(0);
}

// Panel 9 texts by frame count, for one run.
void PageUpload::startRun(int index)
{
    // One past the last run means that every run ended well, so this is where a page finishes as
    // Sent.
    if (index >= m_plan.runs.size()) {
        PageResult r;
        r.status = PageResult::Sent;
        r.frames = m_sent;
        finish(r);
        return;
    }
    {
        const UploadRun &run = m_plan.runs[index];
        // Positions in m_texts count frames within one run, so the list and its cursor start
        // afresh each time, while m_sent adds up over the page.
        m_texts.clear();
        m_textsShown = 0;
        WriteJob job;
        // Ties each text to the number of frames queued so far. If trunk 1 has three frames and
        // trunk 2 none, the list is (0, "Co1"), (3, "Co2"), (3, "Co3").
        for (const UploadStep &s : run.steps) {
            if (!s.before.isEmpty())
                m_texts.append({static_cast<int>(job.frames.size()), s.before});
            job.frames += memmap::framesOf(s.writes);
            if (!s.after.isEmpty())
                m_texts.append({static_cast<int>(job.frames.size()), s.after});
        }
        job.check = SendCheck::PortOnly;
        job.metered = true;
        // The run's pause is counted from the moment the frames before it
        // have left the line.
        job.pauseBeforeMs = run.waitBeforeMs;
        job.configuration = true;
        job.what = caption(m_page);
        // The texts, the count and the end follow the frames off the line:
        // the next run, the next page's waits and the end message count from
        // the moment the last frame has left (or the port closed before).
        followLine(
            job, this,
            [this](int out) {
                m_runOut = out;
                showTexts(out);
            },
            [this, index](const WriteOutcome &o) { endRun(index, o); });
        // Shows the texts due before any frame has left. It comes before submit, so they are up
        // before the job can report progress.
        showTexts(0);
        m_owner.writer().submit(std::move(job));
    }
}

void PageUpload::endRun(int index, const WriteOutcome &o)
{
    m_sent += m_runOut;
    // Tested before `ok`, so a job stopped by the port check is reported as PortClosed and not as
    // a write failure.
    if (o.guard == GuardResult::PortClosed) {
        PageResult r;
        r.status = PageResult::PortClosed;
        r.frames = m_sent;
        finish(r);
    } else if (!o.ok) {
        PageResult r;
        r.status = PageResult::WriteFailed;
        r.error = o.error;
        r.frames = m_sent;
        finish(r);
    } else {
        startRun(index + 1);
    }
}

void PageUpload::showTexts(int sent)
{
    // Catches up when several texts are due: with "Co2" and "Co3" both at 3, a count of 3 sets
    // both and "Co3" remains. It relies on the counts never falling along the list, which startRun
    // ensures by adding them in frame order.
    while (m_textsShown < m_texts.size() && m_texts[m_textsShown].first <= sent)
        m_owner.panels().setText(StatusPanels::Operation, m_texts[m_textsShown++].second);
}

void PageUpload::finish(PageResult result)
{
    // Lets only the first ending of a showing through, so `finished` is emitted once.
    if (!m_showing)
        return;
    // What the plan left out is said whenever the page began to go out.
    if (m_sending)
        result.skipped = m_plan.skipped;
    // The flags are cleared only after `skipped` has been copied, as that copy depends on
    // m_sending. They are settled before the signals, so listeners see a page that may close.
    m_showing = false;
    m_sending = false;
    if (m_work) {
        m_owner.writer().closeConfigurationWork(m_work);
        m_work = 0;
    }
    m_autoStartTimer.stop();
    m_result = result;
    // The password window ends the chooser's auto-start (also when it sent nothing).
    if (m_page == UploadPage::Passwords)
        m_owner.autoStart = false;
    emit stateChanged();
    emit closeWindow();
    emit finished(m_result);
}

void PageUpload::closedByUser()
{
    if (!m_showing || m_sending)
        return;
    PageResult r;
    r.status = PageResult::Closed;
    finish(r);
}

// ---------------------------------------------------------------------------

PageUploads::PageUploads(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent)
    : QObject(parent), m_grids(grids), m_writer(writer), m_panels(panels)
{
    // Turns 0 to 5 into the enum's values, so UploadPageCount must match the enum. The pages have
    // no QObject parent; the array owns them, and each keeps a reference to this object.
    for (int i = 0; i < UploadPageCount; ++i)
        m_pages[static_cast<size_t>(i)] = std::make_unique<PageUpload>(static_cast<UploadPage>(i), *this);
}

PageUploads::~PageUploads() = default;

QString PageUploads::settingsFile()
{
    return ProgramFolder::file(QStringLiteral("upload.ini"));
}

QString PageUploads::readDefaultPassword()
{
    // Blanks around the value are trimmed so that they do not count towards the four characters.
    // The digits are not checked here but in planSystem, and only when the default is needed.
    return IniFile::read(settingsFile(), QStringLiteral("SysupdateForm"), QStringLiteral("DefaultPassword")).trimmed();
}
