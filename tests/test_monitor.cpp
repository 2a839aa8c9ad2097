// The live status monitor's state: the event tables, the reset, the run-log
// line, panel 9, the link rule, the wake-up success rule and the stored
// layout; and the whole road from the switch simulator over a pty.
#include "app/consolecore.h"
#include "core/linkstate.h"
#include "monitor/monitormodel.h"
#include "pbxsim/simulator.h"
#include "store/gbk.h"
#include "store/inifile.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>

using namespace Monitor;

namespace {

// Solid pictures in the test's program folder, one colour per picture, so a
// test can tell which one a panel holds.
QColor pictureColour(Picture p)
{
    // The five pictures get distinct colours. None breaks out of the switch and ends at the
    // invalid QColor below, so it can't be mistaken for a real picture.
    switch (p) {
    case Picture::Ext: return QColor(10, 20, 30);
    case Picture::Ring: return QColor(40, 50, 60);
    case Picture::Conn: return QColor(70, 80, 90);
    case Picture::Line: return QColor(100, 110, 120);
    case Picture::OffLine: return QColor(130, 140, 150);
    case Picture::None: break;
    }
    return {};
}

// ASSERT_TRUE leaves just this helper when the save fails; the calling test runs on with a
// recorded failure. The format is given as PNG explicitly, so it doesn't depend on the file name's
// ending.
void writePicture(const TestHome &home, Picture p)
{
    QDir().mkpath(home.file(QStringLiteral("Image")));
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(pictureColour(p));
    ASSERT_TRUE(img.save(home.file(pictureFile(p)), "PNG"));
}

void writeAllPictures(const TestHome &home)
{
    for (Picture p : {Picture::Ext, Picture::Ring, Picture::Conn, Picture::Line, Picture::OffLine})
        writePicture(home, p);
}

// Reads today's log back from disk with GBK decoding, so the checks see what was really written. A
// log that can't be opened gives an empty list, and last() may be used just when a line is known
// to have been logged.
QStringList runLogLines(const TestHome &home)
{
    QFile f(home.file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                      + QStringLiteral(".LOG")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = gbk::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The prefix is 21 characters: 10 for the date, 1 space, 8 for the time and 2 dashes. Cutting
    // it off leaves text that doesn't depend on the clock.
    for (QString &l : lines)
        l = l.mid(21); // "yyyy-mm-dd hh:mm:ss--"
    return lines;
}

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A console with its grids filled: extension numbers 8001.. on every port,
// trunks 1 to 16 switched on.
class MonitorTest : public ::testing::Test
{
protected:
    // Grid cells are addressed as column, row, and rows start at 1 while panel indexes start at 0:
    // extension 8001 in row 1 belongs to panel 0, 8256 in row 256 to panel 255. The panels are not
    // built here, so a test can first put pictures in place or leave them out.
    void SetUp() override
    {
        QDir().mkpath(home.file(QStringLiteral("LOG")));
        for (int r = 1; r <= 256; ++r)
            core.grids.ExtGrid.setCell(1, r, QString::number(8000 + r));
        for (int t = 1; t <= 32; ++t)
            core.grids.LineGrid.setCell(1, t, t <= 16 ? QStringLiteral("开") : QStringLiteral("关"));
    }
    MonitorModel &model() { return core.monitor; }
    // Feeds the bytes straight into the event handler, past the serial port and its idle cut. The
    // call has finished its work on return, so a test can check the panels on the next line
    // without waiting.
    void events(const char *hexText) { core.HandleStateEvents(hex(hexText)); }

    // Declared before core, so it is constructed first and destroyed last: the folder the console
    // logs into exists for the console's whole life.
    TestHome home;
    ConsoleCore core;
};

} // namespace

// The indexes sit on the edges: 8 and 9 are where the zero padding ends (LIN09, LIN10), 15 and 16
// are where SetUp changes from switched-on to switched-off trunks, and 31 is the last trunk. A
// switched-off trunk starts with its own state text and picture, but with the same face colour.
TEST_F(MonitorTest, BuildGivesNamesHintsAndStartStates)
{
    // The pictures must be on disk before the build; without them the panels would start with
    // Picture::None.
    writeAllPictures(home);
    model().BuildMonitorPanels();
    const struct { int index; const char *name; const char *hint; const char *state; Picture pic; } trunks[] = {
        {0, "LIN01", "外线01", "[空闲]", Picture::Line},
        {8, "LIN09", "外线09", "[空闲]", Picture::Line},
        {9, "LIN10", "外线10", "[空闲]", Picture::Line},
        {15, "LIN16", "外线16", "[空闲]", Picture::Line},
        {16, "LIN17", "外线17", "[关闭]", Picture::OffLine},
        {31, "LIN32", "外线32", "[关闭]", Picture::OffLine}};
    for (const auto &c : trunks) {
        const MonitorPanel &p = model().trunk(c.index);
        EXPECT_EQ(p.name, QString::fromUtf8(c.name)) << c.index;
        EXPECT_EQ(p.hint, QString::fromUtf8(c.hint)) << c.index;
        EXPECT_EQ(p.state, QString::fromUtf8(c.state)) << c.index;
        EXPECT_EQ(p.picture, c.pic) << c.index;
        EXPECT_EQ(p.colour, Colour::Face) << c.index;
    }
    // 104 and 105 are included because port byte 0x69, which is 105, gets special treatment when
    // events arrive; the names must still run on without a gap there.
    for (int i : {0, 104, 105, 255}) {
        const MonitorPanel &p = model().extension(i);
        EXPECT_EQ(p.name, QString::number(8001 + i));
        EXPECT_EQ(p.hint, QStringLiteral("分机") + QString::number(8001 + i));
        EXPECT_EQ(p.state, QStringLiteral("[空闲]"));
        EXPECT_EQ(p.picture, Picture::Ext);
    }
    EXPECT_FALSE(model().pictures().image(Picture::Ext).isNull());
}

// Shows which codes replace the picture and which leave it. The talk codes 51 and 61 and the
// internal code 49 change text and colour and keep Conn.png from the lift, while 00 and the
// ringing codes bring their own picture.
TEST_F(MonitorTest, ExtensionCodes)
{
    writeAllPictures(home);
    model().BuildMonitorPanels();
    // Every case starts from a lifted extension (Conn.png) so "unchanged"
    // pictures can be seen.
    const struct { quint8 code; const char *state; Picture pic; Colour colour; } cases[] = {
        {0x41, "[摘机]", Picture::Conn, Colour::Sky},
        {0x00, "[空闲]", Picture::Ext, Colour::Face},
        {0xC2, "[响铃]", Picture::Ring, Colour::Red},
        {0xD2, "[响铃]", Picture::Ring, Colour::Red},
        {0xF2, "[响铃]", Picture::Ring, Colour::Red},
        {0x51, "[通话]", Picture::Conn, Colour::Lime},
        {0x61, "[通话]", Picture::Conn, Colour::Lime},
        {0x49, "[内部]", Picture::Conn, Colour::MenuHighlight},
        {0x77, "[摘机]", Picture::Conn, Colour::Sky}, // unknown code: nothing changes
    };
    for (const auto &c : cases) {
        // Lifts port 0x20 again before the code under test, so that no case depends on the one
        // before it. For 0x77 the expected values are therefore exactly those of this lift.
        core.HandleStateEvents(QByteArray::fromHex("552041"));
        QByteArray ev = QByteArray::fromHex("5520");
        ev.append(static_cast<char>(c.code));
        core.HandleStateEvents(ev);
        const MonitorPanel &p = model().extension(0x20);
        EXPECT_EQ(p.state, QString::fromUtf8(c.state)) << int(c.code);
        EXPECT_EQ(p.picture, c.pic) << int(c.code);
        EXPECT_EQ(p.colour, c.colour) << int(c.code);
        // Panel 9 and the log hold the third byte alone, as hex text, also for the unknown code.
        // The log gives the port in decimal: byte 0x20 appears as 32.
        EXPECT_EQ(core.panels.text(StatusPanels::Operation), BytesToHexText(ev.mid(2))) << int(c.code);
        EXPECT_EQ(runLogLines(home).last(),
                  QStringLiteral("状态变化端口:32 数据：") + BytesToHexText(ev.mid(2)));
    }
    // Fixed colours as painted.
    const QPalette pal;
    // These colours are fixed whatever the desktop theme is. Face is the exception: it is looked
    // up in the palette handed in, hence the comparison with the Button role.
    EXPECT_EQ(colourValue(Colour::Sky, pal), QColor(135, 206, 235));
    EXPECT_EQ(colourValue(Colour::Red, pal), QColor(Qt::red));
    EXPECT_EQ(colourValue(Colour::Lime, pal), QColor(0, 255, 0));
    EXPECT_EQ(colourValue(Colour::Yellow, pal), QColor(Qt::yellow));
    EXPECT_EQ(colourValue(Colour::Maroon, pal), QColor(128, 0, 0));
    EXPECT_EQ(colourValue(Colour::IndianRed, pal), QColor(205, 92, 92));
    EXPECT_EQ(colourValue(Colour::Face, pal), pal.color(QPalette::Button));
}

// Port byte 0x69 is a second way to address panel 0, beside byte 0x00; the neighbouring 0x68 and
// the highest byte 0xFF map straight to their index. The log keeps the byte as received, so 55 69
// 41 is logged as port 105 although panel 0 changes.
TEST_F(MonitorTest, ExtensionPortBytes)
{
    model().BuildMonitorPanels();
    const struct { const char *event; int index; const char *log; } cases[] = {
        {"556941", 0, "状态变化端口:105 数据：41"},
        {"550041", 0, "状态变化端口:0 数据：41"},
        {"556841", 104, "状态变化端口:104 数据：41"},
        {"55FF41", 255, "状态变化端口:255 数据：41"},
    };
    for (const auto &c : cases) {
        // Puts the panels back to idle first; otherwise handsets lifted by earlier cases would
        // spoil the count below.
        model().ResetMonitorPanels(true, true);
        events(c.event);
        EXPECT_EQ(model().extension(c.index).state, QStringLiteral("[摘机]")) << c.event;
        EXPECT_EQ(runLogLines(home).last(), QString::fromUtf8(c.log)) << c.event;
        // Counting over the whole table also catches an event that reaches a second panel, which a
        // look at the expected index alone would miss.
        int lifted = 0;
        for (int i = 0; i < Extensions; ++i)
            lifted += model().extension(i).state == QStringLiteral("[摘机]");
        EXPECT_EQ(lifted, 1) << c.event;
    }
    // 0x69 never addresses port index 105.
    model().ResetMonitorPanels(true, true);
    events("556941");
    EXPECT_EQ(model().extension(105).state, QStringLiteral("[空闲]"));
}

// Trunk pictures follow the switched-on setting in the grid, not the events. Index 0 holds the
// Line picture and index 31 the OffLine one, and both take the state text and colour, so a
// switched-off trunk still shows what the switch reports.
TEST_F(MonitorTest, TrunkCodesNeverChangeAPicture)
{
    writeAllPictures(home);
    model().BuildMonitorPanels();
    // The order of the rows matters: the last code, 0x41, is no trunk code, and its expected text
    // and colour are those left by 0x55 in the row above.
    const struct { quint8 code; const char *state; Colour colour; } cases[] = {
        {0x05, "[摘机]", Colour::Sky}, {0x00, "[空闲]", Colour::Face}, {0x03, "[呼入]", Colour::Red},
        {0x15, "[转接]", Colour::Yellow}, {0x55, "[保留]", Colour::Maroon},
        {0x41, "[保留]", Colour::Maroon}, // not a trunk code: the panel keeps its state
    };
    for (int index : {0, 31}) {
        const Picture before = model().trunk(index).picture;
        for (const auto &c : cases) {
            QByteArray ev;
            // Built byte by byte because the trunk index and the code are numbers here, and both
            // may be 0; append(char) keeps a zero byte as data.
            ev.append(char(0x66)).append(char(index)).append(static_cast<char>(c.code));
            core.HandleStateEvents(ev);
            EXPECT_EQ(model().trunk(index).state, QString::fromUtf8(c.state)) << index << int(c.code);
            EXPECT_EQ(model().trunk(index).colour, c.colour) << index << int(c.code);
            EXPECT_EQ(model().trunk(index).picture, before);
        }
    }
}

// An event that addresses no panel still reaches panel 9 and the log. Trunk indexes end at 31, so
// byte 0x20 (32) is the first one past the table. 12 08 41 would lift extension 8 if its first
// byte were not checked.
TEST_F(MonitorTest, EventsOutsideTheTablesAreLoggedAndShownOnly)
{
    model().BuildMonitorPanels();
    const struct { const char *event; const char *panel9; const char *log; } cases[] = {
        {"662003", "03", "状态变化端口:32 数据：03"},  // trunk 33 does not exist
        {"66FF05", "05", "状态变化端口:255 数据：05"},
        {"120841", "41", "状态变化端口:8 数据：41"},   // unknown first byte
        {"950000", "00", "状态变化端口:0 数据：00"},   // link confirmation
    };
    for (const auto &c : cases) {
        core.panels.setText(StatusPanels::Link, LinkText::LinkFailed);
        events(c.event);
        EXPECT_EQ(core.panels.text(StatusPanels::Operation), QString::fromLatin1(c.panel9)) << c.event;
        EXPECT_EQ(runLogLines(home).last(), QString::fromUtf8(c.log)) << c.event;
        // The whole trunk and extension tables are compared, so an event that lands on a wrong
        // panel is noticed too.
        for (int i = 0; i < Trunks; ++i)
            EXPECT_EQ(model().trunk(i).colour, Colour::Face) << c.event;
        // ASSERT rather than EXPECT: one stray change ends the test instead of printing up to 256
        // failures.
        for (int i = 0; i < Extensions; ++i)
            ASSERT_EQ(model().extension(i).state, QStringLiteral("[空闲]")) << c.event;
    }
}

// The first byte decides whether the link counts as up: 95, 55 and 66 set the link text and stop
// the link test timer. 12 and the reset 88 88 88 leave both as they were.
TEST_F(MonitorTest, LinkRule)
{
    model().BuildMonitorPanels();
    const struct { const char *event; bool up; } cases[] = {
        {"959595", true}, {"550341", true}, {"660205", true}, {"120341", false}, {"888888", false}};
    for (const auto &c : cases) {
        core.panels.setText(StatusPanels::Link, LinkText::LinkFailed);
        // Started afresh for each case. No event loop runs in this test, so the timer cannot fire
        // in between, and an inactive timer afterwards means that the handler stopped it.
        core.link.linkTestTimer().start();
        events(c.event);
        EXPECT_EQ(core.panels.text(StatusPanels::Link) == LinkText::LinkUp, c.up) << c.event;
        EXPECT_EQ(core.link.linkTestTimer().isActive(), !c.up) << c.event;
    }
    core.link.linkTestTimer().stop();
    // 95 95 95: panel 9 shows 95, no panel changes.
    events("959595");
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QStringLiteral("95"));
}

