#include "pbxsim/sampleimage.h"

#include <initializer_list>

namespace pbxsim {

namespace {
class Image
{
public:
    Image() : m_bytes(32 * 256, '\0') {}
    void put(int page, int addr, std::initializer_list<int> values)
    {
        for (int v : values)
            m_bytes[page * 256 + addr++] = static_cast<char>(v);
    }
    void fill(int page, int addr, int count, int value)
    {
        for (int i = 0; i < count; ++i)
            m_bytes[page * 256 + addr + i] = static_cast<char>(value);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
} // namespace

QByteArray sampleImage()
{
    Image m;
    // Page 0x00: system password 1234, option bytes, codes.
    m.put(0x00, 0x08, {1, 2, 3, 4});
    m.put(0x00, 0x15, {0x00, 0xE0, 0x80, 0x05}); // all open; 转总机; billing on, wake-up off
    m.put(0x00, 0x60, {1, 6, 8, 0x0B, 0x0B});    // restricted code 1: 168
    m.put(0x00, 0x65, {0, 0, 0x0B, 0x0B, 0x0B}); // restricted code 2: 00
    m.put(0x00, 0xB0, {0, 2, 0, 0x0B, 0x0B});    // allowed code 1: 020
    // Page 0x01: IP number 1 = 17909, IP number 2 = 12593; night ring group 1.
    m.put(0x01, 0x00, {1, 7, 9, 0, 9});
    m.fill(0x01, 0x05, 11, 0x0C);
    m.put(0x01, 0x10, {1, 2, 5, 9, 3});
    m.fill(0x01, 0x15, 11, 0x0C);
    m.put(0x01, 0x81, {1, 2});
    // Page 0x02: trunks 1-8 in service, single-key dialling allowed, prompts
    // not allowed, day ring group 1, night ring group 1, operator port 1.
    for (int t = 0; t < 32; ++t) {
        const bool used = t < 8;
        m.put(0x02, 8 * t, {used ? 0x09 : 0x00, 0x04, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
    // Pages 0x04-0x0B: extension records. Port 1 (the operator) may call
    // abroad; the rest local calls only; port 2 forwards to port 1.
    for (int p = 0; p < 256; ++p) {
        const int page = 0x04 + p / 32;
        const int addr = 8 * (p % 32);
        const int cls = p == 0 ? 0x00 : 0x06;
        m.put(page, addr, {cls, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
    m.put(0x04, 8 + 1, {0x0F});     // port 2: both transfer flags set
    m.put(0x04, 8 + 5, {0x00});     // port 2: to port 1
    // Pages 0x0C-0x0F: trunk group 1 holds trunks 1-8.
    m.put(0x0C, 0x00, {1, 2, 3, 4, 5, 6, 7, 8});
    // Pages 0x10-0x13: day ring group 1 rings ports 1 and 2.
    m.put(0x10, 0x01, {1, 2});
    // Pages 0x14-0x17: extension numbers 8001-8256.
    for (int p = 0; p < 256; ++p) {
        const int n = 8001 + p;
        m.put(0x14 + p / 64, 4 * (p % 64), {n / 1000, n / 100 % 10, n / 10 % 10, n % 10});
    }
    // Page 0x18: portable passwords, all empty but the first (5678).
    m.fill(0x18, 0x00, 256, 0x88);
    m.put(0x18, 0x00, {5, 6, 7, 8});
    // Page 0x1D: speed dial 1 = 114, speed dial 2 = 12*3; console keys.
    m.put(0x1D, 0x00, {1, 1, 4});
    m.fill(0x1D, 0x03, 29, 0x0C);
    m.put(0x1D, 0x20, {1, 2, 0x0B, 3});
    m.fill(0x1D, 0x24, 28, 0x0C);
    for (int i = 0; i < 10; ++i) {
        m.put(0x1D, 0xE0 + i, {0x80 + i});                // K10-K19: trunks 1-10
        m.put(0x1D, 0xF0 + i, {i == 0 ? 0x69 : i});       // K20-K29: ports 1-10
    }
    // Page 0x1E: trunk own numbers 830010tt.
    for (int t = 0; t < 32; ++t) {
        const int n = t + 1;
        m.put(0x1E, 8 * t, {8, 3, 0, 0, 1, 0, n / 10, n % 10});
    }
    return m.bytes();
}

} // namespace pbxsim
