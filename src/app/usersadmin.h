#pragma once
#include "app/userstore.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// The user window's work without the window: the user list, the record the
// window shows, add mode, and 保存 / 删除用户 with their messages.
class UsersAdmin
{
public:
    // Every change checks the session's right to manage users (a1, menu
    // 用户管理) when it runs, not only when the window was opened.
    UsersAdmin(std::function<QSqlDatabase()> db, const UserSession &session)
        : m_db(std::move(db)), m_session(session)
    {
    }

    // What the window shows: the edits and check boxes.
    struct Fields {
        QString name;        // 用户帐号
        QString displayName; // 用户姓名
        QString password;    // 用户密码: empty keeps the stored one
        Rights rights;
    };

    // Where the user table is written (the database's one writer); unset:
    // on the connection `db` gives.
    DatabaseWriter writer;

    // Fills the list and opens user "admin" (FormShow, and after a delete).
    void LoadUsers();
    // Opens the user of that name (ComboBox1Click); an empty name does nothing.
    void openUser(const QString &name);
    // 添加用户: a blank record in add mode.
    void add();
    // 保存: the shown record with the window's edits. Returns true when stored.
    bool save(const Fields &edited);
    // 删除用户: deletes the user the window shows.
    bool remove();
    // The last 保存 or 删除用户 was called off before its write ran (the
    // wait window's 取消): nothing changed, nothing was told, and the
    // window keeps what it shows.
    bool lastDropped() const { return m_dropped; }
    // The window closes.
    void close();

    QStringList names() const { return m_names; }
    QString listText() const { return m_listText; }
    void setListText(const QString &t) { m_listText = t; }
    bool isOpen() const { return m_open; }
    bool addMode() const { return m_addMode; }
    // The record shown (empty fields when no stored user is shown).
    Fields shown() const { return m_shown; }
    // The name under which the shown record is stored (empty in add mode).
    QString storedName() const { return m_storedName; }

    static QString superAdmin() { return QStringLiteral("kestra"); }

private:
    bool reloadNames();
    bool permitted() const { return m_session.allows(QStringLiteral("N11")); }

    std::function<QSqlDatabase()> m_db;
    const UserSession &m_session;
    QStringList m_names;
    QString m_listText;
    bool m_open = false;
    bool m_addMode = false;
    bool m_dropped = false;
    Fields m_shown;
    QString m_storedName;
};
