#pragma once
#include <QByteArray>
#include <QString>

// Code page 936 (GBK), the encoding of every file the console shares with
// other tools: settings, snapshot files, logs and forwarded call records.
namespace gbk {
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
} // namespace gbk
