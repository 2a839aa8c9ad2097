/*
 * Translates between the decimal colour text kept in calltype.k1 and QColor, and runs the SQL that
 * reads and writes that text. load() turns the table into a hash from name to colour in one pass
 * through fromStored(), while the store class looks up or changes the row of a single type. Saving
 * goes the other way: toStored() makes the text, and a work function with its own transaction is
 * handed to databasewriter::write(). An SqlFail from a query is caught here, so callers learn of
 * it through the return value or the error text.
 */
#include "billing/calltypecolors.h"

#include "billing/sqlstep.h"
#include "store/sqltransaction.h"

#include <QGuiApplication>
#include <QPalette>

namespace calltypecolor {

namespace {

// Windows system colour indices and the palette colours that stand for them.
std::optional<QColor> systemColor(int index)
{
    // The palette is read on each call, so one stored index can give another colour after a theme
    // change, while colours already handed out stay as they were. Index 25 and those above 30 have
    // no case and end as nullopt.
    const QPalette p = QGuiApplication::palette();
    switch (index) {
    case 0: return p.color(QPalette::Mid);                 // scroll bar
    case 1: return p.color(QPalette::Window);              // desktop
    case 2: return p.color(QPalette::Highlight);           // active caption
    case 3: return p.color(QPalette::Inactive, QPalette::Highlight); // inactive caption
    case 4: return p.color(QPalette::Window);              // menu
    case 5: return p.color(QPalette::Base);                // window background
    case 6: return p.color(QPalette::Shadow);              // window frame
    case 7: return p.color(QPalette::WindowText);          // menu text
    case 8: return p.color(QPalette::Text);                // window text
    case 9: return p.color(QPalette::HighlightedText);     // caption text
    case 10: return p.color(QPalette::Window);             // active border
    case 11: return p.color(QPalette::Window);             // inactive border
    case 12: return p.color(QPalette::Dark);               // application workspace
    case 13: return p.color(QPalette::Highlight);          // highlight
    case 14: return p.color(QPalette::HighlightedText);    // highlighted text
    case 15: return p.color(QPalette::Button);             // button face
    case 16: return p.color(QPalette::Dark);               // button shadow
    case 17: return p.color(QPalette::Disabled, QPalette::Text); // grey text
    case 18: return p.color(QPalette::ButtonText);         // button text
    case 19: return p.color(QPalette::Inactive, QPalette::HighlightedText); // inactive caption text
    case 20: return p.color(QPalette::Light);              // button highlight
    case 21: return p.color(QPalette::Shadow);             // 3-D dark shadow
    case 22: return p.color(QPalette::Midlight);           // 3-D light
    case 23: return p.color(QPalette::ToolTipText);        // info text
    case 24: return p.color(QPalette::ToolTipBase);        // info background
    case 26: return p.color(QPalette::Link);               // hot light
    case 27: return p.color(QPalette::Highlight);          // gradient active caption
    case 28: return p.color(QPalette::Inactive, QPalette::Highlight); // gradient inactive caption
    case 29: return p.color(QPalette::Highlight);          // menu highlight
    case 30: return p.color(QPalette::Window);             // menu bar
    default: return std::nullopt;
    }
}

} // namespace

std::optional<QColor> fromStored(const QString &k1)
{
    bool ok = false;
    const qint64 v = k1.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Red sits in the lowest byte: 33023 is 0x0080FF, which gives red 255, green 128 and blue 0.
    if (v >= 0 && v <= 0xFFFFFF)
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    // Covers the indices 0 to 255: "-16777201" gives -16777201 + 16777216 = 15. Other negative
    // numbers, and those above 0xFFFFFF, fall through to nullopt.
    if (v >= SystemColorBase && v < SystemColorBase + 256)
        return systemColor(int(v - SystemColorBase));
    return std::nullopt;
}

QString toStored(const QColor &color)
{
    // Alpha is dropped. An invalid colour would come out as "0", the text of black, so the caller
    // has to check isValid() first.
    const QColor c = color.toRgb();
    return QString::number(qint64(c.red()) + 256 * qint64(c.green()) + 65536 * qint64(c.blue()));
}

QHash<QString, QColor> load(QSqlDatabase db, QString *error)
{
    QHash<QString, QColor> table;
    if (!db.isOpen())
        return table;
    try {
        QSqlQuery q = runSql(db, QStringLiteral("select TypeRemark,k1 from calltype order by rowid"), {});
        while (q.next()) {
            const QString name = q.value(0).toString().trimmed();
            const QString stored = q.value(1).toString();
            // A row without a colour leaves an earlier row's colour of the
            // same name as it is.
            if (stored.trimmed().isEmpty())
                continue;
            // The rows come in rowid order, so insert() lets a later row replace an earlier one of
            // the same name. A text that is not a colour removes the earlier entry, because the
            // later row decides here too.
            if (const auto c = fromStored(stored))
                table.insert(name, *c);
            else
                table.remove(name);
        }
    } catch (const SqlFail &f) {
        if (error)
            *error = f.text;
    }
    return table;
}

} // namespace calltypecolor

