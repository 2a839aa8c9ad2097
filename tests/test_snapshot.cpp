#include "app/consolecore.h"
#include "config/changedmarks.h"
#include "config/configgrids.h"
#include "config/editpipeline.h"
#include "store/gbk.h"
#include "config/snapshotcsv.h"
#include "config/snapshotfiles.h"
#include "support/helpers.h"
#include "monitor/monitormodel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/resource.h>

namespace {

// Texts that need every rule of the file format.
const QStringList kAwkward = {
    QStringLiteral("分机号码"), QStringLiteral("甲,乙"),      QStringLiteral("说\"好\""), QString(),
    QStringLiteral("两\r\n行"), QStringLiteral(" 前后空格 "), QStringLiteral("\""),       QStringLiteral(",,"),
    QStringLiteral("单\n换行"), QStringLiteral("开"),         QStringLiteral("a;b\tc"),  QStringLiteral("中继1")};

void fillAwkward(ConfigGrid &g, int seed)
{
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.colCount(); ++c)
            g.setCell(c, r, kAwkward[(r * 7 + c * 3 + seed) % kAwkward.size()]);
}

void expectSameCells(const ConfigGrid &a, const ConfigGrid &b)
{
    ASSERT_EQ(a.colCount(), b.colCount()) << a.name().toStdString();
    ASSERT_EQ(a.rowCount(), b.rowCount()) << a.name().toStdString();
    for (int r = 0; r < a.rowCount(); ++r)
        for (int c = 0; c < a.colCount(); ++c)
            ASSERT_EQ(a.cell(c, r), b.cell(c, r)) << a.name().toStdString() << " (" << c << "," << r << ")";
}

// Every grid of `b` has exactly the cell texts of `a`.
void expectSameGrids(ConfigGrids &a, ConfigGrids &b)
{
    for (const SnapshotFiles::File &f : SnapshotFiles::files())
        expectSameCells(a.*f.grid, b.*f.grid);
}

} // namespace

TEST(SnapshotCsv, ExactBytesOnDisk)
{
    const SnapshotCsv::Rows rows = {
        {QStringLiteral("分机"), QStringLiteral("a,b"), QStringLiteral("说\"好\""), QString()},
        {QStringLiteral("x\r\ny"), QStringLiteral("1"), QStringLiteral(" 空 "), QStringLiteral("a;b")}};
    const QByteArray bytes = SnapshotCsv::format(rows);
    // "分机" in code page 936 is B7 D6 BB FA; "说" CB B5, "好" BA C3; "空" BF D5.
    const QByteArray expected = QByteArray("\xB7\xD6\xBB\xFA,\"a,b\",\"\xCB\xB5\"\"\xBA\xC3\"\"\",\r\n"
                                           "\"x\r\ny\",1, \xBF\xD5 ,a;b\r\n");
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));

    SnapshotCsv::Rows back;
    QString error;
    ASSERT_TRUE(SnapshotCsv::parse(bytes, 0, &back, &error)) << error.toStdString();
    EXPECT_EQ(back, rows);
}

TEST(SnapshotCsv, ReadsOtherSeparatorsAndLineEnds)
{
    const struct { const char *text; SnapshotCsv::Rows rows; } cases[] = {
        {"a;b;c\r\n1;\"2;x\";3\r\n", {{"a", "b", "c"}, {"1", "2;x", "3"}}},
        {"a\tb\n1\t2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b;c\r\n", {{"a", "b;c"}}}, // a comma on the first line wins
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"a,\r\n,\r\n", {{"a", ""}, {"", ""}}},
        {"", {}},
        {"x\"y,z\r\n", {{"x\"y", "z"}}}, // a quote inside an unquoted field is a character
        {"\"\"\"\",\"\"\r\n", {{"\"", ""}}},
        // Empty last lines are no rows; an empty line between rows is one.
        {"a,b\r\n\r\n", {{"a", "b"}}},
        {"a,b\r\n\n\r\r\n\n", {{"a", "b"}}},
        {"\r\n\r\n", {}},
        {"a,b\r\n\r\nc,d\r\n\r\n", {{"a", "b"}, {""}, {"c", "d"}}},
        {"a,\"x\r\n\"\r\n\r\n", {{"a", "x\r\n"}}},
    };
    for (const auto &c : cases) {
        SnapshotCsv::Rows rows;
        QString error;
        ASSERT_TRUE(SnapshotCsv::parse(QByteArray(c.text), 0, &rows, &error)) << c.text << error.toStdString();
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}

