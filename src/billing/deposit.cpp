/*
 * Tops up deposits and, by the balance, bars or restores an extension's class or a roaming
 * account's password on the switch. A bar reads the state saved before, hands the frames to the
 * writer and then stores what it took, so that a later top-up can give it back. Either half can
 * fail late: undo callbacks then bring grid, database and switch back together. A saved state the
 * database refused while the switch keeps the bar waits in memory and in a file until a later
 * write stores it.
 */
#include "billing/deposit.h"
#include "config/gridcells.h"

#include "core/prompter.h"
#include "billing/accountingtables.h"
#include "billing/money.h"
#include "billing/sqlstep.h"
#include "config/configgrids.h"
#include "config/memorymap.h"
#include "link/switchlink.h"
#include "link/switchwriter.h"
#include "store/database.h"
#include "store/inifile.h"
#include "store/programfolder.h"
#include "store/runlog.h"
#include "store/safefile.h"
#include "store/sqltransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Grid rows and roaming accounts count from 1, which leaves 0 free to mean "not found" in extRow()
// and passwordNumber().
const int kGridRows = 256;
const int kPasswords = 64;
const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");
// Marks an error text that is meant for the user as it is (a stored amount
// that is not a number), as against the driver's text of a refusal.
const QChar kShownAsIs(0x1f);

// The message for a refused booking: the user's text as it is, or the
// refusal in Chinese with the driver's text in the run log.
QString refusal(const QString &what, const QString &error)
{
    if (error.startsWith(kShownAsIs))
        return what + QStringLiteral("失败：") + error.mid(1);
    return databasewriter::refusedText(what, error);
}

// One transaction: `work` throws SqlFail or BadAmount, or returns false, to
// roll back.
bool inTransaction(QSqlDatabase db, const std::function<bool()> &work, QString *error)
{
    // `error` is written without a null test, so it must point to a string. When `work` returns
    // false it stays untouched, and exceptions other than the two caught below pass on to the
    // caller.
    SqlTransaction tx(std::move(db));
    if (!tx.isOpen()) {
        *error = tx.error();
        return false;
    }
    try {
        if (!work())
            return false;
    } catch (const SqlFail &e) {
        *error = e.text;
        return false;
    } catch (const BadAmount &bad) {
        *error = kShownAsIs + bad.text();
        return false;
    }
    if (!tx.commit()) {
        *error = tx.error();
        return false;
    }
    return true;
}

// A column other than ext or pw ends as the account name and is not refused. loadUnstored()
// therefore compares the column text once more after the call.
AccountKey keyOf(const QString &column)
{
    if (column == QLatin1String("ext"))
        return AccountKey::Extension;
    if (column == QLatin1String("pw"))
        return AccountKey::RoamingAccount;
    return AccountKey::Name;
}

// The roaming account number 1..64 of a pw text ("05"), 0 for anything else.
int passwordNumber(const QString &pw)
{
    // " 6 " and "06" both give 6, while "65", "abc" and the empty text give 0, so callers can test
    // the result like a flag.
    bool ok = false;
    const int n = pw.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= kPasswords ? n : 0;
}

// Empty text gives false. Plain 0 to 9 are compared by hand because QChar::isDigit() would also
// accept the digits of other scripts.
bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

// Row 7 becomes "007", so a saved class has four characters: the class digit and the row. The
// largest row, 256, just fits.
QString row3(int row)
{
    return QStringLiteral("%1").arg(row, 3, 10, QLatin1Char('0'));
}

// The writer's job for the bytes of one enforcement. Never refused and
// never lost to a download or a batch: the frames wait for its end, and
// then `reapply` carries the change into the grids it has rewritten.
WriteJob enforcementJob(const memmap::Writes &writes, const QString &what,
                        std::function<memmap::Writes()> reapply)
{
    WriteJob job;
    job.frames = memmap::framesOf(writes);
    job.what = QStringLiteral("押金 ") + what;
    job.waitsForConfiguration = true;
    // The frames are replaced as a whole after the wait, since those encoded now may no longer
    // match grids that a download has rewritten. Without `reapply` the job keeps the frames of the
    // moment it was asked for.
    if (reapply)
        job.afterWaiting = [reapply = std::move(reapply)](QVector<Command> &frames) {
            frames = memmap::framesOf(reapply());
        };
    return job;
}

// The database refused the saved state of a bar (`lost` names it); `holds`
// says what the switch holds now; `undoError` why putting the bar back
// failed, if it did. The driver's text goes to the run log.
QString barRefusedText(const QString &lost, const QString &driverText, const QString &undoError,
                       const QString &holds)
{
    // Building the text also writes the run log, so call this once per message and not to try a
    // wording.
    RunLog::writeRunLog(QStringLiteral("押金欠费处理失败：") + driverText);
    QString text = QStringLiteral("押金欠费处理失败：数据库正忙或无法写入，") + lost + QStringLiteral("没有保存");
    if (!undoError.isEmpty())
        text += QStringLiteral("，撤销也未能写入交换机：") + undoError;
    return text + QStringLiteral("。\r\n") + holds;
}

QString extensionBarredText(const QString &word)
{
    return QStringLiteral("系统已自动将该分机的等级设为") + word + QStringLiteral("!");
}

const QString kRoamingBarredText = QStringLiteral("系统已自动将该漫游账号禁用!");

} // namespace

// ---------------------------------------------------------------- helpers

const QStringList &deposit::classWords()
{
    // The position in this list is the digit kept in a saved class and in the policy's grade, so
    // the order must stay as it is: "2007" means 国内 for row 7.
    static const QStringList words = {QStringLiteral("内线"), QStringLiteral("市话"), QStringLiteral("国内"),
                                      QStringLiteral("国际")};
    return words;
}

// A word that is not in the list gives -1; test for it before using the result as a digit.
int deposit::classDigit(const QString &word)
{
    return static_cast<int>(classWords().indexOf(word));
}

std::optional<qint64> deposit::wholeAmountCents(const QString &text)
{
    // Nine digits at most keep the product with 100 below 10^11, far inside qint64. "-50" gives
    // -5000; "12.5", "+5" and the empty text give no value, which callers must tell apart from an
    // amount of 0.
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,9}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong() * 100;
}

// A grade outside 0..3 counts as 0, the same fallback that save() writes, so the word used for a
// bar and the stored grade agree.
QString ArrearsPolicy::classWord() const
{
    return deposit::classWords().value(grade >= 0 && grade <= 3 ? grade : 0);
}

