// The wake-up service's rules without a switch: times, due dates, the table
// file in code page 936, locate and the close summary, the watcher's
// judgement, the reminder's countdown and settings, and the menu wiring.
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "config/editvalidation.h"
#include "config/wakeupbatchwindow.h"
#include "config/wakeuptablewindow.h"
#include "config/wakeupfailurereminder.h"
#include "config/wakeupservice.h"
#include "config/wakeupwatcher.h"
#include "store/gbk.h"
#include "store/inifile.h"
#include "support/helpers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace WakeUp;

namespace {
QString u(const char *s) { return QString::fromUtf8(s); }
// The fixed "today" of these tests. Rows dated 20250314 are due on it and 20250313 is the day
// before, so no result hangs on the real clock.
const QDate kDay(2025, 3, 14);
} // namespace

TEST(WakeUpRules, TimesAndTexts)
{
    // An hour or minute may have one digit or two, so 7:5 is a time. Three digits are refused even
    // where the value would fit, as in 007, and so are a sign, a leading blank and an empty part.
    struct Case {
        const char *hour, *minute;
        bool valid;
    } cases[] = {
        {"00", "00", true}, {"23", "59", true}, {"7", "5", true},   {"24", "00", false}, {"00", "60", false},
        {"", "00", false},  {"08", "", false},  {"0a", "00", false}, {"叫醒成功", "00", false}, {"007", "00", false},
        {"-1", "00", false}, {" 8", "00", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseTime(u(c.hour), u(c.minute)).has_value(), c.valid) << c.hour << ":" << c.minute;

    // A date needs eight digits that name a real day: 20240229 passes as a leap day, 20250229 does
    // not. "2025-3-1" is also eight characters long, but its dashes rule it out.
    struct DateCase {
        const char *text;
        bool valid;
    } dates[] = {{"20250314", true}, {"20240229", true}, {"20250229", false}, {"2025031", false},
                 {"叫醒失败", false}, {"", false},        {"2025-3-1", false}, {"202503144", false}};
    for (const DateCase &d : dates)
        EXPECT_EQ(parseDate(u(d.text)).has_value(), d.valid) << d.text;

    // Only midnight is moved, one minute on. 00:00 and 00:01 therefore give the same switch time,
    // and the step cannot be undone from the result.
    EXPECT_EQ(switchTime(QTime(0, 0)), QTime(0, 1));
    EXPECT_EQ(switchTime(QTime(0, 1)), QTime(0, 1));
    EXPECT_EQ(switchTime(QTime(12, 0)), QTime(12, 0));
}

TEST(WakeUpRules, DueDateAndFrames)
{
    // The due day is today only while the time is still strictly ahead of now. One millisecond
    // before 07:30 still counts for today, while 07:30:00 exactly gives the next day. At 23:59:59
    // a 00:01 call falls on 15 March.
    struct Case {
        QTime now, at;
        int days;
    } cases[] = {
        {QTime(7, 29, 59, 999), QTime(7, 30), 0},
        {QTime(7, 30, 0), QTime(7, 30), 1}, // the current minute rings tomorrow
        {QTime(7, 30, 30), QTime(7, 30), 1},
        {QTime(0, 0, 30), QTime(0, 1), 0},
        {QTime(23, 59, 59), QTime(0, 1), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dueDate(QDateTime(kDay, c.now), c.at), kDay.addDays(c.days)) << c.now.toString().toStdString();
    // Month and day are padded with zeros, which gives the eight digits parseDate asks for.
    EXPECT_EQ(dateText(QDate(2025, 1, 2)), u("20250102"));

    // One time takes two commands, the hour first and then the minute. The digits are sent as
    // binary-coded decimal: 23 becomes 0x23, not 0x17, and 59 becomes 0x59, not 0x3B. The 255
    // fills the middle byte as it is, 0xFF, the most one byte can hold.
    const QVector<Command> f = pairFrames(255, QTime(23, 59));
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0], (Command{0x81, 0xFF, 0x23}));
    EXPECT_EQ(f[1], (Command{0x82, 0xFF, 0x59}));
    EXPECT_EQ(buildFrame(f[0]).size(), 30);
}

