/*
 * Keeps the state behind the user window: the names, the record shown, the name it is stored
 * under, and whether a new one is being entered. openUser() sets the record and add() blanks it;
 * save() and remove() then find the row by m_storedName. Database work uses a fresh UserStore on
 * the connection m_db gives at that moment. Outcomes are told through prompter(), while a missing
 * right or a dropped write ends an operation without a message.
 */
#include "app/usersadmin.h"

#include "core/prompter.h"

#include <QtGlobal>

// When the query fails, m_names keeps the names read before.
bool UsersAdmin::reloadNames()
{
    UserStore store(m_db(), writer);
    const auto names = store.userNames();
    if (!names) {
        prompter().information(store.lastError());
        return false;
    }
    m_names = *names;
    return true;
}

// A failed reading of the names does not stop "admin" from being opened.
void UsersAdmin::LoadUsers()
{
    reloadNames();
    m_listText = QStringLiteral("admin");
    openUser(m_listText);
}

// The old record is wiped before the lookup, so no outcome leaves another user's fields standing.
// An error closes the record. A name not in the table leaves it open but blank, with m_storedName
// empty, which save() and remove() take to mean that there is no row to work on.
void UsersAdmin::openUser(const QString &name)
{
    if (name.isEmpty())
        return;
    m_listText = name;
    m_addMode = false;
    m_shown = Fields{};
    m_storedName.clear();
    UserStore store(m_db(), writer);
    UserRecord r;
    const UserStore::Found found = store.user(name, &r);
    if (found == UserStore::Found::Error) {
        m_open = false;
        prompter().information(store.lastError());
        return;
    }
    m_open = true;
    if (found == UserStore::Found::Yes) {
        m_shown.name = r.name;
        m_shown.displayName = r.displayName;
        m_shown.rights = r.rights;
        m_storedName = r.name;
    }
}

// The empty m_storedName marks that nothing is stored yet; m_listText goes on naming the user
// chosen before.
void UsersAdmin::add()
{
    if (!permitted())
        return;
    m_open = true;
    m_addMode = true;
    m_shown = Fields{};
    m_storedName.clear();
}

