/*
 * Checks the run log, the download log and the code page 936 conversion by writing through the
 * public functions and comparing the resulting files byte by byte. Each log test makes its own
 * TestHome, writes lines, then reads the files under LOG, mostly through logTexts, which checks
 * the time stamps and hands back the bare texts. Tests that depend on the time put a LogClock in
 * place and move g_logClock between writes; the others go by the current date. That clock is
 * shared by the whole process, so it has to be set before the write it is meant to stamp.
 */
#include "store/gbk.h"
#include "store/runlog.h"
#include "support/helpers.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {
// The lines of a log file, each checked for the form
// "yyyy-mm-dd hh:mm:ss--" + text + CR LF; returns the texts.
QList<QByteArray> logTexts(const QString &path)
{
    const QByteArray all = readBytes(path);
    QList<QByteArray> texts;
    // An empty file fails here too. The failure does not stop the calling test, which goes on with
    // an empty list, so a caller that indexes the result has to assert its size first.
    if (!all.endsWith("\r\n")) {
        ADD_FAILURE() << "no CR LF at the end of " << path.toStdString();
        return texts;
    }
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d--$"));
    // The last CR LF is cut off before the split, or the list would end in an empty line.
    // "x\r\ny\r\n" becomes "x\r" and "y", so the last piece has no CR while the others do. A text
    // holding a line feed of its own would be split in two here, and its second part would fail
    // the stamp check.
    for (const QByteArray &line : all.chopped(2).split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // The stamp is 10 characters of date, a space, 8 of time and two dashes: 21 in all.
        // Latin-1 turns each byte into one character, so GBK bytes in a faulty line cannot shift
        // that count. An ASSERT macro would not compile in a function that returns a value.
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
    // Fatal, because the next lines index both texts.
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
    // The two file names differ only in the hyphens of the date: 20240228.LOG is the run log,
    // 2024-02-28.LOG the one WriteLog fills.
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
    // The failed writes must neither replace nor extend the file that stands in the way.
    EXPECT_EQ(readBytes(home.file(QStringLiteral("LOG"))), QByteArray("not a folder"));
}

namespace {
// The clock of the run log while a test runs.
QDateTime g_logClock;
// Reads the variable afresh at each call, so a test moves the time by assigning g_logClock, with
// no second call of setClock.
QDateTime logClock() { return g_logClock; }

// Holds the test clock for one scope. The start time is stored before the clock is installed, so
// the log cannot see the time an earlier test left behind.
struct LogClock {
    explicit LogClock(const QDateTime &start)
    {
        g_logClock = start;
        RunLog::setClock(&logClock);
    }
    // Runs as well when a failed ASSERT leaves the test early; otherwise later tests, which look
    // for today's file, would get lines stamped with the old test time.
    ~LogClock() { RunLog::setClock(nullptr); }
};

QString runLogPath(const TestHome &home, const QDate &day)
{
    return home.file(QStringLiteral("LOG/") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"));
}
} // namespace

TEST(RunLog, EveryLineIsInItsFileInTheOrderWritten)
{
    TestHome home;
    const QString runPath = runLogPath(home, QDate::currentDate());
    const QString downloadPath = home.file(QStringLiteral("LOG/")
                                           + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                                           + QStringLiteral(".LOG"));
    QList<QByteArray> run;
    QList<QByteArray> download;
    // Every third line, from 0 to 297, goes to the download log: 100 lines there and 200 in the
    // run log, interleaved so that a line in the wrong file or out of order shows up.
    for (int i = 0; i < 300; ++i) {
        const QString text = QStringLiteral("第%1行").arg(i);
        const bool toDownload = i % 3 == 0;
        ASSERT_TRUE(toDownload ? WriteLog(text) : WriteRunLog(text));
        (toDownload ? download : run) << gbk::encode(text);
        // Each line is in its file as soon as it was written.
        ASSERT_TRUE(readBytes(toDownload ? downloadPath : runPath).endsWith("--" + gbk::encode(text) + "\r\n")) << i;
    }
    EXPECT_EQ(logTexts(runPath), run);
    EXPECT_EQ(logTexts(downloadPath), download);
}

TEST(RunLog, ADayChangeStartsTheNextDaysFile)
{
    TestHome home;
    // 2024 is a leap year, so the day after 28 February is the 29th, not 1 March.
    const QDate day(2024, 2, 28);
    LogClock clock(QDateTime(day, QTime(23, 59, 59)));
    ASSERT_TRUE(WriteRunLog(QStringLiteral("before")));
    ASSERT_TRUE(WriteLog(QStringLiteral("download before")));
    g_logClock = QDateTime(day.addDays(1), QTime(0, 0, 0));
    ASSERT_TRUE(WriteRunLog(QStringLiteral("after")));
    ASSERT_TRUE(WriteLog(QStringLiteral("download after")));
    g_logClock = QDateTime(day.addDays(1), QTime(0, 0, 1));
    // A second write on the new day has to append to the file the first one started.
    ASSERT_TRUE(WriteRunLog(QStringLiteral("later")));

    EXPECT_EQ(readBytes(runLogPath(home, day)), QByteArray("2024-02-28 23:59:59--before\r\n"));
    EXPECT_EQ(readBytes(runLogPath(home, day.addDays(1))),
              QByteArray("2024-02-29 00:00:00--after\r\n2024-02-29 00:00:01--later\r\n"));
    EXPECT_EQ(readBytes(home.file(QStringLiteral("LOG/2024-02-28.LOG"))),
              QByteArray("2024-02-28 23:59:59--download before\r\n"));
    EXPECT_EQ(readBytes(home.file(QStringLiteral("LOG/2024-02-29.LOG"))),
              QByteArray("2024-02-29 00:00:00--download after\r\n"));
}

TEST(RunLog, ARemovedOrMovedLogIsStartedAgainWithTheNextSecond)
{
    TestHome home;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0, 0));
    LogClock clock(start);
    const QString path = runLogPath(home, QDate(2024, 3, 1));
    ASSERT_TRUE(WriteRunLog(QStringLiteral("one")));
    ASSERT_TRUE(QFile::remove(path));
    // The time moves on before the write, since a missing file is only expected to be noticed with
    // the next second.
    g_logClock = start.addSecs(1);
    ASSERT_TRUE(WriteRunLog(QStringLiteral("two")));
    EXPECT_EQ(logTexts(path), QList<QByteArray>{"two"});

    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
    g_logClock = start.addSecs(2);
    ASSERT_TRUE(WriteRunLog(QStringLiteral("three")));
    EXPECT_EQ(logTexts(path), QList<QByteArray>{"three"});
    // A file handle kept open can follow a renamed file; "three" must not end up in the old one.
    EXPECT_EQ(logTexts(path + QStringLiteral(".old")), QList<QByteArray>{"two"});

    // This time the folder is gone too, so the next write has to create it again before the file.
    ASSERT_TRUE(QDir(home.file(QStringLiteral("LOG"))).removeRecursively());
    g_logClock = start.addSecs(3);
    ASSERT_TRUE(WriteRunLog(QStringLiteral("four")));
    ASSERT_TRUE(WriteRunLog(QStringLiteral("five")));
    // The extra parentheses keep the macro from taking the comma in the braces as one between its
    // arguments.
    EXPECT_EQ(logTexts(path), (QList<QByteArray>{"four", "five"}));
}