// Gives each test a started core with 256 numbered extensions and the service switched on. Grid
// cells are addressed column first, then row, and row 0 holds the titles, so row numbers equal
// port numbers.
class WakeUpCore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.start();
        // Each number ends one below its row: row 1 has 8000, row 4 has 8003, row 256 has 8255.
        // The expected texts further down rest on this offset. The numbers must be in place before
        // prepareWindow, which copies them into the wake-up table.
        for (int p = 1; p <= 256; ++p)
            core.grids.ExtGrid.setCell(1, p, QString::number(8000 + p - 1));
        // This cell turns the whole service on. With Off in it the watcher leaves all rows as they
        // are, so the watcher tests need it set.
        core.grids.SysGrid.setCell(2, 25, On);
        core.wakeUp.prepareWindow();
    }
    ConfigGrid &t() { return core.wakeUp.table; }
    // Leaves the port and number columns alone. The result column has two uses: a date while the
    // call is pending, and the outcome text once it has been judged.
    void setRow(int row, const char *on, const char *hour, const char *minute, const char *result)
    {
        t().setCell(ColSwitch, row, u(on));
        t().setCell(ColHour, row, u(hour));
        t().setCell(ColMinute, row, u(minute));
        t().setCell(ColResult, row, u(result));
    }

    // Declared before core so that it is built first and destroyed last. The core reads and writes
    // files in this folder from its start to its shutdown.
    TestHome home;
    ConsoleCore core;
};

TEST_F(WakeUpCore, ANewTableHasTitlesAndATimeInEveryRow)
{
    // 256 ports and the title row.
    EXPECT_EQ(t().rowCount(), 257);
    EXPECT_EQ(t().cell(1, 0), u("分机号码"));
    EXPECT_EQ(t().cell(0, 256), u("256"));
    EXPECT_EQ(t().cell(ColSwitch, 1), u("关"));
    EXPECT_TRUE(parseTime(t().cell(ColHour, 17), t().cell(ColMinute, 17)).has_value());
    EXPECT_EQ(t().cell(ColNumber, 17), u("8016"));
    EXPECT_TRUE(t().isReadOnly(ColNumber, 17));
    EXPECT_TRUE(t().isReadOnly(ColResult, 17));
    EXPECT_FALSE(t().isReadOnly(ColHour, 17));
    // The lists the cells offer, without typing.
    EXPECT_EQ(t().editorFor(ColHour, 3).words.size(), 24);
    // The list runs from 00, so the index equals the minute. value() gives an empty string for a
    // missing entry, so a list that is too short fails the comparison without stopping the run.
    EXPECT_EQ(t().editorFor(ColMinute, 3).words.value(59), u("59"));
    EXPECT_FALSE(t().editorFor(ColMinute, 3).editable);
    EXPECT_EQ(t().editorFor(ColSwitch, 3).words, (QStringList{u("开"), u("关")}));
}

TEST_F(WakeUpCore, TheTableFileRoundTripsInCodePage936)
{
    setRow(4, "开", "06", "45", "20250314");
    setRow(5, "关", "07", "00", "叫醒成功");
    setRow(6, "关", "07", "00", "叫醒失败");
    // Written without quotes, the comma would split this title into two fields and push the other
    // titles one column to the right on the next load.
    t().setCell(0, 0, u("端口,号")); // a title that needs quoting
    core.shutDown(); // the exit saves MCALL.csv with the grids
    const QByteArray bytes = readBytes(home.file("Data/MCALL.csv"));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.contains(gbk::encode(u("叫醒成功"))));
    // A whole line in file order: port, number, switch, hour, minute, result. Matching it with its
    // line end also shows that plain fields carry no quotes.
    EXPECT_TRUE(bytes.contains(gbk::encode(u("4,8003,开,06,45,20250314\r\n"))));
    EXPECT_FALSE(bytes.contains(u("叫醒成功").toUtf8()));
    // The title row and the 256 port rows each end in CR LF, the last one too.
    EXPECT_EQ(bytes.count("\r\n"), 257);

    ConsoleCore again;
    again.start(); // loads the grids, then the wake-up table
    ConfigGrid &t2 = again.wakeUp.table;
    // Row 0 is compared as well, so the titles have to survive the trip. ASSERT stops at the first
    // difference, which keeps one shifted column from printing hundreds of failures.
    for (int r = 0; r <= 256; ++r)
        for (int c = 0; c < Cols; ++c)
            ASSERT_EQ(t2.cell(c, r), t().cell(c, r)) << c << "," << r;
    EXPECT_EQ(t2.cell(0, 0), u("端口,号"));
    // Numbers always come from the extension grid, copied at every showing.
    again.grids.ExtGrid.setCell(1, 4, u("9004"));
    again.wakeUp.prepareWindow();
    EXPECT_EQ(t2.cell(ColNumber, 4), u("9004"));
}

