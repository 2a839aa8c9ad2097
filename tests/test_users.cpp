// The user table, the user window's add / save / delete and the password
// change, against a real SQLite file in a temporary program folder.
#include "test_users_fixture.h"

#include "app/messageboxprompter.h"
#include "app/consolecore.h"
#include "app/changepasswordwindow.h"
#include "app/loginmaster.h"
#include "app/loginpassword.h"
#include "app/loginservice.h"
#include "app/usermanagerwindow.h"
#include "app/usersadmin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>

namespace {

// Packs one set of window edits into the value UsersAdmin::save takes. The rights list holds right
// numbers counted from 1, and unlisted rights stay as a fresh Fields has them. The password goes
// in exactly as given, blanks included, so any trimming a test sees was done by the code under
// test.
UsersAdmin::Fields fields(const QString &name, const QString &display, const QString &password, QList<int> rights)
{
    UsersAdmin::Fields f;
    f.name = name;
    f.displayName = display;
    f.password = password;
    for (int n : rights)
        f.rights.set(n, true);
    return f;
}

// Reads the password column straight from the table, past UserStore, so a test sees what the row
// really holds. A failed query and a missing user both give a null string, so callers need a check
// on the content, such as the hash prefix, before a comparison means much.
QString storedPassword(QSqlDatabase db, const QString &name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT user_Passw FROM adminUser WHERE User_Name = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

} // namespace

// The fixture has already applied the schema once; the second applySchema on the same connection
// must succeed over the existing table and leave it usable for the insert that follows.
TEST(UserStore, SchemaIsIdempotentAndDefaultsTextToEmpty)
{
    UserDb users;
    ASSERT_TRUE(users.opened);
    ASSERT_TRUE(users.schemaApplied) << users.schemaError.toStdString();
    QString err;
    EXPECT_TRUE(Database::applySchema(users.db, &err)) << err.toStdString();
    QSqlQuery q(users.db);
    // Names a single column, so every other value read back below comes from the column defaults.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO adminUser (User_Name) VALUES ('x')")));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT namec, user_Passw, a1, a10 FROM adminUser WHERE User_Name = 'x'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString(""));
    // The null check is separate because toString() turns NULL into an empty string too, and the
    // comparison before it would pass for either.
    EXPECT_FALSE(q.value(0).isNull());
    EXPECT_EQ(q.value(1).toString(), QString(""));
    EXPECT_EQ(q.value(2).toInt(), 0);
    UserStore store(users.db);
    UserRecord r;
    ASSERT_EQ(store.user(QStringLiteral("x"), &r), UserStore::Found::Yes);
    EXPECT_EQ(r.rights, Rights::none());
    // An empty stored password is not a hash: nothing logs in with it.
    EXPECT_EQ(store.authenticate(QStringLiteral("x"), QString()), UserStore::Found::No);
}

// Each of the ten users holds exactly one right, number n for user "un", so a column that is
// swapped, shifted or dropped between writing and reading makes the comparison fail for that n.
TEST(UserStore, RightsRoundTripAndOlderYesNoTexts)
{
    UserDb users;
    UserStore store(users.db);
    for (int n = 1; n <= 10; ++n) {
        UserRecord r{QStringLiteral("u%1").arg(n), QStringLiteral("用户%1").arg(n), {}};
        r.rights.set(n, true);
        ASSERT_TRUE(store.addUser(r, QStringLiteral("pw")));
        UserRecord back;
        ASSERT_EQ(store.user(r.name, &back), UserStore::Found::Yes);
        EXPECT_EQ(back.rights, r.rights) << n;
        EXPECT_EQ(back.displayName, r.displayName);
    }
    // Rows written as yes/no words read the same way; a missing value is no.
    QSqlQuery q(users.db);
    // a1 'true' and a3 '-1' must read as yes and a2 'false' as no; a4 is left out of the insert,
    // so the column default supplies it.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO adminUser (User_Name, a1, a2, a3) VALUES ('old', 'true', 'false', '-1')")));
    UserRecord old;
    ASSERT_EQ(store.user(QStringLiteral("old"), &old), UserStore::Found::Yes);
    EXPECT_TRUE(old.rights.has(1));
    EXPECT_FALSE(old.rights.has(2));
    EXPECT_TRUE(old.rights.has(3));
    EXPECT_FALSE(old.rights.has(4));
    const auto names = store.userNames();
    // userNames() gives a value that can be absent, so this must stop the test before the
    // dereferences below. Ten users from the loop plus "old" make 11.
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 11);
    // Names come in the order they were added, not sorted: "old" would sort before "u1" but is
    // expected last.
    EXPECT_EQ(names->first(), QStringLiteral("u1"));
    EXPECT_EQ(names->last(), QStringLiteral("old"));
}

