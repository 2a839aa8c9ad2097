#include "app/consolecore.h"
#include "store/forwardswitches.h"
#include "store/gbk.h"
#include "store/inifile.h"
#include "store/portsettings.h"
#include "store/programfolder.h"
#include "store/safefile.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TEST(IniFile, Cp936RoundTripKeepsUnknownKeys)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("login.ini"));
    writeBytes(path, gbk::encode(QStringLiteral("[Login]\r\nUsername=管理员\r\n; 注释行\r\n[Other]\r\nKeep=值 1\r\n"
                                              "[OM]\r\ngrade=0\r\n")));
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(QStringLiteral("login"), QStringLiteral("USERNAME")), QStringLiteral("管理员"));
    ini.setValue(QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("张三"));
    ini.setValue(QStringLiteral("Sphone"), QStringLiteral("K10"), QStringLiteral("31"));
    ini.setValue(QStringLiteral("OM"), QStringLiteral("arage"), QStringLiteral("允许"));
    ASSERT_TRUE(ini.save());

    const QByteArray bytes = readBytes(path);
    // Stored in GBK, not UTF-8: 张三 is D5 C5 C8 FD.
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("D5C5C8FD")));
    EXPECT_FALSE(bytes.contains(QStringLiteral("张三").toUtf8()));
    const QString text = gbk::decode(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("; 注释行")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Other]\r\nKeep=值 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("[OM]\r\ngrade=0\r\narage=允许")));

    IniFile again(path);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.value(QStringLiteral("Login"), QStringLiteral("Username")), QStringLiteral("张三"));
    EXPECT_EQ(again.value(QStringLiteral("Other"), QStringLiteral("Keep")), QStringLiteral("值 1"));
    EXPECT_EQ(again.value(QStringLiteral("Sphone"), QStringLiteral("K10")), QStringLiteral("31"));
}

TEST(PortSettings, WordsAndFallbacks)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("commset.ini"));
    const struct {
        const char *file;
        int baud;
        const char *stop, *data, *parity, *flow, *port;
    } cases[] = {
        {"", 2400, "1", "8", "None", "None", "COM1"},
        {"[ComPort]\r\nBaudRate=9601\r\n", 9600, "1", "8", "None", "None", "COM1"},
        {"[ComPort]\r\nPort=/dev/ttyUSB0\r\nBaudRate=custom\r\nCustomBaudRate=31250\r\nStopBits=2\r\n"
         "DataBits=7\r\nParity=even\r\nFlowControl=Hardware\r\n",
         31250, "2", "7", "Even", "Hardware", "/dev/ttyUSB0"},
        {"[ComPort]\r\nBaudRate=Custom\r\n", 9600, "1", "8", "None", "None", "COM1"},
        {"[ComPort]\r\nStopBits=3\r\nDataBits=9\r\nParity=odd?\r\nFlowControl=xon\r\n", 2400, "1", "8", "None",
         "Custom", "COM1"},
        {"[ComPort]\r\nBaudRate=115200\r\n", 115200, "1", "8", "None", "None", "COM1"},
    };
    for (const auto &c : cases) {
        writeBytes(path, c.file);
        PortSettings s = PortSettings::switchDefaults();
        s.load(path, QStringLiteral("ComPort"));
        EXPECT_EQ(s.baudRate(), c.baud) << c.file;
        EXPECT_EQ(s.stopBits, QString::fromLatin1(c.stop)) << c.file;
        EXPECT_EQ(s.dataBits, QString::fromLatin1(c.data)) << c.file;
        EXPECT_EQ(s.parity, QString::fromLatin1(c.parity)) << c.file;
        EXPECT_EQ(s.flowControl, QString::fromLatin1(c.flow)) << c.file;
        EXPECT_EQ(s.port, QString::fromLatin1(c.port)) << c.file;
    }
    // An unrecognised word is rewritten only when the settings are stored again.
    writeBytes(path, "[ComPort]\r\nBaudRate=9601\r\n");
    PortSettings s = PortSettings::switchDefaults();
    s.load(path, QStringLiteral("ComPort"));
    EXPECT_TRUE(readBytes(path).contains("9601"));
    ASSERT_TRUE(s.save(path, QStringLiteral("ComPort")));
    EXPECT_TRUE(readBytes(path).contains("BaudRate=9600"));
    EXPECT_FALSE(readBytes(path).contains("CustomBaudRate"));
}