TEST_F(WakeUpCore, ABrokenFileIsReportedAndTheTableKeepsItsStart)
{
    // The fixture's core has already started without this file, so only the core started next
    // reads the unclosed quote.
    writeBytes(home.file("Data/MCALL.csv"), QByteArray("1,\"8000,开\r\n"));
    home.prompts.messages.clear();
    ConsoleCore again;
    again.start();
    EXPECT_EQ(home.prompts.messages.size(), 1);
    EXPECT_EQ(again.wakeUp.table.cell(ColSwitch, 1), u("关"));
    // A longer file gives at most 257 lines.
    QByteArray big;
    for (int i = 0; i < 300; ++i)
        big += gbk::encode(QStringLiteral("%1,,开,07,00,\r\n").arg(i));
    writeBytes(home.file("Data/MCALL.csv"), big);
    ConsoleCore third;
    third.start();
    EXPECT_EQ(third.wakeUp.table.rowCount(), 257);
    EXPECT_EQ(third.wakeUp.table.cell(0, 256), u("256"));
}

// A damaged table file is renamed aside with a message naming it, and the
// preset table never replaces it: not at exit, not before a backup, not when
// the window closes. A table that then holds a wake-up of its own is saved.
TEST(WakeUpFile, ADamagedFileIsKeptAsideAndNotWrittenOver)
{
    // The garbage is given with its length because it begins with a NUL byte. Without the length
    // the array would end there and the file would be empty, which is a different case.
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"one NUL byte", QByteArray(1, '\0')},
        {"an unclosed quote", QByteArray("1,\"8000,\xbf\xaa\r\n")},
        {"binary garbage", QByteArray("\x00\xff\x13garbage\x00", 12).repeated(50)},
    };
    for (const Case &c : cases) {
        // Each kind of damage is run twice: once with the preset table left as it is, and once
        // with a wake-up entered after the failed load.
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (edited ? ", edited" : ""));
            // A new folder for each pass, so that the search for renamed files finds the one from
            // this pass alone.
            TestHome own;
            writeBytes(own.file("Data/MCALL.csv"), c.bytes);
            {
                // The inner block ends this core before the third one starts on the same folder.
                ConsoleCore again;
                again.start();
                ASSERT_EQ(own.prompts.messages.size(), 1);
                const QString m = own.prompts.messages[0];
                EXPECT_TRUE(m.startsWith(u("数据文件 Data\\MCALL.csv 无法载入："))) << m.toStdString();
                const QStringList aside =
                    QDir(own.file("Data")).entryList({QStringLiteral("MCALL.csv.damaged-*")}, QDir::Files);
                ASSERT_EQ(aside.size(), 1);
                EXPECT_TRUE(m.contains(u("原文件已改名保存为 Data\\") + aside[0])) << m.toStdString();
                EXPECT_EQ(again.wakeUp.table.cell(ColSwitch, 1), u("关"));

                QString error;
                // Saving reports success although it writes nothing. A caller that needs the file
                // has to check that it exists and cannot go by the return value.
                EXPECT_TRUE(again.wakeUp.save(WakeUpService::filePath(), &error)) << error.toStdString();
                EXPECT_TRUE(again.snapshots.saveForBackup(&error)) << error.toStdString();
                EXPECT_EQ(again.wakeUp.closeSummary(), QString());
                EXPECT_FALSE(QFile::exists(own.file("Data/MCALL.csv")));
                // The minute is not set here. It keeps the value the table started with, and the
                // row still counts as a wake-up worth saving.
                if (edited) {
                    again.wakeUp.table.setCell(ColSwitch, 3, On);
                    again.wakeUp.table.setCell(ColHour, 3, u("06"));
                }
                again.shutDown();
                EXPECT_EQ(QFile::exists(own.file("Data/MCALL.csv")), edited);
                // The renamed file must hold the damaged bytes unchanged, even after a new
                // MCALL.csv has been written beside it.
                EXPECT_EQ(readBytes(own.file(u("Data/") + aside[0])), c.bytes);
            }
            if (edited) {
                own.prompts.messages.clear();
                ConsoleCore third;
                third.start();
                EXPECT_TRUE(own.prompts.messages.isEmpty()) << own.prompts.messages.join('|').toStdString();
                EXPECT_EQ(third.wakeUp.table.cell(ColSwitch, 3), u("开"));
                EXPECT_EQ(third.wakeUp.table.cell(ColHour, 3), u("06"));
            }
        }
    }
}

