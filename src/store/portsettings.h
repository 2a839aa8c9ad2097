#pragma once
#include <QString>
#include <QStringList>

// Settings of one serial port, stored in commset.ini / commset2.ini as the
// words of their keys (BaudRate=2400, Parity=None, ...).
struct PortSettings {
    QString port;
    QString baudWord = QStringLiteral("2400"); // one of the BaudRate words, or "Custom"
    int customBaud = 9600;
    QString stopBits = QStringLiteral("1");
    QString dataBits = QStringLiteral("8");
    QString parity = QStringLiteral("None");
    QString flowControl = QStringLiteral("None");

    int baudRate() const; // the rate in use
    static PortSettings switchDefaults();   // "COM1" on a Windows machine
    static PortSettings forwardDefaults();  // "COM5"

    // Reads the keys present in [section]; a missing key keeps the current
    // value, a word that is not recognised takes the fallback of its key.
    // Returns what could not be read, one sentence each naming the file, the
    // key and the value used instead (a file that cannot be read, or one with
    // text but without the section, is one such sentence).
    QStringList load(const QString &iniPath, const QString &section);
    bool save(const QString &iniPath, const QString &section) const;

    static const QStringList &baudWords();
};