ArrearsPolicy ArrearsPolicy::load(const QString &iniPath, QStringList *problems)
{
    IniFile ini(iniPath);
    ini.load();
    ArrearsPolicy p;
    bool ok = false;
    const QString gradeText = ini.value(QStringLiteral("OM"), QStringLiteral("grade"), QStringLiteral("0"));
    const int g = gradeText.trimmed().toInt(&ok);
    p.grade = ok && g >= 0 && g <= 3 ? g : 0;
    // A number out of range is reported like text that is no number: grade 7 sets p.grade to 0,
    // which then differs from g.
    if (problems && (!ok || p.grade != g))
        *problems << IniFile::unreadableValueText(iniPath, QStringLiteral("OM"), QStringLiteral("grade"), gradeText,
                                                  QStringLiteral("0"));
    p.allowed = ini.boolValue(QStringLiteral("OM"), QStringLiteral("arage"), false, problems);
    return p;
}

bool ArrearsPolicy::save(const QString &iniPath) const
{
    IniFile ini(iniPath);
    // Gives up when the present file cannot be loaded, so that nothing is written over a file
    // whose other entries are unknown.
    if (!ini.load())
        return false;
    ini.setValue(QStringLiteral("OM"), QStringLiteral("grade"), QString::number(grade >= 0 && grade <= 3 ? grade : 0));
    ini.setBool(QStringLiteral("OM"), QStringLiteral("arage"), allowed);
    return ini.save();
}

// ---------------------------------------------------------------- service

// A bar's two halves after the deduction returned: its frames leaving the
// line and its saved state being stored. `ended` runs once, when both have
// (true), or when either failed (false: told elsewhere); not before it is
// given (arm).
struct DepositService::BarProgress {
    // An outcome can arrive before arm(), because a job may finish while it is being submitted;
    // the flags hold it until then. `told` makes the end final, so a second failure is not
    // reported again.
    bool out = false, stored = false, failed = false, told = false;
    std::function<void(bool held)> ended;

    void frames(bool ok) { note(ok, out); }
    void state(bool ok) { note(ok, stored); }
    void arm(std::function<void(bool held)> e)
    {
        ended = std::move(e);
        check();
    }

private:
    void note(bool ok, bool &half)
    {
        // Both results stick. Frames out followed by a refused state leaves out and failed true
        // and ends with held = false; the other order gives the same.
        half = half || ok;
        failed = failed || !ok;
        check();
    }
    void check()
    {
        // One success alone keeps waiting for the other half, whereas one failure ends it at once.
        if (told || !ended || (!failed && !(out && stored)))
            return;
        // Set before the call, so that a callback that leads back here finds the end already told.
        told = true;
        ended(!failed);
    }
};

DepositService::DepositService(Database &database, ConfigGrids &grids, SwitchWriter &writer, QObject *parent)
    : QObject(parent), m_db(database), m_grids(grids), m_writer(writer), m_link(writer.link())
{
    // This just fills m_unstored from the file; storeUnstoredStates() has to be called for the
    // database to be offered the entries.
    loadUnstored();
}

std::function<void(bool ok)> DepositService::framesHeard(const std::shared_ptr<BarProgress> &progress)
{
    // Top-ups pass no progress and get an empty function, which sendToSwitch() tests before it
    // calls. Otherwise the lambda holds the shared pointer, so the progress outlives the deduction
    // while the frames wait.
    if (!progress)
        return {};
    return [progress](bool ok) { progress->frames(ok); };
}

std::function<void()> DepositService::storeHeard(const std::shared_ptr<BarProgress> &progress)
{
    // Reports success alone; a refused store reaches the same progress through refusalHeard().
    // Both have to be passed to storeState(), or an armed progress might wait for its second half
    // without end.
    if (!progress)
        return {};
    return [progress] { progress->state(true); };
}

std::function<void(const QString &error)>
DepositService::refusalHeard(const std::shared_ptr<BarProgress> &progress, std::function<void(const QString &)> refused)
{
    if (!progress)
        return refused;
    return [progress, refused = std::move(refused)](const QString &error) {
        // The progress hears of the failure first. Once it is armed, the notice of the arrears
        // without the bar thus comes ahead of the message that `refused` gives.
        progress->state(false);
        refused(error);
    };
}

QString DepositService::barWaitsFor() const
{
    // With a download and a run both under way the text names the download. An empty result means
    // that neither is.
    if (m_writer.configurationReadRunning())
        return QStringLiteral("下载数据");
    if (!m_writer.openRuns().isEmpty())
        return QStringLiteral("配置数据发送");
    return QString();
}

bool DepositService::sendToSwitch(const memmap::Writes &writes, const QString &what,
                                  std::function<void()> undo, QString *error,
                                  std::function<memmap::Writes()> reapply, std::function<void(bool ok)> out)
{
    WriteJob job = enforcementJob(writes, what, std::move(reapply));
    // While submit() runs the outcome comes back to the caller, whose
    // transaction commits or rolls back on it. A job that has to wait ends
    // after the booking was committed: a failed write then undoes the
    // switch-side state itself.
    auto decidedNow = std::make_shared<bool>(true);
    // Shared flags, because the lambdas live on when the job waits. `done` writes this one and
    // `left`, which comes after it, reads it: a failed write followed by left(true) still tells
    // `out` false.
    auto failed = std::make_shared<bool>(false);
    if (out)
        job.left = [failed, out](bool left) { out(left && !*failed); };
    job.done = [this, what, decidedNow, failed, undo = std::move(undo)](const WriteOutcome &o) {
        *failed = !o.ok;
        // During submit() a failure goes back as the return value and the caller resets its own
        // cell, so running `undo` here as well would do the work twice.
        if (*decidedNow || o.ok)
            return;
        try {
            undo();
        } catch (const SqlFail &e) {
            emit problem(databasewriter::refusedText(QStringLiteral("押金欠费处理"), e.text));
        }
        emit problem(QStringLiteral("押金欠费处理未能写入交换机（") + what + QStringLiteral("）：") + o.error);
    };
    // No outcome yet counts as success: the caller goes on to store the saved state, and a failure
    // that comes later runs `undo`.
    const std::optional<WriteOutcome> o = m_writer.submit(std::move(job));
    *decidedNow = false;
    if (o && !o->ok) {
        *error = o->error;
        return false;
    }
    return true;
}

std::function<memmap::Writes()> DepositService::classWrites(int row, const QString &word)
{
    // Returns a function and not bytes, as the job runs it after its wait. It sets the class in
    // the grid again and encodes from the grid as it then stands, so a downloaded class cannot
    // cancel the bar or the restore.
    return [this, row, word] {
        m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, word);
        return memmap::Encoder(m_grids).cell(GridId::Ext, 4, row);
    };
}

std::function<memmap::Writes()> DepositService::passwordWrites(int n, const QString &password)
{
    return [this, n, password] {
        m_grids.PasGrid.setCell(PasCol::Password, n, password);
        // An empty password stands for a bar and takes its bytes from barredPortablePassword();
        // digits go through the encoder. The grid is set in both cases, so that it shows what is
        // being sent.
        return password.isEmpty() ? memmap::barredPortablePassword(n)
                                  : memmap::Encoder(m_grids).cellWith(GridId::Pas, 1, n, password);
    };
}

