/*
 * Maps the ten numbered rights to the main-window controls they open, and works out which controls
 * the current session may use. The lists are function-local statics, built on first use and
 * returned by reference. UserSession holds the login state and emits changed() after a login or
 * logout. computeControlStates() asks allows() about each guarded control, then switches off those
 * a running clock set holds.
 */
#include "app/rights.h"

Rights Rights::all()
{
    Rights r;
    r.a.fill(true);
    return r;
}

const QStringList &rightCaptions()
{
    static const QStringList captions = {
        QStringLiteral("系统用户管理"),     QStringLiteral("交换机系统设置"), QStringLiteral("交换机分机设置"),
        QStringLiteral("交换机外线设置"),   QStringLiteral("交换机随身密码设置"), QStringLiteral("计费话单查看"),
        QStringLiteral("计费资费设置"),     QStringLiteral("分机押金/叫醒设置"), QStringLiteral("话单颜色设置"),
        QStringLiteral("话费查询统计")};
    return captions;
}

// Rights count from one and the table from zero: n = 8 reads table[7], the seven controls of a8. A
// number outside 1 to 10 gets the shared empty list instead of an index beyond the array.
const QStringList &controlsOfRight(int n)
{
    // a3 opens the extension settings and a4 the trunk settings, as the
    // captions of their check boxes say.
    static const std::array<QStringList, 10> table = {
        QStringList{QStringLiteral("N11")},
        QStringList{QStringLiteral("AdvGlowButton5")},
        QStringList{QStringLiteral("AdvGlowButton4")},
        QStringList{QStringLiteral("AdvGlowButton7")},
        QStringList{QStringLiteral("AdvGlowButton11")},
        QStringList{QStringLiteral("AdvGlowButton16")},
        QStringList{QStringLiteral("AdvGlowButton12")},
        QStringList{QStringLiteral("AdvGlowButton13"), QStringLiteral("AdvGlowButton17"),
                    QStringLiteral("AdvGlowButton18"), QStringLiteral("AdvGlowButton19"),
                    QStringLiteral("AdvGlowButton20"), QStringLiteral("N24"), QStringLiteral("N25")},
        QStringList{QStringLiteral("AdvGlowButton14")},
        QStringList{QStringLiteral("AdvGlowButton15")},
    };
    static const QStringList empty;
    if (n < 1 || n > 10)
        return empty;
    return table[static_cast<size_t>(n - 1)];
}

const QStringList &switchControls()
{
    static const QStringList list = {
        QStringLiteral("N3"),              QStringLiteral("AdvGlowButton2"),  QStringLiteral("AdvGlowButton8"),
        QStringLiteral("AdvGlowButton9"),  QStringLiteral("AdvGlowButton22"), QStringLiteral("AdvGlowButton21"),
        QStringLiteral("AdvGlowButton23"), QStringLiteral("AdvGlowButton24"), QStringLiteral("AdvGlowButton30"),
        QStringLiteral("AdvGlowButton41"), QStringLiteral("AdvGlowButton43")};
    return list;
}

const QStringList &sessionControls()
{
    static const QStringList list = {QStringLiteral("N13"), QStringLiteral("N12"), QStringLiteral("N18")};
    return list;
}

const QStringList &guardedControls()
{
    // Built once from the other lists, so a control added to one of them becomes guarded without a
    // change here.
    static const QStringList list = [] {
        QStringList all;
        for (int n = 1; n <= 10; ++n)
            all += controlsOfRight(n);
        all += switchControls();
        all += sessionControls();
        all.removeDuplicates();
        return all;
    }();
    return list;
}

const QStringList &clockBusyControls()
{
    static const QStringList list = {QStringLiteral("AdvGlowButton23"), QStringLiteral("AdvGlowButton24"),
                                     QStringLiteral("AdvGlowButton30"), QStringLiteral("AdvGlowButton2"),
                                     QStringLiteral("AdvGlowButton21")};
    return list;
}

// The fields are set before changed() goes out, so that a directly connected slot reads the new
// session whole.
void UserSession::logIn(const QString &user, const Rights &rights, bool master)
{
    m_loggedIn = true;
    m_master = master;
    m_rights = rights;
    m_currentUser = user;
    emit changed();
}

void UserSession::logOut()
{
    m_loggedIn = false;
    m_master = false;
    m_rights = Rights::none();
    emit changed();
}

// Controls outside the guarded list pass first, even while logged out. With a3 alone,
// AdvGlowButton4 passes through its own right and N3 through switchRight(), but AdvGlowButton5 is
// refused because it belongs to a2.
bool UserSession::allows(const QString &control) const
{
    if (!guardedControls().contains(control))
        return true;
    if (!m_loggedIn)
        return false;
    if (sessionControls().contains(control))
        return true;
    if (m_rights.switchRight() && switchControls().contains(control))
        return true;
    for (int n = 1; n <= 10; ++n)
        if (m_rights.has(n) && controlsOfRight(n).contains(control))
            return true;
    return false;
}

QHash<QString, bool> computeControlStates(const UserSession &session, const RunningOperations &ops)
{
    QHash<QString, bool> states;
    for (const QString &name : guardedControls()) {
        bool on = session.allows(name);
        // A running clock set can only take a control away. With a2, AdvGlowButton23 is on, turns
        // off while clockSet is true, and is on again in the next computation after it; without a
        // switch right it is off throughout.
        if (ops.clockSet && clockBusyControls().contains(name))
            on = false;
        states.insert(name, on);
    }
    return states;
}