QStringList CallTypeColorStore::types(QString *error) const
{
    QStringList out;
    if (!m_db.isOpen())
        return out;
    try {
        QSqlDatabase db = m_db;
        QSqlQuery q = runSql(db, QStringLiteral("select TypeRemark from calltype order by rowid"), {});
        while (q.next())
            out << q.value(0).toString();
    } catch (const SqlFail &f) {
        if (error)
            *error = f.text;
    }
    return out;
}

// An engaged result with an empty text means that the type exists without a colour; nullopt means
// that no row was found, the connection is closed or the query failed. The window uses has_value()
// as its test for a known type.
std::optional<QString> CallTypeColorStore::storedColor(const QString &type) const
{
    if (!m_db.isOpen())
        return std::nullopt;
    try {
        QSqlDatabase db = m_db;
        QSqlQuery q = runSql(db,
                             QStringLiteral("select k1 from calltype where trim(TypeRemark)=:kelmor order by rowid"),
                             {{":kelmor", type.trimmed()}});
        if (q.next())
            return q.value(0).toString();
    } catch (const SqlFail &) {
    }
    return std::nullopt;
}

bool CallTypeColorStore::save(const QString &type, const QColor &color, QString *error, const DatabaseWriter &writer)
{
    if (!m_db.isOpen()) {
        if (error)
            *error = QStringLiteral("数据库未连接");
        return false;
    }
    // Both texts are worked out before the lambda, which captures them by value and gets its
    // connection as a parameter, so it needs nothing of this object when it runs.
    const QString name = type.trimmed();
    const QString stored = calltypecolor::toStored(color);
    const SqlWork work = [name, stored](QSqlDatabase db, QString *e) {
        try {
            SqlTransaction tx(db);
            if (!tx.isOpen()) {
                *e = tx.error();
                return false;
            }
            // The subquery picks the lowest rowid, the same row storedColor() reads, so of two
            // rows with one name just the first is changed.
            QSqlQuery q = runSql(db,
                                 QStringLiteral("update calltype set k1=:kelmor1 where rowid=(select rowid from calltype "
                                                "where trim(TypeRemark)=:kelmor order by rowid limit 1)"),
                                 {{":kelmor", name}, {":kelmor1", stored}});
            // Without a matching name the subquery is NULL and no row is updated. SQLite counts a
            // matched row even if its value stays the same, so saving an unchanged colour passes.
            if (q.numRowsAffected() != 1) {
                *e = QStringLiteral("没有话务类型“%1”").arg(name);
                return false;
            }
            if (!tx.commit()) {
                *e = tx.error();
                return false;
            }
            return true;
        } catch (const SqlFail &f) {
            *e = f.text;
            return false;
        }
    };
    return databasewriter::write(writer, m_db, work, error);
}