int DepositService::extRow(const QString &number) const
{
    // The texts are compared exactly, so "0801" does not find "801", and the first of several
    // equal numbers wins.
    for (int r = 1; r <= kGridRows; ++r)
        if (m_grids.ExtGrid.cell(ExtCol::Number, r) == number)
            return r;
    return 0;
}

bool DepositService::linkUp() const
{
    // Top-ups ask this after the booking: with the line closed the money is still booked, and just
    // the switch side is left out.
    return m_link.checkGuard(SendCheck::LinkOnly) == GuardResult::Ok;
}

namespace {
QString pendingKey(AccountKey key, const QString &value)
{
    // The kind of key is part of the text, so extension 801 and an account named 801 have separate
    // entries.
    return QString::number(int(key)) + QLatin1Char('\x1f') + value;
}
} // namespace

QString DepositService::savedState(const QString &col, const QString &key) const
{
    // Looks from the newest state to the oldest: a write still on its way, then one the database
    // refused, then the table. Reading the table alone could miss the class saved a moment ago,
    // and a second bar would then save the barred class as the one to restore.
    const QString pending = pendingKey(keyOf(col), key);
    if (const auto it = m_pendingStates.constFind(pending); it != m_pendingStates.constEnd())
        return it->saved;
    if (const auto it = m_unstored.constFind(pending); it != m_unstored.constEnd())
        return it->saved;
    return AccountTable(m_db).savedState(keyOf(col), key);
}

bool DepositService::write(const std::function<bool(AccountTable &accounts)> &work, QString *error)
{
    // `work` is copied, but the callers' lambdas refer to their own local variables. A `writer`
    // must therefore not return before the job has ended.
    const DatabaseJob job = [work](Database &db, QString *e) {
        return inTransaction(db.db(), [&] {
            AccountTable accounts(db);
            return work(accounts);
        }, e);
    };
    if (writer)
        return writer(job, error);
    return job(m_db, error);
}

bool DepositService::storeState(AccountKey key, const QString &value, const std::optional<QString> &saved,
                                const QString &detachName, std::function<void(const QString &error)> refused,
                                std::function<void()> stored)
{
    // A missing `saved` leaves the stored state alone, while an empty string overwrites it.
    // Detaching the extension shares the transaction, so both changes are kept or neither.
    const DatabaseJob job = [key, value, saved, detachName](Database &db, QString *e) {
        return inTransaction(db.db(), [&] {
            AccountTable accounts(db);
            if (!detachName.isEmpty())
                accounts.clearExtension(AccountKey::Name, detachName);
            if (saved)
                accounts.setSavedState(key, value, *saved);
            return true;
        }, e);
    };
    if (!refused)
        refused = [this](const QString &e) {
            emit problem(databasewriter::refusedText(QStringLiteral("押金欠费处理"), e));
        };
    const QString pending = pendingKey(key, value);
    // Numbers the writes in the order they are handed over; keepUnstored() stamps its entries with
    // the latest number, which lets `finished` compare their ages.
    const quint64 write = ++m_stateWrites;
    // Stored: a saved state kept for the account before this write was
    // handed over is no longer needed (the database holds what is to be
    // restored now).
    auto finished = [this, pending, write, counted = bool(saved), refused, stored](bool ok, const QString &e) {
        if (ok && counted) {
            const auto it = m_unstored.find(pending);
            // An entry kept at 5 is dropped by write 6 but not by write 5: it was made after that
            // write was handed over, so the older success must not remove it.
            if (it != m_unstored.end() && it->since < write) {
                m_unstored.erase(it);
                QString error;
                if (!saveUnstored(&error))
                    RunLog::writeRunLog(QStringLiteral("无法改写文件 ") + m_unstoredPath + QStringLiteral("：") + error);
            }
        }
        if (!ok)
            refused(e);
        else if (stored)
            stored();
    };
    // Without a poster the callbacks run before this returns, and the result is the real one. With
    // a poster the result is true at once and a refusal arrives through `refused` alone, so
    // callers must not read true as "stored".
    if (!poster) {
        QString e;
        const bool ok = job(m_db, &e);
        finished(ok, e);
        return ok;
    }
    // Entered before the job is posted, so that savedState() already gives the new value while the
    // write waits its turn.
    if (saved) {
        PendingState &p = m_pendingStates[pending];
        p.saved = *saved;
        ++p.writes;
    }
    poster(job, [this, pending, counted = bool(saved), finished](bool ok, const QString &e) {
        // Two writes queued for one account make the count 2 with the later value. The first to
        // end leaves 1 and keeps the entry, the second removes it; erasing at the first would
        // uncover an outdated state in the table.
        if (counted) {
            const auto it = m_pendingStates.find(pending);
            if (it != m_pendingStates.end() && --it->writes <= 0)
                m_pendingStates.erase(it);
        }
        // Runs after the pending entry is settled, because the callbacks may look up or store a
        // state for the same account.
        finished(ok, e);
    });
    return true;
}

QString DepositService::unstoredStatesFile()
{
    return ProgramFolder::file(QStringLiteral("Data/BARWAIT.txt"));
}

QString DepositService::keepUnstored(AccountKey key, const QString &value, const QString &saved)
{
    // The entry stays in memory even when the file cannot be written, so this run of the program
    // can still store it. The returned text is the file's error, empty when it was written.
    m_unstored.insert(pendingKey(key, value), UnstoredState{key, value, saved, m_stateWrites});
    QString error;
    if (!saveUnstored(&error))
        return error;
    return QString();
}

void DepositService::forgetUnstored(AccountKey key, const QString &value)
{
    // The file is left alone when there was no entry for the account.
    if (!m_unstored.remove(pendingKey(key, value)))
        return;
    QString error;
    if (!saveUnstored(&error))
        RunLog::writeRunLog(QStringLiteral("无法改写文件 ") + m_unstoredPath + QStringLiteral("：") + error);
}

bool DepositService::unstored(AccountKey key, const QString &value) const
{
    return m_unstored.contains(pendingKey(key, value));
}

namespace {
// A line of Data/BARWAIT.txt: the column the account is found by, its value
// and the saved state, separated by tabs, the value percent-encoded (UTF-8).
const char *const kKeyColumns[] = {"ext", "pw", "busername"};
} // namespace

