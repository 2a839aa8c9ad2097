#pragma once
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The administrator check before the whole call table is cleared
// (清空话单库): the password typed must be the one of the user named
// "admin", whoever is logged in; it is checked against the stored hash.
// After MaxTries wrong passwords the clearing stays locked until the next
// login.
class ClearCallsGuard
{
public:
    static constexpr int MaxTries = 3;
    enum Check { Granted, Locked, WrongPassword };

    static QString administrator() { return QStringLiteral("admin"); }

    std::function<bool(const QString &typed)> passwordMatches;      // the password of user "admin"
    std::function<QString()> userName;                              // the logged-in user, for the run log

    // Before the password is asked for.
    Check mayAsk() const;
    // Checks a typed password; a wrong one counts a try.
    Check check(const QString &typed);
    int triesLeft() const { return m_triesLeft; }
    // A new login starts the count again.
    void reset() { m_triesLeft = MaxTries; }

    static QString text(Check c);

private:
    int m_triesLeft = MaxTries;
};

// Deletes every call of table `bill` in one transaction and notes it in the
// run log with the user's name. Returns false (with the reason) when the
// database refused; nothing is deleted then.
bool clearCallTable(QSqlDatabase db, const QString &user, qint64 *removed, QString *error);

// A deletion of stored calls (clearing the table, deleting a listed call),
// run on the connection it is given: true when done, false with the
// driver's text when the database refused it (nothing deleted then).
using CallDeletion = std::function<bool(QSqlDatabase db, QString *error)>;
// Runs a deletion where it takes its turn with the calls being stored (the
// call worker) and returns once it ended, keeping the window's events going
// while it waits. A deletion waits for the database at most the
// connection's busy time-out, so it always ends.
using CallDeletionRunner = std::function<bool(const CallDeletion &deletion, QString *error)>;
// Runs `deletion` through `runner`, or on `db` when there is no runner. A
// refusal is noted in the run log with the driver's text under `what`; the
// user is only told deletionRefusedText(). A deletion called off before it
// ran (the wait window's 取消) deleted nothing and sets `dropped`: nothing
// is told then.
bool runCallDeletion(const CallDeletionRunner &runner, QSqlDatabase db, const CallDeletion &deletion,
                     const QString &what, bool *dropped = nullptr);
// What the user is told when the database refused a deletion.
QString deletionRefusedText();
