#include "app/usermanagerwindow.h"

#include "app/consolecore.h"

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

UserManagerWindow::UserManagerWindow(ConsoleCore &core, QWidget *parent)
    : QWidget(parent, Qt::Window), m_core(core), m_admin([&core] { return core.db(); }, core.session)
{
    setObjectName(QStringLiteral("SysUserForm"));
    setWindowTitle(QStringLiteral("系统用户管理"));
    // Above all other windows when shown, without taking the focus.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *outer = new QVBoxLayout(this);

    auto *pick = new QGroupBox(QStringLiteral("选择用户"), this);
    auto *pickLayout = new QHBoxLayout(pick);
    pickLayout->addWidget(new QLabel(QStringLiteral("请选择用户："), pick));
    ComboBox1 = new QComboBox(pick);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setEditText(QStringLiteral("admin"));
    pickLayout->addWidget(ComboBox1, 1);
    outer->addWidget(pick);

    auto *rights = new QGroupBox(QStringLiteral("用户权限"), this);
    auto *grid = new QGridLayout(rights);
    for (int i = 0; i < 10; ++i) {
        auto *box = new QCheckBox(rightCaptions().at(i), rights);
        box->setObjectName(QStringLiteral("DBCheckBox%1").arg(i + 1));
        DBCheckBox[static_cast<size_t>(i)] = box;
        grid->addWidget(box, i / 2, i % 2);
    }
    outer->addWidget(rights);

    auto *form = new QFormLayout;
    DBEdit3 = new QLineEdit(this);
    DBEdit3->setObjectName(QStringLiteral("DBEdit3"));
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit4 = new QLineEdit(this);
    DBEdit4->setObjectName(QStringLiteral("DBEdit4"));
    DBEdit4->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户帐号："), DBEdit3);
    form->addRow(QStringLiteral("用户姓名："), DBEdit2);
    form->addRow(QStringLiteral("用户密码："), DBEdit4);
    outer->addLayout(form);

    auto *buttons = new QHBoxLayout;
    Button21 = new QPushButton(QStringLiteral("添加用户"), this);
    Button21->setObjectName(QStringLiteral("Button21"));
    Button22 = new QPushButton(QStringLiteral("保存"), this);
    Button22->setObjectName(QStringLiteral("Button22"));
    Button20 = new QPushButton(QStringLiteral("删除用户"), this);
    Button20->setObjectName(QStringLiteral("Button20"));
    buttons->addWidget(Button21);
    buttons->addWidget(Button22);
    buttons->addWidget(Button20);
    outer->addLayout(buttons);

    connect(ComboBox1, &QComboBox::activated, this, [this] { openChosenUser(); });
    connect(Button21, &QPushButton::clicked, this, &UserManagerWindow::addUser);
    connect(Button22, &QPushButton::clicked, this, &UserManagerWindow::saveUser);
    connect(Button20, &QPushButton::clicked, this, &UserManagerWindow::deleteUser);
}

void UserManagerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showUsers();
}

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
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(m_admin.names());
    ComboBox1->setEditText(m_admin.listText());
}

void UserManagerWindow::showRecord()
{
    const UsersAdmin::Fields f = m_admin.shown();
    DBEdit3->setText(f.name);
    DBEdit2->setText(f.displayName);
    // The stored password is a hash and is never shown; a typed one replaces it.
    DBEdit4->clear();
    DBEdit4->setPlaceholderText(m_admin.addMode() ? QString() : QStringLiteral("不修改密码请留空"));
    for (int i = 0; i < 10; ++i)
        DBCheckBox[static_cast<size_t>(i)]->setChecked(f.rights.has(i + 1));
    const bool editable = m_admin.isOpen();
    for (QWidget *w : {static_cast<QWidget *>(DBEdit3), static_cast<QWidget *>(DBEdit2),
                       static_cast<QWidget *>(DBEdit4)})
        w->setEnabled(editable);
}

void UserManagerWindow::openChosenUser()
{
    const QString text = ComboBox1->currentText();
    if (text.isEmpty())
        return;
    m_admin.openUser(text);
    showRecord();
}

void UserManagerWindow::addUser()
{
    m_admin.add();
    showRecord();
    DBEdit3->setFocus();
}

void UserManagerWindow::saveUser()
{
    UsersAdmin::Fields f;
    f.name = DBEdit3->text();
    f.displayName = DBEdit2->text();
    f.password = DBEdit4->text();
    for (int i = 0; i < 10; ++i)
        f.rights.set(i + 1, DBCheckBox[static_cast<size_t>(i)]->isChecked());
    const bool wasAdd = m_admin.addMode();
    const bool ok = m_admin.save(f);
    DBEdit4->clear();
    if (ok) {
        showList();
        showRecord();
    } else if (wasAdd) {
        // The new record stays for correction.
        DBEdit3->setFocus();
    }
}

void UserManagerWindow::deleteUser()
{
    m_admin.setListText(ComboBox1->currentText());
    if (m_admin.remove()) {
        showList();
        showRecord();
    }
}

void UserManagerWindow::closeUsers()
{
    m_admin.close();
}