TEST(SnapshotCsv, RefusesMalformedText)
{
    QByteArray tooWide;
    for (int i = 0; i <= SnapshotCsv::MaxFields; ++i)
        tooWide += "x,";
    const struct { QByteArray bytes; const char *reasonPart; } cases[] = {
        {QByteArray("a,b\r\n\"open,c\r\n"), "第 2 行的引号没有结束"},
        {QByteArray("a,\"b\"x,c\r\n"), "第 1 行的引号后面多出了文字"},
        {QByteArray("a,b\r\nc\0d\r\n", 10), "二进制"},
        {tooWide, "字段超过"},
        // Neither GBK nor UTF-8: kept aside as damaged, never read as '?'.
        {QByteArray("a,b\r\n\xFF\x80,c\r\n"), "既不是 GBK 也不是 UTF-8"},
    };
    for (const auto &c : cases) {
        SnapshotCsv::Rows rows;
        QString error;
        EXPECT_FALSE(SnapshotCsv::parse(c.bytes, 0, &rows, &error)) << c.bytes.constData();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reasonPart))) << error.toStdString();
    }
}

// A written file reads back cell for cell, whatever the first cell holds:
// GBK text whose bytes begin EF BB BF ("锘" and a character led by BF) would
// make the file begin with the UTF-8 byte-order mark.
TEST(SnapshotCsv, WrittenFileReadsBackWhateverItsFirstCell)
{
    const QString bomLike = gbk::decode("\xEF\xBB\xBF\xBF"); // 锘靠
    const struct {
        const char *what;
        SnapshotCsv::Rows rows;
        QByteArray begins;
    } cases[] = {
        {"a first cell alone", {{bomLike}}, "\"\xEF\xBB\xBF\xBF\"\r\n"},
        {"the BOM and ASCII", {{QStringLiteral("锘縜"), QStringLiteral("x")}, {QStringLiteral("1"), {}}},
         "\"\xEF\xBB\xBF" "a\",x\r\n"},
        {"a first cell that needs quotes anyway", {{bomLike + QStringLiteral(",")}}, "\"\xEF\xBB\xBF\xBF,\""},
        {"the same text later in the file", {{QStringLiteral("端口"), bomLike}, {bomLike}}, "\xB6\xCB\xBF\xDA,\xEF"},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = SnapshotCsv::format(c.rows);
        EXPECT_TRUE(bytes.startsWith(c.begins)) << c.what << ": " << bytes.toHex(' ').constData();
        SnapshotCsv::Rows back;
        QString error;
        gbk::Encoding encoding = gbk::Encoding::Utf8;
        ASSERT_TRUE(SnapshotCsv::parse(bytes, 0, &back, &error, &encoding)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(back, c.rows) << c.what;
        EXPECT_EQ(encoding, gbk::Encoding::Gbk) << c.what;
    }
}

// Bytes without a BOM that are GBK throughout are GBK, even when they are
// UTF-8 too; UTF-8 needs its BOM, bytes that are no GBK, or a title row that
// only the UTF-8 reading gives.
TEST(SnapshotCsv, EncodingOfAFile)
{
    const QStringList lineGroupTitles = SnapshotFiles::titleRow(QStringLiteral("LINEGROUP.csv"));
    const QStringList tpTitles = SnapshotFiles::titleRow(QStringLiteral("TP.csv"));
    // "组号\外线,1,2" and "分机" in UTF-8 are GBK throughout as well.
    const QByteArray bothWays = QStringLiteral("组号\\外线,1,2\r\n1,,\r\n2,分机\r\n").toUtf8();
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList titles;
        gbk::Encoding encoding;
        QString cell; // line 2, field 2
    } cases[] = {
        {"GBK that is UTF-8 too", "port,name\r\n1,\xE9\xAA\xB7\xE5\xBB\xAA\r\n", {}, gbk::Encoding::Gbk,
         QStringLiteral("楠峰华")},
        {"the same with the extension grid's titles", "port,name\r\n1,\xE9\xAA\xB7\xE5\xBB\xAA\r\n", tpTitles,
         gbk::Encoding::Gbk, QStringLiteral("楠峰华")},
        {"UTF-8 that is no GBK", "port,name\r\n1,\xE5\xBC\x80\xE5\x85\xB3\r\n", {}, gbk::Encoding::Utf8,
         QStringLiteral("开关")},
        {"UTF-8 behind its BOM, GBK throughout too", gbk::utf8Bom() + QStringLiteral("port,name\r\n1,分机\r\n").toUtf8(),
         {}, gbk::Encoding::Utf8WithBom, QStringLiteral("分机")},
        {"GBK throughout and UTF-8 too, only the UTF-8 titles match",
         bothWays, lineGroupTitles, gbk::Encoding::Utf8, QString()},
        {"the same bytes without titles", bothWays, {}, gbk::Encoding::Gbk, QString()},
        {"the same bytes with titles of another table", bothWays, tpTitles, gbk::Encoding::Gbk, QString()},
        {"the titles in GBK", gbk::encode(QStringLiteral("组号\\外线,1\r\n1,楠峰华\r\n")), lineGroupTitles,
         gbk::Encoding::Gbk, QStringLiteral("楠峰华")},
    };
    ASSERT_TRUE(gbk::readsBothWays(bothWays));
    for (const auto &c : cases) {
        SnapshotCsv::Rows rows;
        QString error;
        gbk::Encoding encoding = gbk::Encoding::Gbk;
        ASSERT_TRUE(SnapshotCsv::parse(c.bytes, 0, &rows, &error, &encoding, c.titles)) << c.what;
        EXPECT_EQ(encoding, c.encoding) << c.what;
        ASSERT_GE(rows.size(), 2) << c.what;
        EXPECT_EQ(rows[1].value(1), c.cell) << c.what;
        if (c.encoding == gbk::Encoding::Utf8 && !c.titles.isEmpty()) {
            EXPECT_EQ(rows[0][0], QStringLiteral("组号\\外线")) << c.what;
        }
    }
}

