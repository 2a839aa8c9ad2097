// A window's database job runs once and never under a closed window: while
// the worker holds it (here behind another program's write lock), a second
// press (however it comes), Enter, a close, the exit, the logout and a new
// login wait for it or do nothing. A job that waits longer than a moment
// shows the wait window, whose 取消 drops it and whose 退出系统 leaves.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "app/loginwindow.h"
#include "app/mainwindow.h"
#include "app/usermanagerwindow.h"
#include "app/userstore.h"
#include "billing/callquerypage.h"
#include "billing/callstorewaitwindow.h"
#include "billing/calltypecolorwindow.h"
#include "billing/depositwindow.h"
#include "billing/jobwaitwindow.h"
#include "billing/money.h"
#include "billing/tariffeditor.h"
#include "billing/tariffeditorwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Another program holding the database's write lock (BEGIN IMMEDIATE on its
// own connection) until a timer lets it go while the console waits.
class OtherProgramLock
{
public:
    explicit OtherProgramLock(int releaseAfterMs) : m_db(QStringLiteral("other-program"))
    {
        QString error;
        EXPECT_TRUE(m_db.open(Database::defaultPath(), &error)) << error.toStdString();
        m_lock = std::make_unique<QSqlQuery>(m_db.db());
        m_held = m_lock->exec(QStringLiteral("BEGIN IMMEDIATE"));
        EXPECT_TRUE(m_held) << m_lock->lastError().text().toStdString();
        QTimer::singleShot(releaseAfterMs, &m_timers, [this] { release(); });
    }
    ~OtherProgramLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            m_lock->exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }

private:
    Database m_db;
    std::unique_ptr<QSqlQuery> m_lock;
    bool m_held = false;
    QObject m_timers;
};

// Runs `what` from the event loop after `ms`: inside the console's wait.
void during(int ms, std::function<void()> what)
{
    QTimer::singleShot(ms, qApp, std::move(what));
}

QString value(const QString &sql)
{
    QSqlQuery q(Data1().db());
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

int number(const QString &sql)
{
    return value(sql).toInt();
}

bool waitCursorShown()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

int rowOf(const EditorTableModel &m, const char *field, const QString &text)
{
    const int c = m.column(QString::fromLatin1(field));
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.data(m.index(r, c)).toString() == text)
            return r;
    return -1;
}

void setCell(EditorTableModel &m, int row, const char *field, const QString &text)
{
    ASSERT_GE(row, 0) << field;
    ASSERT_TRUE(m.setData(m.index(row, m.column(QString::fromLatin1(field))), text)) << field;
}