// The limit is on the bytes of one piece, not on its events: 400 are still handled and 401 are
// dropped completely, not cut down to the first 400. A dropped piece doesn't bring the link up or
// reach panel 9 either.
TEST_F(MonitorTest, PiecesOfMoreThan400BytesAreIgnoredWhole)
{
    model().BuildMonitorPanels();
    const struct { int events; int extra; bool handled; } cases[] = {
        {134, 0, false}, // 402 bytes
        {133, 2, false}, // 401 bytes
        {133, 1, true},  // 400 bytes: 133 events and one byte left over
        {133, 0, true},  // 399 bytes
    };
    for (const auto &c : cases) {
        model().ResetMonitorPanels(true, true);
        core.panels.setText(StatusPanels::Link, LinkText::LinkFailed);
        // Emptied so that a 41 left by an earlier case can't pass for a handled piece.
        core.panels.setText(StatusPanels::Operation, QString());
        QByteArray piece;
        for (int i = 0; i < c.events; ++i)
            piece += hex("550A41");
        // The left-over bytes are 0x55, the start of an extension event. With 133 events and one
        // such byte, the incomplete event must be passed over without disturbing the 133 before
        // it.
        piece += QByteArray(c.extra, char(0x55));
        core.HandleStateEvents(piece);
        EXPECT_EQ(model().extension(10).state == QStringLiteral("[摘机]"), c.handled) << piece.size();
        EXPECT_EQ(core.panels.text(StatusPanels::Link) == LinkText::LinkUp, c.handled) << piece.size();
        EXPECT_EQ(core.panels.text(StatusPanels::Operation) == QStringLiteral("41"), c.handled) << piece.size();
    }
}

