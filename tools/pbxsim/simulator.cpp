/*
 * Plays the switch's end of a serial line on the master side of a pseudo-terminal. Received bytes
 * gather in m_inbox, parseFrames cuts them into three-byte commands, and handleFrame changes the
 * memory image or queues a reply. Replies wait in m_answers and script output in m_queue; pump,
 * run by the single-shot m_sendTimer, writes both to the line and lets replies go first.
 * Everything runs from the event loop, and start must have opened the pty before bytes can move.
 * Read and write rates are paced separately, at ten bits to a byte.
 */
#include "pbxsim/simulator.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace pbxsim {

// Stops at the first token that is not a hex byte and returns what it had so far: "88 55 1FF"
// gives 88 55 with ok false. Empty text gives no bytes with ok true, so callers that need some
// must check for that.
QByteArray parseHexBytes(const QString &text, bool *ok)
{
    QByteArray out;
    bool good = true;
    for (const QString &tok : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool k = false;
        const int v = tok.toInt(&k, 16);
        if (!k || v < 0 || v > 255) {
            good = false;
            break;
        }
        out.append(static_cast<char>(v));
    }
    if (ok)
        *ok = good;
    return out;
}

SwitchSimulator::SwitchSimulator(QObject *parent) : QObject(parent), m_image(Pages * PageSize, '\0')
{
    // Frame arrival times count from this moment, not from start().
    m_clock.start();
    // Single-shot, because pump chooses a new delay each time: the length of a pause, the line
    // time of the bytes just written, or a short retry.
    m_sendTimer.setSingleShot(true);
    // Pauses are as long as the script says (a dump pause of 1.95 s or 2.5 s).
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SwitchSimulator::pump);
    m_readTimer.setSingleShot(true);
    m_readTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_readTimer, &QTimer::timeout, this, &SwitchSimulator::readAtLineRate);
}

SwitchSimulator::~SwitchSimulator()
{
    // The notifier goes before the descriptors close, so it never watches a closed one.
    m_notifier.reset();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
}

// Opens the pty and starts listening on it. The descriptors are overwritten here, so a second
// start needs hangUp first. If it fails after the master was opened, the destructor or hangUp
// closes it.
bool SwitchSimulator::start(QString *error)
{
    // Non-blocking, so that onReadable can read until nothing is left and pump gets EAGAIN from a
    // full line instead of stalling the event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        if (error)
            *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Keep one slave descriptor open so the master never sees a hang-up while
    // the console closes and reopens its port, and make the line raw at once
    // so nothing is echoed or translated before the console sets it up.
    m_slaveKeep = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_slaveKeep >= 0) {
        termios t{};
        ::tcgetattr(m_slaveKeep, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slaveKeep, TCSANOW, &t);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SwitchSimulator::onReadable);
    return true;
}

// Closes the line and drops all that was queued or half received; closing both descriptors lets
// the console see a hang-up. The image, the frame log and the count of answered dumps stay. With
// the descriptors at -1 the destructor won't close them again, and start can be called anew.
void SwitchSimulator::hangUp()
{
    m_sendTimer.stop();
    m_readTimer.stop();
    m_lineBusy = false;
    m_queue.clear();
    m_answers.clear();
    m_inScriptPause = false;
    m_scriptItemStarted = false;
    // A frame cut in the middle never completes.
    m_inbox.clear();
    m_notifier.reset();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveKeep = -1;
    m_master = -1;
}

// Takes only a file of exactly the image's size (32 pages of 256 bytes, 8192) and leaves the
// present image as it was on failure. Loading doesn't mark the image as changed, so it causes no
// write to the kept file.
bool SwitchSimulator::loadImage(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = f.readAll();
    if (data.size() != Pages * PageSize) {
        if (error)
            *error = QStringLiteral("a memory image holds %1 bytes, this file %2").arg(Pages * PageSize).arg(data.size());
        return false;
    }
    m_image = data;
    return true;
}