TEST_F(WakeUpCore, Locate)
{
    // Row 6 already has 8005, since 8000 + 6 - 1 is 8005, so the search has to stop there and not
    // at row 30.
    core.grids.ExtGrid.setCell(1, 30, u("8005")); // the same number twice: the first is found
    // The table holds its own copy of the numbers. A change in the extension grid reaches it only
    // through a copy, done here without showing the window again.
    core.wakeUp.copyNumbers();
    using By = WakeUpService::LocateBy;
    // Row 0 is the title row, so it can stand for "not found". A number must match in full: 800
    // begins every number from 8000 to 8009 and still finds nothing. The port with eleven digits
    // is too large for a 32-bit integer and must get the range message like any other.
    struct Case {
        By by;
        const char *text;
        int row;
        const char *message;
    } cases[] = {
        {By::None, "", 0, "必须输入端口号或者分机号码!"},
        {By::Number, "", 0, "分机号码不能为空!"},
        {By::Number, "8005", 6, nullptr},
        {By::Number, "800", 0, "分机号码不存在，请检查输入!"},
        {By::Port, "", 0, "端口号码不能为空!"},
        {By::Port, "0", 0, "端口号只能为1-256!"},
        {By::Port, "300", 0, "端口号只能为1-256!"},
        {By::Port, "99999999999", 0, "端口号只能为1-256!"},
        {By::Port, "256", 256, nullptr},
        {By::Port, "7", 7, nullptr},
        {By::Port, "0012", 12, nullptr}, // leading zeros count for nothing
        {By::Port, "000256", 256, nullptr},
        {By::Port, "0257", 0, "端口号只能为1-256!"},
        {By::Port, "0000", 0, "端口号只能为1-256!"},
        {By::Port, "1a", 0, "端口号只能为1-256!"},
        {By::Port, "-5", 0, "端口号只能为1-256!"},
    };
    for (const Case &c : cases) {
        home.prompts.messages.clear();
        EXPECT_EQ(core.wakeUp.locate(c.by, u(c.text)), c.row) << c.text;
        if (c.by == By::Port) {
            // One rule with the extension page's quick locate.
            const editrules::Located page = editrules::locateByPort(u(c.text));
            EXPECT_EQ(page.row, c.row) << c.text;
            EXPECT_EQ(page.message, c.message ? u(c.message) : QString()) << c.text;
        }
        if (c.message)
            EXPECT_EQ(home.prompts.messages, QStringList{u(c.message)}) << c.text;
        else
            EXPECT_TRUE(home.prompts.messages.isEmpty());
        // A hit is shown by marking the port and number cells of its row.
        if (c.row) {
            EXPECT_EQ(t().mark(0, c.row), ConfigGrid::ChangedMark);
            EXPECT_EQ(t().mark(1, c.row), ConfigGrid::ChangedMark);
        }
    }
}

TEST_F(WakeUpCore, CloseSummaryListsTheRowsSentSinceShown)
{
    EXPECT_EQ(core.wakeUp.closeSummary(), QString()); // nothing sent: no message
    EXPECT_TRUE(QFile::exists(home.file("Data/MCALL.csv"))); // closing saves
    // The uploaded mark on the number column is what counts a row as sent. Setting it by hand
    // takes the place of a real transfer.
    for (int row : {2, 9})
        t().setMark(1, row, ConfigGrid::UploadedMark);
    t().setCell(ColSwitch, 2, On);
    t().setCell(ColSwitch, 9, On);
    EXPECT_EQ(core.wakeUp.closeSummary(), u("本次开通叫醒的分机为：  \r\n8001,8008,"));
    // The switch decides which list a sent row joins. Rows switched off come first, under their
    // own heading, with a blank line before the rows switched on.
    t().setMark(1, 4, ConfigGrid::UploadedMark);
    t().setCell(ColSwitch, 4, Off);
    EXPECT_EQ(core.wakeUp.closeSummary(),
              u("本次关闭叫醒的分机为：  \r\n8003,\r\n\r\n本次开通叫醒的分机为：  \r\n8001,8008,"));
    // Showing again starts the summary afresh.
    core.wakeUp.prepareWindow();
    EXPECT_EQ(core.wakeUp.closeSummary(), QString());
}

