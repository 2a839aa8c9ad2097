#include "transfer/downloadcontrol.h"

#include "link/switchwriter.h"

#include "core/prompter.h"
#include "core/statuspanels.h"
#include "link/receivepath.h"
#include "link/switchlink.h"
#include "transfer/dumpformat.h"

#include <QDebug>

#include <algorithm>

QString DownloadControl::waitingText() { return QStringLiteral("数据下载中请稍候．．．请勿关闭此窗口"); }
QString DownloadControl::processingText() { return QStringLiteral("数据处理中请稍候．．．请勿关闭此窗口"); }
QString DownloadControl::failedText() { return QStringLiteral("数据下载失败，请重新下载"); }

DownloadControl::DownloadControl(SwitchLink &link, ReceivePath &rx, ConfigGrids &grids, StatusPanels &panels,
                                 QObject *parent)
    : QObject(parent), parser(grids), m_link(link), m_rx(rx), m_panels(panels), m_label(waitingText())
{
    // The end comes 2 s after the last byte, never earlier: a pause of less
    // than 2 s inside a dump must not end it.
    for (QTimer *t : {&m_endModeTimer, &m_dumpCheckTimer}) {
        t->setInterval(IdleMs);
        t->setSingleShot(false);
        t->setTimerType(Qt::PreciseTimer);
    }
    m_noAnswer.setInterval(NoAnswerMs);
    m_noAnswer.setSingleShot(true);
    m_displayFrame.setInterval(DisplayFrameMs);
    m_displayFrame.setSingleShot(true);
    connect(&m_displayFrame, &QTimer::timeout, this, [this] {
        if (!m_countPending)
            return;
        showCount();
        m_displayFrame.start();
    });
    connect(&m_endModeTimer, &QTimer::timeout, this, &DownloadControl::endDownloadMode);
    connect(&m_dumpCheckTimer, &QTimer::timeout, this, &DownloadControl::checkDump);
    connect(&m_noAnswer, &QTimer::timeout, this, &DownloadControl::onNoAnswer);
    connect(&m_rx, &ReceivePath::downloadChunk, this, &DownloadControl::onChunk);
    // Told from the event loop, never inside the port's read: while a message
    // waits for the user the port must go on reading (the rest of the dump is
    // drained, and what follows it is live data).
    connect(
        &m_rx, &ReceivePath::lateDumpDropped, this,
        [] {
            prompter().information(
                QStringLiteral("交换机在等待时间过后才发来下载数据，这些数据已丢弃，表格没有改变。请重新下载数据。"));
        },
        Qt::QueuedConnection);
    parser.progress = [this](int position) { setProgress(position); };
}

void DownloadControl::startDownload()
{
    // The dump would be parsed over cells that configuration frames sent
    // meanwhile have just written; the frames would also go out while the
    // switch is dumping.
    const QString busy = m_link.writer().configurationBusyText(QStringLiteral("下载数据"));
    if (!busy.isEmpty()) {
        prompter().information(busy);
        return;
    }
    if (!prompter().question(QStringLiteral("确认要下载数据吗？这需要5分钟左右的时间！")))
        return;
    if (!m_link.port().isOpen()) {
        prompter().information(QStringLiteral("串口没有打开！"));
        return;
    }
    // From the request until the grids are filled no configuration frame
    // may go out: the switch is dumping, and the parse would write the old
    // values over what such a frame had just changed.
    m_link.writer().beginConfigurationRead(QStringLiteral("下载数据"));
    m_dumpCheckTimer.stop();
    m_endModeTimer.stop();
    m_noAnswer.stop();
    if (stopWakeWatcher)
        stopWakeWatcher();
    // The request leaves through the writer, behind whatever it is sending,
    // and only onto a quiet line. Until it goes out, what the switch sends is
    // live data: download mode begins as the request goes on the line (a far
    // end that reads faster than the line may answer at once), and the wait
    // for an answer once it has left.
    WriteJob job;
    job.frames = {Commands::DumpRequest};
    job.what = QStringLiteral("下载数据");
    job.quietLineFirst = true;
    job.done = [this](const WriteOutcome &o) {
        if (o.ok) {
            m_rx.setDownloadMode(true);
            // The request empties the receive buffer (the bytes of monitor
            // mode not yet cut), the hex receive buffer and the count.
            m_rx.resetForDownload();
            setProgress(0);
            return;
        }
        m_link.writer().endConfigurationRead();
        if (startWakeWatcher)
            startWakeWatcher();
        // Told from the event loop: this report may come from inside the
        // writer's handling of the port.
        if (!o.dropped) {
            const QString text = failedText() + (o.error.isEmpty() ? QString() : QLatin1Char('\n') + o.error);
            QMetaObject::invokeMethod(this, [text] { prompter().information(text); }, Qt::QueuedConnection);
        }
    };
    job.left = [this](bool left) {
        if (left) {
            // A switch that never answers would otherwise leave download
            // mode on until whatever it sends next. (A far end that reads
            // faster than the line may have begun its answer already.)
            if (m_rx.downloadMode() && m_rx.byteCount() == 0)
                m_noAnswer.start();
            return;
        }
        if (!m_rx.downloadMode())
            return;
        // The port closed before the request was out.
        m_rx.setDownloadMode(false);
        m_link.writer().endConfigurationRead();
        if (startWakeWatcher)
            startWakeWatcher();
    };
    const std::optional<WriteOutcome> sent = m_link.writer().submit(std::move(job));
    if (sent && !sent->ok)
        return;
    emit consoleKeysClosing();
}

