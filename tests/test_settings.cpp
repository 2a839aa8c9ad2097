#include "store/forwardswitches.h"
#include "store/gbk.h"
#include "store/inifile.h"
#include "store/portsettings.h"
#include "store/programfolder.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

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
