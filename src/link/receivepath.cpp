#include "link/receivepath.h"

#include "core/hextext.h"
#include "store/runlog.h"

#include <QDebug>

#include <exception>

namespace {
constexpr int kShortLine = 30;
constexpr quint8 kLastAscii = 0x7F;
constexpr quint8 kDelete = 0x7F;

// The first byte of a 3-byte state event.
bool isStateEventLead(quint8 b)
{
    return b == 0x55 || b == 0x66;
}
} // namespace

ReceivePath::ReceivePath(QObject *parent) : QObject(parent)
{
    // The 500 ms cut decides what a line is: it must not come early.
    m_cutTimer.setInterval(500);
    m_cutTimer.setSingleShot(true);
    m_cutTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_cutTimer, &QTimer::timeout, this, &ReceivePath::onReceivePause);
    m_drainTimer.setInterval(DrainSilenceMs);
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_drainTimer, &QTimer::timeout, this, &ReceivePath::drainEnded);
    m_logFlushTimer.setInterval(LogFlushMs);
    m_logFlushTimer.setSingleShot(true);
    connect(&m_logFlushTimer, &QTimer::timeout, this, [] { RunLog::flushRunLog(); });
}

ReceivePath::~ReceivePath()
{
    RunLog::flushRunLog();
}

QString ReceivePath::takeHexReceiveBuffer()
{
    QString out;
    out.swap(m_hexBuffer);
    return out;
}

void ReceivePath::resetForDownload()
{
    m_lateDumpWatch = false;
    m_burstUnderWatch = false;
    m_drainTimer.stop();
    m_drainDue = false;
    m_cutDue = false;
    m_drained = 0;
    m_buffer.clear();
    m_linesCut = false;
    m_hexBuffer.clear();
    m_byteCount = 0;
}

void ReceivePath::portOpened()
{
    m_lateDumpWatch = false;
    m_burstUnderWatch = false;
    m_drainTimer.stop();
    m_drainDue = false;
    m_drained = 0;
    m_downloadMode = false;
    m_byteCount = 0;
    m_hexBuffer.clear();
}

void ReceivePath::chunkReceived(const QByteArray &chunk)
{
    if (m_downloadMode) {
        // Only the dump parser reads the hex buffer, so it grows only here.
        m_hexBuffer += BytesToHexText(chunk);
        m_byteCount += static_cast<int>(chunk.size());
        emit downloadChunk(m_byteCount);
        return;
    }
    if (draining()) {
        m_drained += chunk.size();
        restartSilence(m_drainTimer, m_drainDue);
        return;
    }
    monitorChunk(chunk);
}

void ReceivePath::receiveAfterDump(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        monitorChunk(bytes);
}

void ReceivePath::drainUntilSilent()
{
    m_drained = 0;
    restartSilence(m_drainTimer, m_drainDue);
}

void ReceivePath::restartSilence(QTimer &timer, bool &due)
{
    timer.stop();
    due = m_readHeld;
    if (!due)
        timer.start();
}

void ReceivePath::setReadHeld(bool held)
{
    if (held == m_readHeld)
        return;
    m_readHeld = held;
    if (held) {
        m_cutDue = m_cutDue || m_cutTimer.isActive();
        m_drainDue = m_drainDue || m_drainTimer.isActive();
        m_cutTimer.stop();
        m_drainTimer.stop();
        return;
    }
    if (m_cutDue)
        restartSilence(m_cutTimer, m_cutDue);
    if (m_drainDue)
        restartSilence(m_drainTimer, m_drainDue);
}

void ReceivePath::watchForLateDump()
{
    m_lateDumpWatch = true;
    m_burstUnderWatch = false;
}

bool ReceivePath::looksLikeDumpStart(QByteArrayView bytes)
{
    constexpr int recordBytes = 5; // lead, page, address, value, tail
    if (bytes.size() < LateDumpProbeRecords * recordBytes)
        return false;
    const auto at = [&](int i) { return static_cast<quint8>(bytes[i]); };
    const int page = at(1);
    const int address = at(2);
    if (page > 0x1F || address + LateDumpProbeRecords > 0x100)
        return false;
    for (int r = 1; r < LateDumpProbeRecords; ++r)
        if (at(r * recordBytes + 1) != page || at(r * recordBytes + 2) != address + r)
            return false;
    return true;
}

void ReceivePath::drainEnded()
{
    if (m_drained > 0)
        RunLog::writeRunLog(QStringLiteral("下载失败后丢弃交换机继续发来的数据：%1 字节").arg(m_drained));
    m_drained = 0;
}

bool ReceivePath::isCallRecordText(const QByteArray &line)
{
    if (line.size() <= kShortLine || !line.startsWith('*') || !line.endsWith("\r\n"))
        return false;
    for (qsizetype i = 1; i < line.size() - 2; ++i)
        if (static_cast<quint8>(line[i]) > kLastAscii)
            return false;
    return true;
}

QByteArray ReceivePath::callRecordText(QByteArray line)
{
    for (qsizetype i = 1; i < line.size() - 2; ++i) {
        const auto c = static_cast<quint8>(line[i]);
        if (c < ' ' || c == kDelete)
            line[i] = ' ';
    }
    return line;
}

