#pragma once
#include "config/configgrids.h"
#include "link/commandframe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The switch's configuration memory: 32 pages of 256 bytes. The console keeps
// no copy of the bytes; the seven configuration grids hold the configuration
// as display texts and this one table says which bytes hold each cell and how
// a text becomes bytes and back. Every writer (cell editors, batch windows,
// wizards, uploads, deposit enforcement) and the download's decoder go
// through it; nobody else computes a page or an address.
//
// Numbering: ports 1..256 (ExtGrid row p), trunks 1..32 (LineGrid row t),
// groups and fields 1-based; byte, digit and slot indexes 0-based.
namespace memmap {

constexpr int PageCount = 32;
constexpr int PageSize = 256;
constexpr int ImageSize = PageCount * PageSize; // image byte = page * 256 + address

// ---------------------------------------------------------------------------
// Addresses
struct Addr
{
    quint8 page = 0;
    quint8 address = 0;
    bool operator==(const Addr &) const = default;
};

Addr extRecordByte(int port, int byte);        // pages 0x04-0x0B, 8 bytes per port
Addr extNumberDigit(int port, int digit);      // pages 0x14-0x17, 4 bytes per port
constexpr quint8 TrunkRecordPage = 0x02;
Addr trunkRecordByte(int trunk, int byte);     // page 0x02, 8 bytes per trunk
Addr trunkOwnNumberDigit(int trunk, int digit);// page 0x1E, 8 bytes per trunk
Addr trunkGroupSlot(int group, int slot);      // pages 0x0C-0x0F, 32 slots per group
Addr dayRingGroupSlot(int group, int slot);    // pages 0x10-0x13, groups 1..32
Addr nightRingGroupSlot(int group, int slot);  // page 0x01 from 0x80, groups 1..4
Addr portablePasswordDigit(int n, int digit);  // page 0x18, 4 bytes each, n 1..64
Addr speedDialChar(int n, int index);          // page 0x1D, 32 bytes each, n 1..7
Addr allowedCodeDigit(int n, int digit);       // page 0x00 from 0xB0, 5 bytes each
Addr restrictedCodeDigit(int n, int digit);    // page 0x00 from 0x60, 5 bytes each
Addr ipNumberChar(int n, int index);           // page 0x01, 16 bytes each, n 1..8
Addr systemPasswordDigit(int digit);           // page 0x00, 0x08-0x0B
Addr consoleKey(int key);                      // K10..K19 at 0x1D:E0.., K20..K29 at 0x1D:F0..
// The system option bytes on page 0x00, named by the SysGrid rows they hold.
enum class SystemByte : quint8 {
    Rows13To20 = 0x15,
    Rows21To24 = 0x16,
    Rows1To8 = 0x17,         // rows 1-6 and 8
    WakeUpAndBilling = 0x18, // rows 7, 10 (billing), 11, 12, 25 (wake-up), 26, 27
};
constexpr SystemByte SystemBytes[4] = {SystemByte::Rows13To20, SystemByte::Rows21To24, SystemByte::Rows1To8,
                                       SystemByte::WakeUpAndBilling};
Addr systemByte(SystemByte b);
// A portable password barred for arrears: its four digits are 0x00 (not the
// 0x88 of an empty password), so no code opens it.
constexpr quint8 BarredPasswordDigit = 0x00;

// ---------------------------------------------------------------------------
// Ports: the three forms in which a byte names an extension port p (1..256)
inline quint8 portZeroBased(int p) { return static_cast<quint8>(p - 1); } // transfer target, operator, wake-up
inline quint8 portOneBased(int p) { return static_cast<quint8>(p); }      // ring-group members
// The switch's own port code (console keys, state events): port 1 is 0x69,
// port p >= 2 is p - 1 (so port 106 shares the code 0x69 with port 1).
inline quint8 switchPortCode(int p) { return p == 1 ? 0x69 : static_cast<quint8>(p - 1); }
inline quint8 switchTrunkCode(int t) { return static_cast<quint8>(0x80 + t - 1); }
// Index in the console-key target list (0..31 trunks 1..32, 32.. ports 1..)
// of a console-key byte as the switch stores it.
int consoleKeyIndex(quint8 code);

// ---------------------------------------------------------------------------
// Digit fields
enum class DigitField {
    SystemPassword,   // 4 digits, always written whole
    RestrictedCode,   // 5, filler 0x0B, empty = 5 x 0x00
    AllowedCode,      // 5, filler 0x0B, empty = 5 x 0x00
    IpNumber,         // 16, "*" = 0x0B, filler 0x0C, empty = 16 x 0x00
    ExtNumber,        // 4, filler 0x0B (never written empty)
    PortablePassword, // 4, empty = 4 x 0x88
    SpeedDial,        // 32, "*" = 0x0B, filler 0x0C, empty = 32 x 0x00
    TrunkOwnNumber,   // 8, filler 0x0B (never written empty)
};
constexpr quint8 StarByte = 0x0B;
constexpr quint8 DigitFiller = 0x0B;
constexpr quint8 CharFiller = 0x0C;
constexpr quint8 EmptyPassword = 0x88;

int digitFieldLength(DigitField f);
// The bytes of a field from its text: digit d is d, "*" is 0x0B, a blank is
// the filler, any other character 0x00 (callers validate first); the rest of
// the field is the filler; an empty text the field's clear value (an empty
// extension or own number is all filler). A text longer than the field is cut.
QByteArray encodeDigits(DigitField f, QStringView text);
// The display text of a field as the download shows it (see decodeImage);
// every field has one (a cleared field shows empty). An allowed or restricted
// code read alone keeps every character it was read with; the download reads
// the two codes of an entry together (decodeCodePair).
std::optional<QString> decodeDigits(DigitField f, const QByteArray &bytes);

// The allowed and restricted codes of one entry as the download shows them.
// Both are read character by character together: at each position the
// restricted code is looked at first, then the allowed code; the first of
// them that has no character there, or one that is no digit, ends before it
// and ends the scan, so the other keeps every character it has (non-digits
// too). A code of five 0x00 bytes (cleared) shows empty.
struct CodePair {
    QString restricted;
    QString allowed;
};
CodePair decodeCodePair(const QByteArray &restrictedBytes, const QByteArray &allowedBytes);

// ---------------------------------------------------------------------------
// Group labels: "第N组" is stored as N - 1 (by GroupToHex, an empty label as 1)
quint8 groupLabelByte(const QString &label);
QString groupLabel(quint8 value); // "第" + (value + 1) + "组", no range check

// ---------------------------------------------------------------------------
// The cells
enum class Kind {
    None,            // not held in the memory (titles, names, status cells, slot 0)
    Bits,            // bits of an option byte, chosen by option words
    GroupLabel,      // a whole byte holding a group label
    PortRef,         // a whole byte: 0-based port of the extension number in the cell
    Digits,          // a digit field
    TrunkGroupSlots, // the 32 slots of a trunk group (LineGroupGrid row)
    RingGroupSlots,  // slots 1..31 of a ring group (RingGroupGrid row, cols 2..32)
};

struct OptionWord
{
    QString word;
    quint8 value; // the field's bits, right-aligned
};

struct Field
{
    Kind kind = Kind::None;
    Addr addr;       // the field's first byte
    int length = 0;  // bytes
    // Bits
    int bitLow = 0;
    int bitCount = 0;
    const QList<OptionWord> *words = nullptr; // the encoding words (not the list order of the editor)
    quint8 otherBits = 0; // the cell editors' bits for a text that is none of the words
    // Digits
    DigitField digits = DigitField::ExtNumber;
    // PortRef: the byte for an empty cell, or nullopt when an empty cell writes nothing
    std::optional<quint8> emptyPort;
};

// The field that holds a cell (col, row counted with the titles), Kind::None
// for a cell the memory does not hold.
Field fieldOf(GridId grid, int col, int row);
// Every cell whose text lives in one of the given bytes of the grid row
// (for an option byte: all the cells that share it).
QList<QPair<int, int>> cellsOfByte(GridId grid, int row, Addr addr);

// ---------------------------------------------------------------------------
// Encoding
struct ByteWrite
{
    quint8 page = 0;
    quint8 address = 0;
    quint8 value = 0;
    bool operator==(const ByteWrite &) const = default;
};
using Writes = QList<ByteWrite>;
// The command frames of byte writes, in order (page, address, value).
QVector<Command> framesOf(const Writes &writes);

// A writer whose own rule for a text that is none of a bit field's words
// differs from the cell editors' passes one of these: it gets the field, the
// cell and its text, and returns the field's bits.
using OtherTextRule = std::function<quint8(const Field &, GridId, int col, int row, const QString &text)>;
// Ready rules for single-bit fields: 1 unless the text is the word of 0, and
// 1 only when the text is the word of 1.
quint8 oneUnlessWord0(const Field &, GridId, int, int, const QString &text);
quint8 oneOnlyForWord1(const Field &, GridId, int, int, const QString &text);

// "0".."9" (the only digits the switch's number fields take).
inline bool isDigitChar(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

class Encoder
{
public:
    explicit Encoder(const ConfigGrids &grids, OtherTextRule other = {});

    // The bytes that hold one cell, in address order. An option byte is
    // built from all the cells that share it. A port reference whose number
    // no ExtGrid row holds gives no byte (the editors refuse it first).
    Writes cell(GridId grid, int col, int row) const;
    // The bytes of a digit field as they would be with `text` in the cell
    // (the grids stay as they are). Not for option bytes, which are built
    // from the grid's cells.
    Writes cellWith(GridId grid, int col, int row, const QString &text) const;
    // All the bytes a row holds (records, numbers, groups), in address order;
    // byte 3 of the records and ring-group slot 0 are never included.
    Writes row(GridId grid, int row) const;
    Writes grid(GridId grid) const;

    // One option byte of a row (extension record 0..2, trunk record 0..2, or
    // SysGrid bytes 0x15..0x18 with row ignored).
    quint8 optionByte(GridId grid, int row, int byte) const;
    // The same byte as it would be with `texts` (column -> text) in the row;
    // the grid stays as it is.
    quint8 optionByteWith(GridId grid, int row, int byte, const QHash<int, QString> &texts) const;
    // A system option byte as the system grid's cells make it.
    ByteWrite systemByte(SystemByte b) const;
    quint8 bitsOf(const Field &f, GridId grid, int col, int row) const;

private:
    void appendField(Writes &out, const Field &f, GridId grid, int col, int row, const QString &text) const;
    QString text(GridId g, int col, int row) const;

    const ConfigGrids &m_grids;
    OtherTextRule m_other;
    // Texts that stand in for cells of one row (optionByteWith).
    struct RowTexts
    {
        GridId grid;
        int row;
        const QHash<int, QString> *texts;
    };
    std::optional<RowTexts> m_rowTexts;
};

// ---------------------------------------------------------------------------
// Decoding: the display texts of a whole memory image (8192 bytes, page *
// 256 + address), as the download fills the grids. Cells the download leaves
// as they are (an extension class or time limit without a word, titles,
// fixed texts) are absent from the result. Port
// references show the extension number that the image itself puts at that
// port.
struct CellText
{
    GridId grid;
    int col;
    int row;
    QString text;
};
QList<CellText> decodeImage(const QByteArray &image);
// Writes the texts into the grids (texts only: marks and flags stay).
void applyTexts(ConfigGrids &grids, const QList<CellText> &texts);

// The four digit writes of portable password n (1..64) barred for arrears.
Writes barredPortablePassword(int n);

// SysGrid col 2 rows that one system byte (0x15..0x18) shows, as (row, word).
QList<QPair<int, QString>> decodeSystemByte(quint8 address, quint8 value);

} // namespace memmap
