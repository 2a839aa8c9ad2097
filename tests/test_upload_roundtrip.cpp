// A backup's way round: a switch image written by hand is downloaded into the
// grids, saved as a backup archive and opened again, then all seven items of
// 上传备份 are sent into a blank switch, and the two images are compared over
// every byte the uploads write.
#include "config/backupcommands.h"
#include "support/downloadfixture.h"

#include <set>

namespace {

constexpr int kPageSize = 256;

struct Image
{
    QByteArray img = QByteArray(32 * kPageSize, '\0');
    void set(int page, int addr, int v) { img[page * kPageSize + addr] = static_cast<char>(v); }
    void digits(int page, int addr, const QString &text, int length, int filler)
    {
        for (int i = 0; i < length; ++i) {
            int v = filler;
            if (i < text.size())
                v = text[i] == QLatin1Char('*') ? 0x0B : text[i].unicode() - '0';
            set(page, addr + i, v);
        }
    }
};

int at(int page, int addr) { return page * kPageSize + addr; }

// Extension numbers: port 1 "8", 2 "12", 3 "123", 4..200 "8004".."8200",
// 201..254 none, 255 "0", 256 "9999".
QString numberOf(int p)
{
    if (p == 1)
        return QStringLiteral("8");
    if (p == 2)
        return QStringLiteral("12");
    if (p == 3)
        return QStringLiteral("123");
    if (p <= 200)
        return QString::number(8000 + p);
    if (p == 255)
        return QStringLiteral("0");
    if (p == 256)
        return QStringLiteral("9999");
    return {};
}

struct HandImage
{
    Image image;
    std::set<int> written;    // every byte the uploads write, by their rules
    std::set<int> different;  // bytes that come back different, and why (below)
};

HandImage buildImage()
{
    HandImage h;
    Image &m = h.image;
    auto expect = [&h](int page, int from, int count) {
        for (int i = 0; i < count; ++i)
            h.written.insert(at(page, from + i));
    };
    // System option bytes (every bit pattern has its word; 0x16 bit 4 and
    // 0x18 bit 6 are always 0, 0x16 bits 7-5 always 1) and the password.
    m.set(0, 0x15, 0xA5);
    m.set(0, 0x16, 0xE5);
    m.set(0, 0x17, 0xDD);
    m.set(0, 0x18, 0xBD);
    m.digits(0, 0x08, QStringLiteral("0917"), 4, 0);
    expect(0, 0x15, 4);
    expect(0, 0x08, 4);
    // Codes: full, one digit, one side empty; empty entries are five 0x00.
    // Every entry is written: an empty one because the chooser marks it.
    const char *restricted[10] = {"12345", "0", "12", "", "", "", "", "", "", ""};
    const char *allowed[10] = {"54321", "9", "", "7", "", "", "", "", "", ""};
    for (int n = 1; n <= 10; ++n) {
        const QString r = QString::fromLatin1(restricted[n - 1]);
        const QString a = QString::fromLatin1(allowed[n - 1]);
        m.digits(0, 0x60 + 5 * (n - 1), r, 5, r.isEmpty() ? 0x00 : 0x0B);
        m.digits(0, 0xB0 + 5 * (n - 1), a, 5, a.isEmpty() ? 0x00 : 0x0B);
    }
    expect(0, 0x60, 50);
    expect(0, 0xB0, 50);
    // IP numbers: with "*", 15 characters, empty, "0".
    const char *ips[8] = {"*12", "123456789012345", "", "0", "", "", "", ""};
    for (int n = 1; n <= 8; ++n) {
        const QString ip = QString::fromLatin1(ips[n - 1]);
        m.digits(1, 16 * (n - 1), ip, 16, ip.isEmpty() ? 0x00 : 0x0C);
    }
    expect(1, 0x00, 128);

    // Extension numbers.
    for (int p = 1; p <= 256; ++p) {
        const int page = 0x14 + (p - 1) / 64, addr = 4 * ((p - 1) % 64);
        m.digits(page, addr, numberOf(p), 4, 0x0B);
        if (!numberOf(p).isEmpty())
            expect(page, addr, 4);
    }
    // Extension records: every class and time limit that has a word, the
    // transfer flags together (bits 2 and 3), targets on numbered ports.
    const int classes[4] = {0b000, 0b100, 0b110, 0b111};
    const int limits[4] = {0b000, 0b001, 0b010, 0b100};
    for (int p = 1; p <= 256; ++p) {
        const int page = 0x04 + (p - 1) / 32, a = 8 * ((p - 1) % 32);
        const bool transfer = p % 3 == 0;
        m.set(page, a + 0, ((p * 8) & 0xF8) | classes[p % 4]);
        m.set(page, a + 1, (p % 2 ? 0x80 : 0) | (limits[p % 4] << 4) | (transfer ? 0x0C : 0) | (p & 3));
        m.set(page, a + 2, (p * 13) & 0xFF);
        m.set(page, a + 3, 0xA5); // never written
        m.set(page, a + 4, p & 0xFF);
        m.set(page, a + 5, transfer ? (p == 3 ? 255 : (p * 7) % 200) : 0x33);
        m.set(page, a + 6, 255 - (p & 0xFF));
        m.set(page, a + 7, (p * 3) & 0xFF);
        for (int k : {0, 1, 2, 4, 6, 7})
            expect(page, a + k, 1);
        if (transfer)
            expect(page, a + 5, 1);
    }
    // Port 10: a switch whose second transfer flag (bit 3) differs from the
    // first. The download shows bit 2 in both columns, so the upload writes
    // bit 3 = bit 2: byte 1 of port 10 comes back as 0x0E, not 0x06.
    m.set(0x04, 8 * 9 + 1, 0x06);
    m.set(0x04, 8 * 9 + 5, 4);
    expect(0x04, 8 * 9 + 5, 1);
    h.different.insert(at(0x04, 8 * 9 + 1));

    // Trunk records and own numbers: operators on port 40, on port 200
    // (beyond row 129) and on port 256; group bytes up to 0xFF.
    for (int t = 1; t <= 32; ++t) {
        const int a = 8 * (t - 1);
        const int b0 = t == 1 ? 0x09 : (t * 37) & 0xFF;
        m.set(2, a + 0, b0);
        m.set(2, a + 1, t % 8);
        m.set(2, a + 2, t % 16);
        m.set(2, a + 3, 0x5A); // never written
        m.set(2, a + 4, t == 32 ? 0xFF : t * 7);
        m.set(2, a + 5, t % 4);
        m.set(2, a + 6, t == 2 ? 39 : t == 3 ? 199 : t == 4 ? 255 : (t * 5) % 200);
        m.set(2, a + 7, t % 8);
        for (int k : {0, 1, 2, 4, 5, 6, 7})
            expect(2, a + k, 1);
        const QString own = t == 1 ? QStringLiteral("12345678") : QString::number(100 + t);
        m.digits(0x1E, a, own, 8, 0x0B);
        if (b0 & 0x08)
            expect(0x1E, a, 8);
    }

    // Portable passwords: digits, "*", empty (0x88) and barred (0000).
    for (int n = 1; n <= 64; ++n)
        m.digits(0x18, 4 * (n - 1), QString(), 4, 0x88);
    m.digits(0x18, 0, QStringLiteral("1234"), 4, 0x88);
    m.digits(0x18, 4, QStringLiteral("*0*9"), 4, 0x88);
    m.digits(0x18, 12, QStringLiteral("0000"), 4, 0x88);
    expect(0x18, 0, 256);
    // Speed dials: "*1", 31 characters, the rest empty; console keys after them.
    m.digits(0x1D, 0x00, QStringLiteral("*1"), 32, 0x0C);
    m.digits(0x1D, 0xC0, QString(31, QLatin1Char('7')), 32, 0x0C);
    expect(0x1D, 0x00, 0xE0);
    for (int k = 0xE0; k <= 0xFF; ++k)
        m.set(0x1D, k, 0x81); // never written

    // Trunk groups: none, all 32, 3 and 17, two members.
    for (int g = 1; g <= 32; ++g) {
        QList<int> members;
        if (g == 2)
            for (int c = 1; c <= 32; ++c)
                members << c;
        else if (g == 32)
            members = {3, 17};
        else if (g != 1)
            members = {g, std::min(g + 5, 32)};
        const int page = 0x0C + (g - 1) / 8, a = 32 * ((g - 1) % 8);
        for (int s = 0; s < members.size(); ++s)
            m.set(page, a + s, members[s]);
        expect(page, a, std::min<int>(members.size() + 1, 32));
    }

    // Ring groups (1-based ports): slot 0 never gathered nor written.
    auto ring = [&](int page, int a, const QList<int> &ports) {
        m.set(page, a, 0x77);
        for (int s = 0; s < ports.size(); ++s)
            m.set(page, a + 1 + s, ports[s]);
        expect(page, a + 1, std::min<int>(ports.size() + 1, 31));
    };
    for (int g = 1; g <= 32; ++g) {
        const int page = 0x10 + (g - 1) / 8, a = 32 * ((g - 1) % 8);
        QList<int> ports;
        if (g == 2)
            for (int p = 1; p <= 31; ++p)
                ports << p;
        else if (g == 5)
            ports = {5, 7};
        else if (g == 7)
            ports = {255};
        else if (g != 1 && g != 6)
            ports = {g + 100};
        ring(page, a, ports);
    }
    // Day ring group 6 has a gap: 05 00 07. The grid shows ports 5 and 7 in
    // cols 2 and 4; the upload closes the gap up, so slots 2 and 3 come back
    // as 07 00 instead of 00 07.
    m.set(0x10, 0xA0 + 1, 5);
    m.set(0x10, 0xA0 + 3, 7);
    h.written.insert(at(0x10, 0xA0 + 1));
    h.written.insert(at(0x10, 0xA0 + 2));
    h.written.insert(at(0x10, 0xA0 + 3));
    h.different.insert(at(0x10, 0xA0 + 2));
    h.different.insert(at(0x10, 0xA0 + 3));
    QList<int> full;
    for (int p = 170; p <= 200; ++p)
        full << p;
    const QList<int> nights[4] = {{1}, {}, {255}, full};
    for (int g = 1; g <= 4; ++g)
        ring(0x01, 0x80 + 32 * (g - 1), nights[g - 1]);
    return h;
}

class UploadRoundTrip : public DownloadFixture
{
};

} // namespace