bool SwitchSimulator::saveImage(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // an earlier image whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(m_image) != m_image.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool SwitchSimulator::keepImageIn(const QString &path)
{
    m_keepPath = path;
    // Marked as changed to force a write now, which shows at once whether the path can be written.
    m_imageChanged = true;
    keepImage();
    return !m_keepFailed;
}

// After a failed save the image stays marked as changed, so the next call tries again. The signal
// is sent for the first failure in a row only: fail, fail, success, fail gives two signals.
void SwitchSimulator::keepImage()
{
    if (m_keepPath.isEmpty() || !m_imageChanged)
        return;
    const bool saved = saveImage(m_keepPath);
    if (!saved && !m_keepFailed)
        emit keptImageFailed(m_keepPath);
    m_keepFailed = !saved;
    m_imageChanged = !saved;
}

// m_inbox is left alone, so a frame that is half received still completes. Ending the skipped span
// means that garbage still arriving counts once in the new log too.
void SwitchSimulator::clearLog()
{
    m_frames.clear();
    m_received.clear();
    m_malformed = 0;
    m_inSkippedSpan = false;
}

void SwitchSimulator::setReadBaud(int baud)
{
    m_readBaud = std::max(0, baud);
    // While the line is busy the notifier is off and the timer does the reading. Going to unpaced
    // reading must therefore turn the notifier on again and fetch what already waits.
    if (m_readBaud == 0 && m_lineBusy) {
        m_readTimer.stop();
        m_lineBusy = false;
        if (m_notifier)
            m_notifier->setEnabled(true);
        onReadable();
    }
}

// Reads no more than a real line would have carried since m_lineSince, counted from that moment so
// that timer delays don't add up. At 1200 baud, 25 ms carry 25 * 1200 / 10000 = 3 bytes; the
// fourth is due at 34 ms, its 33.3 ms rounded up.
void SwitchSimulator::readAtLineRate()
{
    // A listener to frameReceived may call hangUp while parseFrames runs below; the timer is then
    // still started and finds no master here.
    if (m_master < 0)
        return;
    const qint64 now = m_clock.elapsed();
    // Bytes the line has carried by now, less those taken already.
    const qint64 due = (now - m_lineSince) * m_readBaud / 10000 - m_lineBytes;
    if (due > 0) {
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, static_cast<size_t>(std::min<qint64>(due, sizeof buf)));
        if (n <= 0) {
            // Nothing waits: the line is idle until the next byte.
            m_lineBusy = false;
            m_notifier->setEnabled(true);
            return;
        }
        m_lineBytes += n;
        m_inbox.append(buf, n);
        m_received.append(buf, n);
        parseFrames();
    }
    // The next byte is out when its ten bits are.
    const qint64 nextAt = m_lineSince + ((m_lineBytes + 1) * 10000 + m_readBaud - 1) / m_readBaud;
    m_readTimer.start(static_cast<int>(std::max<qint64>(1, nextAt - m_clock.elapsed())));
}

void SwitchSimulator::onReadable()
{
    if (m_readBaud > 0) {
        if (!m_lineBusy) {
            // The first byte goes on the line now.
            m_lineBusy = true;
            m_lineSince = m_clock.elapsed();
            m_lineBytes = 0;
            // Unread bytes would keep the notifier firing while they wait for their turn on the
            // paced line.
            m_notifier->setEnabled(false);
        }
        readAtLineRate();
        return;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_inbox.append(buf, n);
        m_received.append(buf, n);
    }
    parseFrames();
}

