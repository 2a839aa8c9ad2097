#include "store/gbk.h"
#include "store/runlog.h"
#include "support/helpers.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// The lines of a log file, each checked for the form
// "yyyy-mm-dd hh:mm:ss--" + text + CR LF; returns the texts.
QList<QByteArray> logTexts(const QString &path)
{
    const QByteArray all = readBytes(path);
    QList<QByteArray> texts;
    if (!all.endsWith("\r\n")) {
        ADD_FAILURE() << "no CR LF at the end of " << path.toStdString();
        return texts;
    }
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d--$"));
    for (const QByteArray &line : all.chopped(2).split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_TRUE(stamp.match(QString::fromLatin1(l.left(21))).hasMatch()) << l.toStdString();
        texts << l.mid(21);
    }
    return texts;
}
} // namespace

TEST(RunLog, WriteLogAppendsDatedLinesInCodePage936)
{
    TestHome home;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ASSERT_TRUE(WriteLog(QStringLiteral("中继1 第一行")));
    ASSERT_TRUE(WriteLog(QStringLiteral("second line")));
    const QString path = home.file(QStringLiteral("LOG/") + day + QStringLiteral(".LOG"));
    const QList<QByteArray> texts = logTexts(path);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], gbk::encode(QStringLiteral("中继1 第一行")));
    EXPECT_EQ(texts[1], QByteArray("second line"));
    // The date at the head of each line is the day of the file.
    EXPECT_TRUE(readBytes(path).startsWith(day.toLatin1() + ' '));
}

TEST(RunLog, RunLogAndDayLogAreSeparateFiles)
{
    TestHome home;
    const QDate today = QDate::currentDate();
    ASSERT_TRUE(WriteRunLog(QStringLiteral("状态变化端口:1 数据：41")));
    ASSERT_TRUE(RunLog::writeRunLogRaw(QStringLiteral("收到："), QByteArray("\x55\x69\x41", 3)));
    ASSERT_TRUE(WriteLog(QStringLiteral("download")));
    const QList<QByteArray> run = logTexts(home.file(QStringLiteral("LOG/") + today.toString(QStringLiteral("yyyyMMdd"))
                                                     + QStringLiteral(".LOG")));
    ASSERT_EQ(run.size(), 2);
    EXPECT_EQ(run[0], gbk::encode(QStringLiteral("状态变化端口:1 数据：41")));
    EXPECT_EQ(run[1], gbk::encode(QStringLiteral("收到：")) + QByteArray("\x55\x69\x41", 3));
    EXPECT_EQ(logTexts(home.file(QStringLiteral("LOG/") + today.toString(QStringLiteral("yyyy-MM-dd"))
                                 + QStringLiteral(".LOG"))),
              QList<QByteArray>{"download"});
}

TEST(RunLog, AnUnwritableLogFolderIsNoError)
{
    TestHome home;
    // LOG is a file here: no line can be written, and nothing stops.
    writeBytes(home.file(QStringLiteral("LOG")), "not a folder");
    EXPECT_FALSE(WriteRunLog(QStringLiteral("a")));
    EXPECT_FALSE(WriteLog(QStringLiteral("b")));
    EXPECT_EQ(readBytes(home.file(QStringLiteral("LOG"))), QByteArray("not a folder"));
}