// Two users get the same password so that equal hashes would reveal a missing salt; the prefix
// check also rules out two empty strings from storedPassword.
TEST(UserStore, PasswordsAreSaltedHashesAndClearTextNeverMatches)
{
    UserDb users;
    users.add(QStringLiteral("a"), QStringLiteral("same-pw"), {1});
    users.add(QStringLiteral("b"), QStringLiteral("same-pw"), {1});
    const QString ha = storedPassword(users.db, QStringLiteral("a"));
    const QString hb = storedPassword(users.db, QStringLiteral("b"));
    EXPECT_TRUE(ha.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_NE(ha, hb) << "each hash has its own salt";
    EXPECT_FALSE(ha.contains(QStringLiteral("same-pw")));

    // A row holding a clear-text password (written by something else) does
    // not log in with that text.
    QSqlQuery q(users.db);
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO adminUser (User_Name, user_Passw) VALUES ('plain', 'secret')")));
    UserStore store(users.db);
    EXPECT_EQ(store.authenticate(QStringLiteral("plain"), QStringLiteral("secret")), UserStore::Found::No);
    // The right prefix with a malformed rest must be answered with a plain false.
    EXPECT_FALSE(LoginPassword::verify(QStringLiteral("$argon2id$broken"), QStringLiteral("x")));
}

TEST(UserStore, AdministratorPasswordCheck)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1});
    struct Row {
        const char *name;
        const char *password;
        bool ok;
    };
    // The rows fix the matching rules: the typed password is trimmed (" adm-pw " passes), and the
    // name is compared with regard to case ("Admin" fails). Rows with a wrong name carry the right
    // password, so only the name can fail them. The name with a quote and a comment mark must be
    // looked up as plain text; pasted into the SQL it would select admin and pass.
    const Row rows[] = {
        {"admin", "adm-pw", true},     {"admin", " adm-pw ", true}, {"admin", "adm-pw2", false},
        {"Admin", "adm-pw", false},    {"root", "adm-pw", false},   {"admin", "", false},
        {"admin' --", "adm-pw", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(checkUserPassword(users.db, QString::fromUtf8(r.name), QString::fromUtf8(r.password)), r.ok)
            << r.name << " / " << r.password;
    // A closed connection checks nothing in.
    users.close();
    // A default-constructed QSqlDatabase is an invalid connection, and the answer has to be false,
    // not a crash or a match.
    EXPECT_FALSE(checkUserPassword(QSqlDatabase(), QStringLiteral("admin"), QStringLiteral("adm-pw")));
}

// Separates two things the window keeps: listText, which falls back to "admin" even with an empty
// table, and storedName, which stays empty until a record has really been read from the table.
// Later tests use that difference to tell a loaded user from a mere name.
TEST(UsersAdmin, OpensOnAdminOrEmptyFields)
{
    UserDb users;
    // The lambda holds a reference to users, which must therefore outlive admin; declaring it
    // first ensures that.
    UsersAdmin admin([&] { return users.db; }, users.manager);
    admin.LoadUsers();
    EXPECT_TRUE(admin.isOpen());
    EXPECT_EQ(admin.listText(), QStringLiteral("admin"));
    EXPECT_TRUE(admin.shown().name.isEmpty());
    EXPECT_TRUE(admin.storedName().isEmpty());

    // "zed" goes in before "admin", so opening on admin shows that the user is picked by name and
    // not by being first in the list.
    users.add(QStringLiteral("zed"), QStringLiteral("p"), {6});
    users.add(QStringLiteral("admin"), QStringLiteral("p"), {1, 2}, QStringLiteral("管理员"));
    admin.LoadUsers();
    EXPECT_EQ(admin.names(), (QStringList{QStringLiteral("zed"), QStringLiteral("admin")}));
    EXPECT_EQ(admin.shown().name, QStringLiteral("admin"));
    EXPECT_EQ(admin.shown().displayName, QStringLiteral("管理员"));
    EXPECT_TRUE(admin.shown().rights.has(2));
    EXPECT_TRUE(admin.shown().password.isEmpty()) << "the hash is never shown";
    admin.openUser(QString());
    EXPECT_EQ(admin.shown().name, QStringLiteral("admin")) << "an empty list text opens nothing";
    admin.openUser(QStringLiteral("zed"));
    EXPECT_EQ(admin.storedName(), QStringLiteral("zed"));
}

TEST(UsersAdmin, AddWithItsMessages)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1});
    UsersAdmin admin([&] { return users.db; }, users.manager);
    // A reference to the prompter's own list: clearing it resets the record for each step, and
    // comparing the whole list also catches a surplus message.
    auto &msgs = users.home.prompts.messages;
    admin.LoadUsers();

    // One attempt to add a user. addModeAfter is whether the window still waits for a new user
    // after save(): a rejected entry keeps add mode so it can be corrected, a stored one ends it.
    struct Step {
        const char *name;
        const char *password;
        bool ok;
        const char *message;
        bool addModeAfter;
    };
    // The steps share one table, so their order matters: the second is a duplicate only because
    // the first stored bob. The name of three blanks gets the same answer as the empty one.
    const Step steps[] = {
        {"bob", "bob-pw", true, "用户添加成功！", false},
        {"bob", "other", false, "已经存在用户名为：bob的用户请重新输入！", true},
        {"admin", "x", false, "已经存在用户名为：admin的用户请重新输入！", true},
        {"", "x", false, "用户帐号不能为空，请输入用户帐号！", true},
        {"   ", "x", false, "用户帐号不能为空，请输入用户帐号！", true},
        {"李四", "", true, "用户添加成功！", false}, // an empty password is accepted
    };
    for (const Step &s : steps) {
        msgs.clear();
        // Needed on every pass, since a successful save leaves add mode. Without it the second
        // step would be an edit of bob, who is still shown, and not an attempt to add him again.
        admin.add();
        EXPECT_EQ(admin.save(fields(QString::fromUtf8(s.name), QStringLiteral("姓名"), QString::fromUtf8(s.password),
                                    {6, 7})),
                  s.ok)
            << s.name;
        EXPECT_EQ(msgs, QStringList{QString::fromUtf8(s.message)}) << s.name;
        EXPECT_EQ(admin.addMode(), s.addModeAfter) << s.name;
        // After a successful add the new user is at once the record shown, so a following save
        // would edit it.
        if (s.ok) {
            EXPECT_EQ(admin.listText(), QString::fromUtf8(s.name));
            EXPECT_EQ(admin.storedName(), QString::fromUtf8(s.name));
            EXPECT_TRUE(admin.names().contains(QString::fromUtf8(s.name)));
        }
    }
    // The rejected duplicate left bob's password alone.
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("bob"), QStringLiteral("bob-pw")));
    // An empty password chosen here is stored as a hash and can log in, unlike the empty column
    // default, which matches nothing.
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("李四"), QString()));
    // admin plus the two successful adds, bob and 李四.
    EXPECT_EQ(admin.names().size(), 3);
}