void SwitchSimulator::parseFrames()
{
    constexpr char fill = static_cast<char>(0x95);
    // A frame is at least 26 fill bytes, three command bytes and a fill byte;
    // read by position: 26 fill bytes at i, the fill byte at i + 29.
    const auto frameAt = [this](qsizetype i) {
        // The caller must make sure that 30 bytes are there from i on. Reading by position lets a
        // command byte itself be 0x95.
        if (m_inbox[i + 29] != fill)
            return false;
        for (qsizetype k = i; k < i + 26; ++k)
            if (m_inbox[k] != fill)
                return false;
        return true;
    };
    const auto onlyFill = [this](qsizetype n) {
        for (qsizetype k = 0; k < n; ++k)
            if (m_inbox[k] != fill)
                return false;
        return true;
    };
    while (m_inbox.size() >= 30) {
        if (frameAt(0)) {
            Frame f{static_cast<quint8>(m_inbox[26]), static_cast<quint8>(m_inbox[27]), static_cast<quint8>(m_inbox[28]),
                    m_clock.elapsed()};
            // Taken out before it is handled, because a listener may call hangUp, which clears
            // m_inbox.
            m_inbox.remove(0, 30);
            m_inSkippedSpan = false;
            handleFrame(f);
            continue;
        }
        // Not a frame here: skip to the next position where a whole frame
        // matches. Extra fill bytes ahead of a frame belong to it; anything
        // else is one malformed span, counted once however long it is.
        qsizetype next = 1;
        // With two stray bytes ahead of a whole frame, this stops at 2: they are dropped as one
        // malformed span and the next round reads the frame.
        while (next + 30 <= m_inbox.size() && !frameAt(next))
            ++next;
        if (next + 30 <= m_inbox.size()) {
            if (!m_inSkippedSpan && !onlyFill(next))
                ++m_malformed;
            m_inSkippedSpan = false;
            m_inbox.remove(0, next);
            continue;
        }
        // No frame in what has arrived yet: drop what cannot start one and
        // wait for more; the span goes on.
        if (!m_inSkippedSpan && !onlyFill(next)) {
            ++m_malformed;
            m_inSkippedSpan = true;
        }
        // The last 29 bytes stay, since a frame may begin in them: of 40 bytes without a frame,
        // next ends at 11 and 11 are dropped.
        m_inbox.remove(0, next);
        break;
    }
    // What the frames of this read wrote is kept before the next read.
    keepImage();
}

// Logs and announces the frame, then offers it to extraHandler, which stops the built-in handling
// by returning true. A first byte up to 0x1F is a page, so 05 10 20 stores 0x20 at address 0x10 of
// page 5.
void SwitchSimulator::handleFrame(const Frame &f)
{
    m_frames.push_back(f);
    emit frameReceived(f);
    if (extraHandler && extraHandler(f))
        return;
    if (f.b1 <= 0x1F) {
        // Compared before the byte is stored; writing the value already there causes no save.
        m_imageChanged = m_imageChanged || byteAt(f.b1, f.b2) != f.b3;
        setByte(f.b1, f.b2, f.b3);
        return;
    }
    // m_silent holds back this reply only; a dump request is still answered.
    if (f.b1 == 0x88 && f.b2 == 0x55 && f.b3 == 0x55 && !m_silent)
        answer(m_linkReply);
    if (f.b1 == 0x88 && f.b2 == 0x88 && f.b3 == 0x88) {
        ++m_dumpRequests;
        answerDump();
    }
}

// Each image byte becomes a record of five, 40960 bytes in all. Page 0x02, address 0x13, value
// 0x09 gives A3 02 13 09 18, the last being the exclusive or of the middle three.
QByteArray SwitchSimulator::dumpBytes() const
{
    QByteArray out;
    out.reserve(Pages * PageSize * 5);
    for (int i = 0; i < Pages; ++i) {
        const int page = m_dumpPlan.reversePages ? Pages - 1 - i : i;
        for (int addr = 0; addr < PageSize; ++addr) {
            const quint8 v = byteAt(page, addr);
            // The lead and tail bytes carry nothing the console reads; the
            // simulator fills them with varying values so a reader that
            // looked at them would show it.
            out.append(static_cast<char>(0xA0 | (addr & 0x0F)));
            out.append(static_cast<char>(page));
            out.append(static_cast<char>(addr));
            out.append(static_cast<char>(v));
            out.append(static_cast<char>(page ^ addr ^ v));
        }
    }
    return out;
}

