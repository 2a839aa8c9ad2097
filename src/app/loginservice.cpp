/*
 * Carries out a login or a password change and reports each outcome as a result value, with
 * messages sent through the prompter. A login asks the user table first and tries the master login
 * only when the table answers that nobody matches. Before the session changes, unsaved work of the
 * present user must be settled. A table user with the switch right then gets the serial ports
 * brought up and the link tested; the master login goes straight to the link test.
 */
#include "app/loginservice.h"

#include "app/consolecore.h"
#include "app/loginmaster.h"
#include "core/prompter.h"
#include "app/userstore.h"
#include "core/linkstate.h"
#include "store/inifile.h"
#include "store/programfolder.h"

namespace {
const QString kWrong = QStringLiteral("用户名或密码错误！");
}

bool LoginService::sysRowOn(int row) const
{
    // A row counts as on only when its cell holds exactly this text; an empty or different cell is
    // off.
    return m_core.grids.SysGrid.cell(2, row) == QStringLiteral("开");
}

QString LoginService::lastUserName() const
{
    return IniFile::read(m_core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username"),
                         QStringLiteral("admin"));
}

LoginService::Result LoginService::login(const QString &typedName, const QString &typedPassword)
{
    QSqlDatabase db = m_core.db();
    UserRecord user;
    // Starting from Error lets a closed database leave by the same exit as a failed query.
    UserStore::Found found = UserStore::Found::Error;
    QString dbError;
    if (!db.isValid() || !db.isOpen()) {
        dbError = QStringLiteral("数据库没有打开，无法登陆！");
    } else {
        UserStore store(db);
        found = store.authenticate(typedName, typedPassword, &user);
        if (found == UserStore::Found::Error)
            dbError = store.lastError();
    }
    if (found == UserStore::Found::Error) {
        // Without the user table nobody is let in, not even the master login.
        prompter().information(dbError);
        return Result::DatabaseError;
    }

    if (found == UserStore::Found::Yes) {
        // The login closes and reopens an open switch port: not under frames
        // queued or still on the line. Nothing changes; the user may retry.
        if (user.rights.switchRight() && m_core.comPort.isOpen()
            && m_core.ports.refuseWhileSending(QStringLiteral("重新登陆")))
            return Result::Busy;
        // Must come before logIn(), which replaces the rights that the unsaved edits were made
        // under.
        if (!settled())
            return Result::Kept;
        m_core.session.logIn(typedName, user.rights);
        if (user.rights.switchRight()) {
            // Set before the ports are opened, so that a failed open can replace it with its own
            // text.
            m_core.link.setLinkState(LinkText::LoginTrying);
            bringUpPorts();
            m_core.link.testLink();
            if (sysRowOn(10))
                m_core.clock.startHourlyClockSet();
            if (sysRowOn(25)) {
                m_core.clock.startHourlyClockSet();
                if (m_core.startWakeUpWatch)
                    m_core.startWakeUpWatch();
            }
        }
        m_core.panels.setText(StatusPanels::User, user.displayName);
        QString saveError;
        // The login already stands at this point; a failed write costs only the remembered name
        // and is reported.
        if (!IniFile::write(m_core.loginIni(), QStringLiteral("Login"), QStringLiteral("Username"), typedName,
                            &saveError))
            prompter().information(saveError);
        return Result::User;
    }

    // Reached only for Found::No, so a matching row of the user table wins over a master login
    // with the same name and password.
    if (MasterLogin::matches(typedName, typedPassword)) {
        if (!settled())
            return Result::Kept;
        m_core.session.logIn(typedName, Rights::all(), true);
        m_core.link.setLinkState(LinkText::LoginTrying);
        m_core.link.testLink();
        if (sysRowOn(10))
            m_core.clock.startHourlyClockSet();
        if (sysRowOn(25) && m_core.startWakeUpWatch)
            m_core.startWakeUpWatch();
        // The typed name is not written to login.ini here, so lastUserName() goes on offering the
        // last table user.
        m_core.panels.setText(StatusPanels::User, typedName);
        return Result::Master;
    }

    prompter().information(kWrong);
    return Result::Wrong;
}