void DepositService::loadUnstored()
{
    if (!QFileInfo::exists(m_unstoredPath))
        return;
    // Read without waiting: a FIFO in its place would hold up the start.
    QByteArray bytes;
    QString error;
    if (!SafeFile::readRegular(m_unstoredPath, 1 << 20, &bytes, &error)) {
        RunLog::writeRunLog(QStringLiteral("无法读取文件 ") + m_unstoredPath + QStringLiteral("：") + error);
        return;
    }
    for (const QByteArray &line : bytes.split('\n')) {
        // trimmed() takes off the carriage return that saveUnstored() writes before the line feed.
        // A line without exactly three fields is passed over and does not stop the rest.
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() != 3)
            continue;
        const QString column = QString::fromLatin1(fields[0]);
        // keyOf() turns an unknown word into Name, so the column is compared back: "foo" would
        // give Name, whose column is "busername", and the line is skipped.
        const AccountKey key = keyOf(column);
        if (column != QLatin1String(kKeyColumns[int(key)]))
            continue;
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1]));
        // Since 0 lies below the number of any write counted later, so the next state stored for
        // the account removes the entry.
        m_unstored.insert(pendingKey(key, value),
                          UnstoredState{key, value, QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2])), 0});
    }
}

bool DepositService::saveUnstored(QString *error)
{
    // With nothing left to keep the file is removed and not written empty; a file that is already
    // absent counts as success.
    if (m_unstored.isEmpty()) {
        if (QFile::exists(m_unstoredPath) && !QFile::remove(m_unstoredPath)) {
            *error = QStringLiteral("无法删除该文件");
            return false;
        }
        return true;
    }
    QList<UnstoredState> states = m_unstored.values();
    // Sorting by column and value gives the same entries the same bytes, whatever order the
    // container returns them in.
    std::sort(states.begin(), states.end(), [](const UnstoredState &a, const UnstoredState &b) {
        return std::pair(int(a.key), a.value) < std::pair(int(b.key), b.value);
    });
    QByteArray bytes;
    // Percent-encoding keeps a tab or line end inside an account name from splitting the line when
    // it is read back. The column is written by the enum's number, so kKeyColumns must follow the
    // order of AccountKey.
    for (const UnstoredState &u : std::as_const(states))
        bytes += QByteArray(kKeyColumns[int(u.key)]) + '\t' + u.value.toUtf8().toPercentEncoding() + '\t'
                 + u.saved.toUtf8().toPercentEncoding() + "\r\n";
    ProgramFolder::ensureParent(m_unstoredPath);
    return ProgramFolder::writeReplacing(m_unstoredPath, bytes, error);
}

void DepositService::storeUnstoredStates()
{
    // Goes over a copy: without a poster storeState() erases the stored entry from m_unstored
    // before it returns, which would upset a loop over the container itself.
    const QList<UnstoredState> states = m_unstored.values();
    for (const UnstoredState &u : states)
        storeState(u.key, u.value, u.saved, {}, [this, u](const QString &e) {
            emit problem(databasewriter::refusedText(QStringLiteral("押金欠费处理"), e) + QStringLiteral("\r\n")
                         + QStringLiteral("账号 %1 被限制前的状态仍记在 %2 中，下次启动或再次限制时保存。")
                               .arg(u.value, QDir::toNativeSeparators(m_unstoredPath)));
        });
}

void DepositService::putBack(const memmap::Writes &writes, const QString &what,
                             std::function<memmap::Writes()> reapply,
                             std::function<void(bool ok, const QString &error)> finished)
{
    WriteJob job = enforcementJob(writes, what, std::move(reapply));
    // `done` tells a failed write, `left` (always after it) that the
    // frames are out: the user hears once, when the switch holds it.
    auto failure = std::make_shared<std::optional<QString>>();
    job.done = [failure](const WriteOutcome &o) {
        if (!o.ok)
            *failure = o.error;
    };
    // Frames that did not leave although no write failed are told as a closed port. `finished` may
    // run inside submit() or much later, so what it uses must not belong to the caller's stack.
    job.left = [failure, finished = std::move(finished)](bool left) {
        if (*failure)
            finished(false, **failure);
        else
            finished(left, left ? QString() : QStringLiteral("串口已关闭"));
    };
    m_writer.submit(std::move(job));
}

std::function<void(const QString &error)> DepositService::undoWhenRefused(const Bar &bar)
{
    // The bar is copied, because a refusal can arrive long after the method that made the bar has
    // returned.
    return [this, bar](const QString &error) { barRefused(bar, error); };
}

void DepositService::barRefused(const Bar &bar, const QString &error)
{
    // The grid cell the bar changed: the extension's class or the roaming
    // account's password (emptied by the bar), and what it took.
    const bool extension = bar.row != 0;
    ConfigGrid &grid = extension ? m_grids.ExtGrid : m_grids.PasGrid;
    const GridId gridId = extension ? GridId::Ext : GridId::Pas;
    const int col = extension ? int(ExtCol::ServiceClass) : int(PasCol::Password);
    const int row = extension ? bar.row : bar.password;
    const QString barred = extension ? bar.barredClass : QString();
    const QString taken = extension ? bar.before : bar.digits;
    const QString account = QStringLiteral("%1").arg(bar.password, 2, 10, QLatin1Char('0'));
    const QString what = extension ? grid.cell(ExtCol::Number, row) : QStringLiteral("No.") + account;
    const QString lost = extension ? QStringLiteral("分机") + what + QStringLiteral("原有的等级（") + taken + QStringLiteral("）")
                                   : QStringLiteral("漫游账号") + account + QStringLiteral("的随身密码");
    if (grid.cell(col, row) != barred) {
        // Restored or changed since: the switch holds what the grid shows.
        emit problem(barRefusedText(lost, error, {},
                                    extension ? QStringLiteral("交换机中该分机的等级现为") + grid.cell(col, row)
                                                    + QStringLiteral("。")
                                              : QStringLiteral("交换机中该随身密码已恢复。")));
        return;
    }
    // The grid gets the old value before the encoding, since cell() takes the bytes from the grid.
    // The reapply function passed along repeats both steps should the job have to wait.
    grid.setCell(col, row, taken);
    putBack(memmap::Encoder(m_grids).cell(gridId, col, row), what,
            extension ? classWrites(row, taken) : passwordWrites(row, taken),
            [this, bar, &grid, col, row, barred, taken, extension, lost, error](bool ok, const QString &e) {
                if (ok) {
                    // The bar is gone from the switch, so an entry still waiting for it would
                    // later store a state for a bar that no longer exists.
                    forgetUnstored(bar.key, bar.value);
                    emit problem(barRefusedText(
                        lost, error, {},
                        extension ? QStringLiteral("已撤销这次限制，交换机中该分机的等级已恢复为") + taken
                                        + QStringLiteral("；该账号仍欠费，下一次扣费时将再次限制。")
                                  : QStringLiteral("已撤销这次禁用，交换机中该随身密码已恢复；"
                                                   "该账号仍欠费，下一次扣费时将再次禁用。")));
                    return;
                }
                // The switch keeps the bar: so does the grid, and the saved
                // state waits in the file for the database (unless something
                // else changed the cell meanwhile).
                QString where = QStringLiteral("记入 ") + QDir::toNativeSeparators(m_unstoredPath)
                                + QStringLiteral("，数据库可以写入后（下次启动或下一次扣费时）保存");
                if (grid.cell(col, row) == taken) {
                    grid.setCell(col, row, barred);
                    // Kept after the barred value is back in the cell, so grid, switch and the
                    // remembered state agree again; the next deduction finds the entry through
                    // unstored() and stores it once more.
                    if (const QString fileError = keepUnstored(bar.key, bar.value, bar.saved); !fileError.isEmpty())
                        where = QStringLiteral("由本程序记住（无法记入 ") + QDir::toNativeSeparators(m_unstoredPath)
                                + QStringLiteral("：") + fileError
                                + QStringLiteral("，退出程序前请排除故障），下一次扣费时再次保存");
                }
                emit problem(barRefusedText(
                    lost, error, e,
                    (extension ? QStringLiteral("交换机中该分机的等级仍为") + barred + QStringLiteral("；原有的等级")
                               : QStringLiteral("交换机中该随身密码仍为已清除；原有的密码"))
                        + where + QStringLiteral("，充值后照常恢复。")));
            });
}

