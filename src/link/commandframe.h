#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <array>

// The one message from the console to the switch: 26 fill bytes 0x95, three
// command bytes, and a closing 0x95. No length, no checksum, no reply.
constexpr quint8 kFrameFill = 0x95;
constexpr int kFrameSize = 30;

struct Command {
    quint8 b1 = 0, b2 = 0, b3 = 0;
    bool operator==(const Command &) const = default;
};

QByteArray buildFrame(const Command &cmd);

namespace Commands {
constexpr Command LinkTest{0x88, 0x55, 0x55};
constexpr Command DumpRequest{0x88, 0x88, 0x88};
constexpr Command ExitNotice{0x66, 0x06, 0x08};
constexpr Command OfflineRecords{0x66, 0x08, 0x06};
// Wake-up commands: (code, 0-based port, BCD hour or minute), always a pair.
constexpr quint8 WakeUpHour = 0x81;
constexpr quint8 WakeUpMinute = 0x82;
// Clock field codes in the order they are sent: year, month, day, hour, minute, second.
constexpr std::array<quint8, 6> ClockCodes{0x8C, 0x88, 0x86, 0x84, 0x82, 0x80};
} // namespace Commands

// Two decimal digits read as hexadecimal: 59 -> 0x59.
quint8 toBcd(int value);
