#pragma once
#include "store/databasewriter.h"

#include <QColor>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// Call-type colours: the font colour of each call type in the live call
// list, stored with the type as `calltype.k1`.
//
// A stored colour is the decimal text of a Windows colour value: an RGB
// colour as red + 256 * green + 65536 * blue ("255" is red, "16711680"
// blue), or a system colour as -16777216 + the system colour index
// ("-16777201" is the button face). System colours are shown in the
// matching colour of the current palette.
namespace calltypecolor {

constexpr qint64 SystemColorBase = -16777216; // 0xFF000000 as a signed 32-bit value

// The colour of a stored value; nullopt for an empty text, a text that is
// not an integer, or an unknown system colour index.
std::optional<QColor> fromStored(const QString &k1);
// The stored text of an RGB colour.
QString toStored(const QColor &color);

// The colour table (LoadCallTypeColors): every call type of `calltype` with
// a colour, by its name without surrounding blanks. Rows are read in their
// table order; when two rows carry the same name the later one decides.
// Types without a usable colour are not in the table, so their rows keep
// the list's own colour. Empty when the connection is not open.
QHash<QString, QColor> load(QSqlDatabase db, QString *error = nullptr);

} // namespace calltypecolor

// The colour window's database work (Tcolorsz1): the call types in table
// order, the colour of one type, and saving one type's colour. Type names
// are compared without surrounding blanks.
class CallTypeColorStore
{
public:
    explicit CallTypeColorStore(QSqlDatabase db) : m_db(std::move(db)) {}

    // `TypeRemark` of every row, in table order.
    QStringList types(QString *error = nullptr) const;
    // `k1` of the first row of that name; nullopt when there is no such row.
    std::optional<QString> storedColor(const QString &type) const;
    // Sets `k1` of the first row of that name, through `writer` when given
    // (the database's one writer). False (with the reason) when there is no
    // such row or the update fails; nothing is changed then.
    bool save(const QString &type, const QColor &color, QString *error = nullptr, const DatabaseWriter &writer = {});

private:
    QSqlDatabase m_db;
};