bool LoginService::settled()
{
    // Asked under the rights that made the edits, before the new ones apply.
    return !m_core.session.loggedIn() || !m_core.settleBeforeLogin || m_core.settleBeforeLogin();
}

void LoginService::bringUpPorts()
{
    ComPort &port = m_core.comPort;
    const QString sw = port.settings().port;
    QString error;
    // Stays true on the closing branch, so only a failed open() leads to the error message.
    bool ok = true;
    // A repeated login closes the switch port; the link test opens it again.
    if (port.isOpen())
        port.close();
    else
        ok = port.open(&error);
    if (!ok) {
        prompter().information(QStringLiteral("打开串口失败！请在系统管理-通信参数中设置正确的参数！")
                               + (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
        m_core.link.setLinkState(LinkText::OpenFailed);
        return;
    }
    // Written first as the plain case; when forwarding is on, the branches below replace it with
    // the file, the port or the failure.
    m_core.panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::notForwarding()));
    if (!m_core.forward.forwarding)
        return;
    if (m_core.forward.toFile) {
        m_core.panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toFile()));
        return;
    }
    ComPort &fwd = m_core.comPort1;
    QString fwdError;
    if (fwd.open(&fwdError)) {
        m_core.panels.setText(StatusPanels::Ports, PortsPanel::text(sw, PortsPanel::toPort(fwd.settings().port)));
    } else {
        prompter().information(QStringLiteral("打开转发串口失败，请在系统管理-串口转发中设置正确的转发串口！"));
        m_core.panels.setText(StatusPanels::Ports, PortsPanel::text(sw, QStringLiteral("转发端口号：打开失败！")));
    }
}

QString LoginService::masterPasswordText()
{
    return QStringLiteral("主登录用户的密码不能在这里修改，请用命令 ")
           + ProgramFolder::consoleCommand(QStringLiteral("--set-master-password")) + QStringLiteral(" 修改！");
}

LoginService::ChangeResult LoginService::changePassword(const QString &oldPassword, const QString &newPassword,
                                                        const QString &repeated)
{
    if (!m_core.session.loggedIn())
        return ChangeResult::Failed;
    if (m_core.session.isMaster()) {
        // The master login is no row of the user table; its password is
        // set for this program folder (master.ini beside the data).
        prompter().information(masterPasswordText());
        return ChangeResult::Failed;
    }
    const QString user = m_core.session.currentUser();
    QSqlDatabase db = m_core.db();
    if (!db.isValid() || !db.isOpen()) {
        prompter().information(QStringLiteral("密码修改失败？"));
        return ChangeResult::Failed;
    }
    UserStore store(db, m_core.databaseWriter);
    // The old password is proved by the same lookup as a login. It comes before the comparison
    // below, so a wrong old password gives WrongOld even when the two new ones differ.
    const UserStore::Found found = store.authenticate(user, oldPassword);
    if (found == UserStore::Found::Error) {
        prompter().information(store.lastError());
        return ChangeResult::Failed;
    }
    if (found == UserStore::Found::No) {
        prompter().information(QStringLiteral("原密码不正确请重新输入"));
        return ChangeResult::WrongOld;
    }
    if (newPassword != repeated) {
        prompter().information(QStringLiteral("两次输入的密码不一致"));
        return ChangeResult::Mismatch;
    }
    // Both entries are equal by now, so it makes no difference which one is stored.
    if (!store.setPassword(user, repeated)) {
        if (!store.lastWriteDropped()) // called off before it ran: nothing to tell
            prompter().information(QStringLiteral("密码修改失败？"));
        return ChangeResult::Failed;
    }
    prompter().information(QStringLiteral("密码修改成功！"));
    return ChangeResult::Changed;
}
