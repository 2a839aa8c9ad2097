/*
 * Shows the console users in a window and passes what is done there to a UsersAdmin, which reads
 * and writes the table and tells the messages. The state flows back through showList() for the
 * names and showRecord() for the edits and check boxes. Opening, adding, saving and deleting each
 * take a WindowAction first and return when it is not granted. Showing the window loads everything
 * afresh, and closing it closes the record.
 */
#include "app/usermanagerwindow.h"

#include "app/consolecore.h"
#include "core/windowaction.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// UsersAdmin gets a callable instead of a connection, so it asks the core for the database at each
// use. Qt::Window makes this a window of its own even when it has a parent.
UserManagerWindow::UserManagerWindow(ConsoleCore &core, QWidget *parent)
    : QWidget(parent, Qt::Window), m_core(core), m_admin([&core] { return core.db(); }, core.session)
{
    m_admin.writer = core.databaseWriter;
    setObjectName(QStringLiteral("SysUserForm"));
    setWindowTitle(QStringLiteral("系统用户管理"));
    // Above all other windows when shown, without taking the focus.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *outer = new QVBoxLayout(this);

    auto *pick = new QGroupBox(QStringLiteral("选择用户"), this);
    auto *pickLayout = new QHBoxLayout(pick);
    pickLayout->addWidget(new QLabel(QStringLiteral("请选择用户："), pick));
    userBox = new QComboBox(pick);
    userBox->setObjectName(QStringLiteral("ComboBox1"));
    userBox->setEditable(true);
    userBox->setEditText(QStringLiteral("admin"));
    pickLayout->addWidget(userBox, 1);
    outer->addWidget(pick);

    auto *rights = new QGroupBox(QStringLiteral("用户权限"), this);
    auto *grid = new QGridLayout(rights);
    // Box i stands for right i + 1 and the boxes fill two columns row by row: i = 3 is
    // DBCheckBox4, right a4, at row 1, column 1. showRecord() and saveUser() rely on the same
    // offset.
    for (int i = 0; i < 10; ++i) {
        auto *box = new QCheckBox(rightCaptions().at(i), rights);
        box->setObjectName(QStringLiteral("DBCheckBox%1").arg(i + 1));
        rightBoxes[static_cast<size_t>(i)] = box;
        grid->addWidget(box, i / 2, i % 2);
    }
    outer->addWidget(rights);

    auto *form = new QFormLayout;
    accountEdit = new QLineEdit(this);
    accountEdit->setObjectName(QStringLiteral("DBEdit3"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("DBEdit2"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("DBEdit4"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户帐号："), accountEdit);
    form->addRow(QStringLiteral("用户姓名："), nameEdit);
    form->addRow(QStringLiteral("用户密码："), passwordEdit);
    outer->addLayout(form);

    auto *buttons = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("添加用户"), this);
    addButton->setObjectName(QStringLiteral("Button21"));
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("Button22"));
    deleteButton = new QPushButton(QStringLiteral("删除用户"), this);
    deleteButton->setObjectName(QStringLiteral("Button20"));
    buttons->addWidget(addButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(deleteButton);
    outer->addLayout(buttons);

    // activated reports a choice made by the user, even of the entry already current, and not a
    // change made by code.
    connect(userBox, &QComboBox::activated, this, [this] { openChosenUser(); });
    connect(addButton, &QPushButton::clicked, this, &UserManagerWindow::addUser);
    connect(saveButton, &QPushButton::clicked, this, &UserManagerWindow::saveUser);
    connect(deleteButton, &QPushButton::clicked, this, &UserManagerWindow::deleteUser);
}

void UserManagerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showUsers();
}

// The record is closed before the window goes, so save() refuses until a record is opened again.
void UserManagerWindow::closeEvent(QCloseEvent *event)
{
    closeUsers();
    event->accept();
}

void UserManagerWindow::showUsers()
{
    m_admin.LoadUsers();
    showList();
    showRecord();
}

void UserManagerWindow::showList()
{
    // Rebuilding the list would otherwise send out index and text changes nobody made. The edit
    // text is set last because filling an empty box selects its first entry and would leave that
    // name standing.
    const QSignalBlocker block(userBox);
    userBox->clear();
    userBox->addItems(m_admin.names());
    userBox->setEditText(m_admin.listText());
}

void UserManagerWindow::showRecord()
{
    const UsersAdmin::Fields f = m_admin.shown();
    accountEdit->setText(f.name);
    nameEdit->setText(f.displayName);
    // The stored password is a hash and is never shown; a typed one replaces it.
    passwordEdit->clear();
    // The hint is left out in add mode, since a new user has no stored password to keep.
    passwordEdit->setPlaceholderText(m_admin.addMode() ? QString() : QStringLiteral("不修改密码请留空"));
    for (int i = 0; i < 10; ++i)
        rightBoxes[static_cast<size_t>(i)]->setChecked(f.rights.has(i + 1));
    // After a failed lookup or a close no record is open, and the three edits are locked.
    const bool editable = m_admin.isOpen();
    for (QWidget *w : {static_cast<QWidget *>(accountEdit), static_cast<QWidget *>(nameEdit),
                       static_cast<QWidget *>(passwordEdit)})
        w->setEnabled(editable);
}

void UserManagerWindow::openChosenUser()
{
    // The local object lives to the end of the function, so the gate stays taken through the
    // lookup and any message it brings.
    const WindowAction action(windowTitle());
    if (!action)
        return;
    const QString text = userBox->currentText();
    if (text.isEmpty())
        return;
    m_admin.openUser(text);
    showRecord();
}

void UserManagerWindow::addUser()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    // If the right is missing, add() changes nothing and showRecord() puts the same record back.
    m_admin.add();
    showRecord();
    accountEdit->setFocus();
}

void UserManagerWindow::saveUser()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    UsersAdmin::Fields f;
    f.name = accountEdit->text();
    f.displayName = nameEdit->text();
    f.password = passwordEdit->text();
    for (int i = 0; i < 10; ++i)
        f.rights.set(i + 1, rightBoxes[static_cast<size_t>(i)]->isChecked());
    // Read before save(), which leaves add mode when it succeeds.
    const bool wasAdd = m_admin.addMode();
    const bool ok = m_admin.save(f);
    if (m_admin.lastDropped())
        return; // called off while it waited: the entries stay as typed
    // The typed password goes after a success and a refusal alike. After a refusal the other
    // entries stay, but the password has to be typed again.
    passwordEdit->clear();
    if (ok) {
        showList();
        showRecord();
    } else if (wasAdd) {
        // The new record stays for correction.
        accountEdit->setFocus();
    }
}

void UserManagerWindow::deleteUser()
{
    const WindowAction action(windowTitle());
    if (!action)
        return;
    // The box is editable, so its text may differ from the user shown. remove() compares both
    // names with the super-administrator's, but deletes by the record shown.
    m_admin.setListText(userBox->currentText());
    if (m_admin.remove()) {
        // A successful remove() has already reloaded the names and opened "admin", so only the
        // widgets need to catch up.
        showList();
        showRecord();
    }
}

void UserManagerWindow::closeUsers()
{
    m_admin.close();
}