bool UsersAdmin::save(const Fields &edited)
{
    // Cleared ahead of the early returns, so that lastDropped() speaks of this call and not of an
    // earlier one.
    m_dropped = false;
    if (!m_open || !permitted())
        return false;
    UserStore store(m_db(), writer);
    if (m_addMode) {
        // The edits are kept before any check, and a refusal leaves add mode on, so the new record
        // can be corrected and saved again.
        m_shown = edited;
        if (edited.name.trimmed().isEmpty()) {
            prompter().information(QStringLiteral("用户帐号不能为空，请输入用户帐号！"));
            return false;
        }
        // Looked up before the insert so that a name already taken gets its own message; a failed
        // lookup stops the save as well.
        const UserStore::Found dup = store.exists(edited.name);
        if (dup == UserStore::Found::Error) {
            prompter().information(store.lastError());
            return false;
        }
        if (dup == UserStore::Found::Yes) {
            prompter().information(QStringLiteral("已经存在用户名为：") + edited.name
                                   + QStringLiteral("的用户请重新输入！"));
            return false;
        }
        const UserRecord rec{edited.name, edited.displayName, edited.rights};
        if (!store.addUser(rec, edited.password)) {
            m_dropped = store.lastWriteDropped();
            if (m_dropped)
                return false; // called off before it ran: nothing to tell
            qWarning("adding a user failed: %s", qPrintable(store.lastError()));
            prompter().information(QStringLiteral("用户添加失败？"));
            return false;
        }
        // openUser() ends add mode and sets m_storedName, so the next save updates this user
        // instead of adding another.
        reloadNames();
        openUser(edited.name);
        prompter().information(QStringLiteral("用户添加成功！"));
        return true;
    }
    // Browsing: the shown user is edited in place.
    if (m_storedName.isEmpty()) {
        // No stored user is shown (the list named one that does not exist).
        prompter().information(QStringLiteral("用户修改失败？\n用户“%1”不在用户表中，没有可以修改的记录：请点 添加用户 新建它，再保存。")
                                   .arg(m_listText));
        return false;
    }
    if (edited.name.trimmed().isEmpty()) {
        prompter().information(QStringLiteral("用户帐号不能为空，请输入用户帐号！"));
        return false;
    }
    // An unchanged name is not looked up, since it would find the user's own row. Renaming "li" to
    // "wang" goes on only if the lookup says No; an error stops it just as a taken name does.
    if (edited.name != m_storedName) {
        const UserStore::Found taken = store.exists(edited.name);
        if (taken != UserStore::Found::No) {
            prompter().information(QStringLiteral("用户修改失败？\n")
                                   + (taken == UserStore::Found::Yes
                                          ? QStringLiteral("已经存在用户名为：") + edited.name + QStringLiteral("的用户，请换一个用户帐号！")
                                          : store.lastError()));
            return false;
        }
    }
    const UserRecord rec{edited.name, edited.displayName, edited.rights};
    // Left unset for an empty edit, and updateUser() then leaves the password column out of its
    // statement.
    std::optional<QString> password;
    if (!edited.password.isEmpty())
        password = edited.password;
    if (!store.updateUser(m_storedName, rec, password)) {
        m_dropped = store.lastWriteDropped();
        if (m_dropped)
            return false; // called off before it ran: nothing to tell
        qWarning("saving a user failed: %s", qPrintable(store.lastError()));
        prompter().information(QStringLiteral("用户修改失败？\n") + store.lastError());
        return false;
    }
    reloadNames();
    // The row now bears the new name. After "li" became "wang", the next save must search for
    // "wang" or it would find no row.
    m_storedName = edited.name;
    m_listText = edited.name;
    m_shown = edited;
    m_shown.password.clear();
    prompter().information(QStringLiteral("用户修改成功！"));
    return true;
}

// The super-administrator check comes before the state checks and the question, so that refusal is
// told even when no record is open.
bool UsersAdmin::remove()
{
    m_dropped = false;
    if (!permitted())
        return false;
    // Neither the user that would be deleted nor the name the list box
    // reads may be the super-administrator.
    if (m_storedName == superAdmin() || m_listText == superAdmin()) {
        prompter().information(QStringLiteral("不能删除超级管理员帐号kestra!"));
        return false;
    }
    if (!m_open || m_addMode)
        return false;
    if (!prompter().question(QStringLiteral("确认要删除用户吗？")))
        return false;
    if (m_storedName.isEmpty()) {
        // The list names a user the table does not hold ("admin" of a new
        // database): there is nothing to delete.
        prompter().information(QStringLiteral("删除用户失败！\n用户“%1”不在用户表中，没有可以删除的记录。").arg(m_listText));
        return false;
    }
    UserStore store(m_db(), writer);
    if (!store.removeUser(m_storedName)) {
        m_dropped = store.lastWriteDropped();
        if (m_dropped)
            return false; // called off before it ran: nothing to tell
        qWarning("deleting a user failed: %s", qPrintable(store.lastError()));
        // removeUser() reports a failed write with this very sentence, but a missing row with
        // another text. The prefix test keeps the sentence from appearing twice.
        const QString why = store.lastError();
        prompter().information(why.startsWith(QStringLiteral("删除用户失败！")) ? why
                                                                           : QStringLiteral("删除用户失败！\n") + why);
        return false;
    }
    // Moves the state off the deleted user before the success message is shown.
    LoadUsers();
    prompter().information(QStringLiteral("删除用户成功！"));
    return true;
}

// The fields and m_storedName stay as they were; m_open alone keeps save() and remove() from the
// table.
void UsersAdmin::close()
{
    m_open = false;
    m_addMode = false;
}