// The console's own files come back as it wrote them: a TP.csv in GBK whose
// bytes are UTF-8 too loads in GBK, without a word; a LINEGROUP.csv kept in
// UTF-8 whose bytes are GBK too is told by its title row.
TEST(SnapshotFiles, FilesReadInTheEncodingTheyWereWrittenIn)
{
    TestHome home;
    QDir().mkpath(home.file(QStringLiteral("Data")));
    writeBytes(home.file(QStringLiteral("Data/TP.csv")), "port,number\r\n1,\xE9\xAA\xB7\xE5\xBB\xAA\r\n");
    ConfigGrids grids;
    SnapshotFiles(grids).loadAll();
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join('|').toStdString();
    EXPECT_EQ(grids.ExtGrid.cell(1, 1), QStringLiteral("楠峰华"));

    const QString lineGroup = home.file(QStringLiteral("Data/LINEGROUP.csv"));
    writeBytes(lineGroup, QStringLiteral("组号\\外线,1,2\r\n1,,\r\n").toUtf8());
    SnapshotCsv::Rows rows;
    QString error;
    gbk::Encoding encoding = gbk::Encoding::Gbk;
    ASSERT_TRUE(SnapshotFiles::readFile(lineGroup, 0, &rows, &error, &encoding)) << error.toStdString();
    EXPECT_EQ(encoding, gbk::Encoding::Utf8);
    EXPECT_EQ(rows.value(0).value(0), QStringLiteral("组号\\外线"));
}