TEST(ForwardSwitches, MenuRulesAndPanelTexts)
{
    TestHome home;
    const QString ini = home.file(QStringLiteral("login.ini"));
    ForwardSwitches f;
    f.load(ini);
    EXPECT_FALSE(f.forwarding);
    EXPECT_FALSE(f.fileItemEnabled());
    EXPECT_FALSE(f.portSettingsEnabled());
    f.forwarding = true;
    EXPECT_TRUE(f.portSettingsEnabled());
    f.toFile = true;
    f.special = true;
    EXPECT_FALSE(f.portSettingsEnabled());
    EXPECT_EQ(f.fileCaption(), QStringLiteral("文件转发"));
    EXPECT_EQ(f.formatCaption(), QStringLiteral("特殊格式"));
    ASSERT_TRUE(f.saveForwarding(ini) && f.saveToFile(ini) && f.saveSpecial(ini));
    ForwardSwitches g;
    g.load(ini);
    EXPECT_TRUE(g.forwarding && g.toFile && g.special);
    EXPECT_EQ(PortsPanel::text(QStringLiteral("COM1"), PortsPanel::toFile()), QStringLiteral("联机端口号：COM1  文件转发"));
    EXPECT_EQ(PortsPanel::text(QStringLiteral("COM1"), PortsPanel::toPortFailed(QStringLiteral("COM5"))),
              QStringLiteral("联机端口号：COM1  转发端口号：COM5打开失败"));
}

TEST(ProgramFolder, FoldersAreCreated)
{
    TestHome home;
    ASSERT_TRUE(ProgramFolder::ensureFolders());
    for (const char *d : {"Data", "LOG", "Bill", "Back"})
        EXPECT_TRUE(QDir(home.file(QString::fromLatin1(d))).exists()) << d;
}

