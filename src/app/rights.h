#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

// The ten rights of a console user (a1 .. a10) and the main-window controls
// each one opens.
struct Rights {
    std::array<bool, 10> a{}; // a[0] is right a1

    bool has(int n) const { return n >= 1 && n <= 10 && a[static_cast<size_t>(n - 1)]; }
    void set(int n, bool on) { a[static_cast<size_t>(n - 1)] = on; }
    // a2, a3, a4 or a5: the user may work on the switch.
    bool switchRight() const { return has(2) || has(3) || has(4) || has(5); }

    static Rights all();
    static Rights none() { return {}; }
    bool operator==(const Rights &) const = default;
};

// Captions of the right check boxes of the user window, a1 .. a10.
const QStringList &rightCaptions();

// Controls of the main window that a right enables (by object name). The
// switch controls follow any switch right; the session items follow any login.
const QStringList &controlsOfRight(int n);
const QStringList &switchControls();
const QStringList &sessionControls();
// Every control the rights decide about: what the logged-out state disables.
const QStringList &guardedControls();
// The five buttons a clock set holds while its frames go out.
const QStringList &clockBusyControls();

// Who is logged in and with which rights. Shared by the windows: the main
// window computes its controls from it, and every action checks it again
// when it runs.
class UserSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool loggedIn() const { return m_loggedIn; }
    const Rights &rights() const { return m_rights; }
    // The user name typed at the last successful login (kept after logout).
    QString currentUser() const { return m_currentUser; }

    // `master`: the master login of the settings, not a row of the user
    // table (its password is set only by pbxconsole --set-master-password).
    void logIn(const QString &user, const Rights &rights, bool master = false);
    bool isMaster() const { return m_loggedIn && m_master; }
    void logOut();

    // What the rights alone allow for one control (false while logged out;
    // true for controls the rights do not govern).
    bool allows(const QString &control) const;

signals:
    void changed();

private:
    bool m_loggedIn = false;
    bool m_master = false;
    Rights m_rights;
    QString m_currentUser;
};

// Operations that hold controls while they run.
struct RunningOperations {
    bool clockSet = false;
};

// The enabled state of every guarded control from the session and the
// running operations: the one place that decides it.
QHash<QString, bool> computeControlStates(const UserSession &session, const RunningOperations &ops);