DepositService::Outcome DepositService::barExtension(const QString &number, const QString &stateCol,
                                                     const QString &key, QString *note, QString *error,
                                                     const std::shared_ptr<BarProgress> &progress)
{
    const int row = extRow(number);
    if (!row)
        return Outcome::NotFound;
    const QString saved = savedState(stateCol, key);
    const QString current = m_grids.ExtGrid.cell(ExtCol::ServiceClass, row);
    const QString word = policy.classWord();
    // A usable state is a class digit 0 to 3 followed by this very row: for row 7 "2007" fits,
    // while "2008" speaks of another row and "5007" of no class.
    const bool savedClass = saved.size() == 4 && saved.mid(1) == row3(row) && saved[0] >= QLatin1Char('0')
                            && saved[0] <= QLatin1Char('3');
    // What this bar takes: the class it finds, or the one a bar saved before.
    Bar bar{.key = keyOf(stateCol), .value = key, .saved = saved, .row = row, .barredClass = word,
            .before = savedClass ? deposit::classWords().value(saved[0].digitValue()) : current};
    // An extension that merely stands at the policy's class, with no saved state, does not stop
    // here. It goes on below, so that its own class is saved for the top-up.
    if (saved.size() == 4 && current == word) {
        // Already barred at this class. A saved state that the database
        // refused and the switch kept the bar for is stored again.
        if (savedClass && unstored(bar.key, key))
            storeState(bar.key, key, saved, {}, undoWhenRefused(bar));
        return Outcome::Unchanged;
    }
    // A repeated bar (the class was changed since, or the policy's class
    // changed) keeps the class the first bar saved, so that the top-up
    // restores the class the extension had before it was ever barred.
    QString newSaved;
    // Row 12 at 国际 saves "3012". If someone then sets it to 市话 and it is barred again, "3012" is
    // kept and not replaced by "1012".
    if (savedClass)
        newSaved = saved;
    else
        newSaved = (deposit::classDigit(current) >= 0 ? QString::number(deposit::classDigit(current)) : QString())
                   + row3(row);
    bar.saved = newSaved;

    // Set before the encoding, which reads the grid. The price is that a failed send has to put
    // the old class back below.
    m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, word);
    const memmap::Writes writes = memmap::Encoder(m_grids).cell(GridId::Ext, 4, row);
    // A write that fails after it waited gives the extension its class and
    // the account its saved state back, so the next deduction bars it again.
    auto undo = [this, row, word, current, saved, stateCol, key] {
        // Reset just when the cell still shows the class of this bar, so a class set by someone in
        // the meantime survives the undo.
        if (m_grids.ExtGrid.cell(ExtCol::ServiceClass, row) == word)
            m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, current);
        storeState(keyOf(stateCol), key, saved, {});
    };
    // Read before the send, so that the note describes the situation in which the job was handed
    // over.
    const QString waitsFor = barWaitsFor();
    // The switch comes first: when the frames fail at once, nothing has been stored yet and
    // resetting the cell is enough.
    if (!sendToSwitch(writes, number, undo, error, classWrites(row, word), framesHeard(progress))) {
        m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, current);
        return Outcome::SendFailed;
    }
    // Refused, the bar is undone on the switch and the user told so.
    if (!storeState(keyOf(stateCol), key, newSaved, {}, refusalHeard(progress, undoWhenRefused(bar)),
                    storeHeard(progress)))
        return Outcome::Unchanged;
    *note = waitsFor.isEmpty() ? extensionBarredText(word)
                               : waitsFor + QStringLiteral("结束后，系统将把该分机的等级设为") + word + QStringLiteral("!");
    return Outcome::Done;
}

DepositService::Outcome DepositService::restoreClass(const QString &saved, const QString &stateCol,
                                                     const QString &key, QString *note, QString *error)
{
    if (saved.size() != 4 || !allDigits(saved))
        return Outcome::NotFound;
    // "3012" splits into class digit 3 and row 12. The digits were checked above, so toInt()
    // cannot fail here.
    const int row = saved.mid(1, 3).toInt();
    if (row < 1 || row > kGridRows)
        return Outcome::NotFound; // no record exists for it: nothing may be sent
    const int digit = saved.left(1).toInt();
    // A digit above 3 names no class: "7012" restores row 12 to 国际, and the note then says that no
    // earlier class was found.
    const QString word = deposit::classWords().value(digit <= 3 ? digit : 3);
    const QString current = m_grids.ExtGrid.cell(ExtCol::ServiceClass, row);
    if (current == word)
        return Outcome::Unchanged;
    m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, word);
    const memmap::Writes writes = memmap::Encoder(m_grids).cell(GridId::Ext, 4, row);
    auto undo = [this, row, word, current, saved, stateCol, key] {
        if (m_grids.ExtGrid.cell(ExtCol::ServiceClass, row) == word)
            m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, current);
        // Needed because the state is emptied below while the job may still be waiting. If the
        // write then fails, the extension stays barred and the next top-up must find the state
        // again.
        storeState(keyOf(stateCol), key, saved, {});
    };
    if (!sendToSwitch(writes, m_grids.ExtGrid.cell(ExtCol::Number, row), undo, error, classWrites(row, word))) {
        m_grids.ExtGrid.setCell(ExtCol::ServiceClass, row, current);
        return Outcome::SendFailed;
    }
    // Emptied after the send was accepted; on a send that failed at once the state stays stored
    // for another attempt.
    storeState(keyOf(stateCol), key, QString(), {});
    *note = digit <= 3 ? QStringLiteral("分机账号已恢复原有等级！") + CRLF + QStringLiteral("原有的等级为") + word
                             + QStringLiteral("!")
                       : QStringLiteral("没有找到原有等级！") + CRLF + QStringLiteral("恢复的等级为国际!");
    return Outcome::Done;
}