// The blocks build on each other: bob gets new rights, then a new password, then the name robert.
// The record edited is the one opened last, whatever name the fields carry, and that is what makes
// a rename possible.
TEST(UsersAdmin, SaveEditsTheShownUser)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1});
    users.add(QStringLiteral("bob"), QStringLiteral("bob-pw"), {6});
    UsersAdmin admin([&] { return users.db; }, users.manager);
    auto &msgs = users.home.prompts.messages;
    UserStore store(users.db);

    // After adding a user, editing an existing one's rights stores them.
    admin.LoadUsers();
    admin.add();
    ASSERT_TRUE(admin.save(fields(QStringLiteral("carol"), {}, QStringLiteral("c-pw"), {6})));
    // Moves the window from the freshly added carol to bob. The save below must then update bob's
    // row; if add mode were still on, it would be rejected as a duplicate.
    admin.openUser(QStringLiteral("bob"));
    msgs.clear();
    // Rights are replaced as a whole, not merged: bob starts with 6 and is saved with 2 and 8, so
    // 6 must be gone afterwards.
    EXPECT_TRUE(admin.save(fields(QStringLiteral("bob"), QStringLiteral("鲍勃"), QString(), {2, 8})));
    EXPECT_EQ(msgs, QStringList{QStringLiteral("用户修改成功！")});
    UserRecord bob;
    ASSERT_EQ(store.user(QStringLiteral("bob"), &bob), UserStore::Found::Yes);
    EXPECT_TRUE(bob.rights.has(2));
    EXPECT_TRUE(bob.rights.has(8));
    EXPECT_FALSE(bob.rights.has(6));
    EXPECT_EQ(bob.displayName, QStringLiteral("鲍勃"));
    // An empty password edit keeps the stored password.
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("bob"), QStringLiteral("bob-pw")));

    // Nothing changed: still "用户修改成功！".
    msgs.clear();
    // shown() carries an empty password, so saving it back leaves the password alone, and an
    // update that alters nothing must still count as a success.
    EXPECT_TRUE(admin.save(admin.shown()));
    EXPECT_EQ(msgs, QStringList{QStringLiteral("用户修改成功！")});

    // A typed password replaces the stored one (trimmed).
    msgs.clear();
    EXPECT_TRUE(admin.save(fields(QStringLiteral("bob"), QStringLiteral("鲍勃"), QStringLiteral(" new-bob "), {2})));
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("bob"), QStringLiteral("new-bob")));
    EXPECT_FALSE(checkUserPassword(users.db, QStringLiteral("bob"), QStringLiteral("bob-pw")));

    // Renaming onto another user's name fails and changes nothing.
    msgs.clear();
    // bob is still the open record and "admin" belongs to another row. The empty rights sent along
    // would wipe right 2 if anything were written before the name is checked.
    EXPECT_FALSE(admin.save(fields(QStringLiteral("admin"), {}, QString(), {})));
    EXPECT_EQ(msgs, QStringList{QStringLiteral("用户修改失败？\n已经存在用户名为：admin的用户，请换一个用户帐号！")});
    ASSERT_EQ(store.user(QStringLiteral("bob"), &bob), UserStore::Found::Yes);
    EXPECT_TRUE(bob.rights.has(2));

    // Renaming to a free name moves the user.
    msgs.clear();
    // The password edit is empty, so the stored hash has to move with the row: robert logs in with
    // bob's last password.
    EXPECT_TRUE(admin.save(fields(QStringLiteral("robert"), QStringLiteral("鲍勃"), QString(), {2})));
    EXPECT_EQ(store.exists(QStringLiteral("bob")), UserStore::Found::No);
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("robert"), QStringLiteral("new-bob")));
    EXPECT_TRUE(admin.names().contains(QStringLiteral("robert")));

    // The list named a user that does not exist: nothing to save, and why.
    admin.openUser(QStringLiteral("ghost"));
    msgs.clear();
    EXPECT_FALSE(admin.save(fields(QStringLiteral("ghost"), {}, QString(), {1})));
    EXPECT_EQ(store.exists(QStringLiteral("ghost")), UserStore::Found::No);
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_TRUE(msgs[0].startsWith(QStringLiteral("用户修改失败？\n用户“ghost”不在用户表中"))) << msgs[0].toStdString();
    EXPECT_TRUE(msgs[0].contains(QStringLiteral("添加用户")));

    // Closed window: 保存 does nothing.
    admin.close();
    msgs.clear();
    // The failed saves above each gave a message; the empty list here shows that a closed window
    // stops the save before it gets that far.
    EXPECT_FALSE(admin.save(fields(QStringLiteral("robert"), {}, QString(), {})));
    EXPECT_TRUE(msgs.isEmpty());
}

