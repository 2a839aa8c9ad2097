#include "link/comport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <QDeadlineTimer>
#include <QThread>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>

ComPort::ComPort(PortSettings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    m_port.setReadBufferSize(ReadBufferBytes);
    connect(&m_port, &QSerialPort::readyRead, this, &ComPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &ComPort::onError);
    connect(&m_port, &QSerialPort::bytesWritten, this, &ComPort::bytesHandedOver);
}

void ComPort::closeDevice(bool lost)
{
    if (!m_port.isOpen())
        return;
    // Asked before the close: a far end gone a moment ago is known only to
    // the driver yet.
    m_closingOnHangUp = lost || hungUp();
    m_port.close();
    emit closed();
    m_closingOnHangUp = false;
}

bool ComPort::setSettings(const PortSettings &s, QString *error)
{
    const bool moved = devicePath(s.port) != devicePath(m_settings.port);
    m_settings = s;
    if (!m_port.isOpen())
        return true;
    if (moved) {
        closeDevice();
        return open(error);
    }
    if (!apply(error)) {
        closeDevice();
        return false;
    }
    return true;
}

QString ComPort::devicePath(const QString &name)
{
    const QString n = name.trimmed();
    if (n.startsWith(QLatin1Char('/')))
        return n;
    if (n.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int k = n.mid(3).toInt(&ok);
        if (ok && k >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(k - 1);
    }
    return QStringLiteral("/dev/") + n;
}

bool ComPort::isCharacterDevice(const QString &path)
{
    struct stat st {};
    if (::stat(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), &st) != 0)
        return false;
    return S_ISCHR(st.st_mode);
}

QString ComPort::openErrorText(QSerialPort::SerialPortError error, const QString &path, const QString &detail)
{
    switch (error) {
    case QSerialPort::PermissionError:
        return QStringLiteral("没有权限打开串口 %1。请把当前用户加入 dialout 组"
                              "（sudo usermod -aG dialout 用户名），重新登录桌面后再试。")
            .arg(path);
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("串口 %1 不存在。").arg(path);
    default:
        return QStringLiteral("无法打开串口 %1：%2").arg(path, detail);
    }
}

std::optional<int> ComPort::terminalSession(const QString &path)
{
    // A process's controlling terminal is field 7 of /proc/<pid>/stat (the
    // device number in the kernel's encoding); field 6 is its session. Asking
    // the terminal itself (TIOCGSID) answers only a process of that session.
    struct stat st {};
    if (::stat(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    const unsigned wantMajor = major(st.st_rdev);
    const unsigned wantMinor = minor(st.st_rdev);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        QFile statFile(proc.filePath(pid + QStringLiteral("/stat")));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = statFile.read(1024);
        // pid (comm) state ppid pgrp session tty_nr ...: comm may hold blanks.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 5)
            continue;
        const unsigned tty = fields[4].toUInt();
        const unsigned ttyMajor = (tty >> 8) & 0xfff;
        const unsigned ttyMinor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
        if (tty != 0 && ttyMajor == wantMajor && ttyMinor == wantMinor)
            return fields[3].toInt();
    }
    return std::nullopt;
}

bool ComPort::apply(QString *error)
{
    // Each setter reports whether the driver took the value; a refused value
    // is named to the user instead of leaving the port on an old setting.
    const auto refused = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("串口 %1 不接受%2：%3").arg(devicePath(m_settings.port), what, m_port.errorString());
        return false;
    };
    if (!m_port.setBaudRate(m_settings.baudRate()))
        return refused(QStringLiteral("波特率 %1").arg(m_settings.baudRate()));
    const int db = m_settings.dataBits.toInt();
    if (!m_port.setDataBits(db == 5 ? QSerialPort::Data5 : db == 6 ? QSerialPort::Data6 : db == 7 ? QSerialPort::Data7
                                                                                           : QSerialPort::Data8))
        return refused(QStringLiteral("数据位 %1").arg(m_settings.dataBits));
    const QString &sb = m_settings.stopBits;
    if (sb == QLatin1String("1.5")) {
        // Serial ports on Linux know 1 and 2 stop bits only.
        if (error)
            *error = QStringLiteral("此电脑的串口不支持 1.5 个停止位，请在系统管理-通信参数中选择 1 或 2 个停止位。");
        return false;
    }
    if (!m_port.setStopBits(sb == QLatin1String("2") ? QSerialPort::TwoStop : QSerialPort::OneStop))
        return refused(QStringLiteral("停止位 %1").arg(sb));
    const QString p = m_settings.parity.toLower();
    if (!m_port.setParity(p == QLatin1String("odd")    ? QSerialPort::OddParity
                          : p == QLatin1String("even") ? QSerialPort::EvenParity
                          : p == QLatin1String("mark") ? QSerialPort::MarkParity
                          : p == QLatin1String("space") ? QSerialPort::SpaceParity
                                                        : QSerialPort::NoParity))
        return refused(QStringLiteral("校验位 %1").arg(m_settings.parity));
    const QString f = m_settings.flowControl.toLower();
    if (!m_port.setFlowControl(f == QLatin1String("hardware")   ? QSerialPort::HardwareControl
                               : f == QLatin1String("software") ? QSerialPort::SoftwareControl
                                                                : QSerialPort::NoFlowControl))
        return refused(QStringLiteral("流控制 %1").arg(m_settings.flowControl));
    return true;
}