// A reset is recognised by 88 in the second and third byte, whatever the first one is. 55 88 88
// must therefore be tested for reset before it is read as an extension event, or it would address
// port 0x88 (136).
TEST_F(MonitorTest, ResetEventRedrawsFromTheGrids)
{
    writeAllPictures(home);
    model().BuildMonitorPanels();
    // Gives the reset something to undo: extension 5 is lifted, and trunks 0 and 16 show an
    // incoming call.
    events("550541660003661003");
    // Row 6 belongs to panel 5, row 1 to trunk 0 and row 17 to trunk 16. The edits don't touch the
    // panels by themselves; the reset has to read the grids again, names and on/off settings
    // included.
    core.grids.ExtGrid.setCell(1, 6, QStringLiteral("6006"));
    core.grids.LineGrid.setCell(1, 1, QStringLiteral("关"));
    core.grids.LineGrid.setCell(1, 17, QStringLiteral("开"));
    core.panels.setText(StatusPanels::Operation, QStringLiteral("xx"));
    // Taken after the first three events, so their log lines are not part of the difference
    // checked at the end.
    const int linesBefore = runLogLines(home).size();

    for (const char *reset : {"888888", "018888", "558888"}) {
        events("550541");
        events(reset);
        EXPECT_EQ(model().extension(5).state, QStringLiteral("[空闲]")) << reset;
        EXPECT_EQ(model().extension(5).picture, Picture::Ext) << reset;
        EXPECT_EQ(model().extension(5).name, QStringLiteral("6006")) << reset;
        // The hint keeps the number the panel was created with.
        EXPECT_EQ(model().extension(5).hint, QStringLiteral("分机8006")) << reset;
        EXPECT_EQ(model().trunk(0).state, QStringLiteral("[关闭]")) << reset;
        EXPECT_EQ(model().trunk(0).picture, Picture::OffLine) << reset;
        EXPECT_EQ(model().trunk(0).colour, Colour::Face) << reset;
        EXPECT_EQ(model().trunk(16).state, QStringLiteral("[空闲]")) << reset;
        EXPECT_EQ(model().trunk(16).name, QStringLiteral("LIN17")) << reset;
        // The 41 comes from the lift just before the reset; the reset itself must not write 88
        // here.
        EXPECT_EQ(core.panels.text(StatusPanels::Operation), QStringLiteral("41")) << reset;
    }
    // Only the three 55 05 41 events were logged; the resets were not.
    EXPECT_EQ(runLogLines(home).size(), linesBefore + 3);
}

