#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

namespace pbxsim {

struct Frame {
    quint8 b1 = 0, b2 = 0, b3 = 0;
    // When its last byte was read: ms since the simulator was made.
    qint64 atMs = 0;
};

// How the simulator answers the dump request 88 88 88. A dump is 8192 records
// of 5 bytes (a lead byte, page, address, value, a tail byte), one record per
// byte of the memory image, pages in ascending order unless reversed.
struct DumpPlan {
    enum Mode {
        Full,   // the whole dump
        Short,  // the dump without its last `shortBy` bytes
        Stray,  // one stray byte (`stray`) ahead of the whole dump
        Pause,  // a pause of `pauseMs` after the first `pauseAt` bytes
        None,   // no answer at all
    };
    Mode mode = Full;
    int shortBy = 1;
    quint8 stray = 0x55;
    int pauseMs = 2500;
    int pauseAt = 20480;
    bool reversePages = false; // send page 0x1F first, page 0x00 last
    int chunkSize = 512;       // bytes handed to the pty at a time
};

// Plays the switch on a pseudo-terminal, byte for byte: reads command frames,
// applies configuration writes to a 32 x 256-byte memory image, answers the
// link test, and sends state events, call-record lines and raw bytes as told.
class SwitchSimulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int Pages = 32;
    static constexpr int PageSize = 256;

    explicit SwitchSimulator(QObject *parent = nullptr);
    ~SwitchSimulator() override;

    // Creates the pty pair. The console opens slavePath().
    bool start(QString *error = nullptr);
    // The switch goes away (a cable or USB adapter pulled): both ends the
    // simulator holds are closed, so the console's side sees a hang-up.
    void hangUp();
    QString slavePath() const { return m_slavePath; }
    // What was sent and is still waiting in the pty, unread, taken out
    // through the simulator's own end of the console's side (meant for when
    // the console is gone: it no longer gets those bytes).
    QByteArray takeUnread();

    // Memory image (page * 256 + address).
    QByteArray &image() { return m_image; }
    quint8 byteAt(int page, int addr) const { return static_cast<quint8>(m_image[page * PageSize + addr]); }
    void setByte(int page, int addr, quint8 v) { m_image[page * PageSize + addr] = static_cast<char>(v); }
    bool loadImage(const QString &path, QString *error = nullptr);
    // Writes the image through a temporary file that takes the name only
    // once written whole, so a file never holds half an image.
    bool saveImage(const QString &path) const;
    // Keeps the image in `path`: written now, after every configuration
    // write that changed it (and every `set`), so a simulator stopped in
    // any way keeps what the console wrote. keptImageFailed() is emitted
    // when such a write fails (once, until one succeeds again).
    bool keepImageIn(const QString &path);

    // Line rate for what the simulator sends: 0 = as fast as the pty takes
    // it, otherwise bytes go out at baud / 10 bytes per second.
    void setBaud(int baud) { m_baud = baud; }
    // Line rate for what the simulator receives: 0 = each byte as soon as
    // the pty has it; otherwise the bytes are taken from the pty at baud / 10
    // bytes per second, as a switch's serial line delivers them, and what
    // the line has not carried yet waits in the pty.
    void setReadBaud(int baud);
    // When silent, the link test is not answered.
    void setSilent(bool silent) { m_silent = silent; }
    // The state event sent in answer to 88 55 55.
    void setLinkReply(const QByteArray &bytes) { m_linkReply = bytes; }

    // The answer to 88 88 88.
    void setDumpPlan(const DumpPlan &plan) { m_dumpPlan = plan; }
    const DumpPlan &dumpPlan() const { return m_dumpPlan; }
    // The full dump of the current memory image.
    QByteArray dumpBytes() const;
    // Queues the answer to a dump request as the plan says.
    void answerDump();
    int dumpRequests() const { return m_dumpRequests; }
    // Dump answers whose last byte has gone out.
    int dumpsAnswered() const { return m_dumpsAnswered; }

    // Queues bytes to send (after what is queued already).
    void send(const QByteArray &bytes);
    // Queues a pause in what is sent.
    void pause(int msecs);
    // An answer to a frame (the link test's, the dump): it goes out ahead of
    // what send() and the script queued, and the script waits meanwhile, as
    // a switch busy answering does; it never cuts into a line being sent.
    void answer(const QByteArray &bytes, int pauseMs = 0);
    // Runs one script command (see README): event, line, raw, pause, wait,
    // rate, silent, set, save, dump. Returns false with a reason for a bad
    // command.
    bool runCommand(const QString &line, QString *error = nullptr);
    bool runScript(const QString &text, QString *error = nullptr);
    bool idle() const { return m_queue.empty() && m_answers.empty() && !m_sendTimer.isActive(); }

    // The frames received, each with its arrival time.
    const QVector<Frame> &frames() const { return m_frames; }
    int malformedFrames() const { return m_malformed; }
    QByteArray receivedBytes() const { return m_received; }
    void clearLog();

    // The clock that fills the date and time marks of a `line` (tests fix it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Optional answer to a frame (the dump request is answered by a handler
    // installed here). Return true when the frame was handled.
    std::function<bool(const Frame &)> extraHandler;

signals:
    void frameReceived(const pbxsim::Frame &frame);
    void allSent();
    void keptImageFailed(const QString &path);

private:
    void onReadable();
    void readAtLineRate();
    void parseFrames();
    void handleFrame(const Frame &f);
    void pump();
    void keepImage();

    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_image;
    QByteArray m_inbox;
    QByteArray m_received;
    QVector<Frame> m_frames;
    QElapsedTimer m_clock;
    int m_malformed = 0;
    bool m_inSkippedSpan = false; // inside a counted malformed span
    int m_baud = 0;
    int m_readBaud = 0;
    // Reading at the line rate: since when the line has been carrying bytes,
    // and how many it has delivered since.
    bool m_lineBusy = false;
    qint64 m_lineSince = 0;
    qint64 m_lineBytes = 0;
    QTimer m_readTimer;
    bool m_silent = false;
    QByteArray m_linkReply = QByteArray::fromHex("950000");
    DumpPlan m_dumpPlan;
    int m_dumpRequests = 0;
    int m_dumpsAnswered = 0;
    QString m_keepPath;
    bool m_imageChanged = false;
    bool m_keepFailed = false;

    struct Item {
        QByteArray bytes;
        int pauseMs = 0;
        bool stamp = false;    // a `line` whose date and time marks are filled when it goes out
        bool dumpEnd = false;  // an answer's mark: the dump before it has gone out
        bool waitDump = false; // the script waits here until a dump has been answered
    };
    std::deque<Item> m_queue;   // the script and send()
    std::deque<Item> m_answers; // answers, sent first
    bool m_inScriptPause = false;
    QDeadlineTimer m_scriptPauseEnd;
    bool m_scriptItemStarted = false; // a script item is partly sent
    QTimer m_sendTimer;
};

QByteArray parseHexBytes(const QString &text, bool *ok = nullptr);

// Fills the date and time marks of a call-record line, each with the eight
// characters the record's field holds: {date} "yy-mm-dd", {time} "hh:mm:ss"
// of `now`, {date-N} and {time-N} of N seconds earlier (a call that ended
// now: "{date-95} {time-95} {time}" lasted 95 s). Unknown marks stay.
QByteArray fillTimeMarks(const QByteArray &line, const QDateTime &now);

} // namespace pbxsim