DepositService::Outcome DepositService::barRoaming(const QString &pw, const QString &stateCol, const QString &key,
                                                   const QString &detachName, QString *note, QString *error,
                                                   const std::shared_ptr<BarProgress> &progress)
{
    const int n = passwordNumber(pw);
    if (!n)
        return Outcome::NotFound;
    // The roaming account number is the row of PasGrid itself, so no search is needed as it is for
    // an extension.
    const QString password = m_grids.PasGrid.cell(PasCol::Password, n);
    const QString saved = savedState(stateCol, key);
    // For account 6 the state "061234" fits: two digits of number, four of password. "071234"
    // belongs to account 7 and is not used.
    const bool savedPassword = saved.size() == 6 && passwordNumber(saved.left(2)) == n;
    if (password.isEmpty()) {
        // Already cleared: only the account's extension is detached, and a
        // saved state that the database refused while the switch kept the
        // bar is stored again.
        if (savedPassword && unstored(keyOf(stateCol), key)) {
            const Bar bar{.key = keyOf(stateCol), .value = key, .saved = saved, .password = n, .digits = saved.mid(2)};
            storeState(bar.key, key, saved, detachName, undoWhenRefused(bar));
        } else if (!detachName.isEmpty()) {
            // The missing state means that the column is not touched: an empty cell offers no
            // password worth saving, and a state stored earlier must not be overwritten.
            storeState(AccountKey::Name, detachName, std::nullopt, detachName);
        }
        return Outcome::Unchanged;
    }
    // A repeated bar keeps the password the first bar saved. The state is
    // the account number in two digits, then the four of the password (an
    // account stored as "6" saves "06").
    const QString newSaved = savedPassword ? saved : twoDigitAccountNumber(pw) + password;
    const Bar bar{.key = keyOf(stateCol), .value = key, .saved = newSaved, .password = n, .digits = newSaved.mid(2)};
    // A write that fails after it waited gives the grid its password and the
    // account its saved state back: the next deduction bars it again.
    auto undo = [this, n, password, saved, stateCol, key] {
        // Filled again just when the cell is still empty, so a password entered while the job
        // waited is not replaced.
        if (m_grids.PasGrid.cell(PasCol::Password, n).isEmpty())
            m_grids.PasGrid.setCell(PasCol::Password, n, password);
        storeState(keyOf(stateCol), key, saved, {});
    };
    const QString waitsFor = barWaitsFor();
    // The barring bytes do not come from the grid, so the cell can keep its password until the
    // send is accepted. A send that fails at once thus needs no reset, unlike in barExtension().
    if (!sendToSwitch(memmap::barredPortablePassword(n), QStringLiteral("No.") + pw, undo, error,
                      passwordWrites(n, QString()), framesHeard(progress)))
        return Outcome::SendFailed;
    // Emptied before the store, because a refusal that comes at once runs barRefused(), which
    // takes a cell that is not empty as already restored.
    m_grids.PasGrid.setCell(PasCol::Password, n, QString());
    // Refused, the bar is undone on the switch and the user told so.
    if (!storeState(keyOf(stateCol), key, newSaved, detachName, refusalHeard(progress, undoWhenRefused(bar)),
                    storeHeard(progress)))
        return Outcome::Unchanged;
    *note = waitsFor.isEmpty() ? QStringLiteral("漫游账号已清除登陆权限！") + CRLF + QStringLiteral("对应的随身密码：No.")
                                     + pw + QStringLiteral("已清除!")
                               : waitsFor + QStringLiteral("结束后，系统将清除该漫游账号的登陆权限（随身密码：No.") + pw
                                     + QStringLiteral("）!");
    return Outcome::Done;
}

DepositService::Outcome DepositService::restoreRoaming(const QString &pw, const QString &name, QString *note,
                                                       QString *error)
{
    // Two separate decisions: a valid number in `pw` detaches the extension from the account, and
    // a valid saved state brings the password back. Either can happen without the other.
    const bool detach = passwordNumber(pw) != 0;
    const QString saved = savedState(QStringLiteral("busername"), name);
    const int n = saved.size() == 6 ? passwordNumber(saved.left(2)) : 0;
    const QString password = saved.mid(2);
    // "061234" gives account 6 and password "1234". A state of another length, with a number
    // outside 1..64 or with other characters in the password, restores nothing.
    const bool restore = n && allDigits(password);
    if (!detach && !restore)
        return Outcome::Unchanged;
    const QString detachName = detach ? name : QString();
    if (!restore) {
        // Nothing to send, so the extension is detached in the database alone and the saved state
        // is left as it is.
        storeState(AccountKey::Name, name, std::nullopt, detachName);
        return Outcome::Unchanged;
    }
    auto undo = [this, n, password, saved, name] {
        // Clears the cell again if it still holds the restored password, and the saved state goes
        // back with it, so that a later top-up can repeat the restore.
        if (m_grids.PasGrid.cell(PasCol::Password, n) == password)
            m_grids.PasGrid.setCell(PasCol::Password, n, QString());
        storeState(AccountKey::Name, name, saved, {});
    };
    // cellWith() is given the password directly, as the grid does not hold it yet; the cell
    // follows below once the send was accepted.
    if (!sendToSwitch(memmap::Encoder(m_grids).cellWith(GridId::Pas, 1, n, password), QStringLiteral("No.") + saved.left(2),
                      undo, error, passwordWrites(n, password)))
        return Outcome::SendFailed;
    storeState(AccountKey::Name, name, QString(), detachName);
    m_grids.PasGrid.setCell(PasCol::Password, n, password);
    *note = QStringLiteral("漫游账号已恢复登陆权限！") + CRLF + QStringLiteral("对应的随身密码：No.") + saved.left(2)
            + QStringLiteral("已恢复!");
    return Outcome::Done;
}

// ---------------------------------------------------------------- deduction