// A state change takes effect even if its picture can't be loaded; text and colour move on and the
// panel keeps the picture it had. A failed load is not final: once the file appears, the next
// event finds it.
TEST_F(MonitorTest, MissingPictureKeepsTheOneThePanelHas)
{
    model().BuildMonitorPanels();
    // With no picture files at build time, there is nothing to keep and the panel starts with
    // None.
    EXPECT_EQ(model().extension(3).picture, Picture::None);
    events("550341"); // no Conn.png yet
    EXPECT_EQ(model().extension(3).picture, Picture::None);
    EXPECT_EQ(model().extension(3).state, QStringLiteral("[摘机]"));
    writePicture(home, Picture::Conn);
    events("550341");
    EXPECT_EQ(model().extension(3).picture, Picture::Conn);
    events("5503C2"); // no Ring.png
    EXPECT_EQ(model().extension(3).picture, Picture::Conn);
    EXPECT_EQ(model().extension(3).state, QStringLiteral("[响铃]"));
    // A file that is no picture counts as missing.
    QFile bad(home.file(QStringLiteral("Image/ext.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a png");
    bad.close();
    // Code 00 asks for the Ext picture, but the file holds plain text and can't be decoded, so
    // Conn stays.
    events("550300");
    EXPECT_EQ(model().extension(3).picture, Picture::Conn);
}

namespace {
// The first four members are the texts as they stand in the wake-up table, so a case can hold
// empty or malformed cells; now is the clock at the moment the handset is lifted.
struct WakeCase {
    const char *on, *hour, *minute, *date;
    const char *now; // yyyy-MM-dd HH:mm:ss
    bool success;
};
}

// Success needs the switch on, the date matching and the clock within the set minute: 07:30:00 to
// 07:30:59 count, 07:29:59 and 07:31:00 don't.
TEST(WakeUpRule, Cases)
{
    // The malformed times are paired with the moment they would reach if they rolled over:
    // 20250230 with 2 March, 24:00 with 00:00 of the next day, 07:60 with 08:00. Empty hour and
    // minute are tried just after midnight, where reading them as 0 would match.
    const WakeCase cases[] = {
        {"开", "07", "30", "20250315", "2025-03-15 07:30:00", true},
        {"开", "07", "30", "20250315", "2025-03-15 07:30:40", true},
        {"开", "07", "30", "20250315", "2025-03-15 07:30:59", true},
        {"开", "07", "30", "20250315", "2025-03-15 07:31:00", false},
        {"开", "07", "30", "20250315", "2025-03-15 07:29:59", false},
        {"开", "07", "30", "20250315", "2025-03-16 07:30:10", false},
        {"开", "7", "5", "20250315", "2025-03-15 07:05:10", true},
        {"开", "00", "00", "20250315", "2025-03-15 00:00:30", true},
        {"关", "07", "30", "20250315", "2025-03-15 07:30:10", false},
        {"开", "07", "30", "叫醒成功", "2025-03-15 07:30:10", false},
        {"开", "", "", "20250315", "2025-03-15 00:00:10", false},
        {"开", "07", "30", "", "2025-03-15 07:30:10", false},
        {"开", "07", "30", "20250230", "2025-03-02 07:30:10", false}, // no such day
        {"开", "24", "00", "20250315", "2025-03-16 00:00:10", false},
        {"开", "07", "60", "20250315", "2025-03-15 08:00:10", false},
        {"开", "07", "30", "20250315xx", "2025-03-15 07:30:10", true}, // characters 1-8 only
    };
    for (const WakeCase &c : cases) {
        const WakeUpRow row{QString::fromUtf8(c.on), QString::fromUtf8(c.hour), QString::fromUtf8(c.minute),
                            QString::fromUtf8(c.date)};
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.now), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Guards the table itself: a mistyped time would give an invalid QDateTime, and the cases
        // that expect false could then pass for the wrong reason.
        ASSERT_TRUE(now.isValid());
        EXPECT_EQ(wakeUpSucceeds(row, now), c.success) << c.hour << ":" << c.minute << " " << c.date << " " << c.now;
    }
}

// The wake-up check happens while a cut of events is being worked through. Rows that can't succeed
// must neither be changed nor keep later events in the same cut from being handled.
TEST_F(MonitorTest, WakeUpSuccessIsWrittenAndBadRowsDoNotStopTheCut)
{
    model().BuildMonitorPanels();
    ConfigGrid table(QStringLiteral("MCallGrid"), 6, 257);
    model().setWakeUpTable(&table);
    // Replaces the model's clock with a fixed time, 40 seconds into the minute that the due rows
    // are set to.
    model().now = [] { return QDateTime(QDate(2025, 3, 15), QTime(7, 30, 40)); };
    // Columns 2 to 5 hold the switch, hour, minute and date. The row is the port index plus 1, as
    // in the extension grid, so port 4 is row 5.
    auto row = [&](int r, const char *on, const char *h, const char *m, const char *d) {
        table.setCell(2, r, QString::fromUtf8(on));
        table.setCell(3, r, QString::fromUtf8(h));
        table.setCell(4, r, QString::fromUtf8(m));
        table.setCell(5, r, QString::fromUtf8(d));
    };
    row(5, "开", "07", "30", "20250315");       // port index 4: due now
    row(6, "开", "07", "30", "叫醒成功");        // port index 5: already done
    row(7, "开", "", "", "");                   // port index 6: no time
    row(8, "开", "07", "30", "20250315");       // port index 7: due, but the service is off below

    // This cell switches the whole wake-up service. Row 8 is due and its handset is lifted, yet
    // with the service off its date must stay.
    core.grids.SysGrid.setCell(2, 25, QStringLiteral("关"));
    events("550741");
    EXPECT_EQ(table.cell(5, 8), QStringLiteral("20250315"));

    core.grids.SysGrid.setCell(2, 25, QStringLiteral("开"));
    // The bad rows come first in the cut; the events after them are handled.
    events("550541" "550641" "550441" "660203" "5509C2");
    // Success overwrites the date cell with the done text and leaves the switch on. As that text
    // is no date, a second lift in the same minute can't succeed again.
    EXPECT_EQ(table.cell(5, 5), QStringLiteral("叫醒成功"));
    EXPECT_EQ(table.cell(2, 5), QStringLiteral("开"));
    EXPECT_EQ(table.cell(5, 6), QStringLiteral("叫醒成功"));
    EXPECT_EQ(table.cell(5, 7), QString());
    EXPECT_EQ(model().trunk(2).state, QStringLiteral("[呼入]"));
    EXPECT_EQ(model().extension(9).state, QStringLiteral("[响铃]"));
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QStringLiteral("C2"));

    // Only a lifted handset counts.
    row(5, "开", "07", "30", "20250315");
    // Ringing (C2) and talking (51) on the due port, still within the minute, must leave the date
    // in place.
    events("5504C2" "550451");
    EXPECT_EQ(table.cell(5, 5), QStringLiteral("20250315"));
    // A minute late.
    model().now = [] { return QDateTime(QDate(2025, 3, 15), QTime(7, 31, 0)); };
    events("550441");
    EXPECT_EQ(table.cell(5, 5), QStringLiteral("20250315"));
}