// The console on a new database with the tariff tables, its main window
// shown, and the worker's connection open before another program locks.
class WindowJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(Database::create(Database::defaultPath(), &error)) << error.toStdString();
        core = std::make_unique<ConsoleCore>();
        core->start();
        ASSERT_TRUE(Data1().isOpen());
        fillTariffs(Data1().db());
        form = std::make_unique<MainWindow>(*core);
        form->show();
        ASSERT_TRUE(core->databaseWriter([](Database &, QString *) { return true; }, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        form.reset();
        core.reset();
        Data1().close();
    }

    void logIn(std::initializer_list<int> rights, const QString &user = QStringLiteral("rate"))
    {
        Rights r;
        for (int a : rights)
            r.set(a, true);
        core->session.logIn(user, r);
    }
    TariffEditorWindow *editor() const { return form->tariffEditor(); }
    QPushButton *saveButton(EditorTab tab) const { return editor()->button(tab, TariffEditorWindow::Save); }
    int shown(const QString &message) const { return int(home.prompts.messages.count(message)); }

    // A window action that stores something, as a test presses it: the
    // entries it fills in for `key`, its button, how many times it stored
    // that key, the message of a done action (none: nothing is said), and
    // whether the window still shows the entries.
    struct StoringAction {
        const char *name;
        std::function<void(const QString &key)> fill;
        std::function<QAbstractButton *()> button;
        std::function<int(const QString &key)> stored;
        const char *done;
        std::function<bool(const QString &key)> entriesShown;
    };
    // 资费设置 › 添加 and 保存, 押金设置 › 确定, 用户管理 › 添加用户 and 保存; the
    // logged-in user may use them all.
    QVector<StoringAction> storingActions()
    {
        core->session.logIn(QStringLiteral("admin"), Rights::all());
        return {
            {"资费设置 保存",
             [this](const QString &key) {
                 editor()->showTab(EditorTab::Local);
                 editor()->act(EditorTab::Local, TariffEditorWindow::Add);
                 EditorTableModel &m = *editor()->model(EditorTab::Local);
                 const int row = editor()->grid(EditorTab::Local)->currentIndex().row();
                 setCell(m, row, "headnbr", QStringLiteral("99977") + key);
                 setCell(m, row, "price", QStringLiteral("0.50"));
             },
             [this] { return saveButton(EditorTab::Local); },
             [](const QString &key) {
                 return number(QStringLiteral("select count(*) from localprice where headnbr='99977%1'").arg(key));
             },
             nullptr,
             [this](const QString &key) {
                 EditorTableModel &m = *editor()->model(EditorTab::Local);
                 return m.hasEdits() && rowOf(m, "headnbr", QStringLiteral("99977") + key) >= 0;
             }},
            {"押金设置 确定",
             [this](const QString &key) {
                 QSqlQuery(Data1().db()).exec(QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) "
                                                             "values ('乙%1','80%1','0','0')")
                                                  .arg(key));
                 form->openDepositWindow();
                 DepositWindow *w = form->depositWindow();
                 w->extensionBox->setCurrentText(QStringLiteral("80") + key);
                 w->amountEdit->setText(QStringLiteral("5"));
             },
             [this] { return static_cast<QAbstractButton *>(form->depositWindow()->topUpButton); },
             [](const QString &key) {
                 const QString balance = value(QStringLiteral("select symoney from exeuser where ext='80%1'").arg(key));
                 return int(money::parseSignedCents(balance).value_or(-1) / 500);
             },
             "押金充值成功",
             [this](const QString &key) {
                 DepositWindow *w = form->depositWindow();
                 return w->isVisible() && w->extensionBox->currentText() == QStringLiteral("80") + key
                        && w->amountEdit->text() == QStringLiteral("5");
             }},
            {"用户管理 保存",
             [this](const QString &key) {
                 form->openUserManager();
                 UserManagerWindow *m = form->userManager();
                 m->addUser();
                 m->accountEdit->setText(QStringLiteral("ops") + key);
                 m->nameEdit->setText(QStringLiteral("运维"));
                 m->passwordEdit->setText(QStringLiteral("ops-pw"));
             },
             [this] { return static_cast<QAbstractButton *>(form->userManager()->saveButton); },
             [](const QString &key) {
                 return number(QStringLiteral("select count(*) from adminUser where User_Name='ops%1'").arg(key));
             },
             "用户添加成功！",
             [this](const QString &key) {
                 UserManagerWindow *m = form->userManager();
                 return m->admin().addMode() && m->accountEdit->text() == QStringLiteral("ops") + key
                        && m->passwordEdit->text() == QStringLiteral("ops-pw");
             }},
        };
    }
    // Runs `what` from the event loop once the window's job has waited `ms`
    // for the worker (a user's password is hashed before the job begins).
    void whenJobWaited(int ms, std::function<void()> what)
    {
        auto *poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, qApp, [this, poll, ms, what = std::move(what)] {
            if (!core->jobWait.busy())
                return;
            poll->stop();
            poll->deleteLater();
            QTimer::singleShot(ms, qApp, what);
        });
        poll->start();
    }
    // The messages that contain `text`.
    int said(const char *text) const
    {
        const QString t = QString::fromUtf8(text);
        return int(std::count_if(home.prompts.messages.cbegin(), home.prompts.messages.cend(),
                                 [&](const QString &m) { return m.contains(t); }));
    }

    TestHome home;
    std::unique_ptr<ConsoleCore> core;
    std::unique_ptr<MainWindow> form;
};

} // namespace

// ---------------------------------------------------------------- any path