TEST_F(WakeUpCore, ChoosingAValueMarksTheRow)
{
    core.wakeUp.wakeUpWordChosen(ColHour, 12, u("06"));
    EXPECT_EQ(t().cell(ColHour, 12), u("06"));
    // Only the hour was chosen, yet all the cells of the row take the mark, because the row is
    // sent as a whole.
    for (int c = 0; c < Cols; ++c)
        EXPECT_EQ(t().mark(c, 12), ConfigGrid::ChangedMark) << c;
    EXPECT_EQ(core.wakeUp.status(), u("正在编辑"));
}

TEST_F(WakeUpCore, WatcherJudgesEveryRow)
{
    struct Row {
        int row;
        const char *on, *hour, *minute, *result;
        const char *onAfter, *resultAfter;
    } rows[] = {
        {1, "开", "07", "30", "20250314", "关", "叫醒失败"},  // due 07:30, deadline 07:31:00, now 07:31:01
        {2, "开", "07", "30", "叫醒成功", "关", "叫醒成功"},
        {3, "开", "07", "30", "", "关", ""},
        {4, "开", "07", "31", "20250314", "开", "20250314"},  // at its deadline's second: not yet
        {5, "关", "07", "00", "20250314", "关", "20250314"},  // off rows are left alone
        {6, "开", "07", "30", "叫醒失败", "关", "叫醒失败"},  // no time to judge: switched off, walk goes on
        {7, "开", "xx", "30", "20250314", "关", "20250314"},
        {8, "开", "07", "00", "20250313", "关", "叫醒失败"},
        {9, "开", "08", "00", "20250314", "开", "20250314"},  // still to come
    };
    for (const Row &r : rows)
        setRow(r.row, r.on, r.hour, r.minute, r.result);
    // The watcher takes its time from this function, so a test can fix the moment. At 07:32:00 row
    // 1, due at 07:30, is a minute past its deadline and fails. Row 4, due at 07:31, stands
    // exactly on its deadline and stays on.
    core.wakeWatcher.now = [] { return QDateTime(kDay, QTime(7, 32, 0)); };
    setRow(4, "开", "07", "31", "20250314"); // deadline 07:32:00 == now
    core.panels.setText(StatusPanels::Operation, QString());
    const QVector<int> failed = core.wakeWatcher.onWakeUpWatch();
    // Failures are returned as row numbers. Rows 2, 3, 6 and 7 are switched off too, but with no
    // valid date and time to judge they are not reported as failed.
    EXPECT_EQ(failed, (QVector<int>{1, 8}));
    for (const Row &r : rows) {
        EXPECT_EQ(t().cell(ColSwitch, r.row), u(r.onAfter)) << r.row;
        EXPECT_EQ(t().cell(ColResult, r.row), u(r.resultAfter)) << r.row;
    }
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), u("MCT1"));
    WakeUpReminder &rem = core.wakeWatcher.reminder;
    ASSERT_TRUE(rem.isOpen());
    EXPECT_EQ(rem.line(0), u("8000 8007 "));
    rem.closeReminder();
}