// Only the line a write changes is new; every other byte of the file stays,
// whatever its encoding, its line ends or bytes no encoding reads.
TEST(IniFile, LinesItDoesNotChangeKeepTheirBytes)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("login.ini"));
    const QByteArray bom = gbk::utf8Bom();
    const struct {
        const char *what;
        QByteArray before;
        const char *section, *key, *value;
        QByteArray after;
    } cases[] = {
        {"GBK, a comment of bytes no encoding has, LF ends, no last end",
         "[Login]\nUsername=a\n; \xFF\x80 note\r\n[Other]\nKeep=1", "Login", "Username", "张三",
         "[Login]\nUsername=\xD5\xC5\xC8\xFD\n; \xFF\x80 note\r\n[Other]\nKeep=1"},
        {"a new key after a last line without an end", "[Sty]\r\nStySec=1", "Login", "Username", "b",
         "[Sty]\r\nStySec=1\r\n\r\n[Login]\r\nUsername=b\r\n"},
        {"UTF-8 with its BOM: the first section is found, the BOM stays",
         bom + "[Sty]\r\nStySec=1\r\n; \xFF\x80\r\n[Login]\r\nUsername=\xE5\xBC\x80\r\n", "Sty", "StySec", "0",
         bom + "[Sty]\r\nStySec=0\r\n; \xFF\x80\r\n[Login]\r\nUsername=\xE5\xBC\x80\r\n"},
        {"UTF-8 without a BOM: a new value in UTF-8", "[Login]\r\nUsername=\xE5\xBC\x80\xE5\x85\xB3\r\n", "Login",
         "Username", "管理员", "[Login]\r\nUsername=\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98\r\n"},
        // 张三 in UTF-8 leaves the file GBK throughout, so it would read as
        // GBK: the file gets the BOM.
        {"UTF-8 without a BOM that a new value would make GBK",
         "[Login]\r\nUsername=\xE5\xBC\x80\xE5\x85\xB3\r\n", "Login", "Username", "张三",
         bom + "[Login]\r\nUsername=\xE5\xBC\xA0\xE4\xB8\x89\r\n"},
        // Bytes no encoding reads made the file GBK; without them the rest
        // is UTF-8 throughout, and so is 楠峰华 in GBK: the BOM, the new
        // value in UTF-8.
        {"GBK with unreadable bytes that a new value replaces",
         "[Login]\r\nUsername=\xFF\r\nNote=\xE5\xBC\x80\xE5\x85\xB3\r\n", "Login", "Username", "楠峰华",
         bom + "[Login]\r\nUsername=\xE6\xA5\xA0\xE5\xB3\xB0\xE5\x8D\x8E\r\nNote=\xE5\xBC\x80\xE5\x85\xB3\r\n"},
    };
    for (const auto &c : cases) {
        writeBytes(path, c.before);
        QString error;
        EXPECT_TRUE(IniFile::write(path, QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                   QString::fromUtf8(c.value), &error))
            << c.what << " " << error.toStdString();
        EXPECT_EQ(readBytes(path).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.what;
        // What was written reads back as written.
        EXPECT_EQ(IniFile::read(path, QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
                  QString::fromUtf8(c.value))
            << c.what;
    }
    // What the BOM file says is read: [Sty] is its first section.
    writeBytes(path, bom + "[Sty]\r\nStySec=1\r\n[Login]\r\nUsername=\xE5\xBC\x80\r\n");
    EXPECT_EQ(IniFile::read(path, QStringLiteral("Sty"), QStringLiteral("StySec")), QStringLiteral("1"));
    EXPECT_EQ(IniFile::read(path, QStringLiteral("Login"), QStringLiteral("Username")), QStringLiteral("开"));
}

// A settings file reads as the console wrote it: GBK throughout is GBK, even
// when the bytes are UTF-8 too (楠峰华 in GBK is 骷廪 in UTF-8); UTF-8 with its
// BOM, or bytes that are no GBK, read as UTF-8.
TEST(IniFile, ReadsInTheEncodingItWasWrittenIn)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("login.ini"));
    const struct {
        const char *what;
        QByteArray bytes;
        const char *username;
        gbk::Encoding encoding;
    } cases[] = {
        {"GBK that is UTF-8 too", "[Login]\r\nUsername=\xE9\xAA\xB7\xE5\xBB\xAA\r\n", "楠峰华", gbk::Encoding::Gbk},
        {"GBK", gbk::encode(QStringLiteral("[Login]\r\nUsername=管理员\r\n")), "管理员", gbk::Encoding::Gbk},
        {"UTF-8 that is no GBK", "[Login]\r\nUsername=\xE5\xBC\x80\xE5\x85\xB3\r\n", "开关", gbk::Encoding::Utf8},
        {"UTF-8 behind its BOM", gbk::utf8Bom() + QStringLiteral("[Login]\r\nUsername=分机\r\n").toUtf8(), "分机",
         gbk::Encoding::Utf8WithBom},
    };
    for (const auto &c : cases) {
        writeBytes(path, c.bytes);
        IniFile ini(path);
        ASSERT_TRUE(ini.load()) << c.what;
        EXPECT_EQ(ini.value(QStringLiteral("Login"), QStringLiteral("Username")), QString::fromUtf8(c.username))
            << c.what;
        EXPECT_EQ(ini.encoding(), c.encoding) << c.what;
    }
    // The login window's name, from a login.ini the console wrote.
    QFile::remove(path);
    ASSERT_TRUE(IniFile::write(path, QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("楠峰华")));
    EXPECT_TRUE(readBytes(path).contains("Username=\xE9\xAA\xB7\xE5\xBB\xAA\r\n"));
    EXPECT_EQ(IniFile::read(path, QStringLiteral("Login"), QStringLiteral("Username")), QStringLiteral("楠峰华"));
}

