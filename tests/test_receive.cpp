#include "core/hextext.h"
#include "core/linkstate.h"
#include "link/receivepath.h"
#include "store/gbk.h"
#include "store/programfolder.h"
#include "store/runlog.h"
#include "support/simfixture.h"

#include <QFileInfo>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// A call-record line of `total` characters, CR LF included, starting with "*".
QByteArray callLine(int total)
{
    QByteArray l = "*";
    while (l.size() < total - 2)
        l += static_cast<char>('0' + l.size() % 10);
    return l + "\r\n";
}

// Receives `bytes` as one chunk and cuts them at once, as Timer3 would.
void receiveAndCut(ReceivePath &rx, const QByteArray &bytes)
{
    rx.chunkReceived(bytes);
    rx.cutTimer().stop();
    rx.ParseReceiveBuffer();
}

struct Recorder {
    QList<QByteArray> events; // pieces handed to the state-event handler (non-empty only)
    QList<QByteArray> lines;
    void attach(ReceivePath &rx)
    {
        rx.stateEvents = [this](const QByteArray &b) {
            if (!b.isEmpty())
                events << b;
        };
        rx.callRecord = [this](const QByteArray &b) { lines << b; };
    }
};

} // namespace

TEST(ReceiveCut, EdgeCases)
{
    TestHome home;
    const QByteArray line61 = callLine(61);
    const QByteArray line30 = callLine(30);
    const struct {
        const char *name;
        QByteArray buffer;
        QList<QByteArray> events;
        QList<QByteArray> lines;
        QByteArray left;
    } cases[] = {
        {"one event", hex("550341"), {hex("550341")}, {}, {}},
        {"event and two bytes wait", hex("5503415504"), {hex("550341")}, {}, hex("5504")},
        {"line then event", line61 + hex("550A00"), {hex("550A00")}, {line61}, {}},
        {"events glued ahead of a line", hex("550A41") + hex("660205") + line61,
         {hex("550A41"), hex("660205")}, {line61}, {}},
        {"noise ahead of the star", QByteArray("AB") + line61.left(59) + "\r\n",
         {QByteArray("AB")}, {line61.left(59) + "\r\n"}, {}},
        {"line of exactly 30 is dropped", line30 + line61, {}, {line61}, {}},
        {"long line without star is dropped", QByteArray(40, 'x') + "\r\n", {}, {}, {}},
        {"20 characters ending CR LF are events", QByteArray(18, 'z') + "\r\n",
         {QByteArray(18, 'z')}, {}, QByteArray("\r\n")},
        {"two lines in one burst", line61 + callLine(38), {}, {line61, callLine(38)}, {}},
        {"line interrupted by silence", line61.left(40), {line61.left(39)}, {}, line61.mid(39, 1)},
        {"empty buffer", {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        ReceivePath rx;
        Recorder rec;
        rec.attach(rx);
        receiveAndCut(rx, c.buffer);
        EXPECT_EQ(rec.events, c.events) << c.name;
        EXPECT_EQ(rec.lines, c.lines) << c.name;
        EXPECT_EQ(rx.receiveBuffer(), c.left) << c.name;
    }
}

// A complete line goes on as soon as its CR LF is here, with the events
// glued ahead of it first; what has no line end waits for the silence.
TEST(ReceiveCut, CompleteLineGoesOnAtOnce)
{
    TestHome home;
    ReceivePath rx;
    Recorder rec;
    rec.attach(rx);
    const QByteArray line = callLine(61);
    rx.chunkReceived(hex("550A41") + line.left(30));
    EXPECT_TRUE(rec.lines.isEmpty());
    rx.chunkReceived(line.mid(30) + hex("6602"));
    EXPECT_EQ(rec.events, QList<QByteArray>{hex("550A41")});
    EXPECT_EQ(rec.lines, QList<QByteArray>{line});
    EXPECT_EQ(rx.receiveBuffer(), hex("6602"));
    // Back to back: each line as it completes, the silence not needed.
    rx.chunkReceived(hex("05") + line + line.left(10));
    EXPECT_EQ(rec.events, (QList<QByteArray>{hex("550A41"), hex("660205")}));
    EXPECT_EQ(rec.lines, (QList<QByteArray>{line, line}));
    rx.chunkReceived(line.mid(10) + hex("550341"));
    EXPECT_EQ(rec.lines, (QList<QByteArray>{line, line, line}));
    EXPECT_TRUE(rx.cutTimer().isActive());
    // The silence ends the burst with its trailing event.
    rx.cutTimer().stop();
    rx.ParseReceiveBuffer();
    EXPECT_EQ(rec.events.size(), 3);
    EXPECT_EQ(rec.events.value(2), hex("550341"));
    EXPECT_EQ(rec.lines.size(), 3);
    EXPECT_TRUE(rx.receiveBuffer().isEmpty());
    // A new burst starts afresh: 20 characters ending CR LF are events.
    rx.chunkReceived(QByteArray(18, 'z') + "\r\n");
    rx.cutTimer().stop();
    rx.ParseReceiveBuffer();
    EXPECT_EQ(rec.events.size(), 4);
    EXPECT_EQ(rx.receiveBuffer(), QByteArray("\r\n"));
}

TEST(ReceiveCut, PeeledEventsAreLogged)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    ReceivePath rx;
    Recorder rec;
    rec.attach(rx);
    rx.chunkReceived(hex("550A41") + callLine(61));
    rx.ParseReceiveBuffer();
    QFile log(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                  QStringLiteral(".LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains(gbk::encode(QStringLiteral("第一个字符不是*，去除550A41"))));
    EXPECT_TRUE(text.contains(gbk::encode(QStringLiteral("计费监控原始数据：550A41"))));
}

TEST(ReceiveCut, FailingHandlerDoesNotStopTheNextLine)
{
    TestHome home;
    ReceivePath rx;
    QList<QByteArray> lines;
    rx.callRecord = [&](const QByteArray &l) {
        lines << l;
        if (lines.size() == 1)
            throw std::runtime_error("bad record");
    };
    rx.chunkReceived(callLine(40) + callLine(50));
    rx.ParseReceiveBuffer();
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(rx.receiveBuffer().isEmpty());
}

TEST(ReceiveCut, MissingLogFolderNeverStopsReceiving)
{
    TestHome home;
    ReceivePath rx;
    Recorder rec;
    rec.attach(rx);
    // Make LOG a file, so no log line can be written at all.
    QFile blocker(ProgramFolder::file(QStringLiteral("LOG")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rx.chunkReceived(callLine(45));
    rx.ParseReceiveBuffer();
    EXPECT_EQ(rec.lines.size(), 1);
}

TEST(ReceiveCut, DownloadModeKeepsBytesAwayFromTheParser)
{
    TestHome home;
    ReceivePath rx;
    Recorder rec;
    rec.attach(rx);
    int lastCount = 0;
    QObject::connect(&rx, &ReceivePath::downloadChunk, [&](int n) { lastCount = n; });
    rx.setDownloadMode(true);
    rx.chunkReceived(hex("0001020304"));
    rx.chunkReceived(hex("AA"));
    EXPECT_EQ(lastCount, 6);
    EXPECT_EQ(rx.hexReceiveBuffer(), QStringLiteral("0001020304AA"));
    EXPECT_TRUE(rx.receiveBuffer().isEmpty());
    EXPECT_FALSE(rx.cutTimer().isActive());
    EXPECT_TRUE(rec.events.isEmpty());
    // In monitor mode the hex buffer does not grow.
    rx.setDownloadMode(false);
    rx.chunkReceived(hex("550341"));
    EXPECT_EQ(rx.hexReceiveBuffer(), QStringLiteral("0001020304AA"));
    EXPECT_EQ(rx.takeHexReceiveBuffer(), QStringLiteral("0001020304AA"));
    EXPECT_TRUE(rx.hexReceiveBuffer().isEmpty());
}

// Over the pty, the 500 ms of silence decides where the cut falls.
using ReceiveOverPty = SimFixture;

TEST_F(ReceiveOverPty, TimingDecidesTheCut)
{
    QList<QByteArray> groups;
    QList<QByteArray> lines;
    QObject::connect(core.get(), &ConsoleCore::stateEventGroup, [&](const QByteArray &g) { groups << g; });
    core->callRecordEngine = [&](const QByteArray &l) { lines << l; };
    ASSERT_TRUE(openPort());

    // One burst: an event, a line and a trailing event.
    const QByteArray line = callLine(61);
    sim.send(hex("550341") + line + hex("660003"));
    ASSERT_TRUE(waitFor([&] { return lines.size() == 1 && groups.size() == 2; }, 3000));
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(groups[0], hex("550341"));
    EXPECT_EQ(groups[1], hex("660003"));
    // The events marked the link up.
    EXPECT_TRUE(core->link.isLinkUp());

    // A line split by a pause of less than 500 ms is still one line.
    groups.clear();
    lines.clear();
    sim.send(line.left(20));
    sim.pause(250);
    sim.send(line.mid(20));
    ASSERT_TRUE(waitFor([&] { return lines.size() == 1; }, 3000));
    EXPECT_EQ(lines[0], line);
    EXPECT_TRUE(groups.isEmpty());

    // A pause of more than 500 ms cuts it: the head goes as state events and
    // the tail is too short to be a line.
    groups.clear();
    lines.clear();
    sim.send(line.left(21));
    sim.pause(800);
    sim.send(line.mid(21));
    spin(1800);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(groups.size(), 7);
}

// A call-record line of 7-bit text is priced by position, its control bytes
// read as blanks; a line with a byte above 0x7F (noise, the tail of a dump)
// is logged, counted and dropped.
TEST(ReceiveCut, ControlBytesAreBlanksAndLinesWithHighBytesAreDropped)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    const QByteArray good = "*8002 01 00 25-01-15 09:30:00 09:32:15 01062345678\r\n";
    const auto with = [&](std::initializer_list<std::pair<int, char>> bytes) {
        QByteArray line = good;
        for (const auto &[at, byte] : bytes)
            line[at] = byte;
        return line;
    };
    const QByteArray high = with({{30, static_cast<char>(0x95)}});
    const QByteArray highNumber = with({{45, static_cast<char>(0xB5)}});
    const struct {
        const char *name;
        QByteArray line;
        QByteArray priced; // empty: dropped
    } cases[] = {
        {"a call record", good, good},
        {"with blanks and semicolons", QByteArray("*801; 01 00 25-01-15 09:30:00 09:32:15 ;;;;;;;;;;;;;;;;;;;;\r\n"),
         QByteArray("*801; 01 00 25-01-15 09:30:00 09:32:15 ;;;;;;;;;;;;;;;;;;;;\r\n")},
        {"a tab in the roaming field", with({{9, '\t'}}), with({{9, ' '}})},
        {"a control byte between fields", with({{11, '\x01'}}), with({{11, ' '}})},
        {"NUL and DEL in the number", with({{40, '\0'}, {41, '\x7F'}}), with({{40, ' '}, {41, ' '}})},
        {"a lone CR inside", with({{20, '\r'}}), with({{20, ' '}})},
        {"a lone LF inside", with({{38, '\n'}}), with({{38, ' '}})},
        {"a byte above 0x7E inside", high, {}},
        {"a byte above 0x7F in the number", highNumber, {}},
    };
    int dropped = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(ReceivePath::isCallRecordText(c.line), !c.priced.isEmpty()) << c.name;
        ReceivePath rx;
        Recorder rec;
        rec.attach(rx);
        QList<int> counts;
        QObject::connect(&rx, &ReceivePath::callLineDropped, [&](int n) { counts << n; });
        receiveAndCut(rx, c.line);
        EXPECT_EQ(rec.lines, c.priced.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{c.priced}) << c.name;
        EXPECT_EQ(counts, c.priced.isEmpty() ? QList<int>{1} : QList<int>{}) << c.name;
        EXPECT_EQ(rx.droppedCallLines(), c.priced.isEmpty() ? 1 : 0) << c.name;
        EXPECT_TRUE(rec.events.isEmpty()) << c.name;
        EXPECT_TRUE(rx.receiveBuffer().isEmpty()) << c.name;
        dropped += c.priced.isEmpty();
    }
    // Each dropped line is logged once, with its bytes.
    const QByteArray log = readBytes(ProgramFolder::file(
        QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG")));
    const QByteArray droppedText = gbk::encode(QStringLiteral("不是话单格式的数据，已丢弃："));
    EXPECT_EQ(log.count(droppedText), dropped);
    EXPECT_TRUE(log.contains(droppedText + BytesToHexText(high).toLatin1()));
}

// The lengths that decide what the line holds (the 500 ms cut, the 600 ms
// link test, the download's two 2 s timers, the drain after a failed
// download) are never shortened by the timer's rounding.
TEST_F(ReceiveOverPty, LineTimersNeverFireEarly)
{
    struct Case {
        const char *name;
        QTimer *timer;
        int ms;
        qint64 firedAfter = -1;
    };
    Case cases[] = {
        {"receive cut", &core->rx.cutTimer(), 500},
        {"link test", &core->link.linkTestTimer(), 600},
        {"end of download mode", &core->download.endModeTimer(), 2000},
        {"dump test", &core->download.dumpCheckTimer(), 2000},
        {"drain", &core->rx.drainTimer(), 2000},
    };
    for (int round = 0; round < 3; ++round) {
        // All at once: how long after start() each one fires.
        QElapsedTimer t;
        QList<QMetaObject::Connection> links;
        for (Case &c : cases) {
            ASSERT_EQ(c.timer->interval(), c.ms) << c.name;
            c.firedAfter = -1;
            links << QObject::connect(c.timer, &QTimer::timeout, [&c, &t] {
                if (c.firedAfter < 0)
                    c.firedAfter = t.elapsed();
            });
        }
        t.start();
        for (Case &c : cases)
            c.timer->start();
        waitFor([&] { return std::all_of(std::begin(cases), std::end(cases), [](const Case &c) { return c.firedAfter >= 0; }); },
                4000);
        for (const auto &l : links)
            QObject::disconnect(l);
        for (Case &c : cases) {
            c.timer->stop();
            EXPECT_GE(c.firedAfter, c.ms) << c.name;
            EXPECT_LE(c.firedAfter, c.ms + 100) << c.name;
        }
    }
}

// A megabyte of noise without a line end: the run log grows with it, not
// with its square, and the buffer stays bounded.
TEST(ReceiveCut, NoiseWritesALogProportionalToItAndTheBufferStaysBounded)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    ReceivePath rx;
    Recorder rec;
    rec.attach(rx);
    QByteArray chunk(512, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(0x80 + (i * 7) % 0x70); // no CR, no LF, no "*"
    constexpr int kChunks = 2048; // 1 MiB
    for (int i = 0; i < kChunks; ++i) {
        rx.chunkReceived(chunk);
        ASSERT_LE(rx.receiveBuffer().size(), ReceivePath::MaxBufferBytes + chunk.size()) << i;
    }
    const QFileInfo log(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                            + QStringLiteral(".LOG")));
    // Hex (2 bytes a byte) and raw (1) once each, with the line heads.
    EXPECT_LT(log.size(), qint64(kChunks) * chunk.size() * 4);
    EXPECT_GT(log.size(), qint64(kChunks) * chunk.size() * 3);
}

// A line arriving a byte at a time costs no file write per byte: its chunks'
// log lines wait in memory and are written, in order and unchanged, at its
// line end; bytes with no line end after them are written within the flush
// time, and whatever is still held when the receive path ends (the program
// closing) is written then.
TEST(ReceiveLog, ChunksOfALineReachTheLogTogether)
{
    TestHome home;
    ProgramFolder::ensureFolders();
    const QString path = ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                             + QStringLiteral(".LOG"));
    const QByteArray hexHead = gbk::encode(QStringLiteral("计费监控原始数据："));
    const QByteArray rawHead = gbk::encode(QStringLiteral("计费监控原始数据==："));
    auto texts = [&] {
        QList<QByteArray> out;
        for (const QByteArray &l : readBytes(path).split('\n'))
            if (l.size() > 21)
                out << l.mid(21).chopped(1); // after the stamp, without CR
        return out;
    };
    QByteArray line = callLine(61);
    line[10] = '\n'; // a line feed inside the line is logged raw, not a line end
    {
        ReceivePath rx;
        Recorder rec;
        rec.attach(rx);
        qint64 size = QFileInfo(path).size();
        QList<QByteArray> expected;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QByteArray byte = line.mid(i, 1);
            rx.chunkReceived(byte);
            expected << hexHead + BytesToHexText(byte).toLatin1() << rawHead + byte;
            if (i < 10 || (i > 10 && i < line.size() - 1)) { // no file work for a byte with no line feed
                ASSERT_EQ(QFileInfo(path).size(), size) << i;
            }
            size = QFileInfo(path).size();
        }
        // At the line end every chunk's two lines are in the file, in order.
        EXPECT_FALSE(RunLog::hasHeldRunLogLines());
        const QByteArray all = readBytes(path);
        QList<QByteArray> got;
        for (qsizetype at = 0, n = 0; n < expected.size(); ++n) {
            const qsizetype start = all.indexOf("--", at) + 2;
            const qsizetype end = all.indexOf("\r\n", start + expected.at(n).size() - 1);
            got << all.mid(start, end - start);
            at = end + 2;
        }
        EXPECT_EQ(got, expected);
        QByteArray priced = line;
        priced[10] = ' '; // a control byte of a call line is read as a blank
        EXPECT_EQ(rec.lines, QList<QByteArray>{priced});

        // Bytes with no line end: written within the flush time.
        rx.chunkReceived(hex("5503"));
        EXPECT_TRUE(rx.logFlushTimer().isActive());
        EXPECT_EQ(rx.logFlushTimer().interval(), ReceivePath::LogFlushMs);
        EXPECT_FALSE(texts().contains(hexHead + "5503"));
        EXPECT_TRUE(waitFor([&] { return texts().contains(hexHead + "5503"); }, 5000));
        // Held when the receive path ends: written then.
        rx.chunkReceived(hex("41"));
        EXPECT_FALSE(texts().contains(hexHead + "41"));
    }
    EXPECT_EQ(texts().mid(texts().size() - 2), (QList<QByteArray>{hexHead + "41", rawHead + "A"}));
}