TEST_F(WakeUpCore, WatcherTakesFortyATickAndNothingWhileTheServiceIsOff)
{
    // Five rows more than one tick handles, all two hours late, so the rest must wait for a second
    // call.
    for (int r = 1; r <= 45; ++r)
        setRow(r, "开", "07", "00", "20250314");
    core.wakeWatcher.now = [] { return QDateTime(kDay, QTime(9, 0)); };

    core.grids.SysGrid.setCell(2, 25, Off);
    // The panel text alternates between MCT1 and MCT2, so the starting text fixes what the next
    // tick shows.
    core.panels.setText(StatusPanels::Operation, u("MCT1"));
    EXPECT_TRUE(core.wakeWatcher.onWakeUpWatch().isEmpty());
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), u("MCT2")); // the heartbeat moves anyway
    EXPECT_EQ(t().cell(ColSwitch, 1), u("开"));

    core.grids.SysGrid.setCell(2, 25, On);
    const QVector<int> first = core.wakeWatcher.onWakeUpWatch();
    ASSERT_EQ(first.size(), 40);
    EXPECT_EQ(first.last(), 40);
    EXPECT_EQ(t().cell(ColSwitch, 41), u("开"));
    WakeUpReminder &rem = core.wakeWatcher.reminder;
    // The reminder puts ten numbers on a line. Its fourth line covers rows 31 to 40, which are
    // 8030 to 8039.
    EXPECT_EQ(rem.line(3).split(u(" "), Qt::SkipEmptyParts).size(), 10);
    EXPECT_TRUE(rem.line(3).startsWith(u("8030 ")));
    // A second tick while the reminder is open appends, from the first line again.
    const QVector<int> second = core.wakeWatcher.onWakeUpWatch();
    EXPECT_EQ(second, (QVector<int>{41, 42, 43, 44, 45}));
    EXPECT_TRUE(rem.line(0).endsWith(u("8040 8041 8042 8043 8044 ")));
    // The port list runs on across ticks: 40 ends the first batch and 41 to 45 follow it directly.
    EXPECT_TRUE(rem.ports().endsWith(u("40 41 42 43 44 45 ")));
    rem.closeReminder();
}

TEST_F(WakeUpCore, ReminderCountdownAndSettings)
{
    WakeUpReminder &rem = core.wakeWatcher.reminder;
    const QString ini = home.file("login.ini");
    // The flag belongs to the class and outlives a single reminder. Without this reset, an earlier
    // test in the same process could swap the order of the flashes checked below.
    WakeUpReminder::resetFlashFlag();
    QList<bool> flashes;
    QObject::connect(&rem, &WakeUpReminder::flash, &rem, [&](bool invert) { flashes << invert; });

    core.wakeWatcher.startWakeUpWatch();
    rem.showFailures({3});
    // The watch rests while the reminder is open and starts again when it closes, so it has to be
    // running beforehand for the pause to show.
    EXPECT_FALSE(core.wakeWatcher.wakeUpWatchTimer().isActive());
    EXPECT_EQ(rem.interval(), u("5")); // defaults without login.ini
    EXPECT_FALSE(rem.autoReset());
    EXPECT_EQ(rem.caption(), u("提醒：叫醒失败！"));
    EXPECT_EQ(rem.headline(), u("注意！下列分机叫醒失败！"));
    // From here the ticks come from the loops alone. A real timer tick in between would upset the
    // counts of 5 and 30.
    rem.tickTimer().stop();
    for (int i = 1; i <= 4; ++i)
        rem.onReminderTick();
    EXPECT_FALSE(rem.closeEnabled());
    rem.onReminderTick();
    EXPECT_TRUE(rem.closeEnabled());
    EXPECT_EQ(flashes.value(0), false); // the first tick only restores the normal look
    EXPECT_EQ(flashes.value(1), true);
    // Ticks 6 to 29. The next call is the thirtieth and closes the reminder by itself.
    for (int i = 6; i <= 29; ++i)
        rem.onReminderTick();
    EXPECT_TRUE(rem.isOpen()); // not ticked: no re-set at 15, still open at 29
    rem.onReminderTick();
    EXPECT_FALSE(rem.isOpen());
    EXPECT_TRUE(core.wakeWatcher.wakeUpWatchTimer().isActive());
    // Not ticked: AutoMin is stored as 3, whatever the box said.
    EXPECT_EQ(IniFile::read(ini, u("Amn"), u("AutoMin")), u("3"));
    EXPECT_EQ(IniFile::read(ini, u("Amc"), u("AutoSec")), u("0"));

    // The typed interval is stored only when the box is ticked and the value lies in range. With
    // 61, 0 or nothing typed, 3 is stored, and an unticked box stores 3 even for a valid 12.
    struct Case {
        bool ticked;
        const char *interval;
        const char *stored;
        bool storedAuto;
    } cases[] = {
        {true, "12", "12", true}, {true, "61", "3", true}, {true, "0", "3", true}, {true, "", "3", true},
        {false, "12", "3", false},
    };
    for (const Case &c : cases) {
        rem.showFailures({3});
        rem.setAutoReset(c.ticked);
        rem.setInterval(u(c.interval));
        rem.closeReminder();
        EXPECT_EQ(IniFile::read(ini, u("Amn"), u("AutoMin")), u(c.stored)) << c.interval;
        EXPECT_EQ(IniFile::read(ini, u("Amc"), u("AutoSec")), c.storedAuto ? u("1") : u("0")) << c.interval;
        // The second showing must take up the stored value, so after 61 was typed the field reads
        // 3.
        rem.showFailures({3});
        EXPECT_EQ(rem.interval(), u(c.stored));
        rem.closeReminder();
    }
}

