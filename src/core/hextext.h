#pragma once
#include <QByteArray>
#include <QString>

// Each byte as two upper-case hexadecimal digits (the run log's form).
inline QString BytesToHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