// A file is read whole whatever size it claims: /proc files say 0 bytes and
// hold more; more than the limit is refused.
TEST(SafeFile, ReadsWhatTheFileHoldsUpToTheLimit)
{
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(SafeFile::readRegular(QStringLiteral("/proc/self/status"), 1 << 20, &bytes, &error))
        << error.toStdString();
    EXPECT_TRUE(bytes.startsWith("Name:")) << bytes.left(40).constData();
    EXPECT_TRUE(bytes.contains("\nPid:"));
    EXPECT_FALSE(SafeFile::readRegular(QStringLiteral("/proc/self/status"), 16, &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("文件过大"))) << error.toStdString();

    TestHome home;
    const QString path = home.file(QStringLiteral("commset.ini"));
    for (const QByteArray &content : {QByteArray(), QByteArray("[ComPort]\r\n"), QByteArray(4096, 'x')}) {
        writeBytes(path, content);
        ASSERT_TRUE(SafeFile::readRegular(path, 4096, &bytes, &error)) << content.size();
        EXPECT_EQ(bytes, content);
    }
    writeBytes(path, QByteArray(4097, 'x'));
    EXPECT_FALSE(SafeFile::readRegular(path, 4096, &bytes, &error));
}

// A settings file that cannot be written keeps its bytes and the failure
// names it; one that is no regular file is neither read nor written.
TEST(IniFile, FailedWriteKeepsTheFileAndNamesIt)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("login.ini"));
    const QByteArray before = "[Login]\r\nUsername=a\r\n";
    writeBytes(path, before);
    QString error;
    {
        FileSizeLimit limit(8);
        EXPECT_FALSE(IniFile::write(path, QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("b"),
                                    &error));
    }
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(savingLeftovers(home.path()), QStringList());
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法保存设置文件 login.ini：文件超过了允许的大小")))
        << error.toStdString();

    QFile::remove(path);
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    IniFile fifo(path);
    EXPECT_FALSE(fifo.load()); // returns at once: a FIFO is not opened to wait for a writer
    EXPECT_TRUE(fifo.errorString().contains(QStringLiteral("不是普通文件"))) << fifo.errorString().toStdString();
    EXPECT_FALSE(IniFile::write(path, QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("b")));
    EXPECT_TRUE(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
}

// A settings value that cannot be read is named with its file, its key and
// the value used instead; a file in UTF-8 with a BOM is simply read.
TEST(PortSettings, WhatCannotBeReadIsNamed)
{
    TestHome home;
    const QString path = home.file(QStringLiteral("commset.ini"));
    const struct {
        QByteArray file;
        const char *port;
        int baud;
        const char *said; // empty: nothing to say
    } cases[] = {
        {"[ComPort]\r\nBaudRate=abc\r\n", "COM1", 9600, "设置文件 commset.ini 中 [ComPort] BaudRate=abc 无法识别，改用 9600。"},
        {"[ComPort]\r\nBaudRate=Custom\r\nCustomBaudRate=fast\r\n", "COM1", 9600,
         "[ComPort] CustomBaudRate=fast 无法识别，改用 9600。"},
        {"[ComPort]\r\nParity=odd?\r\n", "COM1", 2400, "[ComPort] Parity=odd? 无法识别，改用 None。"},
        {QByteArray("\x8d\x13\xfe\x01garbage\xff\x00\x91", 14), "COM1", 2400,
         "设置文件 commset.ini 中找不到 [ComPort] 段，通信参数使用默认值：端口 COM1，2400 波特。"},
        {gbk::utf8Bom() + "[ComPort]\r\nPort=/dev/ttyUSB1\r\nBaudRate=9600\r\n", "/dev/ttyUSB1", 9600, ""},
        {"", "COM1", 2400, ""},
    };
    for (const auto &c : cases) {
        writeBytes(path, c.file);
        PortSettings s = PortSettings::switchDefaults();
        const QStringList problems = s.load(path, QStringLiteral("ComPort"));
        EXPECT_EQ(s.port, QString::fromLatin1(c.port)) << c.said;
        EXPECT_EQ(s.baudRate(), c.baud) << c.said;
        if (*c.said) {
            ASSERT_EQ(problems.size(), 1) << c.said;
            EXPECT_TRUE(problems[0].contains(QString::fromUtf8(c.said))) << problems[0].toStdString();
        } else {
            EXPECT_EQ(problems, QStringList());
        }
    }
}