// remove() deals with two names, the user shown and the text of the list box, which setListText
// changes without opening anybody. The protected account must be refused when either one names it,
// and refused before the question is asked.
TEST(UsersAdmin, DeleteWithItsGuardAndMessages)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1});
    users.add(QStringLiteral("kestra"), QStringLiteral("k-pw"), {1});
    users.add(QStringLiteral("bob"), QStringLiteral("bob-pw"), {6});
    UsersAdmin admin([&] { return users.db; }, users.manager);
    auto &p = users.home.prompts;
    UserStore store(users.db);
    admin.LoadUsers();

    // kestra shown: refused, whatever the list box reads.
    admin.openUser(QStringLiteral("kestra"));
    admin.setListText(QStringLiteral("bob"));
    p.messages.clear();
    EXPECT_FALSE(admin.remove());
    EXPECT_EQ(p.messages, QStringList{QStringLiteral("不能删除超级管理员帐号kestra!")});
    EXPECT_TRUE(p.questions.isEmpty());
    EXPECT_EQ(store.exists(QStringLiteral("kestra")), UserStore::Found::Yes);

    // No to the question: nothing happens, silently.
    admin.openUser(QStringLiteral("bob"));
    p.messages.clear();
    // answer is what the test prompter returns to a question, so this plays the user choosing No.
    p.answer = false;
    EXPECT_FALSE(admin.remove());
    EXPECT_EQ(p.questions, QStringList{QStringLiteral("确认要删除用户吗？")});
    EXPECT_TRUE(p.messages.isEmpty());
    EXPECT_EQ(store.exists(QStringLiteral("bob")), UserStore::Found::Yes);

    // The list box reads kestra while bob is shown: refused all the same.
    p.answer = true;
    // The earlier No left its question in the list, so it is cleared to show that this refusal
    // asks nothing. messages is still empty from that step.
    p.questions.clear();
    admin.setListText(QStringLiteral("kestra"));
    EXPECT_FALSE(admin.remove());
    EXPECT_EQ(p.messages, QStringList{QStringLiteral("不能删除超级管理员帐号kestra!")});
    EXPECT_TRUE(p.questions.isEmpty());
    EXPECT_EQ(store.exists(QStringLiteral("bob")), UserStore::Found::Yes);

    // bob shown and named in the list box: bob is the one deleted.
    p.messages.clear();
    // The list text is put back to the shown user, because the refused attempt left it on the
    // protected name.
    admin.setListText(QStringLiteral("bob"));
    EXPECT_TRUE(admin.remove());
    EXPECT_EQ(p.messages, QStringList{QStringLiteral("删除用户成功！")});
    EXPECT_EQ(store.exists(QStringLiteral("bob")), UserStore::Found::No);
    EXPECT_EQ(store.exists(QStringLiteral("kestra")), UserStore::Found::Yes);
    // The list is reloaded and the window back on admin.
    EXPECT_EQ(admin.names(), (QStringList{QStringLiteral("admin"), QStringLiteral("kestra")}));
    EXPECT_EQ(admin.storedName(), QStringLiteral("admin"));

    // A new record not yet saved is not deleted from the table.
    admin.add();
    p.messages.clear();
    p.questions.clear();
    EXPECT_FALSE(admin.remove());
    EXPECT_EQ(store.userNames()->size(), 2);
}