void DownloadControl::onChunk(int byteCount)
{
    m_noAnswer.stop();
    if (stopWakeWatcher)
        stopWakeWatcher();
    m_dumpCheckTimer.stop();
    m_dumpCheckTimer.start();
    m_endModeTimer.stop();
    m_endModeTimer.start();
    if (!m_windowShowing) {
        m_windowShowing = true;
        setLabel(waitingText()); // FormShow
        emit showWindow();
    }
    // The count (byteCount, read again when shown) of the first chunk after
    // a quiet frame shows at once, the others' with the next frame.
    Q_UNUSED(byteCount);
    if (m_displayFrame.isActive()) {
        m_countPending = true;
    } else {
        showCount();
        m_displayFrame.start();
    }
    if (startWakeWatcher)
        startWakeWatcher();
}

void DownloadControl::showCount()
{
    m_countPending = false;
    const int count = m_rx.byteCount();
    setProgress(std::min(count, Dump::Bytes));
    m_panels.setText(StatusPanels::Operation, QString::number(count));
}

void DownloadControl::flushCount()
{
    m_displayFrame.stop();
    if (m_countPending)
        showCount();
}

void DownloadControl::endDownloadMode()
{
    m_endModeTimer.stop();
    m_rx.setDownloadMode(false);
    setLabel(processingText());
}

void DownloadControl::checkDump()
{
    m_dumpCheckTimer.stop();
    // Both timers run out together; the first of them ends download mode, so
    // nothing that arrives from now on is counted into the dump.
    if (m_endModeTimer.isActive())
        endDownloadMode();
    flushCount();
    const int count = m_rx.byteCount();
    if (count < Dump::Bytes) {
        fail(count == 0 ? QStringLiteral("没有收到交换机的数据。")
                        : QStringLiteral("只收到 %1 字节，完整的数据应为 %2 字节（传送中断，或中途停顿了 2 秒以上）。")
                              .arg(count)
                              .arg(Dump::Bytes),
             count > 0);
        return;
    }
    setLabel(processingText());
    // The dump is the first 40960 bytes; whatever the switch sent after it
    // before falling silent (a state event, a call record) is live data.
    const QString text = m_rx.takeHexReceiveBuffer();
    QString why;
    if (!parser.Parse(text.left(Dump::TextChars), &why)) {
        qWarning() << "dump refused:" << why;
        fail(why, true);
        return;
    }
    if (resetMonitorPanels)
        resetMonitorPanels(true, true);
    m_link.writer().endConfigurationRead();
    m_rx.receiveAfterDump(QByteArray::fromHex(text.mid(Dump::TextChars).toLatin1()));
    hide();
    emit finished(true);
}

void DownloadControl::onNoAnswer()
{
    if (m_rx.byteCount() > 0)
        return; // the dump's own timers end the download
    if (!m_rx.downloadMode()) {
        // The port was opened again: the request went with it.
        m_link.writer().endConfigurationRead();
        return;
    }
    m_endModeTimer.stop();
    m_dumpCheckTimer.stop();
    m_rx.setDownloadMode(false);
    if (startWakeWatcher)
        startWakeWatcher();
    // An answer that comes after all is a dump nobody waits for.
    m_rx.watchForLateDump();
    fail(QStringLiteral("交换机在 %1 秒内没有应答，请检查交换机和连线。").arg(NoAnswerMs / 1000));
}

void DownloadControl::fail(const QString &reason, bool drainRest)
{
    // What may still come of a dump that failed is not live data.
    if (drainRest)
        m_rx.drainUntilSilent();
    m_link.writer().endConfigurationRead();
    prompter().information(failedText() + QLatin1Char('\n') + reason);
    hide();
    emit finished(false);
}

void DownloadControl::hide()
{
    if (m_windowShowing) {
        m_windowShowing = false;
        emit hideWindow();
    }
}

void DownloadControl::setLabel(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    emit labelChanged(text);
}

void DownloadControl::setProgress(int position)
{
    m_progress = position;
    emit progressChanged(position);
}