namespace {

enum class PressWay { Accessibility, Click };

// A press that comes neither from the mouse nor from the keyboard: a
// screen reader's or an automation tool's (the accessibility press
// action), or a program's click().
void pressBy(PressWay way, QAbstractButton *button)
{
    if (way == PressWay::Click) {
        button->click();
        return;
    }
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(a && a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

// A second press while the first one's job waits does nothing, however it
// comes: one row, one booking, one user, one message.
TEST_F(WindowJobs, ASecondPressByAnyPathDoesNothingWhileTheFirstWaits)
{
    int round = 0;
    for (const StoringAction &a : storingActions()) {
        for (const PressWay way : {PressWay::Accessibility, PressWay::Click}) {
            SCOPED_TRACE(std::string(a.name) + (way == PressWay::Click ? " click()" : " accessibility"));
            const QString key = QString::number(++round);
            home.prompts.messages.clear();
            a.fill(key);
            {
                // The second press comes while the first one's job waits;
                // the other program lets go a moment later.
                OtherProgramLock lock(30000);
                whenJobWaited(100, [&] {
                    pressBy(way, a.button());
                    QTimer::singleShot(300, qApp, [&] { lock.release(); });
                });
                a.button()->click();
            }
            spin(300); // a press the accessibility action delays has come by now
            EXPECT_EQ(a.stored(key), 1);
            if (a.done) {
                EXPECT_EQ(home.prompts.messages.size(), 1) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(said(a.done), 1);
            } else {
                EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
            }
        }
    }
}

// A job asked for by something the gate did not stop, while a window's job
// waits: it never runs and says nothing; the first one runs as ever.
TEST_F(WindowJobs, AJobAskedForWhileAnotherWaitsNeverRuns)
{
    auto insert = [](const char *headnbr) -> DatabaseJob {
        return [headnbr](Database &db, QString *error) {
            QSqlQuery q(db.db());
            if (q.exec(QStringLiteral("insert into localprice (areacode,headnbr,price) values ('020','%1','0.10')")
                           .arg(QLatin1String(headnbr))))
                return true;
            *error = q.lastError().text();
            return false;
        };
    };
    bool secondDone = true;
    QString secondError;
    OtherProgramLock lock(1200);
    during(300, [&] { secondDone = core->databaseWriter(insert("99901"), &secondError); });
    QString error;
    EXPECT_TRUE(core->databaseWriter(insert("99900"), &error)) << error.toStdString();
    ASSERT_TRUE(core->databaseWriter([](Database &, QString *) { return true; }, &error));

    EXPECT_FALSE(secondDone);
    EXPECT_TRUE(databasewriter::wasDropped(secondError)) << secondError.toStdString();
    EXPECT_EQ(number(QStringLiteral("select count(*) from localprice where headnbr='99900'")), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from localprice where headnbr='99901'")), 0);
}

// Another program holds the database and a call waits for it: the job of a
// window's action queued behind the call shows the wait window within a
// second, with the number of calls waiting. 取消 drops the job: nothing is
// stored, nothing is said, the window's entries stay; and once the database
// is free the call is stored and the dropped job never runs.
TEST_F(WindowJobs, AJobBehindAWaitingCallShowsAWaitWindowWhose取消DropsIt)
{
    core->grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    int round = 0;
    for (const StoringAction &a : storingActions()) {
        SCOPED_TRACE(a.name);
        const QString key = QString::number(++round);
        home.prompts.messages.clear();
        a.fill(key);
        OtherProgramLock lock(30000);
        core->callRecordEngine(numberedCallLine(round));
        bool shown = false;
        QString count;
        whenJobWaited(1000, [&] {
            auto *w = qobject_cast<JobWaitWindow *>(QApplication::activeModalWidget());
            if (!w) {
                lock.release(); // lets the job end: the test fails below
                return;
            }
            shown = w->isVisible();
            count = w->countLabel->text();
            w->cancelButton->click();
        });
        a.button()->click();

        ASSERT_TRUE(shown);
        EXPECT_EQ(count, JobWaitWindow::countText(1));
        EXPECT_FALSE(qobject_cast<JobWaitWindow *>(QApplication::activeModalWidget()));
        EXPECT_EQ(a.stored(key), 0);
        EXPECT_TRUE(a.entriesShown(key));
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();

        lock.release();
        ASSERT_TRUE(core->calls.drain(20000));
        QString error;
        ASSERT_TRUE(core->databaseWriter([](Database &, QString *) { return true; }, &error)) << error.toStdString();
        EXPECT_EQ(a.stored(key), 0);
        EXPECT_EQ(number(QStringLiteral("select count(*) from bill where dialnumber='8765%1'")
                             .arg(QString::number(round).rightJustified(4, QLatin1Char('0')))),
                  1);
    }
}

// With no call in front the worker begins the job at once, and the job
// itself waits for the held database: the wait window comes all the same,
// but 取消 cannot drop what has begun; the job runs to its end once the
// other program lets go (within the busy time-out) and stores the row.
TEST_F(WindowJobs, AJobTheWorkerHasBegunShowsTheWaitWindowAndRunsToItsEnd)
{
    const StoringAction save = storingActions().first();
    save.fill(QStringLiteral("1"));
    OtherProgramLock lock(30000);
    bool shown = false;
    bool cancelOffered = true;
    whenJobWaited(1000, [&] {
        auto *w = qobject_cast<JobWaitWindow *>(QApplication::activeModalWidget());
        if (w) {
            shown = true;
            cancelOffered = w->cancelButton->isEnabled();
            w->cancelButton->click();
        }
        lock.release();
    });
    save.button()->click();

    EXPECT_TRUE(shown);
    EXPECT_FALSE(cancelOffered);
    EXPECT_EQ(save.stored(QStringLiteral("1")), 1);
    EXPECT_FALSE(editor()->model(EditorTab::Local)->hasEdits());
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join(QLatin1Char('\n')).toStdString();
}

// 退出系统 in the wait window: the job is dropped and the exit goes on to
// the calls that wait for the database, where the user keeps them for the
// next start; the console then ends with the tariff row unstored.
TEST_F(WindowJobs, ExitFromTheWaitWindowReachesTheWaitForTheCalls)
{
    core->grids.ExtGrid.setCell(1, 1, QStringLiteral("801"));
    const StoringAction save = storingActions().first();
    save.fill(QStringLiteral("1"));
    QStringList questions;
    editor()->askOnClose = [&](const QString &q) {
        questions << q;
        return TariffEditorWindow::DropEdits;
    };
    OtherProgramLock lock(30000);
    core->callRecordEngine(numberedCallLine(7));
    bool exitOffered = false;
    whenJobWaited(1000, [&] {
        auto *w = qobject_cast<JobWaitWindow *>(QApplication::activeModalWidget());
        if (!w) {
            lock.release();
            return;
        }
        exitOffered = true;
        w->exitButton->click();
    });
    bool callsWaitShown = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *w = qobject_cast<CallStoreWaitWindow *>(QApplication::activeModalWidget())) {
            callsWaitShown = true;
            watch.stop();
            w->keepButton->click();
        }
    });
    watch.start();
    save.button()->click();

    ASSERT_TRUE(exitOffered);
    ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }, 30000));
    EXPECT_TRUE(callsWaitShown);
    EXPECT_EQ(questions, QStringList{QStringLiteral("“本地资费”中有未保存的修改，是否保存？")});
    EXPECT_EQ(save.stored(QStringLiteral("1")), 0);
    EXPECT_EQ(said("1 条话单尚未保存"), 1);
    EXPECT_EQ(keptCallBytes(), numberedCallLine(7));
}