// Covers the state in which the list text reads "admin" but storedName is empty. remove() asks
// first and finds the row missing only after a yes, so the failure message follows the question;
// with No the user hears nothing of it.
TEST(UsersAdmin, AdminNotInTheTableIsAskedForThenNotDeleted)
{
    // A table without "admin": the window opens on it all the same.
    UserDb users;
    users.add(QStringLiteral("bob"), QStringLiteral("bob-pw"), {6});
    UsersAdmin admin([&] { return users.db; }, users.manager);
    auto &p = users.home.prompts;
    admin.LoadUsers();
    ASSERT_EQ(admin.listText(), QStringLiteral("admin"));
    ASSERT_TRUE(admin.storedName().isEmpty());
    p.messages.clear();
    p.questions.clear();
    p.answer = true;
    EXPECT_FALSE(admin.remove());
    EXPECT_EQ(p.questions, QStringList{QStringLiteral("确认要删除用户吗？")});
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].startsWith(QStringLiteral("删除用户失败！\n用户“admin”不在用户表中"))) << p.messages[0].toStdString();
    // The one row left is bob, who must not be deleted in place of the missing admin.
    EXPECT_EQ(UserStore(users.db).userNames()->size(), 1);

    // No to the question: silence.
    p.messages.clear();
    p.answer = false;
    EXPECT_FALSE(admin.remove());
    EXPECT_TRUE(p.messages.isEmpty());

    // 保存 on it says why and what to do.
    p.messages.clear();
    UsersAdmin::Fields f;
    f.name = QStringLiteral("admin");
    EXPECT_FALSE(admin.save(f));
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].startsWith(QStringLiteral("用户修改失败？\n用户“admin”不在用户表中"))) << p.messages[0].toStdString();
}

