#pragma once
#include "billing/callengine.h"
#include "config/memorymap.h"
#include "store/databasewriter.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class ConfigGrids;
class SwitchLink;
class SwitchWriter;
class Database;

// Service class words of an extension (ExtGrid column 4) in the order of
// their class digits: "0" 内线, "1" 市话, "2" 国内, "3" 国际. The arrears
// class (login.ini [OM] grade) indexes the same list.
namespace deposit {
const QStringList &classWords();
// The digit of a class word, -1 for any other text.
int classDigit(const QString &word);
// A whole amount of money as the top-up window takes it ("50", "-20", "0");
// nullopt for anything else (empty, "1.5", "5-3", too many digits).
std::optional<qint64> wholeAmountCents(const QString &text);
} // namespace deposit

// The arrears policy: whether calls are allowed while an account is in
// arrears, and the class an extension is lowered to when they are not.
// Kept in login.ini [OM] (grade "0".."3", arage "1"/"0"); the deposit window
// edits the copy that is in force.
struct ArrearsPolicy {
    bool allowed = false; // arage
    int grade = 0;        // 0..3: 内线, 市话, 国内, 国际

    QString classWord() const;
    // A stored grade outside 0..3 (or not a number) counts as 0.
    // A value that cannot be read takes its default and is named in `problems`.
    static ArrearsPolicy load(const QString &iniPath, QStringList *problems = nullptr);
    // Writes both keys; a grade outside 0..3 is written as 0.
    bool save(const QString &iniPath) const;
};

// Prepaid deposits: the switch side of a deduction that left an account in
// arrears (lower the extension's service class, clear the roaming account's
// portable password, save what was taken in exeuser.passorlev) and the
// deposit top-up (book money; give a barred account its service back, or
// bar it, while the link is up).
//
// Every database change of one booking is one transaction, run by the
// database's one writer (the call worker) when one is given. A booking of
// money waits for it; what an enforcement changes in the account rows (the
// saved state, a detached extension) is handed over once its frames went
// to the switch, without waiting, and read back from here until it was
// stored. A failing write to the switch leaves the grids and the saved state
// as they were, so the next deduction or top-up tries again. When the
// writer to the switch is busy (a paced wake-up or clock set) the frames
// wait their turn: a write that fails later puts the grids and the saved
// state back the same way, and says so. The other way round, a bar whose
// saved state the database refuses is undone on the switch (the class or
// password it took is sent back), and the message says what the switch
// holds then; should that write fail too, the saved state is kept here and
// stored again with the account's next bar, so the barred class is never
// saved as the one to restore.
class DepositService : public QObject
{
    Q_OBJECT
public:
    DepositService(Database &database, ConfigGrids &grids, SwitchWriter &writer, QObject *parent = nullptr);

    // The policy in force (the deposit window's two selections).
    ArrearsPolicy policy;

    // Where the writes run: `writer` waits for a job, `poster` hands one
    // over. Unset, they run on the service's own connection at once.
    DatabaseWriter writer;
    DatabasePoster poster;

    // ---- Deduction (DeductPrepaidBalance, after the engine's transaction)
    struct Notice {
        bool shown = false; // the deposit notice is shown with these lines
        QString line1;
        QString line2;
    };
    Notice DeductPrepaidBalance(const Deduction &d);

    // ---- Top-up (the deposit window's 确定)
    struct TopUpRequest {
        bool batch = false;  // 批量添加押金
        QString from, to;    // the range of extension numbers
        QString extension;   // 分机号码 (ComboBox1 text)
        QString account;     // 帐号名称 (ComboBox2 text)
        QString amount;      // 充值金额 (Edit1)
    };
    // What the balance box shows afterwards.
    struct BalanceBox {
        enum State { Unchanged, Shown, Emptied } state = Unchanged;
        QString text;
    };
    // A booking called off before it ran (the wait window's 取消) books and
    // tells nothing, and ends the top-up there.
    BalanceBox topUp(const TopUpRequest &req); // Confirm

    // The lists and balance box of the window.
    QStringList extensionList() const;   // distinct exeuser.ext
    QStringList accountNames() const;    // distinct exeuser.busername
    // symoney of the first row whose `ext` (byName false) or `busername`
    // equals key, as "0.00"; empty when there is none.
    QString balanceOf(const QString &key, bool byName);