TEST(SnapshotFiles, EveryGridRoundTripsThroughItsFile)
{
    TestHome home;
    ConfigGrids saved;
    int seed = 0;
    for (const SnapshotFiles::File &f : SnapshotFiles::files())
        fillAwkward(saved.*f.grid, seed++);
    // Fixed titles and status cells are the grids' own after every load.
    saved.afterLoad();
    SnapshotFiles out(saved);
    QString error;
    ASSERT_TRUE(out.saveAll(&error)) << error.toStdString();

    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        const QString name = QString::fromLatin1(f.name);
        ASSERT_TRUE(QDir(home.file("Data")).entryList(QDir::Files).contains(name)) << f.name;
        const QByteArray bytes = readBytes(home.file("Data/" + name));
        EXPECT_EQ(bytes, SnapshotCsv::format(saved.*f.grid)) << f.name;
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_TRUE(bytes.contains(gbk::encode(QStringLiteral("分机号码")))) << f.name;
        EXPECT_FALSE(bytes.contains(QStringLiteral("分机号码").toUtf8())) << f.name;
    }
    // Only the grid files, no temporary files left behind.
    EXPECT_EQ(QDir(home.file("Data")).entryList(QDir::Files | QDir::Hidden).size(), 7);

    ConfigGrids loaded;
    SnapshotFiles in(loaded);
    in.loadAll();
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join('|').toStdString();
    expectSameGrids(saved, loaded);
}

// A cell that carries the changed mark at the exit (an edit the switch does
// not have whole: a send cut short) carries it again after the start, so the
// saved text is not taken for the switch's; a group row marked so waits for
// its double click again. Uploaded marks are not kept, and once no cell is
// marked, no mark comes back.
TEST(SnapshotFiles, ChangedMarksComeBackAfterARestart)
{
    TestHome home;
    ConfigGrids saved;
    saved.afterLoad();
    saved.PasGrid.setCell(2, 1, QStringLiteral("1234567890123456"));
    for (const auto &[c, r] : {QPair<int, int>{2, 1}, {0, 1}, {2, 0}})
        saved.PasGrid.setMark(c, r, ConfigGrid::ChangedMark);
    saved.PasGrid.setMark(1, 5, ConfigGrid::UploadedMark);
    saved.ExtGrid.setMark(24, 256, ConfigGrid::ChangedMark);
    saved.LineGroupGrid.setCell(5, 3, QStringLiteral("√"));
    for (int c = 0; c <= 32; ++c)
        saved.LineGroupGrid.setMark(c, 3, ConfigGrid::ChangedMark);
    saved.LineGroupGrid.setCell(0, 3, GridEditor::DblClickToUpload);
    QString error;
    ASSERT_TRUE(SnapshotFiles(saved).saveAll(&error)) << error.toStdString();

    ConfigGrids loaded;
    SnapshotFiles(loaded).loadAll();
    EXPECT_TRUE(home.prompts.messages.isEmpty()) << home.prompts.messages.join('|').toStdString();
    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        const ConfigGrid &was = saved.*f.grid;
        const ConfigGrid &now = loaded.*f.grid;
        for (int r = 0; r < was.rowCount(); ++r)
            for (int c = 0; c < was.colCount(); ++c)
                ASSERT_EQ(now.mark(c, r) == ConfigGrid::ChangedMark, was.mark(c, r) == ConfigGrid::ChangedMark)
                    << f.name << " (" << c << "," << r << ")";
    }
    EXPECT_EQ(loaded.PasGrid.cell(2, 1), QStringLiteral("1234567890123456"));
    EXPECT_EQ(loaded.PasGrid.mark(1, 5), ConfigGrid::NoMark);
    EXPECT_EQ(loaded.LineGroupGrid.cell(0, 3), GridEditor::DblClickToUpload);
    EXPECT_EQ(loaded.LineGroupGrid.cell(0, 4), QStringLiteral("4"));

    // Uploaded since: nothing is marked at the next exit.
    for (const SnapshotFiles::File &f : SnapshotFiles::files())
        (loaded.*f.grid).clearMarks();
    ASSERT_TRUE(SnapshotFiles(loaded).saveAll(&error)) << error.toStdString();
    ConfigGrids again;
    SnapshotFiles(again).loadAll();
    EXPECT_TRUE(ChangedMarks::format(again).isEmpty());
    EXPECT_EQ(QDir(home.file("Data")).entryList(QDir::Files | QDir::Hidden).size(), 7);
}