// ---------------------------------------------------------------- the editor

// 保存 pressed again while the first one waits: the row is stored once; the
// window shows the busy cursor meanwhile, and not after.
TEST_F(WindowJobs, TariffAndAccountRowSavedOnceAtADoublePress)
{
    const struct {
        const char *name;
        EditorTab tab;
        const char *fields[3];
        const char *values[3];
        const char *count;
    } cases[] = {
        {"本地资费", EditorTab::Local, {"headnbr", "segment", "price"}, {"5678", "60", "0.33"},
         "select count(*) from localprice where headnbr='5678'"},
        {"账号设置", EditorTab::Accounts, {"busername", "ext", "dept"}, {"王五", "803", "后勤"},
         "select count(*) from exeuser where busername='王五'"},
    };
    logIn({7, 8});
    for (const auto &c : cases) {
        editor()->showTab(c.tab);
        ASSERT_TRUE(editor()->isVisible()) << c.name;
        editor()->act(c.tab, TariffEditorWindow::Add);
        EditorTableModel &m = *editor()->model(c.tab);
        const int row = editor()->grid(c.tab)->currentIndex().row();
        for (int i = 0; i < 3; ++i)
            setCell(m, row, c.fields[i], QString::fromUtf8(c.values[i]));

        OtherProgramLock lock(1200);
        bool busyWhileWaiting = false;
        during(300, [&] {
            busyWhileWaiting = waitCursorShown();
            QTest::mouseClick(saveButton(c.tab), Qt::LeftButton);
        });
        QTest::mouseClick(saveButton(c.tab), Qt::LeftButton);

        EXPECT_EQ(number(QString::fromUtf8(c.count)), 1) << c.name;
        EXPECT_TRUE(busyWhileWaiting) << c.name;
        EXPECT_FALSE(waitCursorShown()) << c.name;
        EXPECT_FALSE(m.hasEdits()) << c.name;
        EXPECT_TRUE(home.prompts.messages.isEmpty()) << c.name;
    }
}