TEST_F(UploadRoundTrip, BackupOfADownloadUploadedIntoABlankSwitch)
{
    PortSettings s = core->comPort.settings();
    s.baudWord = QStringLiteral("Custom");
    s.customBaud = 1000000;
    core->comPort.setSettings(s);
    ASSERT_TRUE(openPort());
    const HandImage hand = buildImage();
    const QByteArray original = hand.image.img;
    sim.image() = original;

    // Download, back up, spoil the grids, open the backup again.
    ASSERT_TRUE(download());
    ASSERT_EQ(outcomes, QList<bool>{true});
    const QString archive = home.file(QStringLiteral("roundtrip.QB"));
    BackupCommands backup(core->snapshots);
    ASSERT_TRUE(backup.saveBeforeBackup());
    ASSERT_TRUE(backup.writeBackup(archive));
    fillGrids();
    ASSERT_TRUE(backup.openBackup(archive));
    ASSERT_EQ(core->grids.ExtGrid.cell(1, 3), QStringLiteral("123"));

    // A blank switch; all seven items.
    sim.image().fill('\0');
    sim.clearLog();
    home.prompts.messages.clear();
    core->link.setLinkState(QStringLiteral("与交换机连接成功"));
    core->session.logIn(QStringLiteral("admin"), Rights::all());
    core->upSel.tickAll();
    core->upSel.uploadChosen();
    ASSERT_TRUE(waitFor([&] { return !core->upSel.running(); }, 120000));
    spin(200);
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].startsWith(QStringLiteral("上传备份成功！"))) << home.prompts.messages[0].toStdString();

    // Exactly the bytes the uploads' rules name were written, each once...
    std::set<int> written;
    for (const pbxsim::Frame &f : sim.frames()) {
        const int i = at(f.b1, f.b2);
        EXPECT_TRUE(written.insert(i).second) << "written twice: " << std::hex << f.b1 << ":" << int(f.b2);
    }
    std::vector<int> missing, extra;
    std::set_difference(hand.written.begin(), hand.written.end(), written.begin(), written.end(),
                        std::back_inserter(missing));
    std::set_difference(written.begin(), written.end(), hand.written.begin(), hand.written.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "first missing " << std::hex << (missing.empty() ? 0 : missing.front());
    EXPECT_TRUE(extra.empty()) << "first extra " << std::hex << (extra.empty() ? 0 : extra.front());
    // ...and each came back as it was, but for the two stated differences.
    const QByteArray after = sim.image();
    for (int i : written) {
        const bool same = after[i] == original[i];
        EXPECT_EQ(same, !hand.different.count(i))
            << std::hex << "page " << i / kPageSize << " address " << i % kPageSize << ": was "
            << int(quint8(original[i])) << ", now " << int(quint8(after[i]));
    }
    EXPECT_EQ(quint8(after[at(0x04, 8 * 9 + 1)]), 0x0E);
    EXPECT_EQ(after.mid(at(0x10, 0xA1), 3), QByteArray::fromHex("050700"));
}