TEST(SnapshotFiles, StartTakesAtMostTheRowLimit)
{
    TestHome home;
    ConfigGrids layout;
    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        SnapshotCsv::Rows rows;
        for (int r = 0; r < f.lines + 5; ++r)
            rows << QStringList{QStringLiteral("R%1").arg(r), QStringLiteral("行%1").arg(r)};
        writeBytes(home.file(QStringLiteral("Data/") + f.name), SnapshotCsv::format(rows));
    }
    ConfigGrids grids;
    SnapshotFiles(grids).loadAll();
    for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
        const ConfigGrid &g = grids.*f.grid;
        const ConfigGrid &fresh = layout.*f.grid;
        EXPECT_EQ(g.rowCount(), std::max(fresh.rowCount(), f.lines)) << f.name;
        // Column 1 of the ring groups is the fixed slot "不可用" after any load.
        const QString last = f.grid == &ConfigGrids::RingGroupGrid ? QStringLiteral("不可用")
                                                                   : QStringLiteral("行%1").arg(f.lines - 1);
        EXPECT_EQ(g.cell(1, f.lines - 1), last) << f.name;
        EXPECT_EQ(g.cell(1, f.lines), fresh.cell(1, f.lines)) << f.name;
        EXPECT_EQ(g.colCount(), fresh.colCount()) << f.name;
    }
}

TEST(SnapshotFiles, MissingFilesAreSilentAndLeaveTheLayout)
{
    TestHome home;
    ConfigGrids layout;
    ConfigGrids grids;
    SnapshotFiles(grids).loadAll();
    EXPECT_TRUE(home.prompts.messages.isEmpty());
    expectSameGrids(layout, grids);
}

TEST(SnapshotFiles, OneMalformedFileIsReportedTheOthersStillLoad)
{
    const struct { const char *file; QByteArray bytes; } cases[] = {
        {"SYSTEM.csv", QByteArray("项目,值\r\n\"未结束,1\r\n")},
        {"TP.csv", QByteArray("a,\"b\"c\r\n")},
        {"RINGGROUP.csv", QByteArray("a\0b", 3)},
    };
    for (const auto &c : cases) {
        TestHome home;
        ConfigGrids source;
        int seed = 0;
        for (const SnapshotFiles::File &f : SnapshotFiles::files())
            fillAwkward(source.*f.grid, seed++);
        // Fixed titles and status cells are the grids' own after every load.
        source.afterLoad();
        QString error;
        ASSERT_TRUE(SnapshotFiles(source).saveAll(&error));
        writeBytes(home.file(QStringLiteral("Data/") + c.file), c.bytes);

        ConfigGrids layout;
        ConfigGrids grids;
        SnapshotFiles(grids).loadAll();
        ASSERT_EQ(home.prompts.messages.size(), 1) << c.file;
        EXPECT_TRUE(home.prompts.messages[0].contains(QString::fromLatin1(c.file)));
        EXPECT_TRUE(home.prompts.messages[0].contains(QStringLiteral("无法载入")));
        for (const SnapshotFiles::File &f : SnapshotFiles::files()) {
            if (QLatin1String(f.name) == QLatin1String(c.file))
                expectSameCells(layout.*f.grid, grids.*f.grid);
            else
                expectSameCells(source.*f.grid, grids.*f.grid);
        }
    }
}

TEST(SnapshotFiles, ReadOnlyCellsAfterLoading)
{
    TestHome home;
    ConfigGrids source;
    fillAwkward(source.SysGrid, 1);
    QString error;
    ASSERT_TRUE(SnapshotFiles(source).saveAll(&error));
    ConfigGrids g;
    SnapshotFiles(g).loadAll();
    const struct { ConfigGrid *grid; int col; int row; bool readOnly; } cells[] = {
        {&g.SysGrid, 1, 1, true},     {&g.SysGrid, 3, 25, true},     {&g.SysGrid, 2, 12, true},
        {&g.SysGrid, 2, 11, false},   {&g.SysGrid, 1, 26, false},    {&g.routeGrid, 4, 10, true},
        {&g.routeGrid, 3, 9, true},   {&g.routeGrid, 3, 8, false},   {&g.PasGrid, 2, 8, true},
        {&g.PasGrid, 2, 7, false},    {&g.PasGrid, 3, 1, true},      {&g.RingGroupGrid, 1, 37, true},
        {&g.RingGroupGrid, 32, 33, true}, {&g.RingGroupGrid, 2, 32, false}, {&g.LineGrid, 4, 1, true},
        {&g.LineGrid, 9, 32, true},   {&g.LineGrid, 5, 1, false},    {&g.ExtGrid, 13, 1, true},
        {&g.ExtGrid, 23, 256, true},  {&g.ExtGrid, 12, 1, false},    {&g.ExtGrid, 17, 100, true},
    };
    for (const auto &c : cells)
        EXPECT_EQ(c.grid->isReadOnly(c.col, c.row), c.readOnly)
            << c.grid->name().toStdString() << " (" << c.col << "," << c.row << ")";
}

