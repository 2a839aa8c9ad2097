/*
 * Describes the tariff and account tables as data and edits each through a QSqlTableModel that
 * holds typed changes back until they are saved. Saving does not use the model's own submit: the
 * changed rows are checked, turned into SQL statements with their values, and run by
 * databasewriter in a single transaction covering every table passed in. After a successful write
 * the changed models are read again, which drops their edit marks. A deletion takes the same path,
 * with the row marked in m_deleting while the save runs. The models can be destroyed during the
 * write, so they are reached through guarded pointers afterwards.
 */
#include "billing/accountingtables.h"
#include "billing/tariffeditor.h"

#include "billing/money.h"
#include "billing/tariff.h"
#include "store/sqltransaction.h"

#include <QHash>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <memory>

namespace {

// A maxLength of 0 means no limit; checkValue tests the length only when it is above 0.
EditorColumn text(const char *field, const char *caption, int maxLength = 0)
{
    return {QString::fromLatin1(field), QString::fromUtf8(caption), EditorColumn::Text, maxLength};
}
EditorColumn whole(const char *field, const char *caption)
{
    return {QString::fromLatin1(field), QString::fromUtf8(caption), EditorColumn::Whole};
}
EditorColumn price(const char *field, const char *caption)
{
    return {QString::fromLatin1(field), QString::fromUtf8(caption), EditorColumn::Price};
}
EditorColumn readOnly(const char *field, const char *caption)
{
    return {QString::fromLatin1(field), QString::fromUtf8(caption), EditorColumn::ReadOnly};
}

// What is checked and stored: the text without leading and trailing blanks;
// an empty cell is stored as empty text, never as NULL.
QString storedText(const QVariant &v)
{
    const QString text = v.toString().trimmed();
    return text.isNull() ? QStringLiteral("") : text;
}

// The value a unique number column is compared by: a text of digits without
// its leading zeros ("07" and "7" are both "7", "00" is "0"); any other text
// as it is.
QString numberKey(const QString &value)
{
    for (QChar ch : value)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return value;
    qsizetype zeros = 0;
    while (zeros + 1 < value.size() && value[zeros] == QLatin1Char('0'))
        ++zeros;
    return value.mid(zeros);
}

} // namespace

// Built at the first call and kept for the program's life, so references to its entries stay
// valid. The order matters: editorTable uses the value of an EditorTab as the position in this
// list.
const QVector<EditorTable> &editorTables()
{
    static const QVector<EditorTable> tables = {
        {QStringLiteral("本地资费"), QStringLiteral("TabSheet7"), QStringLiteral("localprice"),
         {text("headnbr", "字头"), whole("beginsegment", "起步时长"), price("beginprice", "起步费率"),
          whole("segment", "计次时长"), price("price", "计次费率"), text("explain", "说明"),
          text("dialtype", "话务类型"), text("hwnx", "类型代码")},
         {QStringLiteral("headnbr")}, true, {}},
        {QStringLiteral("长途资费"), QStringLiteral("TabSheet8"), QStringLiteral("longprice"),
         {text("headnbr", "长途区号"), text("accountcode", "计费局号"), whole("segment", "计次间隔"),
          price("price", "计费费率"), text("explain", "说明"), text("dialtype", "话务类型"),
          text("hwnx", "话务类型代码")},
         {QStringLiteral("headnbr"), QStringLiteral("accountcode")}, false, {}},
        {QStringLiteral("话务类型及延时"), QStringLiteral("TabSheet9"), QStringLiteral("calltype"),
         {text("calltype", "话务类型代码"), text("TypeRemark", "话务类型"), text("ChargeSwitch", "计费开关"),
          whole("Delay", "延时时间")},
         {QStringLiteral("calltype")}, false, {}},
        {QStringLiteral("中继计费参数"), QStringLiteral("TabSheet10"), QStringLiteral("trk"),
         {text("Trk", "中继线"), text("TrkNumber", "计费局号"), text("Switch", "是否计费"),
          text("FilterHead", "过滤字头"), text("OutCode", "电话号码"), text("ShowFiltered", "显示原始拨号"),
          text("MEMO", "备注")},
         {QStringLiteral("Trk")}, false, {}},
        {QStringLiteral("地区表"), QStringLiteral("TabSheet11"), QStringLiteral("long0"),
         {text("ids", "区号字头"), text("chs", "地区"), text("ids2", "话务类型代码")},
         {QStringLiteral("ids")}, false, {}},
        {QStringLiteral("二次拨号设置"), QStringLiteral("TabSheet12"), QStringLiteral("trunks"),
         {text("pbx", "中继号", 30), text("trkcode", "二次出局号", 10), text("ifcharge", "是否二次出局", 2)},
         {QStringLiteral("pbx")}, false, {}},
        {QStringLiteral("账号设置"), QStringLiteral("TabSheet1"), QStringLiteral("exeuser"),
         {text("busername", "账号名称", 20), text("dept", "部门", 20), text("ext", "分机号码", 10),
          {QStringLiteral("pw"), QStringLiteral("随身密码组号"), EditorColumn::AccountNumber, 10},
          readOnly("maxmoney", "押金"), readOnly("symoney", "剩余金额")},
         // A call is charged to the first account with its extension or
         // roaming account number: a second one would never be charged.
         {QStringLiteral("busername"), QStringLiteral("ext"), QStringLiteral("pw")}, false,
         // A roaming account's number is a number: "7" is account 07.
         {QStringLiteral("pw")}},
    };
    return tables;
}