// 关闭 pressed and the window closed while its 保存 waits: it stays open
// until the save has ended, then closes as ever. The saved tab's edit is
// stored (its 保存 came first); the question names only the edit still
// unsaved, and 不保存 drops that one.
TEST_F(WindowJobs, EditorClosedDuringASaveClosesAfterIt)
{
    logIn({7});
    form->openTariffEditor();
    ASSERT_TRUE(editor()->isVisible());
    QStringList questions;
    editor()->askOnClose = [&](const QString &q) {
        questions << q;
        return TariffEditorWindow::DropEdits;
    };
    EditorTableModel &local = *editor()->model(EditorTab::Local);
    EditorTableModel &longDistance = *editor()->model(EditorTab::Long);
    setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.77"));
    setCell(longDistance, rowOf(longDistance, "headnbr", QStringLiteral("001")), "price", QStringLiteral("7.77"));
    auto *closeButton = editor()->findChild<QPushButton *>(QStringLiteral("Button1"));
    ASSERT_TRUE(closeButton);

    OtherProgramLock lock(1200);
    bool openWhileWaiting = false;
    during(300, [&] {
        QTest::mouseClick(closeButton, Qt::LeftButton);
        editor()->close(); // the title bar's close
        openWhileWaiting = editor()->isVisible() && questions.isEmpty();
    });
    QTest::mouseClick(saveButton(EditorTab::Local), Qt::LeftButton);

    EXPECT_TRUE(openWhileWaiting);
    ASSERT_TRUE(waitFor([&] { return !editor()->isVisible(); }));
    EXPECT_EQ(questions, QStringList{QStringLiteral("“长途资费”中有未保存的修改，是否保存？")});
    EXPECT_EQ(value(QStringLiteral("select price from localprice where headnbr='8765'")), QStringLiteral("0.77"));
    EXPECT_EQ(value(QStringLiteral("select price from longprice where headnbr='001'")), QStringLiteral("8.00"));
    EXPECT_TRUE(home.prompts.messages.isEmpty());
}