TEST(SnapshotFiles, FailedWriteKeepsThePreviousFile)
{
    TestHome home;
    const QByteArray previous("previous,file\r\n");
    writeBytes(home.file("Data/TP.csv"), previous);
    ConfigGrids grids;
    fillAwkward(grids.ExtGrid, 0); // far more than the limit below

    // Let the process write no file larger than 1000 bytes.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = SnapshotFiles::saveGrid(grids.ExtGrid, home.file("Data/TP.csv"), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readBytes(home.file("Data/TP.csv")), previous);
    EXPECT_EQ(QDir(home.file("Data")).entryList(QDir::Files | QDir::Hidden), QStringList{"TP.csv"});
}

TEST(SnapshotFiles, ExitSavesTheOthersWhenOneCannotBeWritten)
{
    TestHome home;
    QDir().mkpath(home.file("Data/LINE.csv")); // a folder where the file should be
    ConfigGrids grids;
    fillAwkward(grids.SysGrid, 2);
    SnapshotFiles files(grids);
    QStringList wakeUp;
    files.wakeUpTableSaver = [&wakeUp](const QString &path, QString *) {
        wakeUp << path;
        return true;
    };
    QString error;
    EXPECT_FALSE(files.saveAll(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("Data\\LINE.csv"))) << error.toStdString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法保存数据文件")));
    EXPECT_EQ(readBytes(home.file("Data/SYSTEM.csv")), SnapshotCsv::format(grids.SysGrid));
    EXPECT_TRUE(QFile::exists(home.file("Data/RINGGROUP.csv")));
    EXPECT_TRUE(QFile::exists(home.file("Data/PAS.csv")));
    EXPECT_EQ(wakeUp, QStringList{home.file("Data/MCALL.csv")});
}

TEST(ConsoleCoreSnapshots, DamagedFileIsKeptAsideAndNotOverwritten)
{
    // Binary garbage in TP.csv: after a run that does not touch the
    // extension grid, the file is not written from the empty grid; after a
    // run that fills it (as a download does), the grid is saved, and the
    // damaged file stays where the message said in either case.
    for (const bool filled : {false, true}) {
        TestHome home;
        const QByteArray garbage = QByteArray("\x00\xff\x13garbage\x00", 12).repeated(100);
        writeBytes(home.file(QStringLiteral("Data/TP.csv")), garbage);
        {
            ConsoleCore core;
            core.start();
            ASSERT_EQ(home.prompts.messages.size(), 1) << filled;
            const QString m = home.prompts.messages[0];
            EXPECT_TRUE(m.startsWith(QStringLiteral("数据文件 Data\\TP.csv 无法载入："))) << m.toStdString();
            const QStringList aside = QDir(home.file(QStringLiteral("Data")))
                                          .entryList({QStringLiteral("TP.csv.damaged-*")}, QDir::Files);
            ASSERT_EQ(aside.size(), 1) << filled;
            EXPECT_TRUE(m.contains(QStringLiteral("原文件已改名保存为 Data\\") + aside[0])) << m.toStdString();
            EXPECT_EQ(readBytes(home.file(QStringLiteral("Data/") + aside[0])), garbage);
            // A backup does not write it either while it holds nothing.
            QString error;
            EXPECT_TRUE(core.snapshots.saveForBackup(&error)) << error.toStdString();
            EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("Data/TP.csv"))));
            if (filled)
                core.grids.ExtGrid.setCell(1, 1, QStringLiteral("8001"));
            core.shutDown();
            EXPECT_EQ(QFile::exists(home.file(QStringLiteral("Data/TP.csv"))), filled);
            EXPECT_EQ(readBytes(home.file(QStringLiteral("Data/") + aside[0])), garbage);
            // The other grids are saved as always.
            EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Data/SYSTEM.csv"))));
        }
        if (filled) {
            ConsoleCore again;
            again.start();
            EXPECT_EQ(again.grids.ExtGrid.cell(1, 1), QStringLiteral("8001"));
        }
    }
}