// The panel width is the scroll box width less a margin, divided by the panels per row: (1255 -
// 55) / 8 = 150 in the default layout and (1200 - 80) / 16 = 70 in the special one. The division
// drops the rest, so 1000 gives 945 / 8 = 118. Panels stand 5 pixels apart.
TEST(MonitorGeometry, Layouts)
{
    const struct { Layout layout; int scroll; int n; QRect rect; int perRow; } cases[] = {
        {Layout::Default, 1255, 1, QRect(5, 5, 150, 70), 8},
        {Layout::Default, 1255, 2, QRect(160, 5, 150, 70), 8},
        {Layout::Default, 1255, 8, QRect(5 + 7 * 155, 5, 150, 70), 8},
        {Layout::Default, 1255, 9, QRect(5, 80, 150, 70), 8},
        {Layout::Default, 1000, 256, QRect(5 + 7 * 123, 5 + 31 * 75, 118, 70), 8},
        {Layout::Special, 1200, 1, QRect(5, 5, 70, 30), 16},
        {Layout::Special, 1200, 16, QRect(5 + 15 * 75, 5, 70, 30), 16},
        {Layout::Special, 1200, 17, QRect(5, 40, 70, 30), 16},
        {Layout::Special, 1200, 32, QRect(5 + 15 * 75, 40, 70, 30), 16},
    };
    for (const auto &c : cases) {
        const Geometry g = Geometry::of(c.layout, c.scroll);
        // Geometry counts panels from 1. Number 9 is thus the first of the second default row, at
        // y = 5 + 70 + 5 = 80.
        EXPECT_EQ(g.panelRect(c.n), c.rect) << c.n;
        EXPECT_EQ(g.perRow, c.perRow);
    }
    const Geometry d = Geometry::of(Layout::Default, 1255);
    EXPECT_EQ(d.picture, QRect(5, 5, 40, 40));
    // Label positions are taken from the middle of the panel, 75 for a width of 150 and 35 for a
    // width of 70, and so move with the width.
    EXPECT_EQ(d.stateLabel, QPoint(75 - 12, 30));
    EXPECT_EQ(d.trunkName, QPoint(75 - 12, 50));
    EXPECT_EQ(d.extensionName, QPoint(75 - 13, 50));
    EXPECT_EQ(d.trunkAreaHeight, 320);
    EXPECT_EQ(d.trunkScrollHeight, 318);
    const Geometry s = Geometry::of(Layout::Special, 1200);
    EXPECT_EQ(s.picture, QRect(0, 0, 1, 1));
    EXPECT_EQ(s.stateLabel, QPoint(35 - 16, 3));
    EXPECT_EQ(s.trunkName, QPoint(35 - 12, 16));
    EXPECT_EQ(s.trunkAreaHeight, 77);
    EXPECT_EQ(s.trunkScrollHeight, 75);
    // The 32 trunks fit their area in both layouts.
    EXPECT_LE(d.areaSize(32).height(), d.trunkScrollHeight);
    EXPECT_LE(s.areaSize(32).height(), s.trunkScrollHeight);
    // A scroll box narrower than the margins still gives usable panels.
    EXPECT_GE(Geometry::of(Layout::Default, 0).width, 40);
}

