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
// Whether the bytes read whole, with no byte left unread, in code page 936
// (ASCII included) or in UTF-8.
bool isWholeGbk(const QByteArray &bytes);
bool isWholeUtf8(const QByteArray &bytes);
// The one rule every shared file is read by, so that what the console wrote
// reads back as it was written: UTF-8 when the bytes begin with its BOM;
// otherwise GBK when they are GBK throughout, UTF-8 when they are not but are
// UTF-8 throughout, and GBK when they are neither (the caller decides what
// the unreadable bytes mean). A UTF-8 file without its BOM whose bytes
// happen to be GBK as well reads as GBK: the console's own files are GBK.
Encoding detect(const QByteArray &bytes);
// True when the bytes (no BOM, something beyond ASCII) read whole both in
// GBK and in UTF-8: the case where detect() chooses GBK although UTF-8 reads
// them too, and where a reader that knows what the file should say may
// decide otherwise.
bool readsBothWays(const QByteArray &bytes);
// The text of `bytes` in `encoding` (a leading BOM left out); `exact` is
// cleared when some bytes could not be decoded.
QString decodeAs(Encoding encoding, const QByteArray &bytes, bool *exact = nullptr);
// The bytes of `text` in `encoding`, without a BOM.
QByteArray encodeAs(Encoding encoding, const QString &text, bool *exact = nullptr);
QString encodingName(Encoding encoding);
} // namespace gbk
