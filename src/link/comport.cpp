#include "link/comport.h"

#include <QFileInfo>

#include <sys/stat.h>

ComPort::ComPort(PortSettings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    connect(&m_port, &QSerialPort::readyRead, this, &ComPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &ComPort::onError);
}

bool ComPort::setSettings(const PortSettings &s, QString *error)
{
    const bool moved = devicePath(s.port) != devicePath(m_settings.port);
    m_settings = s;
    if (!m_port.isOpen())
        return true;
    if (moved) {
        m_port.close();
        return open(error);
    }
    apply();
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

void ComPort::apply()
{
    m_port.setBaudRate(m_settings.baudRate());
    const int db = m_settings.dataBits.toInt();
    m_port.setDataBits(db == 5 ? QSerialPort::Data5 : db == 6 ? QSerialPort::Data6 : db == 7 ? QSerialPort::Data7
                                                                                           : QSerialPort::Data8);
    const QString &sb = m_settings.stopBits;
    m_port.setStopBits(sb == QLatin1String("2") ? QSerialPort::TwoStop
                       : sb == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                    : QSerialPort::OneStop);
    const QString p = m_settings.parity.toLower();
    m_port.setParity(p == QLatin1String("odd")    ? QSerialPort::OddParity
                     : p == QLatin1String("even") ? QSerialPort::EvenParity
                     : p == QLatin1String("mark") ? QSerialPort::MarkParity
                     : p == QLatin1String("space") ? QSerialPort::SpaceParity
                                                   : QSerialPort::NoParity);
    const QString f = m_settings.flowControl.toLower();
    m_port.setFlowControl(f == QLatin1String("hardware")   ? QSerialPort::HardwareControl
                          : f == QLatin1String("software") ? QSerialPort::SoftwareControl
                                                           : QSerialPort::NoFlowControl);
}

bool ComPort::open(QString *error)
{
    if (m_port.isOpen())
        return true;
    const QString path = devicePath(m_settings.port);
    m_port.setPortName(path);
    m_writeFailed = false;
    m_writeError.clear();
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (error)
            *error = openErrorText(m_port.error(), path, m_port.errorString());
        return false;
    }
    apply();
    // DTR and RTS stay off, as the switch expects.
    m_port.setDataTerminalReady(false);
    if (m_port.flowControl() != QSerialPort::HardwareControl)
        m_port.setRequestToSend(false);
    emit opened();
    return true;
}

void ComPort::close()
{
    if (m_port.isOpen())
        m_port.close();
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

void ComPort::onReadyRead()
{
    const QByteArray chunk = m_port.readAll();
    if (!chunk.isEmpty())
        emit chunkReceived(chunk);
}

void ComPort::onError(QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::WriteError || e == QSerialPort::ResourceError) {
        m_writeFailed = true;
        m_writeError = m_port.errorString();
    }
}