// StySec holds "1" for the special layout and "0" for the default one; a missing file reads as
// default. The login name lives in the same file, so storing the layout must leave other sections
// untouched, text outside ASCII included.
TEST_F(MonitorTest, LayoutIsReadAndStoredInLoginIni)
{
    const QString ini = home.file(QStringLiteral("login.ini"));
    EXPECT_EQ(MonitorModel::readLayout(ini), Layout::Default);
    ASSERT_TRUE(IniFile::write(ini, QStringLiteral("Login"), QStringLiteral("Username"), QStringLiteral("张三")));
    ASSERT_TRUE(IniFile::write(ini, QStringLiteral("Sty"), QStringLiteral("StySec"), QStringLiteral("1")));
    EXPECT_EQ(MonitorModel::readLayout(ini), Layout::Special);

    // Shut-down before the panels exist leaves the stored layout alone.
    core.shutDown();
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("Sty"), QStringLiteral("StySec")), QStringLiteral("1"));

    model().BuildMonitorPanels();
    model().setLayout(Layout::Default);
    core.shutDown();
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("Sty"), QStringLiteral("StySec")), QStringLiteral("0"));
    EXPECT_EQ(IniFile::read(ini, QStringLiteral("Login"), QStringLiteral("Username")), QStringLiteral("张三"));
    model().setLayout(Layout::Special);
    core.shutDown();
    EXPECT_EQ(MonitorModel::readLayout(ini), Layout::Special);
}