TEST_F(WakeUpCore, AReSetIntervalOutsideOneToSixtyIsRefused)
{
    WakeUpReminder &rem = core.wakeWatcher.reminder;
    for (const char *bad : {"0", "61", "", "abc"}) {
        rem.showFailures({3});
        rem.setAutoReset(true);
        rem.setInterval(u(bad));
        // Cleared just before the call, so the one message expected comes from the re-set itself.
        home.prompts.messages.clear();
        rem.resetFailedWakeUps();
        EXPECT_EQ(home.prompts.messages, QStringList{u("再次叫醒的时间间隔只能为1-60！")}) << bad;
        // A refusal unticks the automatic re-set but leaves the button usable, so the interval can
        // be corrected and tried again. Closing is more lenient: it replaces a bad value with 3.
        EXPECT_FALSE(rem.autoReset());
        EXPECT_TRUE(rem.resetEnabled());
        EXPECT_FALSE(core.wakeUp.isSending());
        rem.closeReminder();
    }
}

TEST_F(WakeUpCore, TheDownloadSetsTheSwitchBoxAndRunsTheWatcher)
{
    // The switch box has two sources, a change signalled by the core and a value read by the
    // download. Different values are sent so that each one is seen to arrive.
    emit core.wakeSwitchChanged(0);
    EXPECT_EQ(core.wakeUp.switchItem(), 0);
    emit core.download.parser.wakeSwitchRead(1);
    EXPECT_EQ(core.wakeUp.switchItem(), 1);
    core.startWakeUpWatch();
    EXPECT_TRUE(core.wakeWatcher.wakeUpWatchTimer().isActive());
    EXPECT_EQ(core.wakeWatcher.wakeUpWatchTimer().interval(), 5000);
}

TEST(WakeUpWindows, MenuAndButtonNeedTheirRights)
{
    TestHome home;
    ConsoleCore core;
    core.start();
    MainWindow form(core);
    form.show();
    form.openWakeUpWindow();
    EXPECT_FALSE(form.wakeUpWindow()->isVisible()); // logged out
    Rights r;
    r.set(8, true); // 分机押金/叫醒设置
    core.session.logIn(u("op"), r);
    // Right 8 opens the window from the menu but not through this button, so the name passed in
    // changes which right is checked.
    form.openWakeUpWindow(u("AdvGlowButton24")); // the switch button needs a switch right
    EXPECT_FALSE(form.wakeUpWindow()->isVisible());
    form.menuAction(u("N25"))->trigger();
    EXPECT_TRUE(form.wakeUpWindow()->isVisible());
    EXPECT_EQ(form.wakeUpWindow()->windowTitle(), u("叫醒设置"));
    form.wakeUpWindow()->closeWithSummary();
    EXPECT_FALSE(form.wakeUpWindow()->isVisible());

    // The reminder window follows the watcher.
    core.wakeWatcher.reminder.showFailures({1});
    EXPECT_TRUE(form.wakeUpReminder()->isVisible());
    EXPECT_EQ(form.wakeUpReminder()->headlineLabel()->text(), u("注意！下列分机叫醒失败！"));
    EXPECT_FALSE(form.wakeUpReminder()->closeButton()->isEnabled());
    // The window can be closed while its button is still disabled, and this must end the reminder
    // as well, not just hide the window.
    form.wakeUpReminder()->close();
    EXPECT_FALSE(core.wakeWatcher.reminder.isOpen());
}