void ReceivePath::monitorChunk(const QByteArray &chunk)
{
    // Each chunk is logged once, as it came (the buffer grows with a burst:
    // logging it whole every time would write the burst's square). A line
    // comes a byte or two per chunk: its chunks' lines are written together,
    // at its line end or once the flush timer runs out.
    RunLog::holdRunLogHexAndRaw(QStringLiteral("计费监控原始数据："), QStringLiteral("计费监控原始数据==："), chunk);
    if (chunk.contains('\n')) {
        m_logFlushTimer.stop();
        RunLog::flushRunLog();
    } else if (!m_logFlushTimer.isActive()) {
        m_logFlushTimer.start();
    }
    // A burst starts after a silence: with a late dump watched for, it is
    // held until its first records can be looked at. State events and call
    // records the switch sent just ahead of the dump are looked past (and
    // handed on).
    if (m_lateDumpWatch && !m_burstUnderWatch && !m_cutTimer.isActive() && !m_cutDue) {
        m_burstUnderWatch = true;
        m_burstFrom = m_buffer.size();
    }
    m_buffer += chunk;
    if (m_burstUnderWatch) {
        qsizetype from = m_burstFrom;
        for (;;) {
            // Live data keeps coming without a dump: no longer held for one.
            if (from - m_burstFrom > MaxBufferBytes)
                break;
            const QByteArrayView probe = QByteArrayView(m_buffer).sliced(from);
            if (probe.size() < LateDumpProbeRecords * 5) {
                restartSilence(m_cutTimer, m_cutDue);
                return;
            }
            if (looksLikeDumpStart(probe)) {
                const qsizetype dropped = m_buffer.size() - from;
                const bool ahead = from > m_burstFrom;
                m_burstUnderWatch = false;
                m_lateDumpWatch = false;
                m_buffer.truncate(from);
                RunLog::writeRunLog(QStringLiteral("下载等待超时后收到交换机的下载数据，已丢弃"));
                drainUntilSilent();
                m_drained = dropped;
                // What came ahead of the dump is live data, handed on as the
                // cut at a silence would.
                if (ahead)
                    ParseReceiveBuffer();
                emit lateDumpDropped();
                return;
            }
            if (probe[0] == '*') {
                // A call record: looked past once its line end is here.
                const qsizetype end = probe.indexOf(QByteArrayView("\r\n"));
                if (end >= 0) {
                    from += end + 2;
                    continue;
                }
                if (probe.size() <= MaxBufferBytes) {
                    restartSilence(m_cutTimer, m_cutDue);
                    return;
                }
                break;
            }
            if (!isStateEventLead(static_cast<quint8>(probe[0])))
                break;
            from += 3;
        }
        m_burstUnderWatch = false;
    }
    // No call record is this long: a buffer beyond it without a line end is
    // noise on the line, dropped rather than kept growing.
    if (m_buffer.size() > MaxBufferBytes && !m_buffer.contains("\r\n")) {
        RunLog::writeRunLog(QStringLiteral("接收缓冲区超过 %1 字节仍没有行尾，丢弃 %2 字节")
                                .arg(MaxBufferBytes)
                                .arg(m_buffer.size()));
        m_buffer.clear();
        m_linesCut = false;
    }
    restartSilence(m_cutTimer, m_cutDue);
    // A complete line goes on as soon as its CR LF is here: the cut at the
    // silence would give the same lines in the same order, only later.
    if (m_buffer.size() > kShortLine || m_linesCut)
        cutCompleteLines();
}

void ReceivePath::onReceivePause()
{
    m_cutTimer.stop();
    m_cutDue = false;
    m_logFlushTimer.stop();
    RunLog::flushRunLog();
    // Too few bytes to be a dump: the burst is taken as it is.
    m_burstUnderWatch = false;
    ParseReceiveBuffer();
}

void ReceivePath::handOn(const std::function<void(const QByteArray &)> &handler, const QByteArray &bytes)
{
    if (!handler)
        return;
    try {
        handler(bytes);
    } catch (const std::exception &e) {
        qWarning() << "receive handler failed:" << e.what();
    } catch (...) {
        qWarning() << "receive handler failed";
    }
}

void ReceivePath::ParseReceiveBuffer()
{
    // Lines are cut when the burst holds more than a short line; a burst
    // whose lines were already cut on arrival counts as such.
    if (m_buffer.size() > kShortLine || m_linesCut)
        cutCompleteLines();
    m_linesCut = false;
    const qsizetype n = (m_buffer.size() / 3) * 3;
    const QByteArray events = m_buffer.left(n);
    m_buffer.remove(0, n);
    handOn(stateEvents, events);
}

void ReceivePath::cutCompleteLines()
{
    m_linesCut = true;
    {
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) >= 0) {
            // Cut the line off before handing it on, so a failing handler
            // cannot make the same line come round again.
            QByteArray line = m_buffer.left(end + 2);
            m_buffer.remove(0, end + 2);
            if (line.size() <= kShortLine)
                continue;
            while (!line.isEmpty() && isStateEventLead(static_cast<quint8>(line[0]))) {
                const QByteArray event = line.left(3);
                line.remove(0, 3);
                handOn(stateEvents, event);
                RunLog::writeRunLog(QStringLiteral("第一个字符不是*，去除") + BytesToHexText(event));
            }
            const qsizetype star = line.indexOf('*');
            if (star < 0)
                continue;
            if (star > 0) {
                const QByteArray head = line.left(star);
                line.remove(0, star);
                handOn(stateEvents, head);
                RunLog::writeRunLog(QStringLiteral("第一个字符不是*==") + BytesToHexText(head));
            }
            if (!isCallRecordText(line)) {
                RunLog::writeRunLog(QStringLiteral("不是话单格式的数据，已丢弃：") + BytesToHexText(line));
                emit callLineDropped(++m_droppedCallLines);
                continue;
            }
            handOn(callRecord, callRecordText(line));
        }
    }
}
