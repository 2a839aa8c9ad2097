#include "app/consolecore.h"
#include "app/loginmaster.h"
#include "app/mainwindow.h"
#include "app/messageboxprompter.h"
#include "app/qtchinese.h"
#include "store/database.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// The program's options. Those of the commands that open no window are read
// before any window system is touched, so they run over SSH without a display.
struct Options {
    QCommandLineOption home{QStringLiteral("home"), QStringLiteral("程序目录（数据、日志、设置文件所在的目录）"),
                            QStringLiteral("DIR")};
    QCommandLineOption quitAfter{QStringLiteral("quit-after"), QStringLiteral("启动后经过 MS 毫秒自动退出（测试用）"),
                                 QStringLiteral("MS")};
    QCommandLineOption createDb{QStringLiteral("create-database"),
                                QStringLiteral("在程序目录下建立新的空数据库 Data/PBXDatabase.db 后退出")};
    QCommandLineOption setMaster{QStringLiteral("set-master-password"), QStringLiteral("设置主登录的密码")};
    QCommandLineOption masterUser{QStringLiteral("master-user"), QStringLiteral("主登录的用户名"),
                                  QStringLiteral("NAME")};

    void addTo(QCommandLineParser &parser)
    {
        parser.setApplicationDescription(QStringLiteral("电话交换机管理系统"));
        parser.addHelpOption();
        parser.addOptions({home, quitAfter, createDb, setMaster, masterUser});
    }
};

// A command that needs no window: help, --create-database or
// --set-master-password (the first option word decides, as the parser would).
bool windowlessCommand(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0)
            break;
        for (const char *word : {"--create-database", "-create-database", "--set-master-password",
                                 "-set-master-password", "--help", "-help", "-h", "-?", "--help-all"})
            if (std::strcmp(a, word) == 0)
                return true;
    }
    return false;
}

// pbxconsole --create-database [--home DIR]: a fresh, empty database.
// pbxconsole --set-master-password [--master-user NAME] [--home DIR]: the
// master login, set on the terminal.
int runWithoutWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("电话交换机管理系统"));
    QCommandLineParser parser;
    Options o;
    o.addTo(parser);
    parser.process(app);
    if (parser.isSet(o.home))
        ProgramFolder::set(parser.value(o.home));
    if (parser.isSet(o.setMaster))
        return MasterLogin::runSetPasswordCommand(parser.value(o.masterUser));
    QString err;
    if (!Database::create(Database::defaultPath(), &err)) {
        fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    printf("%s\n", qPrintable(Database::defaultPath()));
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    // A file that would grow past the process's size limit is a failed write
    // (EFBIG), reported and leaving the previous file, not the end of the
    // console with nothing after it saved.
    std::signal(SIGXFSZ, SIG_IGN);
    if (windowlessCommand(argc, argv))
        return runWithoutWindow(argc, argv);

    const std::unique_ptr<QApplication> application = makeApplication(argc, argv);
    QApplication &app = *application;
    QApplication::setApplicationName(QStringLiteral("电话交换机管理系统"));

    QCommandLineParser parser;
    Options o;
    o.addTo(parser);
    parser.process(app);
    if (parser.isSet(o.home))
        ProgramFolder::set(parser.value(o.home));
    const QCommandLineOption &quitAfter = o.quitAfter;

    // Qt's own texts (standard buttons, file, colour and print dialogs) in Chinese.
    useChineseForQt(app);

    // Messages of the start-up itself (a database that cannot be opened, a
    // snapshot file that cannot be read) come before the main window exists:
    // boxes without a parent, or standard error in a timed, unattended run.
    const bool unattended = parser.isSet(quitAfter);
    StderrPrompter toStderr;
    MessageBoxPrompter startupBoxes(nullptr);
    setPrompter(unattended ? static_cast<Prompter *>(&toStderr) : &startupBoxes);

    ConsoleCore core;
    core.start();
    MainWindow form(core);
    // The main window installs its own boxes; an unattended run keeps stderr.
    if (unattended)
        setPrompter(&toStderr);
    // Without a window manager a maximised window keeps its size: give it the
    // screen's area first.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        form.setGeometry(screen->availableGeometry());
    form.showMaximized();
    if (unattended)
        QTimer::singleShot(parser.value(quitAfter).toInt(), &form, &QWidget::close);
    return app.exec();
}