TEST(ConsoleCoreSnapshots, StartLoadsAndShutDownSaves)
{
    TestHome home;
    {
        ConsoleCore core;
        core.start(); // first start: no files, no message
        EXPECT_TRUE(home.prompts.messages.isEmpty());
        fillAwkward(core.grids.LineGroupGrid, 5);
        core.grids.ExtGrid.setCell(1, 1, QStringLiteral("8001"));
        core.shutDown(); // port closed: the warning, then the files
        ASSERT_EQ(home.prompts.messages.size(), 1);
        EXPECT_EQ(home.prompts.messages[0], QStringLiteral("系统无法与交换机进行联机，可能无法保存离线话单！"));
        EXPECT_TRUE(QFile::exists(home.file("Data/LINEGROUP.csv")));
    }
    ConsoleCore again;
    again.start();
    EXPECT_EQ(again.grids.ExtGrid.cell(1, 1), QStringLiteral("8001"));
    // The member cells come back; the titles are the grid's own again, so
    // an edit state saved in a row title ("双击上传") does not return.
    ConfigGrids expected;
    fillAwkward(expected.LineGroupGrid, 5);
    expected.afterLoad();
    expectSameCells(expected.LineGroupGrid, again.grids.LineGroupGrid);
    EXPECT_EQ(again.grids.LineGroupGrid.cell(0, 0), QStringLiteral("组号\\外线"));
    EXPECT_EQ(again.grids.LineGroupGrid.cell(0, 7), QStringLiteral("7"));
    EXPECT_TRUE(again.grids.ExtGrid.isReadOnly(13, 1));
}

TEST(ConsoleCoreSnapshots, LoadRestoresFixedTextsOfTheGroupAndRouteGrids)
{
    TestHome home;
    ConfigGrids junk;
    for (ConfigGrid *g : {&junk.RingGroupGrid, &junk.routeGrid})
        for (int r = 0; r < g->rowCount(); ++r)
            for (int c = 0; c < g->colCount(); ++c)
                g->setCell(c, r, QStringLiteral("x"));
    junk.RingGroupGrid.setCell(0, 5, QStringLiteral("双击上传"));
    QDir().mkpath(home.file(QStringLiteral("Data")));
    QString error;
    ASSERT_TRUE(SnapshotFiles::saveGrid(junk.RingGroupGrid, home.file(QStringLiteral("Data/RINGGROUP.csv")), &error));
    ASSERT_TRUE(SnapshotFiles::saveGrid(junk.routeGrid, home.file(QStringLiteral("Data/Route.csv")), &error));
    ConsoleCore core;
    core.start();
    const ConfigGrid &ring = core.grids.RingGroupGrid;
    const struct { int col, row; const char *text; } cells[] = {
        {0, 0, "组号\\序号"}, {0, 5, "5"}, {0, 33, "夜间响铃组"}, {0, 34, "1"}, {1, 1, "不可用"},
        {1, 36, "不可用"}, {5, 33, ""}, {3, 0, "2"}, {2, 2, "x"}};
    for (const auto &c : cells)
        EXPECT_EQ(ring.cell(c.col, c.row), QString::fromUtf8(c.text)) << c.col << "," << c.row;
    EXPECT_EQ(core.grids.routeGrid.cell(4, 4), QString());
    EXPECT_EQ(core.grids.routeGrid.cell(4, 5), QString());
    EXPECT_EQ(core.grids.routeGrid.cell(1, 1), QStringLiteral("x"));
}