void SwitchSimulator::answerDump()
{
    const DumpPlan &plan = m_dumpPlan;
    // No end marker is queued in this mode, so a script's "wait dump" goes on waiting.
    if (plan.mode == DumpPlan::None)
        return;
    QByteArray all = dumpBytes();
    if (plan.mode == DumpPlan::Short)
        all.chop(std::clamp(plan.shortBy, 0, static_cast<int>(all.size())));
    if (plan.mode == DumpPlan::Stray)
        all.prepend(static_cast<char>(plan.stray));
    // At least 1, or the loop below would never advance.
    const int chunk = std::max(1, plan.chunkSize);
    const qsizetype pauseAt = plan.mode == DumpPlan::Pause ? plan.pauseAt : -1;
    for (qsizetype at = 0; at < all.size();) {
        qsizetype n = std::min<qsizetype>(chunk, all.size() - at);
        // Cuts the chunk short so that the pause falls at exactly pauseAt. With chunks of 1000 and
        // a pause at 2500, the third chunk holds 500 bytes and the fourth starts after the pause.
        if (pauseAt > at && pauseAt < at + n)
            n = pauseAt - at;
        answer(all.mid(at, n));
        at += n;
        if (at == pauseAt)
            answer({}, plan.pauseMs);
    }
    // An empty item that marks the end of the dump; pump counts the dump as answered when it
    // reaches this.
    m_answers.push_back(Item{{}, 0, false, true});
}

