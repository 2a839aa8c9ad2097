#pragma once
#include "store/portsettings.h"

#include <QObject>
#include <QSerialPort>

#include <optional>

// One serial port of the console (the switch link or the forwarding port).
// Writes are queued on the port and leave in call order; received bytes are
// handed on as chunks on the GUI thread.
class ComPort : public QObject
{
    Q_OBJECT
public:
    explicit ComPort(PortSettings settings, QObject *parent = nullptr);

    PortSettings settings() const { return m_settings; }
    // New settings take effect at once on an open port; an open port whose
    // device changes is closed and opened on the new device (false, with the
    // reason in `error`, when that fails or the driver refuses a setting:
    // the port is then closed).
    bool setSettings(const PortSettings &s, QString *error = nullptr);

    // Opens the port; nothing happens when it is open already. On failure
    // returns false and `error` holds a Chinese explanation.
    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const;
    // The open device reports that its far end has gone (a hang-up, an
    // adapter pulled), asked of the driver now: the port's own error report
    // and close follow from the event loop.
    bool hungUp() const;
    // While `closed` is emitted: whether the device had gone (the close
    // follows a hang-up, or the device was found gone as it was closed).
    bool closingOnHangUp() const { return m_closingOnHangUp; }

    // Queues the bytes. Fails on a closed port or when the driver refuses
    // them, or after an earlier write failed since the last open.
    bool write(const QByteArray &bytes, QString *error = nullptr);
    // Bytes queued at the port that the driver has not taken yet.
    qint64 bytesToWrite() const { return m_port.isOpen() ? m_port.bytesToWrite() : 0; }
    // Blocks until the queued bytes have gone out (used at exit).
    bool flush(int msecs = 1000);
    // Blocks until the driver's output queue is empty, at most `msecs`, for
    // a driver that reports it (a pseudo-terminal reports it empty): the
    // close restores the port's former line settings at once, under any
    // byte still to go. False when the time ran out.
    bool drain(int msecs);

    // Back-pressure: while paused nothing more is taken from the driver, so
    // what the switch sends meanwhile waits in the driver and the switch
    // rather than in memory. The port itself holds at most ReadBufferBytes
    // read ahead, and hands received bytes on in chunks of at most that.
    static constexpr qint64 ReadBufferBytes = 32;
    void setReadPaused(bool paused);
    bool readPaused() const { return m_readPaused; }

    // The device path the port name stands for: "COM3" and "ttyUSB0" become
    // /dev paths; a typed path is used as it is.
    static QString devicePath(const QString &name);
    // A path the user typed is accepted only when it is a character device.
    static bool isCharacterDevice(const QString &path);
    // The Chinese explanation of a failed open of `path`: how to get the
    // right to use the port, that it does not exist, or the driver's `detail`.
    static QString openErrorText(QSerialPort::SerialPortError error, const QString &path, const QString &detail);
    // The session whose controlling terminal the device at `path` is; none
    // for a serial line or pty that no running process has as its terminal.
    // open() refuses such a terminal.
    static std::optional<int> terminalSession(const QString &path);

signals:
    void opened();
    void chunkReceived(const QByteArray &chunk);
    void bytesQueued();
    // The driver has taken `bytes` more of what was written (they are now
    // on their way down the line, at the port's rate).
    void bytesHandedOver(qint64 bytes);
    // The device was closed (by close(), a move to another device, a refused
    // setting or a lost device): what the driver had not taken is gone.
    void closed();
    // The device went away while open (hang-up, adapter pulled): the port
    // has been closed; open() may be tried again.
    void lost(const QString &reason);

private:
    // Sets the port up from m_settings; false, with the reason, when the
    // driver refuses a value (1.5 stop bits among them).
    bool apply(QString *error = nullptr);
    // Closes the device when it is open and says so; `lost`: the device
    // is known to be gone.
    void closeDevice(bool lost = false);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);

    PortSettings m_settings;
    QSerialPort m_port;
    bool m_writeFailed = false;
    bool m_losing = false;
    bool m_closingOnHangUp = false;
    // Read errors in a row without data: a device that keeps failing reads
    // is taken as gone even when it reports no hang-up.
    static constexpr int kReadErrorsBeforeLost = 50;
    // How often drain() looks at the driver's output queue.
    static constexpr int kDrainPollMs = 5;
    int m_readErrors = 0;
    bool m_readPaused = false;
    QString m_writeError;
};