TEST(UsersAdmin, DeleteIsConfirmedInAWarningBox)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1});
    users.add(QStringLiteral("bob"), QStringLiteral("bob-pw"), {6});
    UsersAdmin admin([&] { return users.db; }, users.manager);
    admin.LoadUsers();
    admin.openUser(QStringLiteral("bob"));
    // The window's own prompter: a real box, answered No by a timer.
    MessageBoxPrompter boxes(nullptr);
    // Replaces the recording prompter for the whole program with one that lives on this stack
    // frame. It has to be put back before the test ends, or later prompts would go through a
    // dangling pointer.
    setPrompter(&boxes);
    // Starts as NoIcon so that a remove() that shows no box fails the icon check below.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    // Must be armed before remove(), which blocks in the box's own event loop; the timer fires
    // inside that loop, notes what the box shows and clicks No, and that lets remove() return.
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The properties are copied before the click, since the box is closed by it and may be
        // gone afterwards.
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(admin.remove());
    setPrompter(&users.home.prompts);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(title, QStringLiteral("警告"));
    EXPECT_EQ(text, QStringLiteral("确认要删除用户吗？"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(UserStore(users.db).exists(QStringLiteral("bob")), UserStore::Found::Yes);
}

// Drives the same add, open and delete steps through the real widgets, and checks both the edits
// and the rows behind them.
TEST(UsersWindow, FormDrivesTheAdmin)
{
    UserDb users;
    users.add(QStringLiteral("admin"), QStringLiteral("adm-pw"), {1, 6}, QStringLiteral("管理员"));
    ConsoleCore core;
    core.database = [&] { return users.db; };
    core.session.logIn(QStringLiteral("admin"), users.manager.rights());
    UserManagerWindow form(core);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("系统用户管理"));
    // The boxes count from 0 and the rights from 1, so box i stands for right i + 1. The rights 1
    // and 6 given to admin therefore show as boxes 0 and 5.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(form.rightBoxes[static_cast<size_t>(i)]->text(), rightCaptions().at(i));
    EXPECT_EQ(form.rightBoxes[2]->text(), QStringLiteral("交换机分机设置"));
    form.showUsers();
    EXPECT_EQ(form.userBox->currentText(), QStringLiteral("admin"));
    EXPECT_EQ(form.accountEdit->text(), QStringLiteral("admin"));
    EXPECT_EQ(form.nameEdit->text(), QStringLiteral("管理员"));
    EXPECT_TRUE(form.passwordEdit->text().isEmpty());
    EXPECT_TRUE(form.rightBoxes[0]->isChecked());
    EXPECT_TRUE(form.rightBoxes[5]->isChecked());
    EXPECT_FALSE(form.rightBoxes[1]->isChecked());

    form.addUser();
    EXPECT_TRUE(form.accountEdit->text().isEmpty());
    form.accountEdit->setText(QStringLiteral("ops"));
    form.nameEdit->setText(QStringLiteral("运维"));
    form.passwordEdit->setText(QStringLiteral("ops-pw"));
    // Box 2 is right 3, which is what the stored record is checked for below.
    form.rightBoxes[2]->setChecked(true);
    form.saveUser();
    // value(0) gives an empty string for an empty list, so a missing message fails the comparison
    // and does not abort the run.
    EXPECT_EQ(users.home.prompts.messages.value(0), QStringLiteral("用户添加成功！"));
    EXPECT_EQ(form.userBox->currentText(), QStringLiteral("ops"));
    EXPECT_EQ(form.userBox->count(), 2);
    EXPECT_TRUE(form.passwordEdit->text().isEmpty());
    UserRecord ops;
    ASSERT_EQ(UserStore(users.db).user(QStringLiteral("ops"), &ops), UserStore::Found::Yes);
    EXPECT_TRUE(ops.rights.has(3));
    EXPECT_EQ(ops.displayName, QStringLiteral("运维"));
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("ops"), QStringLiteral("ops-pw")));

    // Index 0 is admin, the first user added. The test then calls the open step itself to load
    // that user into the edits.
    form.userBox->setCurrentIndex(0);
    form.openChosenUser();
    EXPECT_EQ(form.accountEdit->text(), QStringLiteral("admin"));
    users.home.prompts.messages.clear();
    // The prompter's answer is not set here, so this relies on its initial answer being yes.
    form.deleteUser();
    EXPECT_EQ(users.home.prompts.messages.value(0), QStringLiteral("删除用户成功！"));
    EXPECT_EQ(form.userBox->count(), 1);
    // With admin deleted the list text still falls back to "admin" though only ops is left, and
    // the empty account edit shows that no record is loaded.
    EXPECT_EQ(form.userBox->currentText(), QStringLiteral("admin"));
    EXPECT_TRUE(form.accountEdit->text().isEmpty());
}

