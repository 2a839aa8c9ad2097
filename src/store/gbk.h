#pragma once
#include <QByteArray>
#include <QString>

// Code page 936 (GBK), the encoding of every file the console shares with
// other tools: settings, snapshot files, logs and forwarded call records.
namespace gbk {
// A character code page 936 cannot hold, or a byte sequence it does not
// define, becomes '?'; `exact` (when given) says whether none did.
QByteArray encode(const QString &text, bool *exact = nullptr);
QString decode(const QByteArray &bytes, bool *exact = nullptr);

// The encodings a file shared with other tools is found in: written by this
// console in GBK, edited elsewhere perhaps in UTF-8, with or without the
// byte-order mark (EF BB BF) some editors put in front.
enum class Encoding { Gbk, Utf8, Utf8WithBom };
QByteArray utf8Bom();
// UTF-8 when the bytes begin with its BOM, or hold characters beyond ASCII,
// are valid UTF-8 throughout and read as Chinese at least as well in UTF-8 as
// in GBK (or are no GBK at all); GBK otherwise.
Encoding detect(const QByteArray &bytes);
// The text of `bytes` in `encoding` (a leading BOM left out); `exact` is
// cleared when some bytes could not be decoded.
QString decodeAs(Encoding encoding, const QByteArray &bytes, bool *exact = nullptr);
// The bytes of `text` in `encoding`, without a BOM.
QByteArray encodeAs(Encoding encoding, const QString &text, bool *exact = nullptr);
QString encodingName(Encoding encoding);
} // namespace gbk
