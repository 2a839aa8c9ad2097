#pragma once
#include <QString>
#include <QVector>

#include <array>

// A trunk list as the installation wizard's two list boxes take it: tokens
// separated by blanks, each a trunk number 1 to 32 or a range "a-b" (a not
// above b); at most 32 entries once expanded, repeats counted.
namespace trunklist {

// The wizard step whose box is read: the two steps word a few messages of
// their status lines differently.
enum class Step { OpenTrunks, Attendant };

enum class Error {
    None,
    Empty,          // nothing but blanks
    TooMany,        // more than 32 entries
    LeadingBlank,   // a blank before the first token
    DashPosition,   // '-' first or last in a token
    SeveralDashes,  // a second '-' in a token
    NoSuchTrunk,    // a single number outside 1..32 (or not a number)
    NoSuchStart,    // the start of a range outside 1..32 (or not a number)
    NoSuchEnd,      // the end of a range outside 1..32 (or not a number)
    StartAfterEnd,  // a range whose start lies above its end
};

struct Result
{
    Error error = Error::None;
    QString detail;          // the token, start or end the message names
    QString shownText;       // the box's text after reading (one blank appended)
    QVector<int> entries;    // the trunks in the order read, repeats kept
    std::array<bool, 33> listed{}; // listed[t] for trunk t (1..32)

    bool ok() const { return error == Error::None; }
    // The text of the information box and of the step's status line.
    QString boxMessage() const;
    QString statusMessage(Step step) const;
};

// Reads a list box's text. Nothing but the text is looked at; a refused list
// names its first fault.
Result parse(const QString &text);

// The messages of the two steps when the switch cannot be reached.
QString linkDownBox();
QString linkDownStatus(Step step);
QString portClosedText();

} // namespace trunklist