bool ComPort::open(QString *error)
{
    if (m_port.isOpen())
        return true;
    const QString path = devicePath(m_settings.port);
    m_port.setPortName(path);
    m_writeFailed = false;
    m_writeError.clear();
    m_readErrors = 0;
    // A terminal that is some session's own (a shell's pty, a serial line
    // with a login on it) is no switch: a stale path (the link of a
    // simulator that is gone, its pty's number given to another terminal)
    // must not write into it, nor change its settings (QSerialPort's open
    // makes the line raw at once).
    if (const std::optional<int> session = terminalSession(path)) {
        if (error)
            *error = QStringLiteral("%1 是另一个程序正在使用的终端（会话 %2），不是交换机所接的串口，没有打开。")
                         .arg(path)
                         .arg(*session);
        return false;
    }
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (error)
            *error = openErrorText(m_port.error(), path, m_port.errorString());
        return false;
    }
    if (!apply(error)) {
        closeDevice();
        return false;
    }
    // DTR and RTS stay off, as the switch expects.
    m_port.setDataTerminalReady(false);
    if (m_port.flowControl() != QSerialPort::HardwareControl)
        m_port.setRequestToSend(false);
    emit opened();
    return true;
}

void ComPort::close()
{
    closeDevice();
}

bool ComPort::isOpen() const
{
    return m_port.isOpen();
}

bool ComPort::write(const QByteArray &bytes, QString *error)
{
    if (!m_port.isOpen()) {
        if (error)
            *error = QStringLiteral("串口没有打开");
        return false;
    }
    if (m_writeFailed) {
        if (error)
            *error = QStringLiteral("串口写入失败：%1").arg(m_writeError);
        return false;
    }
    const qint64 n = m_port.write(bytes);
    if (n != bytes.size()) {
        if (error)
            *error = QStringLiteral("串口写入失败：%1").arg(m_port.errorString());
        return false;
    }
    emit bytesQueued();
    return true;
}

bool ComPort::flush(int msecs)
{
    if (!m_port.isOpen())
        return false;
    while (m_port.bytesToWrite() > 0)
        if (!m_port.waitForBytesWritten(msecs))
            return false;
    return true;
}

bool ComPort::drain(int msecs)
{
    if (!m_port.isOpen())
        return true;
    const int fd = static_cast<int>(m_port.handle());
    QDeadlineTimer deadline(msecs);
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kDrainPollMs);
    }
}

bool ComPort::hungUp() const
{
    if (!m_port.isOpen())
        return false;
    pollfd p{static_cast<int>(m_port.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ComPort::setReadPaused(bool paused)
{
    if (paused == m_readPaused)
        return;
    m_readPaused = paused;
    // What the port read ahead while paused gives no new readyRead.
    if (!paused && m_port.isOpen() && m_port.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ComPort::onReadyRead, Qt::QueuedConnection);
}

void ComPort::onReadyRead()
{
    m_readErrors = 0;
    if (m_readPaused)
        return;
    const QByteArray chunk = m_port.readAll();
    if (!chunk.isEmpty())
        emit chunkReceived(chunk);
    // The serial layer does not signal readyRead again while this slot runs:
    // what it read meanwhile (a handler that ran an event loop) would wait,
    // and with its buffer full it stops reading the device altogether.
    if (!m_readPaused && m_port.isOpen() && m_port.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ComPort::onReadyRead, Qt::QueuedConnection);
}

void ComPort::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::WriteError || e == QSerialPort::ResourceError) {
        m_writeFailed = true;
        m_writeError = m_port.errorString();
    }
    // A vanished device (a pty whose other side closed, a USB adapter
    // pulled) reports a hang-up: reads give nothing, and the serial layer
    // either stops reading (a resource error) or reports a read error on
    // every turn of the event loop. The port is closed once, after the
    // serial layer's own handler has returned.
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError)
        return;
    if (!m_port.isOpen() || m_losing)
        return;
    // A write the driver could not take at once also reports a resource
    // error; only a hang-up (or reads failing again and again) means gone.
    if (!hungUp() && (e == QSerialPort::ResourceError || ++m_readErrors < kReadErrorsBeforeLost))
        return;
    m_losing = true;
    const QString reason = m_port.errorString();
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            m_losing = false;
            if (!m_port.isOpen())
                return;
            closeDevice(true);
            emit lost(reason);
        },
        Qt::QueuedConnection);
}