// 退出系统 and 注销登陆 while the editor's 保存 waits: they run once the save
// has ended (nothing is left to ask about then).
TEST_F(WindowJobs, ExitAndLogoutDuringASaveWaitForIt)
{
    enum Way { Exit, Logout };
    for (const Way way : {Exit, Logout}) {
        SCOPED_TRACE(way == Exit ? "退出系统" : "注销登陆");
        if (way == Logout) {
            // A fresh console on a fresh database.
            TearDown();
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(Database::defaultPath() + QLatin1String(suffix));
            home.prompts.messages.clear();
            SetUp();
        }
        logIn({7});
        form->openTariffEditor();
        QStringList questions;
        editor()->askOnClose = [&](const QString &q) {
            questions << q;
            return TariffEditorWindow::DropEdits;
        };
        EditorTableModel &local = *editor()->model(EditorTab::Local);
        setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.77"));

        OtherProgramLock lock(1200);
        bool untouchedWhileWaiting = false;
        during(300, [&] {
            if (way == Exit)
                form->button(QStringLiteral("AdvGlowButton10"))->click();
            else
                form->logOut();
            untouchedWhileWaiting = form->isVisible() && editor()->isVisible() && core->session.loggedIn();
        });
        QTest::mouseClick(saveButton(EditorTab::Local), Qt::LeftButton);

        EXPECT_TRUE(untouchedWhileWaiting);
        if (way == Exit)
            EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
        else
            EXPECT_TRUE(waitFor([&] { return !core->session.loggedIn(); }));
        EXPECT_FALSE(editor()->isVisible());
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_EQ(value(QStringLiteral("select price from localprice where headnbr='8765'")), QStringLiteral("0.77"));
    }
}

// 重新登陆 as a user with fewer rights while a tariff tab holds an unsaved
// edit: the question comes under the old login, before the rights change;
// 取消 keeps the old login and the edit. Then only the tabs the new user
// may use are left (the window closes when none is).
TEST_F(WindowJobs, ReloginAsksAboutUnsavedEditsBeforeTheRightsChange)
{
    Rights accounts, none;
    accounts.set(8, true);
    none.set(1, true);
    UserStore users(Data1().db());
    ASSERT_TRUE(users.addUser({QStringLiteral("acct"), QStringLiteral("账号员"), accounts}, QStringLiteral("acct-pw")));
    ASSERT_TRUE(users.addUser({QStringLiteral("boss"), QStringLiteral("老板"), none}, QStringLiteral("boss-pw")));
    const struct {
        const char *name;
        const char *user;
        TariffEditorWindow::CloseAnswer answer;
        bool changed; // the new login took place
        const char *price; // stored afterwards
        bool editorOpen;
    } cases[] = {
        {"取消", "acct", TariffEditorWindow::KeepOpen, false, "0.11", true},
        {"不保存", "acct", TariffEditorWindow::DropEdits, true, "0.11", true},
        {"保存", "acct", TariffEditorWindow::SaveEdits, true, "0.77", true},
        {"no editor right, 不保存", "boss", TariffEditorWindow::DropEdits, true, "0.11", false},
    };
    for (const auto &c : cases) {
        QSqlQuery(Data1().db()).exec(QStringLiteral("update localprice set price='0.11' where headnbr='8765'"));
        logIn({7, 8});
        form->openTariffEditor();
        ASSERT_TRUE(editor()->isVisible()) << c.name;
        QStringList questions;
        QString askedUnder;
        editor()->askOnClose = [&](const QString &q) {
            questions << q;
            askedUnder = core->session.currentUser();
            return c.answer;
        };
        EditorTableModel &local = *editor()->model(EditorTab::Local);
        setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.77"));

        LoginWindow *login = form->loginWindow();
        login->userNameEdit->setText(QString::fromUtf8(c.user));
        login->passwordEdit->setText(QString::fromUtf8(c.user) + QStringLiteral("-pw"));
        login->logIn();

        EXPECT_EQ(questions, QStringList{QStringLiteral("“本地资费”中有未保存的修改，是否保存？")}) << c.name;
        EXPECT_EQ(askedUnder, QStringLiteral("rate")) << c.name;
        EXPECT_EQ(core->session.currentUser(), c.changed ? QString::fromUtf8(c.user) : QStringLiteral("rate")) << c.name;
        EXPECT_EQ(value(QStringLiteral("select price from localprice where headnbr='8765'")), QString::fromUtf8(c.price))
            << c.name;
        EXPECT_EQ(editor()->isVisible(), c.editorOpen) << c.name;
        if (!c.changed) {
            EXPECT_EQ(login->lastResult(), LoginService::Result::Kept) << c.name;
            EXPECT_TRUE(editor()->model(EditorTab::Local)->hasEdits()) << c.name;
            EXPECT_TRUE(editor()->tabs()->isTabVisible(int(EditorTab::Local))) << c.name;
            editor()->askOnClose = [](const QString &) { return TariffEditorWindow::DropEdits; };
            editor()->close();
        } else if (c.editorOpen) {
            for (int t = 0; t < editor()->tabs()->count(); ++t)
                EXPECT_EQ(editor()->tabs()->isTabVisible(t), t == int(EditorTab::Accounts)) << c.name << " tab " << t;
            EXPECT_EQ(editor()->tabs()->currentIndex(), int(EditorTab::Accounts)) << c.name;
            EXPECT_FALSE(editor()->model(EditorTab::Local)->hasEdits()) << c.name;
            editor()->close();
        }
        EXPECT_FALSE(editor()->isVisible()) << c.name;
    }
}

