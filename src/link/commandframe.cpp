/*
 * Builds fixed-size switch frames and packs decimal values as BCD.
 */
#include "link/commandframe.h"

QByteArray buildFrame(const Command &cmd)
{
    QByteArray frame(kFrameSize, static_cast<char>(kFrameFill));
    frame[26] = static_cast<char>(cmd.b1);
    frame[27] = static_cast<char>(cmd.b2);
    frame[28] = static_cast<char>(cmd.b3);
    return frame;
}

quint8 toBcd(int value)
{
    // Drops the hundreds: 124 becomes 24, packed as 0x24.
    value %= 100;
    return static_cast<quint8>(((value / 10) << 4) | (value % 10));
}