TEST(PasswordChange, Rules)
{
    // One call of changePassword with its result, its single message and the password that must
    // work afterwards.
    struct Row {
        const char *old;
        const char *new1;
        const char *new2;
        LoginService::ChangeResult result;
        const char *message;
        const char *worksAfter; // the password that logs in afterwards
    };
    // The old password is trimmed before it is checked, but the two new ones are compared as
    // typed: "n1" and "n1 " differ only by a blank and are a mismatch. Trimming of the new
    // password comes after that, so " sp " typed twice is stored as "sp".
    const Row rows[] = {
        {"wrong", "n1", "n1", LoginService::ChangeResult::WrongOld, "原密码不正确请重新输入", "old-pw"},
        {"", "n1", "n1", LoginService::ChangeResult::WrongOld, "原密码不正确请重新输入", "old-pw"},
        {"old-pw", "n1", "n2", LoginService::ChangeResult::Mismatch, "两次输入的密码不一致", "old-pw"},
        {"old-pw", "n1", "n1 ", LoginService::ChangeResult::Mismatch, "两次输入的密码不一致", "old-pw"},
        {"old-pw", "n1", "n1", LoginService::ChangeResult::Changed, "密码修改成功！", "n1"},
        {" old-pw ", "n1", "n1", LoginService::ChangeResult::Changed, "密码修改成功！", "n1"},
        // Stored trimmed: the new password logs in as typed and trimmed.
        {"old-pw", " sp ", " sp ", LoginService::ChangeResult::Changed, "密码修改成功！", "sp"},
        // An empty new password is accepted.
        {"old-pw", "", "", LoginService::ChangeResult::Changed, "密码修改成功！", ""},
    };
    for (const Row &r : rows) {
        // A fresh table for every row, so a password changed by one row cannot decide the result
        // of the next.
        UserDb users;
        users.add(QStringLiteral("op"), QStringLiteral("old-pw"), {6});
        // Starts with the same password as op, so a change that reached both rows would break this
        // user's login check at the end of the loop.
        users.add(QStringLiteral("other"), QStringLiteral("old-pw"), {6});
        ConsoleCore core;
        core.database = [&] { return users.db; };
        // Logged in without a single right: changing one's own password needs none.
        core.session.logIn(QStringLiteral("op"), Rights{});
        LoginService svc(core);
        EXPECT_EQ(svc.changePassword(QString::fromUtf8(r.old), QString::fromUtf8(r.new1), QString::fromUtf8(r.new2)),
                  r.result)
            << r.old << "/" << r.new1 << "/" << r.new2;
        EXPECT_EQ(users.home.prompts.messages, QStringList{QString::fromUtf8(r.message)});
        EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("op"), QString::fromUtf8(r.worksAfter)));
        // The old password must stop working, but only where a change took place; the second
        // condition leaves out a row whose new password equals the old one.
        if (r.result == LoginService::ChangeResult::Changed && QByteArray(r.worksAfter) != "old-pw") {
            EXPECT_FALSE(checkUserPassword(users.db, QStringLiteral("op"), QStringLiteral("old-pw")));
        }
        // Only the current user's password changes.
        EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("other"), QStringLiteral("old-pw")));
    }
}

// The words of a shell command line, as bash splits and unquotes them.
static QStringList shellWords(const QString &command)
{
    QProcess bash;
    // "words" becomes $0 and the command line $1. eval parses that text a second time, so quotes
    // and $ act as they would if typed, and set turns the result into arguments that printf writes
    // one to a line. The named program is not run; it is just the first word. For example, a 'b c'
    // gives the two words a and b c.
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("eval \"set -- $1\"; printf '%s\\n' \"$@\""),
                                        QStringLiteral("words"), command});
    // The single marker word cannot equal an expected command, so a bash that is missing, hangs or
    // fails shows up as a failed comparison.
    if (!bash.waitForFinished(10000) || bash.exitCode() != 0)
        return {QStringLiteral("bash failed")};
    // Splitting on line ends means that empty words are dropped and a word containing a line break
    // would be cut in two; the command checked here has neither.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// 修改密码 for the master login names the command that sets its password