// ---------------------------------------------------------------- other windows

// 确定 pressed twice, or Enter typed twice in 充值金额, during one top-up:
// one booking, one "押金充值成功".
TEST_F(WindowJobs, TopUpBooksOnceAtADoublePressOrEnter)
{
    QSqlQuery(Data1().db()).exec(QStringLiteral("delete from exeuser"));
    QSqlQuery(Data1().db()).exec(
        QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) values ('甲','801','100','12.5')"));
    core->grids.ExtGrid.setCell(1, 40, QStringLiteral("801"));
    logIn({8});
    form->openDepositWindow();
    DepositWindow *w = form->depositWindow();
    ASSERT_TRUE(w->isVisible());
    const struct {
        const char *name;
        bool enter;
        const char *balance;
    } cases[] = {{"确定", false, "17.50"}, {"Enter", true, "22.50"}};
    for (const auto &c : cases) {
        home.prompts.messages.clear();
        w->extensionBox->setCurrentText(QStringLiteral("801"));
        w->amountEdit->setText(QStringLiteral("5"));
        auto press = [&] {
            if (c.enter)
                QTest::keyClick(w->amountEdit, Qt::Key_Return);
            else
                QTest::mouseClick(w->topUpButton, Qt::LeftButton);
        };
        OtherProgramLock lock(1200);
        during(300, press);
        press();

        EXPECT_EQ(money::parseSignedCents(value(QStringLiteral("select symoney from exeuser where busername='甲'"))),
                  money::parseSignedCents(QString::fromUtf8(c.balance)))
            << c.name;
        ASSERT_EQ(home.prompts.messages.size(), 1) << c.name;
        EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("分机号码:801押金充值成功,"))) << c.name;
    }
}

// The colour's 保存 and the user window's 保存 pressed twice: one write
// each (counted by a trigger), one message.
TEST_F(WindowJobs, ColourAndUserSavedOnceAtADoublePress)
{
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    QSqlQuery q(Data1().db());
    ASSERT_TRUE(q.exec(QStringLiteral("create table writes_seen (what text)")));
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger colour_written after update on calltype "
                                      "begin insert into writes_seen values ('colour'); end")));
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger user_written after insert on adminUser "
                                      "begin insert into writes_seen values ('user'); end")));
    auto writes = [](const char *what) {
        return number(QStringLiteral("select count(*) from writes_seen where what='%1'").arg(QLatin1String(what)));
    };

    form->openCallColours();
    CallTypeColorWindow *colours = form->callColourWindow();
    ASSERT_TRUE(colours->isVisible());
    colours->typeBox->setCurrentIndex(1);
    colours->setSelectedColor(QColor(0, 0, 255));
    {
        OtherProgramLock lock(1200);
        during(300, [&] { QTest::mouseClick(colours->saveButton, Qt::LeftButton); });
        QTest::mouseClick(colours->saveButton, Qt::LeftButton);
    }
    EXPECT_EQ(writes("colour"), 1);
    EXPECT_TRUE(home.prompts.messages.isEmpty());

    form->openUserManager();
    UserManagerWindow *manager = form->userManager();
    ASSERT_TRUE(manager->isVisible());
    manager->addUser();
    manager->accountEdit->setText(QStringLiteral("ops"));
    manager->nameEdit->setText(QStringLiteral("运维"));
    manager->passwordEdit->setText(QStringLiteral("ops-pw"));
    {
        OtherProgramLock lock(1200);
        during(300, [&] { QTest::mouseClick(manager->saveButton, Qt::LeftButton); });
        QTest::mouseClick(manager->saveButton, Qt::LeftButton);
    }
    EXPECT_EQ(writes("user"), 1);
    EXPECT_EQ(home.prompts.messages, QStringList{QStringLiteral("用户添加成功！")});
}

