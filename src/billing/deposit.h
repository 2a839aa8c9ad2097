#pragma once
#include "billing/callengine.h"
#include "config/memorymap.h"
#include "store/databasewriter.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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
// holds then; should that write fail too, the saved state is kept in
// Data/BARWAIT.txt and stored as soon as the database takes it: at the
// next start, or with the account's next bar. So the barred class is never
// saved as the one to restore, whenever the console stops.
//
// The deposit notice tells what the switch holds: a bar is announced once
// its frames have left the line and its saved state is stored; a bar that
// waits for a download or a configuration run says it will be done once
// that has ended; a bar that did not hold is not announced (the message
// about it says what the switch holds).
class DepositService : public QObject
{
    Q_OBJECT
public:
    DepositService(Database &database, ConfigGrids &grids, SwitchWriter &writer, QObject *parent = nullptr);

    // Data/BARWAIT.txt in the program folder: the saved states of bars the
    // switch holds that the database refused, one a line.
    static QString unstoredStatesFile();
    // Hands the saved states of that file to the database's writer (the
    // start, once the database is open); those it takes leave the file.
    void storeUnstoredStates();

    // The policy in force (the deposit window's two selections).
    ArrearsPolicy policy;

    // Where the writes run: `writer` waits for a job, `poster` hands one
    // over. Unset, they run on the service's own connection at once.
    DatabaseWriter writer;
    DatabasePoster poster;

    // ---- Deduction (DeductPrepaidBalance, after the engine's transaction)
    struct Notice {
        bool shown = false; // the deposit notice is shown with these lines
        QString line1;      // (a bar's line once its frames have left the
        QString line2;      // line and its saved state is stored)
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
    struct BarProgress;
    // Bars extension `number`; its saved state lives in the rows whose
    // `stateCol` equals `key`. `progress`, when given, hears of its frames
    // and its saved state.
    Outcome barExtension(const QString &number, const QString &stateCol, const QString &key, QString *note,
                         QString *error, const std::shared_ptr<BarProgress> &progress = {});
    Outcome restoreClass(const QString &saved, const QString &stateCol, const QString &key, QString *note,
                         QString *error);
    // Bars roaming account `pw`; with `detachName` the rows of that account
    // name also lose their extension (the top-up by name).
    Outcome barRoaming(const QString &pw, const QString &stateCol, const QString &key, const QString &detachName,
                       QString *note, QString *error, const std::shared_ptr<BarProgress> &progress = {});
    // What a bar's frames wait for before they go ("下载数据", "配置数据发送"),
    // or empty when they go now.
    QString barWaitsFor() const;
    // The hooks that tell `progress` (when there is one) of the frames, the
    // stored saved state and its refusal (which `refused` then handles).
    static std::function<void(bool ok)> framesHeard(const std::shared_ptr<BarProgress> &progress);
    static std::function<void()> storeHeard(const std::shared_ptr<BarProgress> &progress);
    static std::function<void(const QString &error)> refusalHeard(const std::shared_ptr<BarProgress> &progress,
                                                                  std::function<void(const QString &error)> refused);
    Outcome restoreRoaming(const QString &pw, const QString &name, QString *note, QString *error);

    // A booking in one transaction, waited for.
    bool write(const std::function<bool(AccountTable &accounts)> &work, QString *error);
    // What an enforcement changed in the rows of `key` = `value`: their
    // saved state (when given) and, first, the rows of account name
    // `detachName` lose their extension. A refusal is told, or handed to
    // `refused` when given; `stored` runs once it is stored. False when it
    // was refused at once (no poster).
    bool storeState(AccountKey key, const QString &value, const std::optional<QString> &saved,
                    const QString &detachName, std::function<void(const QString &error)> refused = {},
                    std::function<void()> stored = {});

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
    // A refused saved state of a bar the switch keeps: read back from here
    // and kept in the file until a write stores it (the next start, the
    // account's next bar). keepUnstored returns why the file could not take
    // it, if it could not.
    QString keepUnstored(AccountKey key, const QString &value, const QString &saved);
    void forgetUnstored(AccountKey key, const QString &value);
    bool unstored(AccountKey key, const QString &value) const;
    void loadUnstored();
    bool saveUnstored(QString *error);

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
    // `out` hears whether every frame has left the line.
    bool sendToSwitch(const memmap::Writes &writes, const QString &what, std::function<void()> undo,
                      QString *error, std::function<memmap::Writes()> reapply = {},
                      std::function<void(bool ok)> out = {});
    // The reapply of an extension's service class `word` in ExtGrid row
    // `row`, and of portable password `n` (empty: barred).
    std::function<memmap::Writes()> classWrites(int row, const QString &word);
    std::function<memmap::Writes()> passwordWrites(int n, const QString &password);
    bool linkUp() const;

    Database &m_db;
    // Saved states handed to the writer and not yet stored: the value to
    // read meanwhile and how many such writes are under way.
    struct PendingState {
        QString saved;
        int writes = 0;
    };
    QHash<QString, PendingState> m_pendingStates;
    // Refused saved states the switch still holds the bar for, as in the
    // file; `since` orders them against the writes handed over: a write
    // handed over after one was kept stores what is to be restored.
    struct UnstoredState {
        AccountKey key = AccountKey::Extension;
        QString value;
        QString saved;
        quint64 since = 0;
    };
    QHash<QString, UnstoredState> m_unstored;
    quint64 m_stateWrites = 0; // saved-state writes handed over so far
    QString m_unstoredPath = unstoredStatesFile();
    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    SwitchLink &m_link;
};