// A new tab has to take the same position in EditorTab and in the list, or the enum value opens
// another table.
const EditorTable &editorTable(EditorTab tab)
{
    return editorTables().at(static_cast<int>(tab));
}

// With OnManualSubmit typed values stay in the model's cache, where the checks and statements()
// find them. setTable comes before setFilter because it resets the model, the filter included. No
// rows are read here; that takes a call of select().
EditorTableModel::EditorTableModel(const EditorTable &layout, QSqlDatabase db, QObject *parent)
    : QSqlTableModel(parent, db), m_layout(layout)
{
    setEditStrategy(OnManualSubmit);
    setTable(layout.table);
    // The local tab: only the local area's rows. A constant of the program,
    // not a user's value.
    if (layout.localArea)
        setFilter(QStringLiteral("areacode='%1'").arg(QLatin1String(TariffTables::LocalAreaCode)));
}

// The deletion mark is a row number, which means nothing once the rows are read again.
bool EditorTableModel::select()
{
    m_deleting = -1;
    if (!QSqlTableModel::select())
        return false;
    // Some drivers deliver rows in batches. The duplicate check and the row loops go by
    // rowCount(), so they would miss the rows not fetched yet.
    while (canFetchMore())
        fetchMore();
    return true;
}

// Field names are compared without regard to case, since the database may spell a column
// differently from the layout.
Qt::ItemFlags EditorTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    const QString field = record().fieldName(index.column());
    for (const EditorColumn &c : m_layout.columns)
        if (c.kind == EditorColumn::ReadOnly && c.field.compare(field, Qt::CaseInsensitive) == 0)
            f &= ~Qt::ItemIsEditable;
    return f;
}

// Only the displayed text of a read-only column is formatted as money. Other roles get the raw
// value, and so does a value that centsOf cannot read.
QVariant EditorTableModel::data(const QModelIndex &index, int role) const
{
    const QVariant v = QSqlTableModel::data(index, role);
    if (role != Qt::DisplayRole || (flags(index) & Qt::ItemIsEditable) || v.isNull())
        return v;
    const QString field = record().fieldName(index.column());
    for (const EditorColumn &c : m_layout.columns)
        if (c.kind == EditorColumn::ReadOnly && c.field.compare(field, Qt::CaseInsensitive) == 0) {
            if (const std::optional<qint64> cents = money::centsOf(v))
                return money::formatCents(*cents);
            break;
        }
    return v;
}

QVariant EditorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QString field = record().fieldName(section);
        for (const EditorColumn &c : m_layout.columns)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                return c.caption;
    }
    return QSqlTableModel::headerData(section, orientation, role);
}

// A position outside the table is moved to its nearest end, so the caller must go on with the row
// returned, not the one it asked for.
int EditorTableModel::addRow(int row)
{
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    return row;
}

// A row that is not yet in the table has no key.
bool EditorTableModel::isNewRow(int row) const
{
    const int id = fieldIndex(QStringLiteral("id"));
    return id >= 0 && data(index(row, id)).isNull();
}

// A column's generated flag is set once a value has been put into it, so a new row without any
// such flag was added but never filled in. It is neither checked nor saved.
bool EditorTableModel::isBlankNewRow(int row) const
{
    if (!isNewRow(row))
        return false;
    const QSqlRecord rec = record(row);
    for (int c = 0; c < rec.count(); ++c)
        if (rec.isGenerated(c))
            return false;
    return true;
}

