#pragma once
#include <QByteArray>

namespace pbxsim {

// A plausible switch configuration for trying the console: 32 pages of 256
// bytes laid out as the switch keeps them (extensions 8001-8256, eight trunks
// in service, a few codes, groups, passwords, speed dials and console keys).
// Built byte by byte here, independently of the console's own encoders.
QByteArray sampleImage();

} // namespace pbxsim
