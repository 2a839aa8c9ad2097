#pragma once
#include "config/memorymap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The switch's answer to the dump request: 8192 records of 5 bytes, one per
// byte of the 32 x 256-byte configuration memory:
//   byte 0  not examined
//   byte 1  page (0x00-0x1F)
//   byte 2  address
//   byte 3  the value of that byte
//   byte 4  not examined
// No header, length, checksum or end mark. The receive path keeps the bytes
// as upper-case hexadecimal text, two characters per byte, ten per record.
namespace Dump {
constexpr int Pages = 32;
constexpr int PageSize = 256;
constexpr int Records = Pages * PageSize;  // 8192
constexpr int RecordBytes = 5;
constexpr int Bytes = Records * RecordBytes; // 40960
constexpr int RecordChars = 2 * RecordBytes;
constexpr int TextChars = 2 * Bytes;         // 81920
constexpr int TrunkPage = memmap::TrunkRecordPage; // logged record by record

struct Image {
    QByteArray bytes;          // page * 256 + address
    QStringList trunkPageLog;  // "02 AA VV" for each trunk-page record, in arrival order
};

// Reads a dump text. The dump is taken only when it is exactly 8192 whole
// records, every page at most 0x1F and every (page, address) present once;
// anything else (short, long, shifted by a stray byte, damaged) gives nothing
// and `why` says what was wrong, in words for the user.
std::optional<Image> read(QStringView text, QString *why = nullptr);
} // namespace Dump