// 删除话单 (from the grid's menu) and 清空话单库 pressed again while the
// first waits: one question, one deletion, the list in step with the table.
TEST_F(WindowJobs, CallDeletionAndClearingRunOnceAtADoublePress)
{
    ASSERT_TRUE(UserStore(Data1().db()).addUser({QStringLiteral("admin"), QStringLiteral("管理员"), Rights{}},
                                                QStringLiteral("adm-pw")));
    for (int i = 0; i < 3; ++i)
        QSqlQuery(Data1().db()).exec(QStringLiteral("insert into bill (extname,mddate,kssj,money1) values "
                                                    "('801','%1','10:00:00','1.00')")
                                         .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    logIn({10}, QStringLiteral("clerk"));
    form->showCallQuery();
    CallQueryPage *page = form->callQueryPage();
    page->query();
    ASSERT_TRUE(page->waitForQuery());
    QAbstractItemModel *listed = page->callGrid->model();
    ASSERT_EQ(listed->rowCount(), 3);
    page->callGrid->setCurrentIndex(listed->index(0, 1));

    auto pressDelete = [page] {
        QWidget *viewport = page->callGrid->viewport();
        const QPoint at(5, 5);
        QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuAsked);
        if (!page->gridMenu->isVisible())
            return;
        QAction *del = page->gridMenu->findChild<QAction *>(QStringLiteral("N28"));
        ASSERT_TRUE(del);
        QTest::mouseClick(page->gridMenu, Qt::LeftButton, {}, page->gridMenu->actionGeometry(del).center());
    };
    {
        OtherProgramLock lock(1200);
        during(300, pressDelete);
        pressDelete();
    }
    EXPECT_EQ(number(QStringLiteral("select count(*) from bill")), 2);
    EXPECT_EQ(listed->rowCount(), 2);
    EXPECT_EQ(home.prompts.questions, QStringList{QStringLiteral("确认要删除数据吗？")});

    int asked = 0;
    page->askPassword = [&]() -> std::optional<QString> {
        ++asked;
        return QStringLiteral("adm-pw");
    };
    {
        OtherProgramLock lock(1200);
        during(300, [&] { QTest::mouseClick(page->clearButton, Qt::LeftButton); });
        QTest::mouseClick(page->clearButton, Qt::LeftButton);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from bill")), 0);
    EXPECT_EQ(shown(QStringLiteral("删除成功！")), 1);
}

// A message box that something else opens while a job waits (a timer's
// reminder) takes its answer: the wait holds off only the windows behind it.
TEST_F(WindowJobs, AMessageBoxOpenedDuringTheWaitTakesItsAnswer)
{
    logIn({7});
    form->openTariffEditor();
    EditorTableModel &local = *editor()->model(EditorTab::Local);
    setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.77"));
    OtherProgramLock lock(1500);
    bool answered = false;
    during(200, [&] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("提醒"), QMessageBox::Ok);
        QTimer::singleShot(100, &box, [&] { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); });
        // A box the click did not reach is closed here, unanswered.
        QTimer::singleShot(600, &box, [&] { box.done(-1); });
        answered = box.exec() == QMessageBox::Ok;
    });
    QTest::mouseClick(saveButton(EditorTab::Local), Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_EQ(value(QStringLiteral("select price from localprice where headnbr='8765'")), QStringLiteral("0.77"));
}