// A file edited elsewhere and saved in UTF-8 (with or without the BOM) is
// read as UTF-8 and said so; the exit writes the same texts back in GBK.
TEST(ConsoleCoreSnapshots, FilesInUtf8AreReadAsUtf8AndSavedWhole)
{
    TestHome home;
    ConfigGrids source;
    fillAwkward(source.ExtGrid, 1);
    fillAwkward(source.SysGrid, 4); // holds "开", which GBK would read as "寮€"
    const struct {
        const char *name;
        ConfigGrid ConfigGrids::*grid;
        QByteArray prefix;
        const char *said;
    } cases[] = {
        {"TP.csv", &ConfigGrids::ExtGrid, {}, "数据文件 Data\\TP.csv 是 UTF-8 编码"},
        {"SYSTEM.csv", &ConfigGrids::SysGrid, gbk::utf8Bom(), "数据文件 Data\\SYSTEM.csv 是 UTF-8（带 BOM） 编码"},
    };
    ConfigGrids expected;
    for (const auto &c : cases) {
        const QByteArray asGbk = SnapshotCsv::format(source.*c.grid);
        writeBytes(home.file(QStringLiteral("Data/") + QString::fromLatin1(c.name)),
                   c.prefix + gbk::decode(asGbk).toUtf8());
        SnapshotCsv::Rows rows;
        ASSERT_TRUE(SnapshotCsv::parse(asGbk, 0, &rows, nullptr));
        SnapshotCsv::apply(rows, expected.*c.grid);
    }
    expected.afterLoad();
    {
        ConsoleCore core;
        core.start();
        const QString said = home.prompts.messages.join(QLatin1Char('\n'));
        for (const auto &c : cases) {
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
            expectSameCells(expected.*c.grid, core.grids.*c.grid);
        }
        core.shutDown();
    }
    for (const auto &c : cases)
        EXPECT_EQ(readBytes(home.file(QStringLiteral("Data/") + QString::fromLatin1(c.name))),
                  SnapshotCsv::format(expected.*c.grid))
            << c.name;
}

// With the disk refusing every file beyond a few bytes (a file-size limit,
// as a full disk would), the exit saves nothing over the previous files:
// each keeps its bytes, no temporary file is left, and every file that could
// not be written is named.
TEST(ConsoleCoreSnapshots, ExitThatCannotWriteKeepsEveryPreviousFile)
{
    TestHome home;
    writeBytes(home.file(QStringLiteral("login.ini")), gbk::encode(QStringLiteral("[Login]\r\nUsername=甲\r\n")));
    {
        ConsoleCore core;
        core.start();
        core.grids.ExtGrid.setCell(1, 1, QStringLiteral("8001"));
        core.wakeUp.table.setCell(1, 1, QStringLiteral("8001"));
        core.shutDown();
    }
    const QStringList files = {"Data/TP.csv",   "Data/SYSTEM.csv",    "Data/Route.csv", "Data/LINE.csv",
                               "Data/LINEGROUP.csv", "Data/RINGGROUP.csv", "Data/PAS.csv",   "Data/MCALL.csv",
                               "login.ini"};
    QMap<QString, QByteArray> before;
    for (const QString &f : files) {
        before[f] = readBytes(home.file(f));
        ASSERT_FALSE(before[f].isEmpty()) << f.toStdString();
    }
    // Route.csv and MCALL.csv are far smaller than any write buffer.
    ASSERT_LT(before["Data/Route.csv"].size(), 4096);

    ConsoleCore core;
    core.start();
    core.grids.ExtGrid.setCell(1, 1, QStringLiteral("8999"));
    core.grids.routeGrid.setCell(1, 1, QStringLiteral("139"));
    core.wakeUp.table.setCell(1, 1, QStringLiteral("8999"));
    core.monitor.BuildMonitorPanels();
    core.monitor.setLayout(Monitor::Layout::Special); // login.ini [Sty] StySec changes
    home.prompts.messages.clear();
    {
        FileSizeLimit limit(16);
        core.shutDown();
    }
    for (const QString &f : files)
        EXPECT_EQ(readBytes(home.file(f)), before[f]) << f.toStdString();
    EXPECT_EQ(savingLeftovers(home.file(QStringLiteral("Data"))), QStringList());
    EXPECT_EQ(savingLeftovers(home.path()), QStringList());
    const QString said = home.prompts.messages.join(QLatin1Char('\n'));
    for (const char *name : {"无法保存数据文件 Data\\TP.csv：文件超过了允许的大小",
                             "无法保存数据文件 Data\\Route.csv：文件超过了允许的大小",
                             "无法保存数据文件 Data\\MCALL.csv：文件超过了允许的大小",
                             "无法保存设置文件 login.ini：文件超过了允许的大小"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(name))) << name << "\n" << said.toStdString();
}