    // The first ExtGrid row (1..256) whose number equals `number`, 0 if none.
    int extRow(const QString &number) const;

signals:
    // The deposit notice (TTisForm) with its two lines.
    void notice(const QString &line1, const QString &line2);
    // A problem of the enforcement the user should see (not modal).
    void problem(const QString &text);

private:
    enum class Outcome { NotFound, Unchanged, Done, SendFailed };
    // Bars extension `number`; its saved state lives in the rows whose
    // `stateCol` equals `key`.
    Outcome barExtension(const QString &number, const QString &stateCol, const QString &key, QString *note,
                         QString *error);
    Outcome restoreClass(const QString &saved, const QString &stateCol, const QString &key, QString *note,
                         QString *error);
    // Bars roaming account `pw`; with `detachName` the rows of that account
    // name also lose their extension (the top-up by name).
    Outcome barRoaming(const QString &pw, const QString &stateCol, const QString &key, const QString &detachName,
                       QString *note, QString *error);
    Outcome restoreRoaming(const QString &pw, const QString &name, QString *note, QString *error);

    // A booking in one transaction, waited for.
    bool write(const std::function<bool(AccountTable &accounts)> &work, QString *error);
    // What an enforcement changed in the rows of `key` = `value`: their
    // saved state (when given) and, first, the rows of account name
    // `detachName` lose their extension. A refusal is told, or handed to
    // `refused` when given. False when it was refused at once (no poster).
    bool storeState(AccountKey key, const QString &value, const std::optional<QString> &saved,
                    const QString &detachName, std::function<void(const QString &error)> refused = {});

    // What a bar took on the switch, for the case its saved state is refused.
    struct Bar {
        AccountKey key = AccountKey::Extension; // the rows whose saved state it is
        QString value = {};
        QString saved = {};       // the saved state that was refused
        int row = 0;              // an extension: its ExtGrid row,
        QString barredClass = {}; // the class it was lowered to
        QString before = {};      // and the class to put back
        int password = 0;         // a roaming account: its password number 1..64
        QString digits = {};      // and the password to put back
    };
    // The saved state of `bar` was refused: the switch gets back what the
    // bar took (unless something since changed it) and the user is told
    // what it holds.
    void barRefused(const Bar &bar, const QString &error);
    std::function<void(const QString &error)> undoWhenRefused(const Bar &bar);
    // Sends the bytes that put back what a bar took; `finished` runs once:
    // true when they have left the line, false with the reason. Behind a
    // download or a batch, `reapply` sets the grid cell again.
    void putBack(const memmap::Writes &writes, const QString &what, std::function<memmap::Writes()> reapply,
                 std::function<void(bool ok, const QString &error)> finished);
    // A refused saved state that only this service holds while the switch
    // keeps the bar, read back and stored again with the next bar.
    void keepUnstored(AccountKey key, const QString &value, const QString &saved);
    void forgetUnstored(AccountKey key, const QString &value);
    bool unstored(AccountKey key, const QString &value) const;

    bool topUpBatch(const TopUpRequest &req);
    bool topUpByExtension(const TopUpRequest &req, BalanceBox &box);
    void topUpByName(const TopUpRequest &req, BalanceBox &box);
    // Adds `cents` to maxmoney and symoney of the rows whose `col` equals
    // `key` in one transaction; false with the reason on failure.
    bool book(const QString &col, const QString &key, qint64 cents, QString *error);
    QString savedState(const QString &col, const QString &key) const;
    // Sends the bytes of one enforcement as a job of the writer. Idle writer:
    // written now, false with the reason on failure (the caller rolls back).
    // Busy writer: queued, true; `undo` runs if the write fails later.
    // During a download or a batch the job waits for its end; `reapply` then
    // puts the change into the grids again and gives the bytes anew.
    bool sendToSwitch(const memmap::Writes &writes, const QString &what, std::function<void()> undo,
                      QString *error, std::function<memmap::Writes()> reapply = {});
    // The reapply of an extension's service class `word` in ExtGrid row
    // `row`, and of portable password `n` (empty: barred).
    std::function<memmap::Writes()> classWrites(int row, const QString &word);
    std::function<memmap::Writes()> passwordWrites(int n, const QString &password);
    bool linkUp() const;

    Database &m_db;
    // Saved states handed to the writer and not yet stored: the value to
    // read meanwhile and how many such writes are under way; or a refused
    // one the switch still holds the bar for (`unstored`).
    struct PendingState {
        QString saved;
        int writes = 0;
        bool unstored = false;
    };
    QHash<QString, PendingState> m_pendingStates;
    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    SwitchLink &m_link;
};