// The switch simulator sends state events over a pseudo-terminal; the
// console's receive path cuts them and the monitor shows them.
TEST_F(MonitorTest, EventsFromTheSwitchOverAPty)
{
    writeAllPictures(home);
    pbxsim::SwitchSimulator sim;
    QString err;
    ASSERT_TRUE(sim.start(&err)) << qPrintable(err);
    // Changes the port name alone and keeps the remaining settings.
    PortSettings s = core.comPort.settings();
    s.port = sim.slavePath();
    core.comPort.setSettings(s);
    ASSERT_TRUE(core.comPort.open(&err)) << qPrintable(err);
    model().BuildMonitorPanels();
    // An open port is not yet a link; the text changes to LinkUp with the first event that proves
    // one.
    EXPECT_EQ(core.panels.text(StatusPanels::Link), LinkText::PortOpened);

    // A null state marks an event that is sent but not checked, either because a later one
    // overwrites its panel or because its target doesn't exist. The check loop skips it before
    // using the index, which is -1 for the trunk past the table.
    struct Expect { bool trunk; int index; const char *state; Picture pic; Colour colour; };
    // The panels start idle here, not lifted, so the talk and internal codes keep the Ext picture.
    // The 20 events make 60 bytes, well below the 400-byte limit. Code 77 stands last and occurs
    // once.
    const struct { const char *event; Expect e; } table[] = {
        {"556941", {false, 0, "[摘机]", Picture::Conn, Colour::Sky}},
        {"5501C2", {false, 1, "[响铃]", Picture::Ring, Colour::Red}},
        {"5502D2", {false, 2, "[响铃]", Picture::Ring, Colour::Red}},
        {"5503F2", {false, 3, "[响铃]", Picture::Ring, Colour::Red}},
        {"550451", {false, 4, "[通话]", Picture::Ext, Colour::Lime}},
        {"550561", {false, 5, "[通话]", Picture::Ext, Colour::Lime}},
        {"550649", {false, 6, "[内部]", Picture::Ext, Colour::MenuHighlight}},
        {"550741", {false, 7, nullptr, Picture::Conn, Colour::Sky}}, // then idle again:
        {"550700", {false, 7, "[空闲]", Picture::Ext, Colour::Face}},
        {"55FF41", {false, 255, "[摘机]", Picture::Conn, Colour::Sky}},
        {"660005", {true, 0, "[摘机]", Picture::Line, Colour::Sky}},
        {"660103", {true, 1, "[呼入]", Picture::Line, Colour::Red}},
        {"660215", {true, 2, "[转接]", Picture::Line, Colour::Yellow}},
        {"660355", {true, 3, "[保留]", Picture::Line, Colour::Maroon}},
        {"660405", {true, 4, nullptr, Picture::Line, Colour::Sky}}, // then idle again:
        {"660400", {true, 4, "[空闲]", Picture::Line, Colour::Face}},
        {"661F03", {true, 31, "[呼入]", Picture::OffLine, Colour::Red}},
        {"662003", {true, -1, nullptr, Picture::None, Colour::Face}}, // no trunk 33
        {"120841", {false, 8, "[空闲]", Picture::Ext, Colour::Face}}, // unknown first byte
        {"550977", {false, 9, "[空闲]", Picture::Ext, Colour::Face}}, // unknown code
    };
    QByteArray burst;
    for (const auto &row : table)
        burst += hex(row.event);
    sim.send(burst);
    // Panel 9 shows the latest event's data, so 77 there means that the events before it have been
    // handled too.
    ASSERT_TRUE(waitFor([&] { return core.panels.text(StatusPanels::Operation) == QStringLiteral("77"); }, 5000));
    for (const auto &row : table) {
        if (!row.e.state)
            continue;
        const MonitorPanel &p = row.e.trunk ? model().trunk(row.e.index) : model().extension(row.e.index);
        EXPECT_EQ(p.state, QString::fromUtf8(row.e.state)) << row.event;
        EXPECT_EQ(p.picture, row.e.pic) << row.event;
        EXPECT_EQ(p.colour, row.e.colour) << row.event;
    }
    EXPECT_FALSE(model().pictures().image(Picture::Ring).isNull());
    EXPECT_EQ(core.panels.text(StatusPanels::Link), LinkText::LinkUp);
    EXPECT_TRUE(runLogLines(home).contains(QStringLiteral("状态变化端口:105 数据：41")));

    // More than 400 bytes in one cut: ignored as a whole, even its link
    // confirmation.
    core.panels.setText(StatusPanels::Link, LinkText::LinkFailed);
    QByteArray big;
    for (int i = 0; i < 134; ++i)
        big += hex("550A41");
    sim.send(big);
    // Waits for the 402 bytes to arrive before waiting for the buffer to empty. The buffer is also
    // empty before the first byte comes in, so the second wait alone could end too early.
    ASSERT_TRUE(waitFor([&] { return core.rx.receiveBuffer().size() == big.size(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return core.rx.receiveBuffer().isEmpty(); }, 5000)); // the 500 ms idle cut
    EXPECT_EQ(model().extension(10).state, QStringLiteral("[空闲]"));
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QStringLiteral("77"));
    EXPECT_EQ(core.panels.text(StatusPanels::Link), LinkText::LinkFailed);

    // A link confirmation, then the reset.
    sim.send(hex("959595"));
    ASSERT_TRUE(waitFor([&] { return core.panels.text(StatusPanels::Operation) == QStringLiteral("95"); }, 5000));
    EXPECT_EQ(core.panels.text(StatusPanels::Link), LinkText::LinkUp);
    sim.send(hex("888888"));
    // A reset leaves panel 9 alone, so the wait watches extension 0 instead, which the first event
    // of the burst had lifted.
    ASSERT_TRUE(waitFor([&] { return model().extension(0).state == QStringLiteral("[空闲]"); }, 5000));
    EXPECT_EQ(model().trunk(1).colour, Colour::Face);
    EXPECT_EQ(model().trunk(31).state, QStringLiteral("[关闭]"));
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QStringLiteral("95"));
    // The simulator is a local and is destroyed before the fixture's console, so the port is
    // closed while the other end still exists.
    core.comPort.close();
}