// The row being deleted counts as unchanged, so a bad value in it cannot stop its own deletion.
// For an inserted row isDirty is true in every cell, even when nothing was typed; callers
// therefore ask isBlankNewRow as well.
bool EditorTableModel::rowChanged(int row) const
{
    if (row == m_deleting)
        return false;
    for (int c = 0; c < columnCount(); ++c)
        if (isDirty(index(row, c)))
            return true;
    return false;
}

// A pending deletion is an edit by itself; without this test storeModels would find nothing to do
// and report success.
bool EditorTableModel::hasEdits() const
{
    if (m_deleting >= 0)
        return true;
    for (int row = 0; row < rowCount(); ++row)
        if (rowChanged(row) && !isBlankNewRow(row))
            return true;
    return false;
}

const EditorColumn *EditorTableModel::layoutColumn(const QString &field) const
{
    for (const EditorColumn &c : m_layout.columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

int EditorTableModel::maxLength(int column) const
{
    const QString field = record().fieldName(column);
    for (const EditorColumn &c : m_layout.columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return c.maxLength;
    return 0;
}

// Returns an empty text for a good value, otherwise the end of a sentence that checkRows completes
// with row, caption and value. The length is taken after trimming, as the value will be stored.
QString EditorTableModel::checkValue(const EditorColumn &column, const QString &text)
{
    const QString t = text.trimmed();
    if (column.maxLength > 0 && t.size() > column.maxLength)
        return QStringLiteral("超过%1个字符").arg(column.maxLength);
    switch (column.kind) {
    case EditorColumn::Whole:
        if (money::parseWhole(t))
            return {};
        // Parsing the rest after the minus sign tells "-5", a negative number, from "-x", which is
        // no number at all.
        if (t.startsWith(QLatin1Char('-')) && money::parseDecimal(t.mid(1), 0))
            return QStringLiteral("不能为负数");
        return QStringLiteral("必须是整数秒数");
    case EditorColumn::Price: {
        if (t.startsWith(QLatin1Char('-')) && money::parseDecimal(t.mid(1), money::MaxScale))
            return QStringLiteral("不能为负数");
        // A number with too many decimals is told so, not called no number.
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        // The text is cut to the allowed decimals and parsed again. With a MaxScale of nine,
        // "0.1234567891" has ten decimals and its first eleven characters are a number, so the
        // message is about the decimals; "0.123456789x" is cut the same way.
        if (dot >= 0 && t.size() - dot - 1 > money::MaxScale
            && money::parseDecimal(t.left(dot + 1 + money::MaxScale), money::MaxScale))
            return QStringLiteral("最多%1位小数").arg(money::MaxScale);
        if (!money::parseDecimal(t, money::MaxScale))
            return QStringLiteral("不是有效的数字");
        return {};
    }
    case EditorColumn::Text:
    case EditorColumn::ReadOnly:
    case EditorColumn::AccountNumber:
        return {};
    }
    return {};
}

// Account numbers are brought to their two-digit form on the way to the database. An empty one is
// left alone, so an account without a number does not gain one.
QString EditorTableModel::storedValue(const EditorColumn &column, const QVariant &typed)
{
    const QString text = storedText(typed);
    if (column.kind != EditorColumn::AccountNumber || text.isEmpty())
        return text;
    return twoDigitAccountNumber(text);
}

// Stops at the first bad value. All layout columns of a changed row are tested, not just the ones
// typed in, so an old bad value in that row also holds up the save. Rows are counted from 1 in the
// message.
QString EditorTableModel::checkRows() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (!rowChanged(row) || isBlankNewRow(row))
            continue;
        for (const EditorColumn &c : m_layout.columns) {
            const int col = fieldIndex(c.field);
            if (col < 0)
                continue;
            const QString value = storedText(data(index(row, col)));
            const QString why = checkValue(c, value);
            if (!why.isEmpty())
                return QStringLiteral("第%1行“%2”的值“%3”%4，未保存！").arg(row + 1).arg(c.caption, value, why);
        }
    }
    return {};
}

// Compares the rows held by the model, without asking the database, and reports the first clash.
// Each field is unique by itself, not in combination with the others. Empty values are skipped, so
// many accounts can have no extension or no number.
QString EditorTableModel::checkUnique() const
{
    for (const QString &field : m_layout.uniqueFields) {
        const int col = fieldIndex(field);
        if (col < 0)
            continue;
        QString caption = field;
        for (const EditorColumn &c : m_layout.columns)
            if (c.field == field)
                caption = c.caption;
        const bool numbers = m_layout.numberFields.contains(field);
        // Maps a value to the first row that has it. Later rows need comparing with that one only:
        // a changed duplicate is either that row itself or is caught when its own turn comes.
        QHash<QString, int> first;
        for (int row = 0; row < rowCount(); ++row) {
            if (row == m_deleting || isBlankNewRow(row))
                continue;
            const QString value = storedText(data(index(row, col)));
            if (value.isEmpty())
                continue;
            const QString key = numbers ? numberKey(value) : value;
            const auto it = first.constFind(key);
            if (it == first.constEnd()) {
                first.insert(key, row);
                continue;
            }
            // Old duplicates that nobody touches do not stop other edits.
            if (!rowChanged(row) && !rowChanged(*it))
                continue;
            const QString earlier = storedText(data(index(*it, col)));
            // Two spellings of one number, such as "7" and "07", get a message showing both, since
            // "the same value" would puzzle someone looking at the cells.
            if (earlier == value)
                return QStringLiteral("第%1行与第%2行的“%3”都是“%4”，不能重复，未保存！")
                    .arg(*it + 1)
                    .arg(row + 1)
                    .arg(caption, value);
            return QStringLiteral("第%1行的“%3”“%4”与第%2行的“%5”是同一个号码，不能重复，未保存！")
                .arg(*it + 1)
                .arg(row + 1)
                .arg(caption, earlier, value);
        }
    }
    return {};
}

// The values come first, so duplicates are looked for only when each changed row can be read.
QString EditorTableModel::check() const
{
    if (QString bad = checkRows(); !bad.isEmpty())
        return bad;
    return checkUnique();
}

// Turns the pending edits into SQL in row order without altering the model, so a refused save
// leaves them all in place. Names are quoted by the driver and values go in through placeholders,
// in the order of the columns.
QVector<EditorTableModel::Statement> EditorTableModel::statements() const
{
    QSqlDriver *driver = database().driver();
    auto name = [driver](const QString &field) { return driver->escapeIdentifier(field, QSqlDriver::FieldName); };
    const QString table = driver->escapeIdentifier(m_layout.table, QSqlDriver::TableName);
    const int id = fieldIndex(QStringLiteral("id"));
    // Stays -1 for tables without a local area, which switches off both the skipping and the
    // adding of that column below.
    const int area = m_layout.localArea ? fieldIndex(QStringLiteral("areacode")) : -1;
    QVector<Statement> out;
    for (int row = 0; row < rowCount(); ++row) {
        if (row == m_deleting) {
            out.push_back({QStringLiteral("delete from %1 where %2=?").arg(table, name(QStringLiteral("id"))),
                           {data(index(row, id))}});
            continue;
        }
        if (!rowChanged(row) || isBlankNewRow(row))
            continue;
        // The columns typed in; the local tab's rows always get the local
        // area code.
        QStringList fields;
        QVariantList values;
        const QSqlRecord rec = record(row);
        // Takes just the columns given a value, so an update leaves the others as the database has
        // them. The flags tell this only for a row with edits, which is why rowChanged is asked
        // first. The area code is skipped here and added once after the loop; naming it twice
        // would make the statement invalid.
        for (int c = 0; c < rec.count(); ++c) {
            if (c == id || c == area || !rec.isGenerated(c))
                continue;
            fields << name(rec.fieldName(c));
            const EditorColumn *shown = layoutColumn(rec.fieldName(c));
            values << (shown ? storedValue(*shown, rec.value(c)) : storedText(rec.value(c)));
        }
        if (area >= 0) {
            fields << name(rec.fieldName(area));
            values << QString::fromLatin1(TariffTables::LocalAreaCode);
        }
        // An insert leaves the id out, so the database assigns it; the row shows it after the next
        // select().
        if (isNewRow(row)) {
            QStringList marks;
            for (qsizetype i = 0; i < fields.size(); ++i)
                marks << QStringLiteral("?");
            out.push_back({QStringLiteral("insert into %1 (%2) values (%3)")
                               .arg(table, fields.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                           values});
        } else {
            if (fields.isEmpty())
                continue;
            // The id goes last because its placeholder stands in the where clause, after those of
            // the set list. Two fields a and b give "set a=?,b=? where id=?" with three values.
            values << data(index(row, id));
            out.push_back({QStringLiteral("update %1 set %2=? where %3=?")
                               .arg(table, fields.join(QStringLiteral("=?,")), name(QStringLiteral("id"))),
                           values});
        }
    }
    return out;
}

namespace {

// The common path of saving one table or several. Null entries in `models` are allowed and
// skipped, and having nothing to save is a success. On failure `refused` receives a position in
// `models`, so the caller can show the right tab.
bool storeModels(const QVector<EditorTableModel *> &models, QString *message, int *refused, bool nameTabs)
{
    auto fail = [&](int i, const QString &text) {
        if (message)
            *message = nameTabs ? models[i]->layout().tab + QStringLiteral("：") + text : text;
        if (refused)
            *refused = i;
        return false;
    };
    // Holds positions in `models`, not pointers, so a failure can be reported by position.
    QVector<int> changed;
    for (int i = 0; i < models.size(); ++i)
        if (models[i] && models[i]->hasEdits())
            changed << i;
    if (changed.isEmpty())
        return true;
    // All tabs are checked before any is written, so a bad value in the last one stops the save
    // while the database is untouched.
    for (int i : std::as_const(changed))
        if (const QString bad = models[i]->check(); !bad.isEmpty())
            return fail(i, bad);

    // Every change of every tab in one transaction, on the writer's
    // connection; `failedAt` says which tab's statement was refused.
    QVector<QVector<EditorTableModel::Statement>> work;
    // Statements and values are copied out of the models here. The work below then needs no model
    // and can still run when one has been closed.
    for (int i : std::as_const(changed))
        work.push_back(models[i]->statements());
    // Shared between the work and this function, because the work is a copied closure and a plain
    // captured int would change only in the copy. It stays -1 when no single statement was at
    // fault, as when the commit fails.
    auto failedAt = std::make_shared<int>(-1);
    const SqlWork store = [work, failedAt](QSqlDatabase db, QString *error) {
        SqlTransaction tx(db);
        if (!tx.isOpen()) {
            *error = tx.error();
            return false;
        }
        QSqlQuery q(db);
        for (qsizetype m = 0; m < work.size(); ++m)
            for (const EditorTableModel::Statement &st : work[m]) {
                q.prepare(st.sql);
                for (const QVariant &v : st.values)
                    q.addBindValue(v);
                if (!q.exec()) {
                    *error = q.lastError().text();
                    *failedAt = int(m);
                    return false;
                }
            }
        // Releases the last statement before the commit, as some databases refuse to commit while
        // one is still active.
        q.finish();
        if (!tx.commit()) {
            *error = tx.error();
            return false;
        }
        return true;
    };
    // The first changed model lends its writer and connection for the changes of all tabs, so the
    // models passed together have to belong to the same database.
    EditorTableModel *first = models[changed.first()];
    // The tables may be closed while the writer waits: what is gone is not
    // touched after.
    QVector<QPointer<EditorTableModel>> kept;
    for (EditorTableModel *m : models)
        kept << QPointer<EditorTableModel>(m);
    QString error;
    const bool stored = databasewriter::write(first->writer, first->database(), store, &error);
    // Turns a position in `work` back into one in `models`: with tabs 2 and 5 changed, a failedAt
    // of 1 means tab 5. Without a refused statement the first changed tab is named.
    const int failed = *failedAt >= 0 ? changed[*failedAt] : changed.first();
    if (!stored && databasewriter::wasDropped(error)) {
        // Called off before it ran: every edit stays, nothing is told.
        if (message)
            message->clear();
        return false;
    }
    // `fail` reads the tab's name from the model, so it is called only when that model still
    // exists.
    if (!stored)
        return kept[failed] ? fail(failed, databasewriter::refusedText(QStringLiteral("保存"), error)) : false;
    // Reading the tables again clears the edit marks and the deletion mark and brings in the ids
    // of new rows. Unchanged tabs are not reloaded.
    for (int i : std::as_const(changed))
        if (kept[i])
            kept[i]->select();
    return true;
}

} // namespace

bool saveAll(const QVector<EditorTableModel *> &models, QString *message, int *refused)
{
    return storeModels(models, message, refused, true);
}

// Only one table is involved, so the message goes without the tab's name.
bool EditorTableModel::save(QString *message)
{
    return storeModels({this}, message, nullptr, false);
}

// Deletes at once instead of waiting for a later save, and writes the table's other pending edits
// in the same transaction. A bad value elsewhere in the table therefore stops the deletion too. A
// row outside the table counts as done.
bool EditorTableModel::deleteRow(int row, QString *message)
{
    if (row < 0 || row >= rowCount())
        return true;
    if (isNewRow(row)) {
        revertRow(row); // a new row is dropped
        return true;
    }
    // This mark is how statements() learns to write a delete for the row. A successful save clears
    // it through select().
    m_deleting = row;
    const QPointer<EditorTableModel> self(this);
    if (save(message))
        return true;
    // The model may have been destroyed while the save waited, so the mark is taken back only if
    // it still exists. Without that, the row would be deleted by the next save.
    if (self)
        m_deleting = -1;
    return false;
}
