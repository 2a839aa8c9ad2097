#pragma once
#include "store/databasewriter.h"

#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>
#include <QVector>

// The accounting tables as the tariff and account editor (资费设置) shows
// them: one tab per table, its grid columns in order with their captions,
// which columns hold numbers the pricing engine reads, which are read-only,
// how many characters a column holds, and which values must be unique.
struct EditorColumn {
    enum Kind {
        Text,     // free text
        Whole,    // whole seconds, never negative ("" counts as 0)
        Price,    // a price, at most money::MaxScale decimals ("" counts as 0)
        ReadOnly, // shown, never edited here (deposits and balances)
        // A roaming account number (随身密码组号): free text, but one or two
        // digits are stored as two ("6" as "06"), the form a call record
        // carries, so the account a call names is the one typed here.
        AccountNumber,
    };
    QString field;
    QString caption;
    Kind kind = Text;
    int maxLength = 0; // characters the column holds; 0: no limit
};

struct EditorTable {
    QString tab;        // tab caption
    QString objectName; // TabSheet7 ...
    QString table;      // database table
    QVector<EditorColumn> columns;
    // Columns whose non-empty values may appear in one row only.
    QStringList uniqueFields;
    // The local tab: only rows of the local area code, and every row it
    // stores gets that code.
    bool localArea = false;
    // Unique fields whose values of digits are numbers: "7" and "07" are
    // the same value.
    QStringList numberFields;
};

// The seven tabs in their order: 本地资费, 长途资费, 话务类型及延时, 中继计费参数,
// 地区表, 二次拨号设置, 账号设置.
const QVector<EditorTable> &editorTables();
enum class EditorTab { Local, Long, CallType, TrunkTariff, Area, SecondStage, Accounts };
const EditorTable &editorTable(EditorTab tab);

// One tab's rows over the shared connection. Edits are kept in the model
// until 保存 stores them; 保存 checks every changed row first and stores all
// of them in one transaction or none. Values are stored trimmed. The model
// writes the rows itself and marks nothing as stored until the transaction
// is committed, so a save the database refuses part-way leaves every edit
// pending for the next save. The statements run through the database's one
// writer when the model has one (`writer`, which also has the call pricing
// read its tariff rows again in the same turn), else on its own connection
// (whose commit the pricing notices), so a stored change prices the next
// call.
class EditorTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    EditorTableModel(const EditorTable &layout, QSqlDatabase db, QObject *parent = nullptr);

    const EditorTable &layout() const { return m_layout; }
    // The model column of a field (-1 when the table lacks it).
    int column(const QString &field) const { return fieldIndex(field); }

    // (Re)reads the rows, all of them, so the count is the table's.
    bool select() override;
    int count() const { return rowCount(); }

    bool hasChanges() const { return isDirty(); }
    // Something 保存 would store: a changed row, or a new row in which
    // something was typed.
    bool hasEdits() const;

    // 添加: a new empty row at `row` (clamped), to be filled in the grid.
    // Returns the row it stands in.
    int addRow(int row);
    // 保存: checks and stores every changed row. Without changes, or with
    // only new rows in which nothing was typed, nothing happens (the new
    // rows stay open) and the result is true. A refused value or a
    // duplicate gives false and `message` names the row and column; nothing
    // is written then and the edits stay for correction. False with an
    // empty `message`: the write was called off before it ran (the wait
    // window's 取消); nothing was written, the edits stay, nothing is told.
    bool save(QString *message);
    // 删除 after the question was answered Yes: a new row is dropped; a
    // stored row is deleted from the table at once (with the other pending
    // changes, which must pass the same checks).
    bool deleteRow(int row, QString *message);
    // 取消: drops every unsaved change.
    void cancel() { revertAll(); }

    // The checks 保存 makes before it writes: the message naming the first
    // refused row and column, empty when every changed row passes.
    QString check() const;
    // The statements that write every pending change, each with its values.
    // The model stays as it is: once they were committed, select() shows the
    // stored rows; after a rollback the edits are still pending.
    struct Statement {
        QString sql;
        QVariantList values;
    };
    QVector<Statement> statements() const;

    // Where 保存 runs its statements (the database's one writer); unset: on
    // the model's own connection.
    DatabaseWriter writer;

    // The check of one value of a column; empty when it is acceptable.
    static QString checkValue(const EditorColumn &column, const QString &text);
    // What 保存 stores for a value typed into a column: the text without
    // leading and trailing blanks (never NULL), an account number in its
    // two-digit form.
    static QString storedValue(const EditorColumn &column, const QVariant &typed);
    // The characters a model column holds; 0 when it has no limit.
    int maxLength(int column) const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The read-only deposit and balance show as money ("-12.00"); a value
    // that is not a number shows as stored.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The layout's column of a table field; null for a field not shown.
    const EditorColumn *layoutColumn(const QString &field) const;
    bool isNewRow(int row) const;
    bool isBlankNewRow(int row) const;
    bool rowChanged(int row) const;
    QString checkRows() const;
    QString checkUnique() const;

    EditorTable m_layout;
    int m_deleting = -1; // the row deleteRow marked for deletion
};

// 保存 of several tabs at once (closing the window with unsaved edits):
// every tab's rows are checked first, then all of them are stored in one
// transaction or none. A refusal gives false, `message` names the tab, row
// and column, and `refused` (when given) the index of that tab's model; the
// edits of every tab stay pending then. A write called off before it ran
// gives false with an empty `message` and `refused` untouched.
bool saveAll(const QVector<EditorTableModel *> &models, QString *message, int *refused = nullptr);