DepositService::Notice DepositService::DeductPrepaidBalance(const Deduction &d)
{
    // Nothing is booked here; this just acts on arrears. `shown` stays false without arrears, for
    // an unknown number and after a refused database access, the last two being told through
    // problem().
    Notice out;
    if (!d.inArrears())
        return out;
    QString note, error;
    auto failed = [&](const QString &what) {
        emit problem(QStringLiteral("押金欠费处理未能写入交换机（") + what + QStringLiteral("）：") + error);
    };
    // A bar is told once its frames have left the line and its saved state
    // is stored; one that waits says so meanwhile; one that did not hold is
    // not told (its message says what the switch holds), the arrears are.
    auto progress = std::make_shared<BarProgress>();
    QString barred; // the second line once the bar holds
    Outcome o = Outcome::Unchanged;
    try {
        // The extension decides when both numbers are given; the roaming account is then not
        // looked at.
        if (!d.extension.isEmpty()) {
            out.line1 = QStringLiteral("分机账号：") + d.extension + QStringLiteral(" 押金已到额度");
            // Where the policy allows arrears nothing is barred: the outcome stays Unchanged and
            // the first line is told on its own.
            if (!policy.allowed) {
                o = barExtension(d.extension, QStringLiteral("ext"), d.extension, &note, &error, progress);
                if (o == Outcome::NotFound) {
                    emit problem(QStringLiteral("分机号码不存在，请点击下载数据按钮，同步交换机数据！"));
                    return out;
                }
                barred = extensionBarredText(policy.classWord());
                if (o == Outcome::SendFailed)
                    failed(d.extension);
            }
        } else {
            out.line1 = QStringLiteral("漫游账号：") + d.roamingAccount + QStringLiteral(" 押金已到额度!");
            if (!policy.allowed) {
                out.line2 = QStringLiteral("系统已自动关闭该漫游账号的登录权限!");
                o = barRoaming(d.roamingAccount, QStringLiteral("pw"), d.roamingAccount, QString(), &note, &error,
                               progress);
                if (o == Outcome::NotFound) {
                    emit problem(QStringLiteral("错误的话单，不存在该漫游账号！"));
                    return out;
                }
                barred = kRoamingBarredText;
                if (o == Outcome::SendFailed) {
                    out.line2.clear(); // the password is still there
                    failed(d.roamingAccount);
                }
            }
        }
    } catch (const SqlFail &e) {
        emit problem(databasewriter::refusedText(QStringLiteral("押金欠费处理"), e.text));
        return out;
    }
    out.shown = true;
    // Without Done no second message is to be expected, so the notice goes out now. A roaming
    // account that was already barred keeps the second line set above.
    if (o != Outcome::Done) {
        emit notice(out.line1, out.line2);
        return out;
    }
    const QString waitsFor = barWaitsFor();
    if (!waitsFor.isEmpty()) {
        // Its frames wait for a download or a run: what will be done, now.
        out.line2 = d.extension.isEmpty() ? waitsFor + QStringLiteral("结束后，系统将禁用该漫游账号!") : note;
        emit notice(out.line1, out.line2);
    } else {
        out.line2 = barred;
    }
    // Armed last, so that the notice about waiting comes before the final one. If both halves have
    // ended by now, the final notice is emitted inside this call; otherwise it follows later,
    // hence the copied texts.
    progress->arm([this, line1 = out.line1, barred](bool held) { emit notice(line1, held ? barred : QString()); });
    return out;
}

// ---------------------------------------------------------------- top-up

QStringList DepositService::extensionList() const
{
    try {
        return AccountTable(m_db).distinctExtensions();
    } catch (const SqlFail &) {
        // A refused read ends as an empty list, which the caller cannot tell from a table without
        // extensions.
        return {};
    }
}

QStringList DepositService::accountNames() const
{
    try {
        return AccountTable(m_db).distinctNames();
    } catch (const SqlFail &) {
        return {};
    }
}

QString DepositService::balanceOf(const QString &key, bool byName)
{
    try {
        const QList<AccountTable::Deposit> rows =
            AccountTable(m_db).deposits(byName ? AccountKey::Name : AccountKey::Extension, key);
        // The first row stands for the account. Empty text means no row, a refused read or a
        // stored amount that is no number; the top-ups then leave the switch as it is.
        if (!rows.isEmpty())
            return money::formatCents(rows.first().balanceCents);
    } catch (const SqlFail &) {
    } catch (const BadAmount &bad) {
        emit problem(bad.text());
    }
    return QString();
}

bool DepositService::book(const QString &col, const QString &key, qint64 cents, QString *error)
{
    return write(
        [&](AccountTable &accounts) {
            // All rows found by the key get the full amount, and reading them inside the
            // transaction keeps another booking from slipping in between. With -500 cents stored,
            // a top-up of 20 adds 2000 and leaves 1500; a negative amount lowers both sums.
            for (AccountTable::Deposit d : accounts.deposits(keyOf(col), key)) {
                d.totalCents += cents;
                d.balanceCents += cents;
                accounts.setDeposit(d);
            }
            return true;
        },
        error);
}

DepositService::BalanceBox DepositService::topUp(const TopUpRequest &req)
{
    BalanceBox box;
    // Turns false when a step ended in a way that should stop the rest; otherwise a request that
    // also names an account goes on to a second booking by name. In a batch the single extension
    // is ignored.
    bool next = true;
    if (req.batch)
        next = topUpBatch(req);
    else if (!req.extension.isEmpty())
        next = topUpByExtension(req, box);
    if (next && !req.account.isEmpty())
        topUpByName(req, box);
    return box;
}

bool DepositService::topUpBatch(const TopUpRequest &req)
{
    if (req.from.isEmpty() || req.to.isEmpty()) {
        prompter().information(QStringLiteral("请输入起始的分机号码"));
        return false;
    }
    const std::optional<qint64> cents = deposit::wholeAmountCents(req.amount);
    // "0" is caught here with its own message. "12.5" has no cents, so write() is not called below
    // and the batch ends with the general failure text.
    if (req.amount.isEmpty() || (cents && *cents == 0)) {
        prompter().information(QStringLiteral("押金金额不能为空为零"));
        return false;
    }
    bool okFrom = false, okTo = false;
    const qint64 from = req.from.trimmed().toLongLong(&okFrom);
    const qint64 to = req.to.trimmed().toLongLong(&okTo);
    QString error;
    // The whole range is one booking: all its accounts or none.
    const bool ok = cents && okFrom && okTo
                    && write(
                        [&](AccountTable &accounts) {
                            for (AccountTable::ExtensionDeposit e : accounts.extensionDeposits()) {
                                // The extension numbers n of the range as decimal text
                                // without leading zeros: "0801" is not 801.
                                bool isNumber = false;
                                const qint64 n = e.extension.toLongLong(&isNumber);
                                // Both ends belong to the range: 800 to 802 takes 800, 801 and
                                // 802. An extension that is not a plain number is passed over and
                                // does not make the batch fail.
                                if (!isNumber || QString::number(n) != e.extension || n < from || n > to)
                                    continue;
                                e.deposit.totalCents += *cents;
                                e.deposit.balanceCents += *cents;
                                accounts.setDeposit(e.deposit);
                            }
                            return true;
                        },
                        &error);
    if (!ok && databasewriter::wasDropped(error))
        return false; // called off before it ran: nothing booked, nothing told
    if (!ok) {
        // A stored deposit that is not a number says which account it is.
        prompter().information(error.startsWith(kShownAsIs) ? QStringLiteral("押金批量充值失败\r\n") + error.mid(1)
                                                            : QStringLiteral("押金批量充值失败"));
        if (!error.isEmpty() && !error.startsWith(kShownAsIs))
            RunLog::writeRunLog(QStringLiteral("押金批量充值失败：") + error);
        return false;
    }
    prompter().information(QStringLiteral("押金批量充值成功！"));
    return true;
}