// for the program folder in use, the folder quoted for the shell: run as
// shown, it sets this folder's master.ini and no other.
TEST(PasswordChange, MasterLoginIsToldWhereItsPasswordIsChanged)
{
    UserDb users;
    // Each odd part of the name breaks a badly quoted command in its own way: the blank splits it,
    // the apostrophe opens a quote and $HOME is expanded.
    const QString folder = users.home.file(QStringLiteral("电话 console's $HOME"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Has to come before MasterLogin::set, so that the master password is stored for this folder,
    // and before the message is made, which names the folder in use.
    ProgramFolder::set(folder);
    ConsoleCore core;
    core.database = [&] { return users.db; };
    ASSERT_TRUE(MasterLogin::set(QStringLiteral("kestra"), QStringLiteral("Master-Pw-1")));
    LoginService svc(core);
    // The user table is still empty, so this login can only have been matched by the master login.
    ASSERT_EQ(svc.login(QStringLiteral("kestra"), QStringLiteral("Master-Pw-1")), LoginService::Result::Master);
    users.home.prompts.messages.clear();
    EXPECT_EQ(svc.changePassword(QStringLiteral("Master-Pw-1"), QStringLiteral("n"), QStringLiteral("n")),
              LoginService::ChangeResult::Failed);
    ASSERT_EQ(users.home.prompts.messages.size(), 1);
    const QString said = users.home.prompts.messages[0];
    const QString head = QStringLiteral("主登录用户的密码不能在这里修改，请用命令 ");
    const QString tail = QStringLiteral(" 修改！");
    // Stops the test unless both ends are there, because the cut below works from their lengths
    // alone.
    ASSERT_TRUE(said.startsWith(head) && said.endsWith(tail)) << said.toStdString();
    const QString command = said.mid(head.size(), said.size() - head.size() - tail.size());
    // The command must come apart into exactly four words, with the folder back in one piece and
    // unchanged.
    EXPECT_EQ(shellWords(command),
              (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--home"), folder,
                           QStringLiteral("--set-master-password")}))
        << command.toStdString();
    EXPECT_TRUE(MasterLogin::matches(QStringLiteral("kestra"), QStringLiteral("Master-Pw-1")));
    // A table user named like the master login is an ordinary user.
    users.add(QStringLiteral("kestra"), QStringLiteral("table-pw"), {6});
    // The name is the same as the master's, so the password decides which login this is. Being a
    // table login, it may change its password here, and the change must reach the table row and
    // leave the master password as it was.
    ASSERT_EQ(svc.login(QStringLiteral("kestra"), QStringLiteral("table-pw")), LoginService::Result::User);
    users.home.prompts.messages.clear();
    EXPECT_EQ(svc.changePassword(QStringLiteral("table-pw"), QStringLiteral("n"), QStringLiteral("n")),
              LoginService::ChangeResult::Changed);
    EXPECT_TRUE(MasterLogin::matches(QStringLiteral("kestra"), QStringLiteral("Master-Pw-1")));
}

TEST(PasswordChange, WindowClosesOnlyOnSuccessAndNeedsALogin)
{
    UserDb users;
    users.add(QStringLiteral("op"), QStringLiteral("old-pw"), {6});
    ConsoleCore core;
    core.database = [&] { return users.db; };
    ChangePasswordWindow form(core);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("修改密码"));

    // Not logged in: nothing changes.
    form.show();
    form.oldPasswordEdit->setText(QStringLiteral("old-pw"));
    form.newPasswordEdit->setText(QStringLiteral("n"));
    form.repeatPasswordEdit->setText(QStringLiteral("n"));
    // The old password is right for op, so only the missing login can stop this change. It also
    // gives no message: the list compared at the end is not cleared in between and holds just the
    // two later ones.
    form.changePassword();
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("op"), QStringLiteral("old-pw")));

    core.session.logIn(QStringLiteral("op"), Rights{});
    // Closed first because show() on a visible window brings no new show event, and it is that
    // event that empties the edits.
    form.close();
    form.show();
    EXPECT_TRUE(form.oldPasswordEdit->text().isEmpty()) << "FormShow empties the edits";
    form.oldPasswordEdit->setText(QStringLiteral("bad"));
    // The new password edits are both empty, which would be accepted as a matching pair, so the
    // wrong old password alone keeps the window open.
    form.changePassword();
    EXPECT_TRUE(form.isVisible());
    form.oldPasswordEdit->setText(QStringLiteral("old-pw"));
    form.newPasswordEdit->setText(QStringLiteral("n"));
    form.repeatPasswordEdit->setText(QStringLiteral("n"));
    form.changePassword();
    EXPECT_FALSE(form.isVisible());
    // The edits are emptied on success as well, so no password stays behind in the hidden window.
    EXPECT_TRUE(form.repeatPasswordEdit->text().isEmpty());
    EXPECT_TRUE(checkUserPassword(users.db, QStringLiteral("op"), QStringLiteral("n")));
    EXPECT_EQ(users.home.prompts.messages,
              (QStringList{QStringLiteral("原密码不正确请重新输入"), QStringLiteral("密码修改成功！")}));
}
