#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The receive path of the switch port. In download mode every byte is kept
// for the dump parser; otherwise a call-record line is cut and handed on as
// soon as its CR LF has arrived, and what has no line end (state events, a
// partial line) waits for 500 ms of silence and is then cut into 3-byte
// state events.
class ReceivePath : public QObject
{
    Q_OBJECT
public:
    explicit ReceivePath(QObject *parent = nullptr);
    // Writes the received chunks' run-log lines still held.
    ~ReceivePath() override;

    // Hand-overs. A handler that throws does not stop the next line.
    std::function<void(const QByteArray &)> stateEvents;  // HandleStateEvents
    std::function<void(const QByteArray &)> callRecord;   // PriceCallRecord, "*" .. CR LF

    // Receive state.
    bool downloadMode() const { return m_downloadMode; }
    void setDownloadMode(bool on) { m_downloadMode = on; }
    const QByteArray &receiveBuffer() const { return m_buffer; }
    const QString &hexReceiveBuffer() const { return m_hexBuffer; }
    // The dump parser takes the hex buffer; it is empty afterwards.
    QString takeHexReceiveBuffer();
    int byteCount() const { return m_byteCount; }
    // The dump request: empties both buffers and zeroes the count.
    void resetForDownload();

    // ComPortOpen (the link state is set by the caller).
    void portOpened();
    // ComPortRxChar.
    void chunkReceived(const QByteArray &chunk);
    // Bytes that followed a complete dump within its closing silence (a state
    // event, a call record): cut as if they had just arrived in monitor mode.
    void receiveAfterDump(const QByteArray &bytes);

    // After a failed download the rest of the dump may still be on its way:
    // whatever arrives is dropped until the line has been silent for
    // DrainSilenceMs, so that it is not read as events and call records.
    static constexpr int DrainSilenceMs = 2000;
    // The most the receive buffer holds without a line end before it is
    // dropped as noise (a call record is 61 bytes).
    static constexpr int MaxBufferBytes = 4096;
    void drainUntilSilent();
    bool draining() const { return m_drainTimer.isActive() || m_drainDue; }

    // The port's reading is held back (too many lines wait to be stored):
    // nothing is read meanwhile, so no silence on the line can be measured.
    // The 500 ms cut and the drain's silence wait; when reading resumes they
    // run their whole time again, and what the port kept back restarts them
    // as it comes in. A line half read when reading stopped is not cut.
    void setReadHeld(bool held);
    bool readHeld() const { return m_readHeld; }

    // A download that gave up waiting for its answer: a dump the switch
    // still sends later must not be read as events and call records. Until
    // the next download or port opening, every burst that begins with dump
    // records (LateDumpProbeRecords of one page at consecutive addresses) is
    // dropped whole, and lateDumpDropped is emitted.
    static constexpr int LateDumpProbeRecords = 3;
    void watchForLateDump();
    bool watchingForLateDump() const { return m_lateDumpWatch; }
    // The first bytes of a burst read as the start of a dump.
    static bool looksLikeDumpStart(QByteArrayView bytes);
    QTimer &drainTimer() { return m_drainTimer; }

    // A call-record line: "*", more than 30 bytes of 7-bit text with the
    // CR LF that ends it. Control bytes in it (a tab, NUL, a lone CR or LF,
    // DEL) are read as blanks (callRecordText) and the line is priced by
    // position. Anything else that holds a "*" and a line end (a byte above
    // 0x7F: line noise, the tail of a dump, text in another encoding) is
    // logged, counted (droppedCallLines, callLineDropped) and not priced.
    static bool isCallRecordText(const QByteArray &line);
    // The line as it is priced: its control bytes between the "*" and the
    // closing CR LF turned into blanks.
    static QByteArray callRecordText(QByteArray line);
    // Lines dropped since the start because they are no call record.
    int droppedCallLines() const { return m_droppedCallLines; }
    // The cut made when the cut timer fires; public so tests can run it directly.
    void ParseReceiveBuffer();

    // Timer3: restarted by every chunk, it fires when the line pauses.
    QTimer &cutTimer() { return m_cutTimer; }
    // The run-log lines of received chunks are held in memory (no file write
    // per byte) and written at a line end, at the cut, or at the latest
    // LogFlushMs after the first of them.
    static constexpr int LogFlushMs = 250;
    QTimer &logFlushTimer() { return m_logFlushTimer; }

signals:
    // Download mode: a chunk arrived; `byteCount` counts since the request.
    void downloadChunk(int byteCount);
    // A late dump has begun to arrive and is being dropped. Emitted inside
    // the port's read: a receiver that tells the user does so from the event
    // loop (a queued connection), so reading goes on meanwhile.
    void lateDumpDropped();
    // A line that began with "*" was no call record and was dropped;
    // `count` counts them since the start. Emitted inside the port's read.
    void callLineDropped(int count);

private:
    void onReceivePause();
    void monitorChunk(const QByteArray &chunk);
    void drainEnded();
    // Cuts every complete line off the front of the buffer and hands it on
    // (state events glued ahead of a line first).
    void cutCompleteLines();
    void handOn(const std::function<void(const QByteArray &)> &handler, const QByteArray &bytes);
    // (Re)starts a silence timer, or keeps it due while reading is held.
    void restartSilence(QTimer &timer, bool &due);

    bool m_downloadMode = false;
    QByteArray m_buffer;
    QString m_hexBuffer;
    int m_byteCount = 0;
    bool m_linesCut = false; // this burst's lines are being cut on arrival
    QTimer m_cutTimer;
    QTimer m_drainTimer;
    QTimer m_logFlushTimer;
    qint64 m_drained = 0;
    bool m_readHeld = false;
    bool m_cutDue = false;   // the cut waits for reading to resume
    bool m_drainDue = false; // the drain's silence likewise
    bool m_lateDumpWatch = false;
    int m_droppedCallLines = 0;
    // The burst being looked at for a late dump, from this buffer offset.
    bool m_burstUnderWatch = false;
    qsizetype m_burstFrom = 0;
};