TEST(WakeUpWindows, TheGridEditorChoosesAndSendsTheRow)
{
    TestHome home;
    ConsoleCore core;
    core.start();
    core.grids.ExtGrid.setCell(1, 3, u("8002"));
    core.grids.SysGrid.setCell(2, 25, On);
    WakeUpTableWindow form(core.wakeUp);
    form.showOnTop();
    ASSERT_EQ(core.wakeUp.table.cell(ColNumber, 3), u("8002"));
    QTableView *view = form.tableView();
    // The model counts from 0 without the title row and port column, and takes the row first.
    // Index (2, ColSwitch - 1) is therefore cell (ColSwitch, 3).
    const QModelIndex cell = core.wakeUp.table.index(2, ColSwitch - 1); // row 3, column 2
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto *box = view->findChild<QComboBox *>(QStringLiteral("ConfigComboEditor"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2);
    box->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends the signal itself.
    emit box->activated(0); // "开"
    EXPECT_EQ(core.wakeUp.table.cell(ColSwitch, 3), u("开"));
    EXPECT_EQ(core.wakeUp.status(), u("正在编辑"));
    EXPECT_EQ(core.wakeUp.table.mark(0, 3), ConfigGrid::ChangedMark);
    // Leaving the editor sends the row; the link is down here, so the row is
    // switched off with the message.
    QTest::keyClick(box, Qt::Key_Return);
    // Lets queued events finish, since the editor may commit and close only after the key press
    // has returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(home.prompts.messages, QStringList{u("当前无法与交换机进行通信，请检查通信参数！")});
    EXPECT_EQ(core.wakeUp.table.cell(ColSwitch, 3), u("关"));
    // Read-only columns open no editor.
    EXPECT_FALSE(core.wakeUp.table.flags(core.wakeUp.table.index(2, ColResult - 1)) & Qt::ItemIsEditable);
}

TEST(WakeUpWindows, TheListColumnsAreWideEnoughForTheirEditor)
{
    TestHome home;
    ConsoleCore core;
    core.start();
    WakeUpTableWindow form(core.wakeUp);
    form.showOnTop();
    QTableView *view = form.tableView();
    for (int col : {ColSwitch, ColHour, ColMinute}) {
        const QModelIndex cell = core.wakeUp.table.index(4, col - 1);
        view->setCurrentIndex(cell);
        view->edit(cell);
        // While a cell is being edited, the view returns its open editor as the cell's widget.
        auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
        ASSERT_NE(box, nullptr) << col;
        // The editor, as wide as its cell, shows its value beside the arrow.
        EXPECT_GE(box->width(), box->sizeHint().width()) << col;
        view->setCurrentIndex(core.wakeUp.table.index(5, 0)); // closes the editor
    }
}

TEST(WakeUpWindows, BatchWindowDefaultsAndButtons)
{
    TestHome home;
    ConsoleCore core;
    core.start();
    core.grids.SysGrid.setCell(2, 25, On);
    WakeUpTableWindow form(core.wakeUp);
    form.showOnTop();
    EXPECT_TRUE(form.findChild<QPushButton *>(u("AdvGlowButton25"))->isEnabled());
    form.openBatchWakeUp();
    WakeUpBatchWindow *batch = form.batchWindow();
    ASSERT_TRUE(batch->isVisible());
    EXPECT_EQ(batch->hourBox()->currentText(), u("08"));
    EXPECT_EQ(batch->minuteBox()->currentText(), u("00"));
    EXPECT_EQ(batch->hourBox()->count(), 24);
    EXPECT_EQ(batch->minuteBox()->count(), 60);
    EXPECT_FALSE(batch->okButton()->isEnabled());
    // Typed key by key so that the field can turn down single characters. The "a" is dropped and
    // the digits after it still go in, which makes 80a01 into 8001.
    QTest::keyClicks(batch->numbersEdit(), u("80a01 8002"));
    EXPECT_EQ(batch->numbersEdit()->text(), u("8001 8002")); // letters are not taken
    EXPECT_TRUE(batch->okButton()->isEnabled());
    batch->sendBatch(); // the link is down
    EXPECT_EQ(home.prompts.messages, QStringList{u("当前无法与交换机进行通信，请检查通信参数！")});
    // A failed send leaves the batch status at waiting for input, so the window is ready for
    // another try.
    EXPECT_EQ(core.wakeUp.batchStatus(), u("等待编辑"));
    batch->close();
    EXPECT_FALSE(batch->isVisible());
    // Closing the batch window must not take the table window with it.
    EXPECT_TRUE(form.isVisible());
}