TEST(RunLog, LinesFromTwoThreadsStayWhole)
{
    TestHome home;
    const QByteArray a(200, 'a');
    const QByteArray b(200, 'b');
    // Results are not checked in the threads; the counts after both joins show a lost line, and a
    // line mixed from both texts would equal neither a nor b.
    const auto writer = [](const QByteArray &text) {
        for (int i = 0; i < 200; ++i)
            RunLog::writeRunLogRaw(QString(), text);
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();
    const QList<QByteArray> texts = logTexts(runLogPath(home, QDate::currentDate()));
    ASSERT_EQ(texts.size(), 400);
    EXPECT_EQ(texts.count(a), 200);
    EXPECT_EQ(texts.count(b), 200);
}

TEST(Gbk, KnownCharactersBothWays)
{
    struct Case {
        const char *what;
        QString text;
        QByteArray bytes;
    };
    // "\xFA" and "802" are separate literals because a hex escape takes in every hex digit that
    // follows it.
    const Case cases[] = {
        {"ASCII", QStringLiteral("COM1 9600,n,8,1"), "COM1 9600,n,8,1"},
        {"two-byte characters", QStringLiteral("中文"), "\xD6\xD0\xCE\xC4"},
        {"a Latin letter", QStringLiteral("é"), "\xA8\xA6"},
        {"mixed", QStringLiteral("分机802"), "\xB7\xD6\xBB\xFA" "802"},
        {"empty", QString(), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gbk::encode(c.text), c.bytes);
        EXPECT_EQ(gbk::decode(c.bytes), c.text);
    }
    // What code page 936 cannot hold becomes '?', one for each character or byte.
    EXPECT_EQ(gbk::encode(QStringLiteral("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(gbk::decode(QByteArray("a\xFF" "b")), QStringLiteral("a?b"));
    // A long text is converted whole.
    const QString longText = QStringLiteral("话单").repeated(5000) + QStringLiteral("末");
    EXPECT_EQ(gbk::decode(gbk::encode(longText)), longText);
    // 5000 times two characters plus one is 10001 characters, at two bytes each.
    EXPECT_EQ(gbk::encode(longText).size(), 20002);
}

TEST(RunLog, RawLinesKeepTheirOwnPrefixes)
{
    TestHome home;
    // The explicit length keeps the zero byte, at which a plain string constructor would stop.
    // There is no line feed in it, so logTexts can split the file.
    const QByteArray raw("\x2A\x00\xFF", 3);
    ASSERT_TRUE(RunLog::writeRunLogRaw(QStringLiteral("收到："), raw));
    ASSERT_TRUE(RunLog::writeRunLogRaw(QStringLiteral("发出："), raw));
    ASSERT_TRUE(RunLog::writeRunLogRaw(QString(), raw));
    // Going back to the first prefix, after another one and after none, shows that no line takes
    // over the prefix of the line before.
    ASSERT_TRUE(RunLog::writeRunLogRaw(QStringLiteral("收到："), raw));
    EXPECT_EQ(logTexts(runLogPath(home, QDate::currentDate())),
              (QList<QByteArray>{gbk::encode(QStringLiteral("收到：")) + raw, gbk::encode(QStringLiteral("发出：")) + raw,
                                 raw, gbk::encode(QStringLiteral("收到：")) + raw}));
}

TEST(RunLog, AReceivedChunkIsLoggedAsHexThenRaw)
{
    TestHome home;
    const QByteArray chunk("\x2A\x00\xFF\x0A\x55", 5);
    const QByteArray noLineEnd("\x2A\x00\xFF\x55", 4);
    ASSERT_TRUE(RunLog::writeRunLogHexAndRaw(QStringLiteral("计费监控原始数据："), QStringLiteral("计费监控原始数据==："),
                                             noLineEnd));
    ASSERT_TRUE(RunLog::writeRunLogHexAndRaw(QStringLiteral("收到："), QStringLiteral("原样："), QByteArray("\x01", 1)));
    // An empty chunk still gives both lines, each with its prefix alone.
    ASSERT_TRUE(RunLog::writeRunLogHexAndRaw(QStringLiteral("收到："), QStringLiteral("原样："), QByteArray()));
    EXPECT_EQ(logTexts(runLogPath(home, QDate::currentDate())),
              (QList<QByteArray>{gbk::encode(QStringLiteral("计费监控原始数据：")) + "2A00FF55",
                                 gbk::encode(QStringLiteral("计费监控原始数据==：")) + noLineEnd,
                                 gbk::encode(QStringLiteral("收到：")) + "01", gbk::encode(QStringLiteral("原样：")) + "\x01",
                                 gbk::encode(QStringLiteral("收到：")), gbk::encode(QStringLiteral("原样："))}));
    // The raw line holds the bytes as they came, a line feed among them too.
    ASSERT_TRUE(RunLog::writeRunLogHexAndRaw(QStringLiteral("收到："), QStringLiteral("原样："), chunk));
    // Compared as bytes, since logTexts would split the raw line at the 0x0A in the chunk.
    const QByteArray all = readBytes(runLogPath(home, QDate::currentDate()));
    const QByteArray rawLine = gbk::encode(QStringLiteral("原样：")) + chunk + "\r\n";
    ASSERT_TRUE(all.endsWith(rawLine));
    const qsizetype stampChars = 21; // "yyyy-mm-dd hh:mm:ss--"
    // Cutting off the raw line and its stamp leaves the hex line at the end.
    EXPECT_TRUE(all.chopped(rawLine.size() + stampChars).endsWith(gbk::encode(QStringLiteral("收到：")) + "2A00FF0A55\r\n"));
}

// Received chunks are held in memory and reach the file together, in their
// place among the other lines: ahead of the next line written, on a flush,
// and in the file of the day they were stamped on.
TEST(RunLog, HeldChunksKeepTheirPlaceAndDay)
{
    TestHome home;
    const QDate day(2024, 2, 28);
    LogClock clock(QDateTime(day, QTime(23, 59, 58)));
    const QString first = runLogPath(home, day);
    const QString next = runLogPath(home, day.addDays(1));
    const QString hex = QStringLiteral("收到：");
    const QString raw = QStringLiteral("原样：");
    ASSERT_TRUE(WriteRunLog(QStringLiteral("before")));
    ASSERT_TRUE(RunLog::holdRunLogHexAndRaw(hex, raw, QByteArray("\x2A", 1)));
    // The clock moves between the two holds: each chunk must carry the second in which it was
    // held, not the one in which it reached the file.
    g_logClock = QDateTime(day, QTime(23, 59, 59));
    ASSERT_TRUE(RunLog::holdRunLogHexAndRaw(hex, raw, QByteArray("\x38", 1)));
    // Held: not in the file yet.
    EXPECT_TRUE(RunLog::hasHeldRunLogLines());
    EXPECT_EQ(logTexts(first), QList<QByteArray>{"before"});
    // The next line written goes after them.
    ASSERT_TRUE(WriteRunLog(QStringLiteral("after")));
    EXPECT_FALSE(RunLog::hasHeldRunLogLines());
    // The byte 0x2A appears as "2A" in the hex line and as "*" in the raw one; 0x38 likewise as
    // "38" and "8".
    EXPECT_EQ(readBytes(first), QByteArray("2024-02-28 23:59:58--before\r\n")
                                    + "2024-02-28 23:59:58--" + gbk::encode(hex) + "2A\r\n"
                                    + "2024-02-28 23:59:58--" + gbk::encode(raw) + "*\r\n"
                                    + "2024-02-28 23:59:59--" + gbk::encode(hex) + "38\r\n"
                                    + "2024-02-28 23:59:59--" + gbk::encode(raw) + "8\r\n"
                                    + "2024-02-28 23:59:59--after\r\n");
    // Held before midnight, flushed after it: still the old day's file.
    ASSERT_TRUE(RunLog::holdRunLogHexAndRaw(hex, raw, QByteArray("\x30", 1)));
    g_logClock = QDateTime(day.addDays(1), QTime(0, 0, 0));
    ASSERT_TRUE(RunLog::holdRunLogHexAndRaw(hex, raw, QByteArray("\x31", 1)));
    ASSERT_TRUE(RunLog::flushRunLog());
    EXPECT_TRUE(readBytes(first).endsWith("2024-02-28 23:59:59--" + gbk::encode(raw) + "0\r\n"));
    EXPECT_EQ(readBytes(next), "2024-02-29 00:00:00--" + gbk::encode(hex) + "31\r\n"
                                   + "2024-02-29 00:00:00--" + gbk::encode(raw) + "1\r\n");
    // Nothing held: a flush writes nothing.
    ASSERT_TRUE(RunLog::flushRunLog());
    // Still just the hex and the raw line of the one chunk held after midnight.
    EXPECT_EQ(logTexts(next).size(), 2);
}

// However many chunks are held, they never wait in memory past a bound.
TEST(RunLog, ManyHeldChunksAreWrittenWithoutAFlush)
{
    TestHome home;
    const QString path = runLogPath(home, QDate::currentDate());
    const QByteArray chunk(256, 'x');
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(RunLog::holdRunLogHexAndRaw(QStringLiteral("收到："), QStringLiteral("原样："), chunk));
    // 200 chunks make some 200 KB of lines; at most 16 KB of them wait.
    const qint64 written = QFileInfo(path).size();
    ASSERT_TRUE(RunLog::flushRunLog());
    const qint64 all = QFileInfo(path).size();
    // Each chunk gives 512 hex digits and 256 raw bytes, that is 3 * 256, before stamps, prefixes
    // and line ends are added.
    EXPECT_GT(all, 200 * 3 * 256);
    // The difference is what was still waiting. With 29 bytes of stamp, prefix and line end on
    // each line, a chunk takes 541 + 285 = 826 bytes, so the extra 1200 leave room for one chunk
    // beyond the 16 KB.
    EXPECT_LE(all - written, 16 * 1024 + 2 * 600);
    EXPECT_EQ(logTexts(path).size(), 400);
}