bool DepositService::topUpByExtension(const TopUpRequest &req, BalanceBox &box)
{
    const QString &E = req.extension;
    const QString &A = req.amount;
    if (A.isEmpty()) {
        prompter().information(QStringLiteral("分机号码和充值金额不能为空！"));
        // True although nothing was booked, so that topUp() still goes on to the account name.
        return true;
    }
    const std::optional<qint64> cents = deposit::wholeAmountCents(A);
    if (!cents) {
        prompter().information(QStringLiteral("充值金额必须为整数！"));
        return false;
    }
    QString note, error;
    try {
        if (!AccountTable(m_db).exists(AccountKey::Extension, E)) {
            prompter().information(QStringLiteral("没有此分机，请检查！"));
            return false;
        }
        // The booking is committed before the switch is touched. A write that fails afterwards
        // does not take the money back; the note then says that it is booked.
        if (!book(QStringLiteral("ext"), E, *cents, &error)) {
            if (!databasewriter::wasDropped(error)) // called off before it ran: nothing to tell
                prompter().information(refusal(QStringLiteral("押金充值"), error));
            return false;
        }
        box = {BalanceBox::Shown, balanceOf(E, false)};
        if (linkUp() && !box.text.isEmpty()) {
            const qint64 balance = money::parseSignedCents(box.text).value_or(0);
            // A balance of exactly 0 still counts as arrears and takes the other branch; from one
            // cent upwards the class is restored.
            if (balance > 0) {
                box = {BalanceBox::Emptied, {}};
                const QString saved = savedState(QStringLiteral("ext"), E);
                // Other lengths cannot be a saved class, and without one the extension was not
                // barred through this column, so nothing is sent.
                if (saved.size() == 4
                    && restoreClass(saved, QStringLiteral("ext"), E, &note, &error) == Outcome::SendFailed)
                    note = QStringLiteral("押金已入账，但写入交换机失败：") + error;
            } else if (!policy.allowed) {
                const Outcome o = barExtension(E, QStringLiteral("ext"), E, &note, &error);
                if (o == Outcome::NotFound) {
                    prompter().information(QStringLiteral("该分机号码不存在，请在账号设置中修改此分机账户！"));
                    return false;
                }
                if (o == Outcome::SendFailed)
                    note = QStringLiteral("押金已入账，但写入交换机失败：") + error;
            }
        }
    } catch (const SqlFail &e) {
        prompter().information(databasewriter::refusedText(QStringLiteral("押金充值"), e.text));
        return false;
    }
    // The note is empty when the switch side had nothing to change, and the message then ends
    // after the amount.
    prompter().information(QStringLiteral("分机号码:") + E + QStringLiteral("押金充值成功,") + CR
                           + QStringLiteral("押金充值的金额是:") + A + QStringLiteral("元") + CR + note);
    return true;
}

void DepositService::topUpByName(const TopUpRequest &req, BalanceBox &box)
{
    const QString &N = req.account;
    const QString &A = req.amount;
    if (A.isEmpty()) {
        prompter().information(QStringLiteral("用户帐号和押金充值金额不能为空！"));
        return;
    }
    const std::optional<qint64> cents = deposit::wholeAmountCents(A);
    if (!cents) {
        prompter().information(QStringLiteral("充值金额必须为整数！"));
        return;
    }
    const QString name = QStringLiteral("busername");
    const QString invalid = QStringLiteral("该账号中的分机不存在，也不存在随身密码组号，为无效账号！");
    QString note, error;
    try {
        if (!AccountTable(m_db).exists(AccountKey::Name, N)) {
            prompter().information(QStringLiteral("没有此用户帐号，请检查！"));
            return;
        }
        if (!book(name, N, *cents, &error)) {
            if (!databasewriter::wasDropped(error))
                prompter().information(refusal(QStringLiteral("押金充值"), error));
            return;
        }
        box = {BalanceBox::Shown, balanceOf(N, true)};
        if (linkUp() && !box.text.isEmpty()) {
            const qint64 balance = money::parseSignedCents(box.text).value_or(0);
            // An account with a roaming number is handled by its password alone; its extension
            // matters just when that number is empty.
            const AccountTable::Numbers numbers = AccountTable(m_db).numbersOf(N);
            const QString pw = numbers.roamingAccount;
            const QString ext = numbers.extension;
            Outcome o = Outcome::Unchanged;
            if (balance > 0) {
                // Emptied for arrears that lead to a bar as well, whereas topUpByExtension()
                // leaves the balance shown in that case.
                box = {BalanceBox::Emptied, {}};
                if (!pw.isEmpty()) {
                    o = restoreRoaming(pw, N, &note, &error);
                } else {
                    if (!extRow(ext)) {
                        prompter().information(invalid);
                        return;
                    }
                    if (!numbers.found) {
                        prompter().information(QStringLiteral("无效的账号！必须设置分机号码或者随身密码组号！"));
                        return;
                    }
                    // The state is looked up by account name here, while a deduction saves it by
                    // extension or roaming number; the column passed to restoreClass() has to
                    // match the one used for this lookup.
                    const QString saved = savedState(name, N);
                    if (saved.size() == 4)
                        o = restoreClass(saved, name, N, &note, &error);
                }
            } else if (!policy.allowed) {
                box = {BalanceBox::Emptied, {}};
                // The name is passed twice: as the key under which the password is saved and as
                // the account whose extension is detached in the same transaction.
                if (!pw.isEmpty())
                    o = barRoaming(pw, name, N, N, &note, &error);
                else if ((o = barExtension(ext, name, N, &note, &error)) == Outcome::NotFound) {
                    prompter().information(invalid);
                    return;
                }
            }
            // Replaces whatever note there was, since the user has to learn both facts: the money
            // is booked and the switch did not take the change.
            if (o == Outcome::SendFailed)
                note = QStringLiteral("押金已入账，但写入交换机失败：") + error;
        }
    } catch (const SqlFail &e) {
        prompter().information(databasewriter::refusedText(QStringLiteral("押金充值"), e.text));
        return;
    }
    prompter().information(QStringLiteral("帐号名称:") + N + QStringLiteral("押金充值成功,") + CR
                           + QStringLiteral("押金充值的金额是:") + A + QStringLiteral("元") + CR + note);
}