namespace {
// Starts `core`; the start gives one message, holding every text of
// `texts`. Returns the message.
QString startSaying(TestHome &home, ConsoleCore &core, std::initializer_list<const char *> texts)
{
    core.start();
    EXPECT_EQ(home.prompts.messages.size(), 1);
    const QString said = home.prompts.messages.join(QLatin1Char('\n'));
    for (const char *text : texts)
        EXPECT_TRUE(said.contains(QString::fromUtf8(text))) << text << "\n" << said.toStdString();
    return said;
}
} // namespace

// The start names, in one message, every settings value it could not read,
// with its file, key and the value used instead.
TEST(ConsoleCoreSettings, StartNamesTheValuesItCannotRead)
{
    TestHome home;
    writeBytes(home.file(QStringLiteral("commset.ini")), "[ComPort]\r\nPort=/dev/ttyS3\r\nBaudRate=abc\r\n");
    writeBytes(home.file(QStringLiteral("login.ini")), "[sys]\r\nsendcom=yes\r\n[OM]\r\ngrade=x\r\n");
    ConsoleCore core;
    startSaying(home, core,
                {"设置文件 commset.ini 中 [ComPort] BaudRate=abc 无法识别，改用 9600。",
                 "设置文件 login.ini 中 [sys] sendcom=yes 无法识别，改用 0。",
                 "设置文件 login.ini 中 [OM] grade=x 无法识别，改用 0。"});
    EXPECT_EQ(core.comPort.settings().baudRate(), 9600);
    EXPECT_FALSE(core.forward.forwarding);
}

// Every switch and number of login.ini that cannot be read is named at
// start with the value used instead, and the exit does not write the value
// it used over what the file held; a layout the user changed is stored.
TEST(ConsoleCoreSettings, UnreadableLoginIniValuesAreNamedAndKeptAtExit)
{
    const QByteArray file = "[Sty]\r\nStySec=zz\r\n[Amn]\r\nAutoMin=abc\r\n[Amc]\r\nAutoSec=maybe\r\n"
                            "[Sphone]\r\nK10=x\r\nK11=3\r\nK25=200\r\n[Bill]\r\nBillSty=2\r\n";
    const struct {
        const char *what;
        bool layoutChanged;
        QByteArray after; // empty: the file as it was
    } cases[] = {
        {"nothing changed", false, {}},
        {"the layout changed by the user", true, QByteArray(file).replace("StySec=zz", "StySec=1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        writeBytes(home.file(QStringLiteral("login.ini")), file);
        ConsoleCore core;
        const QString said = startSaying(home, core,
                                         {"设置文件 login.ini 中 [Sty] StySec=zz 无法识别，改用 0。",
                                          "设置文件 login.ini 中 [Amn] AutoMin=abc 无法识别，改用 5。",
                                          "设置文件 login.ini 中 [Amc] AutoSec=maybe 无法识别，改用 0。",
                                          "设置文件 login.ini 中 [Sphone] K10=x 无法识别，改用 0（外线1）。",
                                          "设置文件 login.ini 中 [Sphone] K25=200 无法识别，改用 37（6端口的分机）。",
                                          "设置文件 login.ini 中 [Bill] BillSty=2 无法识别，改用 0。"});
        EXPECT_FALSE(said.contains(QStringLiteral("K11"))) << said.toStdString();

        // The reminder proposes what the message said.
        core.wakeWatcher.reminder.openReminder();
        EXPECT_EQ(core.wakeWatcher.reminder.interval(), QStringLiteral("5"));
        EXPECT_FALSE(core.wakeWatcher.reminder.autoReset());
        core.wakeWatcher.reminder.tickTimer().stop();

        // The panels take the stored layout as the window builds them.
        core.monitor.takeStoredLayout(core.loginIni());
        core.monitor.BuildMonitorPanels();
        EXPECT_EQ(core.monitor.layout(), Monitor::Layout::Default);
        if (c.layoutChanged)
            core.monitor.setLayout(Monitor::Layout::Special);
        home.prompts.messages.clear();
        core.shutDown();
        EXPECT_EQ(readBytes(home.file(QStringLiteral("login.ini"))), c.after.isEmpty() ? file : c.after);
        for (const QString &m : home.prompts.messages)
            EXPECT_FALSE(m.contains(QStringLiteral("login.ini"))) << m.toStdString();
    }
}