QByteArray SwitchSimulator::takeUnread()
{
    QByteArray out;
    if (m_slaveKeep < 0)
        return out;
    pollfd p{m_slaveKeep, POLLIN, 0};
    char buf[4096];
    // The slave descriptor blocks, so it is read only when poll, without waiting, reports bytes.
    // What is taken here no longer reaches the console.
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(m_slaveKeep, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

void SwitchSimulator::send(const QByteArray &bytes)
{
    m_queue.push_back(Item{bytes, 0});
    // A running timer is left alone: it may be timing a pause or the line rate, and restarting it
    // would cut that short.
    if (!m_sendTimer.isActive())
        m_sendTimer.start(0);
}

void SwitchSimulator::pause(int msecs)
{
    m_queue.push_back(Item{{}, msecs});
    if (!m_sendTimer.isActive())
        m_sendTimer.start(0);
}

void SwitchSimulator::answer(const QByteArray &bytes, int pauseMs)
{
    m_answers.push_back(Item{bytes, pauseMs});
    if (m_inScriptPause) {
        // The script's pause is interrupted and resumes, for what is left of
        // it, once the answer has gone out.
        m_inScriptPause = false;
        // Example: 500 ms into a pause of 2000, the remaining 1500 go back to the front of the
        // queue, and the timer restarts at 0 to send the answer. Further chunks of the same answer
        // find no pause running and are just queued.
        const qint64 left = std::max<qint64>(0, m_scriptPauseEnd.remainingTime());
        m_queue.push_front(Item{{}, static_cast<int>(left)});
        m_sendTimer.start(0);
        return;
    }
    if (!m_sendTimer.isActive())
        m_sendTimer.start(0);
}

// Sends items until it must wait, then sets the timer and returns. An item stays at the front of
// its queue until its last byte is written, so a full line or the line rate can interrupt it
// anywhere.
void SwitchSimulator::pump()
{
    m_inScriptPause = false;
    for (;;) {
        // Answers go first, but never into the middle of a script item.
        const bool answering = !m_answers.empty() && !m_scriptItemStarted;
        std::deque<Item> &q = answering ? m_answers : m_queue;
        // m_answers is chosen only when it holds something, so an empty queue here means that both
        // are empty.
        if (q.empty())
            break;
        Item &item = q.front();
        // Returns without setting the timer; the next answer starts it again. The count is not
        // lowered here, so after one answered dump later waits pass at once.
        if (item.waitDump) {
            // The script goes on once a dump has been answered whole.
            if (m_dumpsAnswered == 0)
                return;
            q.pop_front();
            continue;
        }
        if (item.bytes.isEmpty()) {
            // Copied first, because pop_front destroys the item.
            const int ms = item.pauseMs;
            if (item.dumpEnd)
                ++m_dumpsAnswered;
            q.pop_front();
            if (ms > 0) {
                m_sendTimer.start(ms);
                // A pause inside an answer is not marked, so another answer queues behind it
                // instead of interrupting it.
                if (!answering) {
                    m_inScriptPause = true;
                    m_scriptPauseEnd = QDeadlineTimer(ms, Qt::PreciseTimer);
                }
                return;
            }
            continue;
        }
        // Filled when the item's turn comes, so the marks show the time of sending, not of
        // queuing.
        if (item.stamp) {
            item.bytes = fillTimeMarks(item.bytes, now());
            item.stamp = false;
        }
        if (m_baud <= 0) {
            qsizetype done = 0;
            while (done < item.bytes.size()) {
                const ssize_t n = ::write(m_master, item.bytes.constData() + done, item.bytes.size() - done);
                if (n < 0) {
                    // The line is full: keep the unsent rest and try again in 5 ms. A script item
                    // counts as started only if part of it went out; an untouched one still lets
                    // answers pass. Any other error drops the item.
                    if (errno == EAGAIN) {
                        item.bytes.remove(0, done);
                        if (!answering && done > 0)
                            m_scriptItemStarted = true;
                        m_sendTimer.start(5);
                        return;
                    }
                    break;
                }
                done += n;
            }
            q.pop_front();
            if (!answering)
                m_scriptItemStarted = false;
            continue;
        }
        // Real line rate: about 10 ms of bytes at a time.
        const int perTick = std::max(1, m_baud / 10 / 100);
        // At 9600 baud this is 9 bytes, followed by a wait of 9 ms; at 300 baud it is 1 byte and
        // 33 ms.
        const QByteArray part = item.bytes.left(perTick);
        const ssize_t n = ::write(m_master, part.constData(), part.size());
        if (n > 0)
            item.bytes.remove(0, n);
        if (!answering)
            m_scriptItemStarted = !item.bytes.isEmpty();
        if (item.bytes.isEmpty())
            q.pop_front();
        // Also set after the last part, so allSent comes only when that part's line time is over.
        m_sendTimer.start(static_cast<int>(std::max<qint64>(1, n > 0 ? n * 10000 / m_baud : 5)));
        return;
    }
    emit allSent();
}

// Replaces {date} and {time}, with an optional number of seconds to go back: at 10:00:00,
// {time-90} becomes 09:58:30. Without a number the capture is empty and counts as 0. More than
// nine digits don't match and stay as text.
QByteArray fillTimeMarks(const QByteArray &line, const QDateTime &now)
{
    static const QRegularExpression mark(QStringLiteral("\\{(date|time)(?:-(\\d{1,9}))?\\}"));
    const QString text = QString::fromLatin1(line);
    QString out;
    qsizetype from = 0;
    for (auto it = mark.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QDateTime at = now.addSecs(-m.captured(2).toLongLong());
        out += text.mid(from, m.capturedStart() - from);
        out += m.captured(1) == QLatin1String("date") ? at.toString(QStringLiteral("yy-MM-dd"))
                                                       : at.toString(QStringLiteral("hh:mm:ss"));
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out.toLatin1();
}

// event, raw, line, pause and wait are queued in order; rate, read-rate, silent, set, dump and
// save act at once, even while earlier items still wait to go out. Blank lines and lines starting
// with # succeed without effect.
bool SwitchSimulator::runCommand(const QString &raw, QString *error)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return true;
    const qsizetype sp = line.indexOf(QLatin1Char(' '));
    const QString verb = (sp < 0 ? line : line.left(sp)).toLower();
    const QString rest = sp < 0 ? QString() : line.mid(sp + 1);
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    bool ok = true;
    if (verb == QLatin1String("event") || verb == QLatin1String("raw")) {
        const QByteArray bytes = parseHexBytes(rest, &ok);
        if (!ok || bytes.isEmpty() || (verb == QLatin1String("event") && bytes.size() != 3))
            return fail(QStringLiteral("bad bytes: ") + rest);
        send(bytes);
    } else if (verb == QLatin1String("line")) {
        // A call-record line as text, sent with CR LF; its date and time
        // marks are filled when it goes out.
        const QByteArray text = rest.toLatin1() + "\r\n";
        if (text.contains('{')) {
            m_queue.push_back(Item{text, 0, true});
            if (!m_sendTimer.isActive())
                m_sendTimer.start(0);
        } else {
            send(text);
        }
    } else if (verb == QLatin1String("pause")) {
        const int ms = rest.toInt(&ok);
        if (!ok || ms < 0)
            return fail(QStringLiteral("bad pause: ") + rest);
        pause(ms);
    } else if (verb == QLatin1String("wait")) {
        // wait dump: until a dump request has been answered (at once when
        // one has been already).
        if (rest.trimmed().toLower() != QLatin1String("dump"))
            return fail(QStringLiteral("bad wait: ") + rest);
        Item wait;
        wait.waitDump = true;
        m_queue.push_back(wait);
        if (!m_sendTimer.isActive())
            m_sendTimer.start(0);
    } else if (verb == QLatin1String("rate")) {
        const int baud = rest.toInt(&ok);
        if (!ok || baud < 0)
            return fail(QStringLiteral("bad rate: ") + rest);
        setBaud(baud);
    } else if (verb == QLatin1String("read-rate")) {
        const int baud = rest.toInt(&ok);
        if (!ok || baud < 0)
            return fail(QStringLiteral("bad read-rate: ") + rest);
        setReadBaud(baud);
    } else if (verb == QLatin1String("silent")) {
        setSilent(rest.trimmed() == QLatin1String("on"));
    } else if (verb == QLatin1String("set")) {
        const QByteArray b = parseHexBytes(rest, &ok);
        // The cast matters where char is signed: a page byte of 0x80 or more would be negative and
        // pass the test.
        if (!ok || b.size() != 3 || static_cast<quint8>(b[0]) >= Pages)
            return fail(QStringLiteral("bad set (page address value): ") + rest);
        setByte(static_cast<quint8>(b[0]), static_cast<quint8>(b[1]), static_cast<quint8>(b[2]));
        m_imageChanged = true;
        keepImage();
    } else if (verb == QLatin1String("dump")) {
        // dump full | short [N] | stray [XX] | pause [MS [AT]] | none | reverse on|off
        const QStringList a = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString what = a.value(0).toLower();
        // Changed in a copy, so a bad argument leaves the plan in force untouched, and what the
        // command doesn't name keeps its value.
        DumpPlan plan = m_dumpPlan;
        auto num = [&](int i, int fallback, int base = 10) {
            if (i >= a.size())
                return fallback;
            const int v = a[i].toInt(&ok, base);
            return ok && v >= 0 ? v : (ok = false, fallback);
        };
        if (what == QLatin1String("full")) {
            plan.mode = DumpPlan::Full;
        } else if (what == QLatin1String("short")) {
            plan.mode = DumpPlan::Short;
            plan.shortBy = num(1, 1);
        } else if (what == QLatin1String("stray")) {
            plan.mode = DumpPlan::Stray;
            const int v = num(1, 0x55, 16);
            ok = ok && v <= 0xFF;
            plan.stray = static_cast<quint8>(v);
        } else if (what == QLatin1String("pause")) {
            plan.mode = DumpPlan::Pause;
            plan.pauseMs = num(1, 2500);
            // Skipped after a bad first number, because num sets ok anew and would hide the error.
            // The default of 20480 is half of the 40960 dump bytes, right after the sixteenth
            // page.
            if (ok)
                plan.pauseAt = num(2, 20480);
        } else if (what == QLatin1String("none")) {
            plan.mode = DumpPlan::None;
        } else if (what == QLatin1String("reverse")) {
            plan.reversePages = a.value(1) == QLatin1String("on");
        } else {
            ok = false;
        }
        if (!ok)
            return fail(QStringLiteral("bad dump: ") + rest);
        m_dumpPlan = plan;
    } else if (verb == QLatin1String("save")) {
        if (!saveImage(rest.trimmed()))
            return fail(QStringLiteral("cannot save ") + rest);
    } else {
        return fail(QStringLiteral("unknown command: ") + verb);
    }
    return true;
}

// Runs the lines in order and stops at the first bad one, numbered from 1 with blank lines
// counted. Commands before it have already been queued or carried out and are not undone.
bool SwitchSimulator::runScript(const QString &text, QString *error)
{
    int n = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        ++n;
        QString why;
        if (!runCommand(line, &why)) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(n).arg(why);
            return false;
        }
    }
    return true;
}

} // namespace pbxsim
