// The call accounting office: the tariff and account editor, the call-type
// colours of the live call list, and the main window's accounting tabs,
// against a real database.
#include "test_billing_fixture.h"

#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "app/loginmaster.h"
#include "app/userstore.h"
#include "billing/billingswitch.h"
#include "config/memorymap.h"
#include "core/linkstate.h"
#include "pbxsim/simulator.h"
#include "store/gbk.h"
#include "store/programfolder.h"
#include "billing/calllist.h"
#include "billing/callquerypage.h"
#include "billing/callrows.h"
#include "billing/callreport.h"
#include "billing/calltypecolors.h"
#include "billing/calltypecolorwindow.h"
#include "billing/clearcallspassworddialog.h"
#include "billing/gridexport.h"
#include "billing/chargestatisticswindow.h"
#include "billing/tariffeditor.h"
#include "billing/tariffeditorwindow.h"

#include <QApplication>
#include <QShowEvent>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLibraryInfo>
#include <QTranslator>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

#include <memory>
#include <optional>

#include <tuple>

namespace {

// Runs one query and returns its first column as text, in result order. A query that fails is
// recorded as a test failure and gives an empty list, so callers that take value(0) then compare
// against an empty string. NULL becomes an empty string as well, which is how a missing value is
// expected below.
QStringList column(QSqlDatabase db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Types a value into a cell addressed by database field name, so the tests do not depend on column
// positions. The ASSERT ends this helper alone: the calling test carries on after a refused
// setData, with the failure recorded.
void setCell(EditorTableModel &m, int row, const char *field, const QString &value)
{
    ASSERT_TRUE(m.setData(m.index(row, m.column(QString::fromLatin1(field))), value)) << field;
}

// Reads a cell as the grid would show it (the display role). Edits that are pending therefore
// appear here before they are stored, while column() and tableRows() show what the database holds.
QString cell(const EditorTableModel &m, int row, const char *field)
{
    return m.data(m.index(row, m.column(QString::fromLatin1(field)))).toString();
}

// Every row of a table in table order, all columns.
QString tableRows(QSqlDatabase db, const QString &table)
{
    // Rows are ordered by rowid, so two snapshots of an untouched table are equal text and a plain
    // comparison tells whether a refused save wrote something. NULL and empty text both come out
    // as an empty piece between commas.
    QStringList rows;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select * from %1 order by rowid").arg(table)));
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i).toString();
        rows << r.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('\n'));
}

// Starts the console on a new database in the test's program folder.
void startOnNewDatabase(ConsoleCore &core)
{
    // The database must exist at the default path before core.start(), and the last check proves
    // that the start really opened it. The ASSERTs leave this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    QString err;
    ASSERT_TRUE(Database::create(Database::defaultPath(), &err)) << err.toStdString();
    core.start();
    ASSERT_TRUE(Data1().isOpen());
}

// Finds the first row whose shown text equals the value exactly, blanks included, or gives -1.
// With duplicate values it is the upper row that is returned. Row numbers shift when rows are
// added or deleted, so look the row up again after such a step.
int rowOf(const EditorTableModel &m, const char *field, const QString &value)
{
    for (int r = 0; r < m.rowCount(); ++r)
        if (cell(m, r, field) == value)
            return r;
    return -1;
}

} // namespace

// ---------------------------------------------------------------- editor

TEST(TariffEditor, LocalTabShowsAndStoresOnlyTheLocalArea)
{
    BillingFixture fx;
    EditorTableModel local(editorTable(EditorTab::Local), fx.data.db());
    ASSERT_TRUE(local.select());
    // Taken from the table rather than written as a number, so new 020 tariffs in the fixture do
    // not disturb this test. At present it is 15: sixteen rows less the one of area 021.
    const int local020 = column(fx.data.db(), QStringLiteral("select count(*) from localprice where areacode='020'"))
                             .value(0)
                             .toInt();
    EXPECT_EQ(local.count(), local020);
    EXPECT_EQ(rowOf(local, "headnbr", QStringLiteral("5555")), -1); // area 021 is not shown

    // A new row typed here belongs to the local area and stays in view.
    const int row = local.addRow(0);
    // A row counts as soon as it is added, before anything has been saved.
    EXPECT_EQ(local.count(), local020 + 1);
    setCell(local, row, "headnbr", QStringLiteral("2345"));
    setCell(local, row, "segment", QStringLiteral("60"));
    setCell(local, row, "price", QStringLiteral("0.15"));
    QString message;
    ASSERT_TRUE(local.save(&message)) << message.toStdString();
    EXPECT_EQ(local.count(), local020 + 1);
    // No area code was typed above, so the 020 found here must have been filled in by the model.
    // Without it the row would belong to no area and would drop out of the local view after the
    // save.
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select areacode from localprice where headnbr='2345'")),
              QStringList{QStringLiteral("020")});
    EXPECT_GE(rowOf(local, "headnbr", QStringLiteral("2345")), 0);
}

// Follows one table of three rows through add, save, cancel and delete, comparing two views at
// each step: count(), which includes a row still being added, and the SQL count, which sees stored
// rows alone.
TEST(TariffEditor, CountsFollowAddSaveDeleteAndCancel)
{
    BillingFixture fx;
    EditorTableModel area(editorTable(EditorTab::Area), fx.data.db());
    ASSERT_TRUE(area.select());
    ASSERT_EQ(area.count(), 3);
    QString message;

    // 保存 right after 添加 with nothing typed: nothing stored, the row stays open.
    area.addRow(1);
    EXPECT_EQ(area.count(), 4);
    // An untouched new row is skipped, not refused: save() reports success, the table still has
    // three rows and the row remains open for typing, which is why count() stays at 4.
    EXPECT_TRUE(area.save(&message));
    EXPECT_EQ(area.count(), 4);
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select count(*) from long0")).value(0), QStringLiteral("3"));
    // 取消 drops it.
    area.cancel();
    EXPECT_EQ(area.count(), 3);

    // Add, fill, save.
    const int row = area.addRow(3);
    // addRow() returns the row it made, and the three cells are filled through that index. Here
    // the row goes in at position 3, after the three stored ones.
    setCell(area, row, "ids", QStringLiteral("021"));
    setCell(area, row, "chs", QStringLiteral("上海"));
    setCell(area, row, "ids2", QStringLiteral("2"));
    ASSERT_TRUE(area.save(&message)) << message.toStdString();
    EXPECT_EQ(area.count(), 4);
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select chs from long0 where ids='021'")),
              QStringList{QStringLiteral("上海")});

    // An edit cancelled is not stored.
    const int bj = rowOf(area, "ids", QStringLiteral("010"));
    // The row was looked up after the save above, so the index is current. cancel() drops the edit
    // without moving rows, and the same index can be used to check that 北京 is back.
    setCell(area, bj, "chs", QStringLiteral("改了"));
    area.cancel();
    EXPECT_EQ(cell(area, bj, "chs"), QStringLiteral("北京"));
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select chs from long0 where ids='010'")),
              QStringList{QStringLiteral("北京")});

    // Delete one stored row: gone from the table at once.
    ASSERT_TRUE(area.deleteRow(rowOf(area, "ids", QStringLiteral("021")), &message)) << message.toStdString();
    // The delete needs no further save: both the count and the table have lost the row when
    // deleteRow() returns.
    EXPECT_EQ(area.count(), 3);
    EXPECT_TRUE(column(fx.data.db(), QStringLiteral("select ids from long0 where ids='021'")).isEmpty());
    // Deleting a row being added drops only that row.
    area.addRow(0);
    EXPECT_EQ(area.count(), 4);
    // The row was inserted at position 0 and never stored, so deleting row 0 drops the pending
    // row. The SQL count below stays at 3, which proves that no stored row went in its place.
    ASSERT_TRUE(area.deleteRow(0, &message));
    EXPECT_EQ(area.count(), 3);
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select count(*) from long0")).value(0), QStringLiteral("3"));
}

namespace {

// One value typed into one cell, and what comes of it.
struct TypedValue {
    // Picks the layout, and through it the database table the case works on.
    EditorTab tab;
    const char *key;    // headnbr / Trk / busername of the edited row ("" adds a row)
    // The database field name, not the caption; the refusal messages name the caption instead, as
    // price appears as 计次费率.
    const char *field;
    const char *value;
    const char *expected; // the message of a refused save, the value stored
};

// The row whose first grid column holds `key`, or a new row when it is empty.
int editedRow(EditorTableModel &m, const char *key)
{
    // Tests the first character, so the key may be empty but must not be a null pointer. A new row
    // goes in at the top, which makes it row 1 in messages and pushes the stored rows down by one.
    if (!*key)
        return m.addRow(0);
    // The key is searched in the first column of the tab's layout, so reordering a layout's
    // columns changes what the keys in the case tables refer to. A key that is not found gives -1,
    // which the callers check.
    return rowOf(m, m.layout().columns.first().field.toLatin1().constData(), QString::fromUtf8(key));
}

} // namespace

// Covers three kinds of refusal: badly formed numbers, duplicate keys and values too long for the
// column. In each the message must name the row as the user counts it (from 1), the column caption
// and the value, and neither the table nor the typed text may change.
TEST(TariffEditor, RefusedSavesNameRowAndColumnAndWriteNothing)
{
    // Duplicate messages name the upper row first. A new account 张三 is added at row 1 and clashes
    // with the stored 张三, now row 2; typing 802 for 李四 clashes the other way round, yet still
    // reads 第1行与第2行. The length cases exceed their limit by one, for example 21 characters where
    // 20 fit.
    const TypedValue cases[] = {
        {EditorTab::Local, "8765", "price", "abc", "第1行“计次费率”的值“abc”不是有效的数字，未保存！"},
        {EditorTab::Local, "8765", "segment", "-60", "第1行“计次时长”的值“-60”不能为负数，未保存！"},
        {EditorTab::Local, "8765", "beginsegment", "1.5", "第1行“起步时长”的值“1.5”必须是整数秒数，未保存！"},
        {EditorTab::Local, "8765", "beginprice", "0.1234567891", "第1行“起步费率”的值“0.1234567891”最多9位小数，未保存！"},
        {EditorTab::Local, "8765", "price", "-0.10", "第1行“计次费率”的值“-0.10”不能为负数，未保存！"},
        {EditorTab::Long, "001", "price", "8,00", "第1行“计费费率”的值“8,00”不是有效的数字，未保存！"},
        {EditorTab::CallType, "1", "Delay", "ten", "第1行“延时时间”的值“ten”必须是整数秒数，未保存！"},
        {EditorTab::Local, "CITY", "headnbr", "8765", "第1行与第2行的“字头”都是“8765”，不能重复，未保存！"},
        {EditorTab::Long, "0011", "headnbr", "001", "第1行与第2行的“长途区号”都是“001”，不能重复，未保存！"},
        {EditorTab::Accounts, "", "busername", "张三", "第1行与第2行的“账号名称”都是“张三”，不能重复，未保存！"},
        {EditorTab::TrunkTariff, "", "Trk", "05", "第1行与第2行的“中继线”都是“05”，不能重复，未保存！"},
        // Two accounts with one extension: calls would be charged to the first only.
        {EditorTab::Accounts, "李四", "ext", "802", "第1行与第2行的“分机号码”都是“802”，不能重复，未保存！"},
        {EditorTab::Accounts, "李四", "ext", " 802 ", "第1行与第2行的“分机号码”都是“802”，不能重复，未保存！"},
        {EditorTab::Accounts, "", "busername", " 张三", "第1行与第2行的“账号名称”都是“张三”，不能重复，未保存！"},
        // What the columns hold, counted without the blanks around.
        {EditorTab::Accounts, "张三", "busername", "一二三四五六七八九十一二三四五六七八九十一",
         "第1行“账号名称”的值“一二三四五六七八九十一二三四五六七八九十一”超过20个字符，未保存！"},
        {EditorTab::Accounts, "李四", "dept", "财务部财务部财务部财务部财务部财务部财务部",
         "第2行“部门”的值“财务部财务部财务部财务部财务部财务部财务部”超过20个字符，未保存！"},
        {EditorTab::Accounts, "李四", "ext", "80018001801", "第2行“分机号码”的值“80018001801”超过10个字符，未保存！"},
        {EditorTab::Accounts, "", "pw", "01234567890", "第1行“随身密码组号”的值“01234567890”超过10个字符，未保存！"},
        {EditorTab::SecondStage, "03", "ifcharge", "yes", "第1行“是否二次出局”的值“yes”超过2个字符，未保存！"},
        {EditorTab::SecondStage, "04", "trkcode", "12345678901", "第2行“二次出局号”的值“12345678901”超过10个字符，未保存！"},
        {EditorTab::SecondStage, "08", "pbx", "0123456789012345678901234567890",
         "第3行“中继号”的值“0123456789012345678901234567890”超过30个字符，未保存！"},
    };
    for (const TypedValue &c : cases) {
        // A fresh fixture for each case: the refused edit stays pending in its model, and a shared
        // one would mix the cases and shift the row numbers.
        BillingFixture fx;
        const EditorTable &layout = editorTable(c.tab);
        const QString table = layout.table;
        // Taken before the model exists, so the later comparison covers the whole table and not
        // just the edited row.
        const QString snapshot = tableRows(fx.data.db(), table);
        EditorTableModel m(layout, fx.data.db());
        ASSERT_TRUE(m.select());
        const int row = editedRow(m, c.key);
        ASSERT_GE(row, 0) << c.key;
        setCell(m, row, c.field, QString::fromUtf8(c.value));
        QString message;
        // The message is checked next, so a save refused for another reason than the intended one
        // fails the case as well.
        EXPECT_FALSE(m.save(&message)) << c.field << " " << c.value;
        // Rows are counted in the grid's order (the fixture's rows in table order).
        EXPECT_EQ(message, QString::fromUtf8(c.expected));
        // Nothing written; the edit stays for correction.
        EXPECT_EQ(tableRows(fx.data.db(), table), snapshot) << c.value;
        // A refusal must leave the edit pending. The cell still holds the text exactly as typed:
        // for the case " 802 " the blanks are still there, although the message quotes it as 802.
        EXPECT_TRUE(m.hasChanges());
        EXPECT_EQ(cell(m, row, c.field), QString::fromUtf8(c.value));
    }
}

// The counterpart of the refusals: values that must pass the check, and duplicates already in the
// table, which block a save only when one of their own rows is edited.
TEST(TariffEditor, AcceptedValuesAndOldDuplicatesDoNotBlockOtherEdits)
{
    // checkValue() answers with an empty text when the value is acceptable. A whole-number column
    // takes an empty cell, zero and blanks around the digits.
    for (const char *v : {"", "0", "60", " 60 "})
        EXPECT_TRUE(EditorTableModel::checkValue({QStringLiteral("segment"), {}, EditorColumn::Whole},
                                                 QString::fromUtf8(v))
                        .isEmpty())
            << v;
    // A price may be left empty, may start with the decimal point as in .5 and may have several
    // decimals.
    for (const char *v : {"", "0", "0.3", ".5", "12", "0.1234"})
        EXPECT_TRUE(EditorTableModel::checkValue({QStringLiteral("price"), {}, EditorColumn::Price},
                                                 QString::fromUtf8(v))
                        .isEmpty())
            << v;

    BillingFixture fx;
    // Written past the model, whose own check would refuse a second 010. The table now holds a
    // duplicate from before the edit.
    QSqlQuery(fx.data.db()).exec(QStringLiteral("insert into long0 (ids,chs,ids2) values ('010','北京旧','2')"));
    EditorTableModel area(editorTable(EditorTab::Area), fx.data.db());
    ASSERT_TRUE(area.select());
    // The edited row is not one of the two 010 rows, so the duplicate must not stand in its way.
    setCell(area, rowOf(area, "ids", QStringLiteral("075512")), "chs", QStringLiteral("南山"));
    QString message;
    EXPECT_TRUE(area.save(&message)) << message.toStdString();
    // Touching one of the two old duplicates is refused.
    setCell(area, rowOf(area, "chs", QStringLiteral("北京旧")), "chs", QStringLiteral("北京2"));
    // This edit changes chs and leaves the duplicated ids alone, yet the save is refused: the
    // check applies to the edited row as a whole, not just to the changed cell.
    EXPECT_FALSE(area.save(&message));
    EXPECT_TRUE(message.contains(QStringLiteral("“010”"))) << message.toStdString();
}

// The account tab hides or locks what must not be edited by hand. The balances can be seen but not
// changed, passorlev is not shown at all, and saving another field must leave both as they were.
TEST(TariffEditor, AccountTabShowsBalancesReadOnlyAndNeverTheSavedState)
{
    BillingFixture fx;
    // Gives 李四 a value in a column the grid does not show, so that the save at the end can prove
    // it survives.
    QSqlQuery(fx.data.db()).exec(QStringLiteral("update exeuser set passorlev='1040' where busername='李四'"));
    EditorTableModel accounts(editorTable(EditorTab::Accounts), fx.data.db());
    ASSERT_TRUE(accounts.select());
    const int li = rowOf(accounts, "busername", QStringLiteral("李四"));
    ASSERT_GE(li, 0);
    // Both money columns lack the editable flag; the department below has it, which shows that the
    // lock is per column and not on the whole row.
    for (const char *f : {"maxmoney", "symoney"})
        EXPECT_FALSE(accounts.flags(accounts.index(li, accounts.column(QString::fromLatin1(f)))) & Qt::ItemIsEditable)
            << f;
    EXPECT_TRUE(accounts.flags(accounts.index(li, accounts.column(QStringLiteral("dept")))) & Qt::ItemIsEditable);
    // Deposits and balances show as money, whatever form they are stored in.
    QSqlQuery(fx.data.db()).exec(QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) values "
                                                "('欠费一','901',100.5,-12),('欠费二','902',0,'-0.50')"));
    // The two accounts were inserted behind the model's back, so it must read the table again
    // before they can be found.
    ASSERT_TRUE(accounts.select());
    // Numbers and texts are stored mixed on purpose: 100.5 must show as 100.50, -12 as -12.00, 0
    // as 0.00, and the text -0.50 unchanged. A negative balance keeps its sign.
    for (const auto &[name, deposit, balance] : {std::tuple{"欠费一", "100.50", "-12.00"}, std::tuple{"欠费二", "0.00", "-0.50"}}) {
        const int row = rowOf(accounts, "busername", QString::fromUtf8(name));
        ASSERT_GE(row, 0) << name;
        EXPECT_EQ(accounts.index(row, accounts.column(QStringLiteral("maxmoney"))).data().toString(), QLatin1String(deposit));
        EXPECT_EQ(accounts.index(row, accounts.column(QStringLiteral("symoney"))).data().toString(), QLatin1String(balance));
    }

    // The window shows the six grid columns only.
    TariffEditorWindow form([&] { return fx.data.db(); }, [](int) { return true; });
    // Loads the models without showing the window, which is enough to inspect the grids.
    form.openTables();
    QTableView *grid = form.grid(EditorTab::Accounts);
    QStringList shown;
    // Walks the columns in the order they appear on screen and maps each to its model column.
    // Titles are thus compared in visual order, and a column that was moved or unhidden would
    // break the comparison.
    for (int v = 0; v < grid->model()->columnCount(); ++v) {
        const int c = grid->horizontalHeader()->logicalIndex(v);
        if (!grid->isColumnHidden(c))
            shown << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("账号名称"), QStringLiteral("部门"), QStringLiteral("分机号码"),
                                  QStringLiteral("随身密码组号"), QStringLiteral("押金"), QStringLiteral("剩余金额")}));

    // Editing the department keeps the saved state and the balance.
    setCell(*form.model(EditorTab::Accounts), li, "dept", QStringLiteral("后勤"));
    // li was found in a separate model and is used as a row of the window's model. That holds
    // because both list the same table in the same order and the two added accounts come after 李四.
    form.act(EditorTab::Accounts, TariffEditorWindow::Save);
    // The balance must come back as the stored 5, not as the 5.00 the grid shows: a save that
    // wrote display text back would give 后勤,1040,5.00. Joining with || would also turn the whole
    // text into NULL if one of the three were lost.
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select dept||','||passorlev||','||symoney from exeuser where "
                                                  "busername='李四'")),
              QStringList{QStringLiteral("后勤,1040,5")});
}

// Drives the window through act(), the path its buttons use. Rights are asked for through a
// callback at the time of each action, so the flags below can be changed while the window is open.
TEST(TariffEditor, WindowButtonsAskBeforeDeletingAndCheckRights)
{
    BillingFixture fx;
    // Both flags are captured by reference: changing one later is like taking the right away from
    // a user whose window is already open.
    bool tariffs = true, accounts = false;
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("电话交换机管理系统"));
    // Right 7 decides on the tariff tabs; the other number asked for here is the account right.
    // Keeping them apart lets the test allow tariffs while accounts are refused.
    TariffEditorWindow form([&] { return fx.data.db(); }, [&](int right) { return right == 7 ? tariffs : accounts; },
                            &mainWindow);
    form.openTables();
    // The shared fixture holds 15 local tariffs (area 020) and 3 trunk tariffs.
    EXPECT_EQ(form.countLabel(EditorTab::Local)->text(), QStringLiteral("记录数：15"));
    EXPECT_EQ(form.countLabel(EditorTab::TrunkTariff)->text(), QStringLiteral("记录数：3"));
    EXPECT_EQ(form.button(EditorTab::Local, TariffEditorWindow::Delete)->objectName(), QStringLiteral("Button18"));
    EXPECT_EQ(form.button(EditorTab::Accounts, TariffEditorWindow::Save)->objectName(), QStringLiteral("Button63"));

    // No keeps the row.
    fx.home.prompts.answer = false;
    form.act(EditorTab::TrunkTariff, TariffEditorWindow::Last);
    form.act(EditorTab::TrunkTariff, TariffEditorWindow::Delete);
    // Exactly one question so far: moving to the last row asked nothing.
    EXPECT_EQ(fx.home.prompts.questions, QStringList{QStringLiteral("确认要删除数据吗？")});
    // Under the main window's caption, not "警告".
    EXPECT_EQ(fx.home.prompts.questionTitles, QStringList{QStringLiteral("电话交换机管理系统")});
    EXPECT_EQ(form.countLabel(EditorTab::TrunkTariff)->text(), QStringLiteral("记录数：3"));
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select count(*) from trk")).value(0), QStringLiteral("3"));
    // Yes deletes the current row.
    fx.home.prompts.answer = true;
    // The refused delete left the current row where it was, on the last one, so 07 goes and 05 and
    // 06 remain.
    form.act(EditorTab::TrunkTariff, TariffEditorWindow::Delete);
    EXPECT_EQ(form.countLabel(EditorTab::TrunkTariff)->text(), QStringLiteral("记录数：2"));
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select Trk from trk order by rowid")),
              (QStringList{QStringLiteral("05"), QStringLiteral("06")}));
    // Add counts at once.
    form.act(EditorTab::Local, TariffEditorWindow::Add);
    EXPECT_EQ(form.countLabel(EditorTab::Local)->text(), QStringLiteral("记录数：16"));
    // Cancel takes the new row back out, so nothing is pending when the window is closed at the
    // end.
    form.act(EditorTab::Local, TariffEditorWindow::Cancel);
    EXPECT_EQ(form.countLabel(EditorTab::Local)->text(), QStringLiteral("记录数：15"));

    // Without a8 the account tab is hidden and its buttons do nothing.
    form.showTab(EditorTab::Local);
    // Without the account right the tab is taken out of view and not merely disabled; the tariff
    // tabs beside it stay.
    EXPECT_FALSE(form.tabs()->isTabVisible(int(EditorTab::Accounts)));
    EXPECT_TRUE(form.tabs()->isTabVisible(int(EditorTab::Local)));
    // The actions are called directly although the tab is hidden. The question count stays at 2,
    // the earlier No and Yes, so the delete was stopped before its question and not by an answer;
    // both accounts are still there.
    form.act(EditorTab::Accounts, TariffEditorWindow::Last);
    form.act(EditorTab::Accounts, TariffEditorWindow::Delete);
    EXPECT_EQ(fx.home.prompts.questions.size(), 2);
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select count(*) from exeuser")).value(0), QStringLiteral("2"));
    // Rights taken away while the window is open: the tariff buttons refuse too.
    tariffs = false;
    form.act(EditorTab::Local, TariffEditorWindow::Delete);
    EXPECT_EQ(fx.home.prompts.questions.size(), 2);
    form.close();
}

// The engine must see a saved tariff without being restarted. The call lasts 95 seconds and the
// tariff's starting segment is 180, so its charge is exactly the starting price: 0.22 before the
// save and 0.35 after it.
TEST(TariffEditor, ACallPricedAfterATariffSaveUsesTheNewPrice)
{
    BillingFixture fx;
    const QByteArray call = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "87650000"); // 95 s
    ASSERT_EQ(fx.engine.PriceCallRecord(call).outcome, CallRecordEngine::Stored);
    // The same record is priced again to read the charge; the outcome above had already shown that
    // such a call is stored.
    EXPECT_EQ(fx.engine.PriceCallRecord(call).row[FCharge], QStringLiteral("0.22"));

    EditorTableModel local(editorTable(EditorTab::Local), fx.data.db());
    ASSERT_TRUE(local.select());
    const int row = rowOf(local, "headnbr", QStringLiteral("8765"));
    setCell(local, row, "beginprice", QStringLiteral("0.35"));
    QString message;
    ASSERT_TRUE(local.save(&message)) << message.toStdString();
    // The engine priced this number with the former tariff a moment ago, so the new charge shows
    // that no outdated copy of the row is used.
    const auto after = fx.engine.PriceCallRecord(call);
    EXPECT_EQ(after.row[FCharge], QStringLiteral("0.35"));
    // Field 9, counted from zero, is the charge. The newest bill row must carry the same amount as
    // the returned row, so that the stored bill and the live list agree.
    EXPECT_EQ(billRows(fx.data.db()).constLast().section(QLatin1Char('|'), 9, 9), QStringLiteral("0.35"));

    // A refused value never reaches the engine: the old price stays in force.
    setCell(local, row, "beginprice", QStringLiteral("x"));
    EXPECT_FALSE(local.save(&message));
    // The refused x is still pending in the model, but the engine prices by what is stored, which
    // is 0.35.
    EXPECT_EQ(fx.engine.PriceCallRecord(call).row[FCharge], QStringLiteral("0.35"));
}

// The roaming number must not be shared by two accounts, with blanks around it ignored, while an
// empty number or extension may occur as often as it likes.
TEST(TariffEditor, AccountRoamingNumbersMustBeUnique)
{
    BillingFixture fx;
    QSqlQuery(fx.data.db()).exec(QStringLiteral("update exeuser set pw='12' where busername='张三'"));
    EditorTableModel accounts(editorTable(EditorTab::Accounts), fx.data.db());
    ASSERT_TRUE(accounts.select());
    // The trailing blank makes the two texts differ; the comparison must still see 12 twice and
    // quote it without the blank.
    setCell(accounts, rowOf(accounts, "busername", QStringLiteral("李四")), "pw", QStringLiteral("12 "));
    QString message;
    EXPECT_FALSE(accounts.save(&message));
    EXPECT_EQ(message, QStringLiteral("第1行与第2行的“随身密码组号”都是“12”，不能重复，未保存！"));
    // 李四 had no number before, so one empty value shows that the refused one was not written.
    EXPECT_EQ(column(fx.data.db(), QStringLiteral("select pw from exeuser where busername='李四'")),
              QStringList{QString()});
    // Accounts without a roaming number (or without an extension) are no duplicates.
    setCell(accounts, rowOf(accounts, "busername", QStringLiteral("李四")), "pw", QString());
    // With 张三's extension and 李四's number both emptied, the save passes. The same model is used
    // on, so the refusal above did not leave it stuck.
    setCell(accounts, rowOf(accounts, "busername", QStringLiteral("张三")), "ext", QString());
    EXPECT_TRUE(accounts.save(&message)) << message.toStdString();
}

// A roaming account's number is compared as a number: "7" is account 07.
// It is stored in the two digits a call record carries ("6" as "06"), so
// the account typed here is the one a call for 06 names.
TEST(TariffEditor, AccountRoamingNumbersAreComparedAsNumbers)
{
    // One account holds `stored`, the other is given `typed`. Equal numbers written differently
    // quote both spellings, as 07 and 7; equal spellings use the plain duplicate message. An
    // accepted one-digit value is padded, 6 to 06 and 0 to 00, 006 is shortened to 06, and 123 and
    // 7a are kept as typed.
    struct Case {
        const char *stored; // 张三's number, row 1
        const char *typed;  // 李四's, row 2
        const char *message; // nullptr: stored
        const char *kept = ""; // what the table then holds
    } cases[] = {
        {"07", "7", "第1行的“随身密码组号”“07”与第2行的“7”是同一个号码，不能重复，未保存！"},
        {"07", "007", "第1行的“随身密码组号”“07”与第2行的“007”是同一个号码，不能重复，未保存！"},
        {"07", " 7 ", "第1行的“随身密码组号”“07”与第2行的“7”是同一个号码，不能重复，未保存！"},
        {"07", "07", "第1行与第2行的“随身密码组号”都是“07”，不能重复，未保存！"},
        {"00", "0", "第1行的“随身密码组号”“00”与第2行的“0”是同一个号码，不能重复，未保存！"},
        {"6", "06", "第1行的“随身密码组号”“6”与第2行的“06”是同一个号码，不能重复，未保存！"},
        {"07", "70", nullptr, "70"},
        {"07", "17", nullptr, "17"},
        {"07", "6", nullptr, "06"},
        {"07", " 6 ", nullptr, "06"},
        {"07", "006", nullptr, "06"},
        {"07", "0", nullptr, "00"},
        {"07", "123", nullptr, "123"},
        {"07", "7a", nullptr, "7a"},
    };
    // A refused case expects `kept` to be empty, because 李四 has no number in the fixture.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
        BillingFixture fx;
        // Written by SQL so that the stored spelling stays as given. A save through the model
        // would turn 6 into 06, and the case of a stored 6 against a typed 06 could not arise.
        QSqlQuery(fx.data.db())
            .exec(QStringLiteral("update exeuser set pw='%1' where busername='张三'").arg(QString::fromUtf8(c.stored)));
        EditorTableModel accounts(editorTable(EditorTab::Accounts), fx.data.db());
        ASSERT_TRUE(accounts.select());
        setCell(accounts, rowOf(accounts, "busername", QStringLiteral("李四")), "pw", QString::fromUtf8(c.typed));
        QString message;
        // A case without a message must save, one with a message must not. The message text is new
        // in each round, so after a success it must still be empty.
        EXPECT_EQ(accounts.save(&message), c.message == nullptr) << message.toStdString();
        EXPECT_EQ(message, c.message ? QString::fromUtf8(c.message) : QString());
        EXPECT_EQ(column(fx.data.db(), QStringLiteral("select pw from exeuser where busername='李四'")),
                  QStringList{QString::fromUtf8(c.kept)});
    }
}

// Blanks around a value are removed on the way to the database, tabs included, and the grid then
// shows the trimmed value too. In these cases `expected` is the value stored, not a message.
TEST(TariffEditor, ValuesAreStoredTrimmed)
{
    const TypedValue cases[] = {
        {EditorTab::Local, "8765", "headnbr", " 8766 ", "8766"},
        {EditorTab::Local, "8765", "segment", "60 ", "60"},
        {EditorTab::Accounts, "李四", "ext", " 8002\t", "8002"},
        {EditorTab::Accounts, "", "busername", "  王五 ", "王五"},
        // Twenty characters between the blanks fit the column.
        {EditorTab::Accounts, "张三", "busername", "  一二三四五六七八九十一二三四五六七八九十  ",
         "一二三四五六七八九十一二三四五六七八九十"},
        {EditorTab::SecondStage, "03", "ifcharge", " y ", "y"},
    };
    for (const TypedValue &c : cases) {
        BillingFixture fx;
        const EditorTable &layout = editorTable(c.tab);
        EditorTableModel m(layout, fx.data.db());
        ASSERT_TRUE(m.select());
        const int row = editedRow(m, c.key);
        ASSERT_GE(row, 0) << c.key;
        setCell(m, row, c.field, QString::fromUtf8(c.value));
        // The row is identified by id, since the edited field may be the key itself: 8765 becomes
        // 8766 and could no longer be found by its old name. A new row has no id before the save,
        // so the highest id in the table stands for it, worked out when the query runs.
        const QString id = *c.key ? cell(m, row, "id") : QStringLiteral("(select max(id) from %1)").arg(layout.table);
        QString message;
        ASSERT_TRUE(m.save(&message)) << c.value << " " << message.toStdString();
        EXPECT_EQ(column(fx.data.db(), QStringLiteral("select %1 from %2 where id=%3")
                                           .arg(QString::fromLatin1(c.field), layout.table, id)),
                  QStringList{QString::fromUtf8(c.expected)})
            << c.value;
        // The model is searched for the trimmed text, so the grid must not go on showing the
        // blanks that were typed.
        EXPECT_GE(rowOf(m, c.field, QString::fromUtf8(c.expected)), 0) << c.value;
    }
}

// Pairs a field with the number of characters its cell editor may accept.
struct LengthCase {
    EditorTab tab;
    const char *field;
    int maxLength; // QLineEdit's own limit where the column has none
};

// The limit of the input field comes from the column, so that overlong text is stopped during
// typing and not first by the refusal of a save. The field `explain` has no limit and keeps the
// QLineEdit default of 32767.
TEST(TariffEditor, CellEditorsTakeNoMoreThanTheColumnHolds)
{
    const LengthCase cases[] = {
        {EditorTab::Accounts, "busername", 20}, {EditorTab::Accounts, "dept", 20},
        {EditorTab::Accounts, "ext", 10},       {EditorTab::Accounts, "pw", 10},
        {EditorTab::SecondStage, "pbx", 30},    {EditorTab::SecondStage, "trkcode", 10},
        {EditorTab::SecondStage, "ifcharge", 2}, {EditorTab::Local, "explain", 32767},
    };
    BillingFixture fx;
    TariffEditorWindow form([&] { return fx.data.db(); }, [](int) { return true; });
    form.openTables();
    for (const LengthCase &c : cases) {
        QTableView *grid = form.grid(c.tab);
        // Row 0 exists in each tab used here, since the fixture puts rows in all three tables;
        // without a valid index there would be no cell to make an editor for.
        const QModelIndex index = grid->model()->index(0, form.model(c.tab)->column(QString::fromLatin1(c.field)));
        QStyleOptionViewItem option;
        // The editor is created by hand, as the view would when a cell is opened. The caller owns
        // the widget, and the unique_ptr deletes it at the end of each round instead of leaving it
        // as a child of the viewport.
        std::unique_ptr<QWidget> editor(grid->itemDelegateForIndex(index)->createEditor(grid->viewport(), option, index));
        auto *line = qobject_cast<QLineEdit *>(editor.get());
        ASSERT_TRUE(line) << c.field;
        EXPECT_EQ(line->maxLength(), c.maxLength) << c.field;
    }
}

// A trigger that refuses one row makes the database refuse a save part-way,
// after the rows before it were written.
struct PartWayCase {
    // SQL of a trigger whose raise(abort) fails the statement that writes 坏, a fault the model's
    // own checks cannot foresee.
    const char *trigger;
    bool dropTrigger; // else the bad value is corrected
};

// A save writes several rows, and the database may refuse one of them after others have gone
// through. The rows already written must be undone, the edits must all stay pending, and a second
// save after the cause is removed must store the lot.
TEST(TariffEditor, ASaveRefusedPartWayKeepsEveryEditForTheNextSave)
{
    const PartWayCase cases[] = {
        {"create trigger refuse before update on long0 when new.chs='坏' begin select raise(abort,'拒绝此行'); end", true},
        {"create trigger refuse before update on long0 when new.chs='坏' begin select raise(abort,'拒绝此行'); end", false},
        {"create trigger refuse before insert on long0 when new.chs='坏' begin select raise(abort,'拒绝此行'); end", true},
    };
    for (const PartWayCase &c : cases) {
        BillingFixture fx;
        QSqlDatabase db = fx.data.db();
        ASSERT_TRUE(QSqlQuery(db).exec(QString::fromUtf8(c.trigger)));
        // Read from the trigger's text: the insert trigger refuses the new row, the update
        // triggers refuse an edited one. The test puts the bad value 坏 in the matching row.
        const bool onInsert = QByteArray(c.trigger).contains("insert");
        const QString before = tableRows(db, QStringLiteral("long0"));
        EditorTableModel area(editorTable(EditorTab::Area), db);
        ASSERT_TRUE(area.select());
        // 010 is written before the refused row, the new row after it.
        setCell(area, rowOf(area, "ids", QStringLiteral("010")), "chs", QStringLiteral("北京市"));
        // 坏 goes to exactly one row. With an update trigger it is 075512 while the new row gets
        // 上海; with the insert trigger 075512 gets the harmless 南山区 and the new row gets 坏.
        setCell(area, rowOf(area, "ids", QStringLiteral("075512")), "chs",
                onInsert ? QStringLiteral("南山区") : QStringLiteral("坏"));
        // Added at the end, so that the edits of the stored rows stand before it.
        const int added = area.addRow(area.rowCount());
        setCell(area, added, "ids", QStringLiteral("021"));
        setCell(area, added, "chs", onInsert ? QStringLiteral("坏") : QStringLiteral("上海"));
        QString message;
        EXPECT_FALSE(area.save(&message));
        EXPECT_TRUE(message.startsWith(QStringLiteral("保存失败："))) << message.toStdString();
        // The refusal in Chinese; the database's own text goes to the run log.
        EXPECT_FALSE(message.contains(QStringLiteral("拒绝此行"))) << message.toStdString();
        EXPECT_TRUE(todaysRunLog().contains(QStringLiteral("拒绝此行")));
        // Nothing stored, every edit still pending and shown.
        EXPECT_EQ(tableRows(db, QStringLiteral("long0")), before);
        // The edit of 010 had been written before the refusal. Were it marked as stored when the
        // write was undone, the next save would leave it out, and the final table comparison would
        // fail.
        EXPECT_TRUE(area.hasEdits());
        EXPECT_EQ(cell(area, rowOf(area, "ids", QStringLiteral("010")), "chs"), QStringLiteral("北京市"));
        EXPECT_EQ(area.count(), 4);

        // The row to repair: the new one for the insert trigger, 075512 for the update triggers.
        const QString bad = onInsert ? QStringLiteral("021") : QStringLiteral("075512");
        if (c.dropTrigger)
            ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("drop trigger refuse")));
        else
            setCell(area, rowOf(area, "ids", bad), "chs", QStringLiteral("南山"));
        // Nothing is typed again for the other rows; the second save must store them from the
        // edits it kept.
        ASSERT_TRUE(area.save(&message)) << message.toStdString();
        // With the trigger gone 坏 is an ordinary value and is stored as it stands; otherwise the
        // correction 南山 is expected.
        const QString fixed = c.dropTrigger ? QStringLiteral("坏") : QStringLiteral("南山");
        // ids is sorted as text, so 0 comes first, then 010, 021 and 075512. The list has to
        // contain all four rows, whichever of them was refused in the first round.
        EXPECT_EQ(column(db, QStringLiteral("select ids||'='||chs from long0 order by ids")),
                  (QStringList{QStringLiteral("0=其他"), QStringLiteral("010=北京市"),
                               QStringLiteral("021=") + (onInsert ? fixed : QStringLiteral("上海")),
                               QStringLiteral("075512=") + (onInsert ? QStringLiteral("南山区") : fixed)}))
            << c.trigger;
        EXPECT_FALSE(area.hasEdits());
    }
}

// A delete is written at once, whereas edits wait for a save. When the database refuses the
// delete, the row must stay in the grid and pending edits of other rows must be neither lost nor
// written along with it.
TEST(TariffEditor, ARefusedDeleteKeepsTheRowAndTheOtherEdits)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "create trigger refuse before delete on long0 when old.ids='0' begin select raise(abort,'拒绝删除'); end")));
    EditorTableModel area(editorTable(EditorTab::Area), db);
    ASSERT_TRUE(area.select());
    setCell(area, rowOf(area, "ids", QStringLiteral("010")), "chs", QStringLiteral("北京市"));
    QString message;
    EXPECT_FALSE(area.deleteRow(rowOf(area, "ids", QStringLiteral("0")), &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("保存失败："))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("拒绝删除"))) << message.toStdString();
    EXPECT_TRUE(todaysRunLog().contains(QStringLiteral("拒绝删除")));
    // Row 2 is the third one, ids 0: it is still in its place after the refusal.
    EXPECT_EQ(cell(area, 2, "chs"), QStringLiteral("其他"));
    // Still the stored name: the attempted delete did not carry the pending edit of 010 into the
    // database.
    EXPECT_EQ(column(db, QStringLiteral("select chs from long0 where ids='010'")), QStringList{QStringLiteral("北京")});
    // The next save stores the edit and keeps the row that was not deleted.
    ASSERT_TRUE(area.save(&message)) << message.toStdString();
    EXPECT_EQ(column(db, QStringLiteral("select ids||'='||chs from long0 order by ids")),
              (QStringList{QStringLiteral("0=其他"), QStringLiteral("010=北京市"), QStringLiteral("075512=深圳南山")}));
}

// saveAll() treats several models as one unit. Local is saved first and would succeed by itself;
// the refusal in the area table must undo it, otherwise the user would be left with half of the
// changes.
TEST(TariffEditor, SavingSeveralTabsStoresAllOrNothing)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "create trigger refuse before update on long0 when new.chs='坏' begin select raise(abort,'拒绝此行'); end")));
    EditorTableModel local(editorTable(EditorTab::Local), db);
    EditorTableModel area(editorTable(EditorTab::Area), db);
    ASSERT_TRUE(local.select() && area.select());
    setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.40"));
    setCell(area, rowOf(area, "ids", QStringLiteral("010")), "chs", QStringLiteral("坏"));
    QString message;
    int refused = -1;
    // The trigger makes the second model fail after the first has been written.
    EXPECT_FALSE(saveAll({&local, &area}, &message, &refused));
    // The position in the list that was passed, counted from zero: 1 is the area model. The window
    // can use it to bring the right tab forward.
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(message.startsWith(QStringLiteral("地区表：保存失败："))) << message.toStdString();
    // The price written before the refusal has been rolled back, and the next line shows that it
    // still counts as an edit to be saved.
    EXPECT_TRUE(column(db, QStringLiteral("select price from localprice where headnbr='8765' and price='0.40'")).isEmpty());
    EXPECT_TRUE(local.hasEdits());

    setCell(area, rowOf(area, "ids", QStringLiteral("010")), "chs", QStringLiteral("北京市"));
    // A null entry is passed over, so a caller may hand in a tab that has no model. The index of
    // the refused model is optional and left out here.
    ASSERT_TRUE(saveAll({&local, nullptr, &area}, &message)) << message.toStdString();
    EXPECT_EQ(column(db, QStringLiteral("select price from localprice where headnbr='8765' and areacode='020'")),
              QStringList{QStringLiteral("0.40")});
    EXPECT_EQ(column(db, QStringLiteral("select chs from long0 where ids='010'")), QStringList{QStringLiteral("北京市")});
}

// One answer to the closing question together with what must follow from it.
struct CloseCase {
    const char *name;
    TariffEditorWindow::CloseAnswer answer;
    const char *ext; // typed into 李四's extension
    // Whether close() goes through. A refused save keeps the window open just as 取消 does.
    bool closes;
    bool stored;
    const char *message; // shown when the save was refused
};

// Closing with edits in two tabs asks once, naming both. Saving stores both or neither: the last
// case has a valid price beside a duplicate extension, and neither may reach the database.
TEST(TariffEditor, ClosingWithUnsavedEditsAsksWhatToDoWithThem)
{
    const CloseCase cases[] = {
        {"保存", TariffEditorWindow::SaveEdits, "8003", true, true, ""},
        {"不保存", TariffEditorWindow::DropEdits, "8003", true, false, ""},
        {"取消", TariffEditorWindow::KeepOpen, "8003", false, false, ""},
        {"保存 refused", TariffEditorWindow::SaveEdits, "802", false, false,
         "账号设置：第1行与第2行的“分机号码”都是“802”，不能重复，未保存！"},
    };
    for (const CloseCase &c : cases) {
        BillingFixture fx;
        QSqlDatabase db = fx.data.db();
        TariffEditorWindow form([&] { return db; }, [](int) { return true; });
        QStringList questions;
        // Replaces the dialog with a fixed answer and keeps the question for the check below. c
        // and questions are captured by reference, and both outlive the form's last close in this
        // round.
        form.askOnClose = [&](const QString &q) {
            questions << q;
            return c.answer;
        };
        // Shows the window on that tab; isVisible() below needs a window that was really shown.
        form.showTab(EditorTab::Local);
        EditorTableModel &local = *form.model(EditorTab::Local);
        EditorTableModel &accounts = *form.model(EditorTab::Accounts);
        setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.40"));
        setCell(accounts, rowOf(accounts, "busername", QStringLiteral("李四")), "ext", QString::fromUtf8(c.ext));

        // QWidget::close() returns false when the close event was refused.
        EXPECT_EQ(form.close(), c.closes) << c.name;
        EXPECT_EQ(questions, QStringList{QStringLiteral("“本地资费”、“账号设置”中有未保存的修改，是否保存？")}) << c.name;
        EXPECT_EQ(form.isVisible(), !c.closes) << c.name;
        const QStringList price = column(db, QStringLiteral("select price from localprice where headnbr='8765'"));
        const QStringList ext = column(db, QStringLiteral("select ext from exeuser where busername='李四'"));
        // Both comparisons use the same flag, which is how all-or-nothing is checked. In the
        // refused case the price is valid, yet it must be missing from the table just like the
        // extension.
        EXPECT_EQ(price == QStringList{QStringLiteral("0.40")}, c.stored) << c.name;
        EXPECT_EQ(ext == QStringList{QString::fromUtf8(c.ext)}, c.stored) << c.name;
        EXPECT_EQ(fx.home.prompts.messages, *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList())
            << c.name;
        if (!c.closes) {
            // Still open with every edit.
            EXPECT_TRUE(local.hasEdits() && accounts.hasEdits()) << c.name;
            if (*c.message) {
                // The window turns to the tab whose value was refused, although the local tab was
                // in front when it was closed.
                EXPECT_EQ(form.tabs()->currentIndex(), int(EditorTab::Accounts)) << c.name;
            }
            // The window is still open with edits, so a second answer that drops them is needed to
            // close it at the end of the round.
            form.askOnClose = [](const QString &) { return TariffEditorWindow::DropEdits; };
            EXPECT_TRUE(form.close());
        }
    }
}

// An added but untouched row must not trigger the question, in keeping with a save that skips it.
TEST(TariffEditor, ClosingWithoutEditsAsksNothing)
{
    BillingFixture fx;
    TariffEditorWindow form([&] { return fx.data.db(); }, [](int) { return true; });
    int asked = 0;
    // Answers KeepOpen so that an unwanted question would show twice: in the counter and in
    // close() returning false.
    form.askOnClose = [&](const QString &) {
        ++asked;
        return TariffEditorWindow::KeepOpen;
    };
    form.showTab(EditorTab::Local);
    // A new row in which nothing was typed is nothing to save.
    form.act(EditorTab::Area, TariffEditorWindow::Add);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(asked, 0);
}

// A show event from the program may load the tables afresh, but one from the window system, as
// after minimising, must not, or unsaved edits would vanish without a question.
TEST(TariffEditor, RestoringTheWindowKeepsItsEdits)
{
    BillingFixture fx;
    // Lifts the protected showEvent into public view so that the event can be delivered directly,
    // without a real window system.
    struct Window : TariffEditorWindow {
        using TariffEditorWindow::TariffEditorWindow;
        using TariffEditorWindow::showEvent;
    } form([&] { return fx.data.db(); }, [](int) { return true; });
    form.askOnClose = [](const QString &) { return TariffEditorWindow::DropEdits; };
    form.showTab(EditorTab::Area);
    EditorTableModel *area = form.model(EditorTab::Area);
    setCell(*area, rowOf(*area, "ids", QStringLiteral("010")), "chs", QStringLiteral("北京市"));
    // The window system shows it again after it was minimised.
    QShowEvent shown;
    // Sets the flag by which Qt tells events of the window system from those made by the program.
    // Without it this would look like an ordinary show().
    QSpontaneKeyEvent::setSpontaneous(&shown);
    form.showEvent(&shown);
    // Fetched again rather than reused, so that the checks apply to whichever model the window
    // holds after the event.
    area = form.model(EditorTab::Area);
    EXPECT_TRUE(area->hasEdits());
    EXPECT_EQ(cell(*area, rowOf(*area, "ids", QStringLiteral("010")), "chs"), QStringLiteral("北京市"));
    form.close();
}

// ---------------------------------------------------------------- colours

struct ColorCase {
    // The text as it stands in calltype.k1: a decimal number, possibly with blanks around it or
    // not a number at all.
    const char *k1;
    QColor expected; // invalid: no colour
};

// A stored colour is one decimal number with red in the lowest byte, then green, then blue: 255 is
// pure red, 65280 (0x00FF00) green and 16711680 (0xFF0000) blue. Negative values from -16777216
// upwards name a system colour by index, taken from the palette.
TEST(CallTypeColors, StoredValuesAsColours)
{
    const QPalette p = QGuiApplication::palette();
    // -16777216 + 15 = -16777201 is index 15 and -16777216 + 8 = -16777208 is index 8. 16777216
    // lies one above the largest colour, 0xFFFFFF, and -16777000 would be index 216; both give no
    // colour, as do an empty text and a word.
    const ColorCase cases[] = {
        {"255", QColor(255, 0, 0)},
        {"65280", QColor(0, 255, 0)},
        {"16711680", QColor(0, 0, 255)},
        {"0", QColor(0, 0, 0)},
        {" 8421504 ", QColor(128, 128, 128)},
        {"-16777201", p.color(QPalette::Button)},  // button face, index 15
        {"-16777208", p.color(QPalette::Text)},    // window text, index 8
        {"", QColor()},
        {"red", QColor()},
        {"16777216", QColor()},
        {"-16777000", QColor()},
    };
    for (const ColorCase &c : cases) {
        const auto got = calltypecolor::fromStored(QString::fromUtf8(c.k1));
        // Black is stored as 0 and must count as a colour, so absence is told by the optional and
        // not by the value.
        EXPECT_EQ(got.has_value(), c.expected.isValid()) << c.k1;
        if (got && c.expected.isValid()) {
            EXPECT_EQ(got->rgb(), c.expected.rgb()) << c.k1;
        }
    }
    // Writing and reading back must be exact. The uneven colour 12, 34, 56 would show a swap of
    // red and blue, which a grey such as 128, 128, 128 could never reveal.
    for (const QColor &c : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(12, 34, 56)})
        EXPECT_EQ(calltypecolor::fromStored(calltypecolor::toStored(c))->rgb(), c.rgb());
    EXPECT_EQ(calltypecolor::toStored(QColor(0, 0, 255)), QStringLiteral("16711680"));
}

// The list matches a call's type text with the names in calltype, ignoring blanks around the
// stored names, and paints the whole row in that colour. Types without a usable colour leave the
// list's own text colour.
TEST(CallTypeColors, LiveListRowsTakeTheirTypesColourAndAreBold)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("delete from calltype")));
    // Names and colours include blanks around a name, a type without a colour and one name stored
    // several times. 港澳台 has 255, then 65280, then nothing: the last row that has a colour wins,
    // so green is expected. 国内长途 keeps its green although a later row has a blank colour.
    const char *rows[][2] = {{"国际长途", "255"}, {"国内长途", "65280"}, {"IP电话", "16711680"},
                             {"  市话 ", "8421504"}, {"声讯台", "-16777201"}, {"移动网", ""}, {"港澳台", "255"},
                             {"港澳台", "65280"}, {"港澳台", ""}, {"国内长途 ", " "}};
    for (const auto &r : rows) {
        q.prepare(QStringLiteral("insert into calltype (TypeRemark,k1) values (:n,:k)"));
        q.bindValue(QStringLiteral(":n"), QString::fromUtf8(r[0]));
        q.bindValue(QStringLiteral(":k"), QString::fromUtf8(r[1]));
        ASSERT_TRUE(q.exec());
    }
    // Sixty types more: the 60th is coloured too.
    for (int i = 1; i <= 60; ++i)
        q.exec(QStringLiteral("insert into calltype (TypeRemark,k1) values ('类型%1','%2')").arg(i).arg(i * 1000));

    CallListModel list;
    list.setTypeColors(calltypecolor::load(db));
    // Adds a call of which only the type is set, and returns its row. The {} makes all other
    // fields empty, and new calls are appended, so the last row is the one just added.
    auto add = [&](const QString &type) {
        CallRow r{};
        r[FType] = type;
        list.addCall(r);
        return list.rowCount() - 1;
    };
    // An invalid variant means that the model offers no colour and the view uses its own.
    auto colorOf = [&](int row, int col = 0) { return list.index(row, col).data(Qt::ForegroundRole); };
    const struct {
        const char *type;
        QColor color;
    } expected[] = {
        {"国际长途", QColor(255, 0, 0)},
        {"国内长途", QColor(0, 255, 0)},
        {"IP电话", QColor(0, 0, 255)},
        {"市话", QColor(128, 128, 128)}, // stored with blanks around it
        {"声讯台", QGuiApplication::palette().color(QPalette::Button)},
        {"移动网", QColor()},          // no colour: the list's own
        {"来话记录", QColor()},        // no such type
        {"港澳台", QColor(0, 255, 0)},  // the later of two coloured rows decides; one without a colour does not
        {"类型60", QColor(0x60, 0xEA, 0x00)}, // 60000 = 0x00EA60: red 0x60, green 0xEA
    };
    for (const auto &e : expected) {
        const int row = add(QString::fromUtf8(e.type));
        // Reads a column in the middle; the comparison of columns 0 and 11 further down then
        // covers both ends of the row.
        const QVariant c = colorOf(row, 4);
        EXPECT_EQ(c.isValid(), e.color.isValid()) << e.type;
        if (c.isValid() && e.color.isValid()) {
            EXPECT_EQ(c.value<QColor>().rgb(), e.color.rgb()) << e.type;
        }
        // All cells of a row alike, and bold whatever the type.
        EXPECT_EQ(colorOf(row, 0), colorOf(row, 11)) << e.type;
        EXPECT_TRUE(list.index(row, 7).data(Qt::FontRole).value<QFont>().bold()) << e.type;
    }

    // A type deleted in the editor no longer colours its rows after a reload.
    ASSERT_TRUE(q.exec(QStringLiteral("delete from calltype where TypeRemark='国际长途'")));
    // Colours reach the list through this call alone, so a change in the table shows after loading
    // them again. The calls already listed are repainted without being added anew.
    list.setTypeColors(calltypecolor::load(db));
    // Row 0 is the 国际长途 call added first, whose type is now gone; row 1, 国内长途, keeps its colour.
    EXPECT_FALSE(colorOf(0).isValid());
    EXPECT_TRUE(colorOf(1).isValid());
}

// The window edits the colour of the type that is picked or typed in its box. Where a name is
// stored twice, the first row is the one read and written, and the reload callback tells the live
// list to take the new colours.
TEST(CallTypeColors, ColourWindowSavesTheFirstRowOfTheTypeAndReloads)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    // A second 市话, with blanks and a colour of its own, to show which of two rows of one name the
    // window uses.
    QSqlQuery(db).exec(QStringLiteral("insert into calltype (calltype,TypeRemark,k1) values ('9',' 市话 ','65280')"));
    int reloads = 0;
    bool allowed = true;
    CallTypeColorWindow form([&] { return db; }, [&] { return allowed; }, [&] { ++reloads; });
    form.fillTypes();
    // The five types of the fixture and the row added above: the repeated name keeps an entry of
    // its own.
    ASSERT_EQ(form.typeBox->count(), 6);
    EXPECT_EQ(form.typeBox->currentText(), QString());
    form.typeBox->setCurrentIndex(0); // 市话
    // The colour comes from the first 市话 row, which has none; the green of the second must not
    // show through.
    EXPECT_FALSE(form.selectedColor().isValid()); // no colour stored yet
    form.setSelectedColor(QColor(255, 0, 0));
    form.saveColor();
    EXPECT_EQ(reloads, 1);
    // trim() finds both rows. The first has become 255, while the second still holds its 65280.
    EXPECT_EQ(column(db, QStringLiteral("select k1 from calltype where trim(TypeRemark)='市话' order by rowid")),
              (QStringList{QStringLiteral("255"), QStringLiteral("65280")}));

    // The colour of a type is read back when it is picked.
    form.typeBox->setCurrentIndex(1);
    // Going away and back makes the window read the colour from the database, so this checks the
    // stored value and not what was left in the form.
    form.typeBox->setCurrentIndex(0);
    EXPECT_EQ(form.selectedColor().rgb(), QColor(255, 0, 0).rgb());

    // A typed name that is no type stores nothing, and says so.
    form.typeBox->setEditText(QStringLiteral("没有这个"));
    form.setSelectedColor(QColor(0, 0, 255));
    form.saveColor();
    // The reload callback runs for this attempt too, although nothing was stored; the counter must
    // be 2 for the last check to mean something.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(fx.home.prompts.messages.value(0), QStringLiteral("没有话务类型“没有这个”，颜色未保存！"));
    EXPECT_EQ(column(db, QStringLiteral("select count(*) from calltype where k1='16711680'")).value(0),
              QStringLiteral("0"));

    // Without right a9 nothing is stored.
    allowed = false;
    // A valid type and colour are chosen, so the missing right is the one reason left for nothing
    // to happen: the reload counter must not move.
    form.typeBox->setCurrentIndex(1);
    form.setSelectedColor(QColor(0, 0, 255));
    form.saveColor();
    EXPECT_EQ(reloads, 2);
}

// ---------------------------------------------------------------- main window

class BillOfficeWindow : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The program folder has to exist
    // before the console starts using it.
    TestHome home;
    ConsoleCore core;
    // Holds a reference to core and must therefore stay declared after it.
    MainWindow form{core};
};

// The two accounting tabs exclude each other: opening one hides the other. Each opening also sets
// the page name in the status panels and empties the operation text.
TEST_F(BillOfficeWindow, CallListAndQueryTabsTakeTurns)
{
    form.show();
    Rights r;
    r.set(6, true);
    r.set(10, true);
    core.session.logIn(QStringLiteral("bill"), r);
    ASSERT_TRUE(form.button(QStringLiteral("AdvGlowButton16"))->isEnabled());
    // Any text will do: it is there to show that opening the page clears the panel. Without it an
    // empty panel would prove nothing.
    core.panels.setText(StatusPanels::Operation, QStringLiteral("x"));
    form.button(QStringLiteral("AdvGlowButton16"))->click();
    EXPECT_TRUE(form.pages()->isTabVisible(5));
    EXPECT_FALSE(form.pages()->isTabVisible(6));
    EXPECT_EQ(form.pages()->currentIndex(), 5);
    EXPECT_EQ(core.panels.text(StatusPanels::Page), QStringLiteral("通话计费"));
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QString());
    EXPECT_TRUE(form.callListView()->isVisible());

    core.panels.setText(StatusPanels::Operation, QStringLiteral("x"));
    form.button(QStringLiteral("AdvGlowButton15"))->click();
    EXPECT_FALSE(form.pages()->isTabVisible(5));
    EXPECT_TRUE(form.pages()->isTabVisible(6));
    EXPECT_EQ(form.pages()->currentIndex(), 6);
    EXPECT_EQ(core.panels.text(StatusPanels::Page), QStringLiteral("话费查询"));
    EXPECT_EQ(core.panels.text(StatusPanels::Operation), QString());
    EXPECT_TRUE(form.pages()->isTabVisible(0));
    EXPECT_TRUE(form.callQueryPage()->isVisible());

    // Rights are checked when the handler runs, not only by the button.
    core.session.logIn(QStringLiteral("other"), Rights{});
    // Called directly, past the button, for a user without rights. The handler itself must refuse,
    // and the window must be on page 0 with the call list hidden.
    form.showCallList();
    EXPECT_FALSE(form.pages()->isTabVisible(5));
    EXPECT_EQ(form.pages()->currentIndex(), 0);
}

// With right 8 alone the account editor opens and the tariff editor and colour window do not. Both
// entries use the same window, so the tabs it shows must follow the rights too.
TEST_F(BillOfficeWindow, EditorAndColourWindowsFollowTheRights)
{
    Rights r;
    r.set(8, true);
    core.session.logIn(QStringLiteral("acct"), r);
    form.openTariffEditor(); // a7 missing
    // The accessor can be used even when opening was refused, so the check is on visibility and
    // not on a null pointer.
    EXPECT_FALSE(form.tariffEditor()->isVisible());
    form.openAccountEditor();
    EXPECT_TRUE(form.tariffEditor()->isVisible());
    EXPECT_EQ(form.tariffEditor()->tabs()->currentIndex(), int(EditorTab::Accounts));
    EXPECT_FALSE(form.tariffEditor()->tabs()->isTabVisible(int(EditorTab::Local)));
    form.openCallColours(); // a9 missing
    EXPECT_FALSE(form.callColourWindow()->isVisible());
    // Logging out closes the editor.
    form.SetLoggedOutState();
    EXPECT_FALSE(form.tariffEditor()->isVisible());
}

namespace {

// The console and its main window on a new database with the fixture's
// tariffs, logged in with right a7, 资费设置 open.
struct TariffEditorOnConsole {
    // Declaration order matters: the window refers to the console, so it must be destroyed before
    // it, and the folder must outlast both.
    TestHome home;
    ConsoleCore core;
    // Built late, in open(), because the console has to be running on its database first.
    std::optional<MainWindow> form;
    // Belongs to the main window; it is valid from open() until the form is destroyed.
    TariffEditorWindow *editor = nullptr;

    // A separate step and not a constructor, since fatal ASSERTs need a void function to return
    // from. Callers wrap it in ASSERT_NO_FATAL_FAILURE and must not use `editor` before it has
    // succeeded.
    void open()
    {
        ASSERT_NO_FATAL_FAILURE(startOnNewDatabase(core));
        // The tariffs go in before the editor is opened, so that its tables find them when they
        // load.
        fillTariffs(Data1().db());
        form.emplace(core);
        form->show();
        Rights r;
        r.set(7, true);
        core.session.logIn(QStringLiteral("rate"), r);
        form->openTariffEditor();
        editor = form->tariffEditor();
        ASSERT_TRUE(editor->isVisible());
    }
};

} // namespace

// 退出系统 and 注销登陆 settle the tariff editor's unsaved edits first, as
// closing it does; 取消 keeps everything as it was.
TEST(TariffEditor, ExitAndLogoutAskAboutUnsavedEditsFirst)
{
    // Both ways out lead through the same question but differ afterwards: leaving closes the main
    // window with the user still logged in, logging out leaves the window open.
    enum Way { Exit, Logout };
    const struct {
        const char *name;
        Way way;
        TariffEditorWindow::CloseAnswer answer;
        bool goesOn; // the exit or logout happens
        bool stored;
    } cases[] = {
        {"退出系统, 取消", Exit, TariffEditorWindow::KeepOpen, false, false},
        {"退出系统, 不保存", Exit, TariffEditorWindow::DropEdits, true, false},
        {"退出系统, 保存", Exit, TariffEditorWindow::SaveEdits, true, true},
        {"注销登陆, 取消", Logout, TariffEditorWindow::KeepOpen, false, false},
        {"注销登陆, 不保存", Logout, TariffEditorWindow::DropEdits, true, false},
        {"注销登陆, 保存", Logout, TariffEditorWindow::SaveEdits, true, true},
    };
    const QString offline = QStringLiteral("系统无法与交换机进行联机，可能无法保存离线话单！");
    for (const auto &c : cases) {
        // Each case needs a console of its own, because a completed exit or logout cannot be taken
        // back.
        TariffEditorOnConsole console;
        ASSERT_NO_FATAL_FAILURE(console.open());
        TestHome &home = console.home;
        ConsoleCore &core = console.core;
        MainWindow &form = *console.form;
        TariffEditorWindow *editor = console.editor;
        QStringList questions;
        editor->askOnClose = [&](const QString &q) {
            questions << q;
            return c.answer;
        };
        EditorTableModel &local = *editor->model(EditorTab::Local);
        setCell(local, rowOf(local, "headnbr", QStringLiteral("8765")), "price", QStringLiteral("0.40"));

        // Leaving goes through the real button, logging out through the method.
        if (c.way == Exit)
            form.button(QStringLiteral("AdvGlowButton10"))->click();
        else
            form.logOut();

        EXPECT_EQ(questions, QStringList{QStringLiteral("“本地资费”中有未保存的修改，是否保存？")}) << c.name;
        EXPECT_EQ(editor->isVisible(), !c.goesOn) << c.name;
        const QStringList price = column(Data1().db(), QStringLiteral("select price from localprice where headnbr='8765'"));
        // The price is stored in the two 保存 cases alone; 不保存 and 取消 both leave the table unchanged
        // and differ in whether the way out is taken.
        EXPECT_EQ(price == QStringList{QStringLiteral("0.40")}, c.stored) << c.name;
        if (c.way == Exit) {
            // The port is closed: a real exit warns about the offline calls.
            EXPECT_EQ(form.isVisible(), !c.goesOn) << c.name;
            // The warning about offline calls belongs to the exit itself. Its absence after 取消
            // shows that the editor's question comes first and stops everything behind it.
            EXPECT_EQ(home.prompts.messages.contains(offline), c.goesOn) << c.name;
            EXPECT_TRUE(core.session.loggedIn()) << c.name;
        } else {
            EXPECT_TRUE(form.isVisible()) << c.name;
            EXPECT_EQ(core.session.loggedIn(), !c.goesOn) << c.name;
            EXPECT_FALSE(home.prompts.messages.contains(offline)) << c.name;
        }
        if (!c.goesOn) {
            // Still open with its edit.
            EXPECT_TRUE(editor->model(EditorTab::Local)->hasEdits()) << c.name;
            // The editor still has its edit and may be asked again when the console is torn down.
            // The first callback refers to `questions`, which is destroyed before the console, so
            // one that captures nothing takes its place.
            editor->askOnClose = [](const QString &) { return TariffEditorWindow::DropEdits; };
        }
    }
}

// 保存 in 资费设置 while another program holds the write lock: the calls
// the switch sends meanwhile are handed to the worker behind the save, are
// stored after its commit and are priced with the saved tariff, as is every
// call after them. The worker has read the old rows before.
TEST(TariffEditor, CallsHandedOverWhileTheSaveWaitsArePricedWithTheSavedTariff)
{
    TariffEditorOnConsole console;
    ASSERT_NO_FATAL_FAILURE(console.open());
    ConsoleCore &core = console.core;
    TariffEditorWindow *editor = console.editor;
    // Two minutes to a number of the local row 3333.
    const QByteArray line = recordLine("801;", "01", "00", "24-03-05", "08:15:30", "08:17:05", "33330000");
    // Charges of the stored bills, oldest first, as field 9 of each row.
    auto charges = [] {
        QStringList out;
        for (const QString &row : billRows(Data1().db()))
            out << row.section(QLatin1Char('|'), 9, 9);
        return out;
    };
    core.callRecordEngine(line);
    // Calls are stored by a worker; drain() waits for it, and a look at the table before that
    // could come too early. This first call also makes the worker read the tariff rows that the
    // save will replace.
    ASSERT_TRUE(core.calls.drain());
    ASSERT_EQ(charges(), QStringList{QStringLiteral("0.25")}); // 0.125 a minute

    EditorTableModel &local = *editor->model(EditorTab::Local);
    setCell(local, rowOf(local, "headnbr", QStringLiteral("3333")), "price", QStringLiteral("0.50"));
    // A second connection under its own name plays the other program; a lock taken on the
    // console's own connection would not make it wait.
    Database other(QStringLiteral("tariff-save-lock"));
    ASSERT_TRUE(other.open(Database::defaultPath()));
    QSqlQuery lock(other.db());
    // IMMEDIATE takes the write lock straight away, where a plain BEGIN would wait for the first
    // write. Reading stays possible meanwhile.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    bool handedOver = false;
    // These timers can fire only if the waiting save keeps the event loop running. At 50 ms two
    // calls arrive, and at 400 ms the lock is given up, so the calls come in well within the wait.
    QTimer::singleShot(50, [&] {
        core.callRecordEngine(line);
        core.callRecordEngine(line);
        handedOver = true;
    });
    QTimer::singleShot(400, [&] { lock.exec(QStringLiteral("ROLLBACK")); });
    // Returns when the save is finished, so by now both timers should have fired; the flag is
    // asserted next, since otherwise the rest would test calls that came after the save.
    editor->act(EditorTab::Local, TariffEditorWindow::Save);
    ASSERT_TRUE(handedOver) << "the calls must arrive while the save waits";
    // An empty list of messages means the save was neither refused nor given up because of the
    // lock.
    EXPECT_TRUE(console.home.prompts.messages.isEmpty())
        << console.home.prompts.messages.join(QLatin1Char('\n')).toStdString();
    core.callRecordEngine(line);
    ASSERT_TRUE(core.calls.drain());
    EXPECT_EQ(column(Data1().db(), QStringLiteral("select price from localprice where headnbr='3333'")),
              QStringList{QStringLiteral("0.50")});
    // One call from before the save at 2 × 0.125, then the two handed over during the wait and the
    // one after it at 2 × 0.50. A 0.25 in second or third place would mean that the old tariff was
    // used for calls stored after the commit.
    EXPECT_EQ(charges().join(QLatin1Char(' ')).toStdString(), "0.25 1.00 1.00 1.00");
}

// Clearing the bill table is tied to the password of the user named admin, not to the rights of
// whoever is logged in. Neither a manager's own password nor the master password opens it, and
// repeated failures lock it until the next login.
TEST(ClearCalls, OnlyThePasswordOfUserAdminOpensItWhoeverIsLoggedIn)
{
    TestHome home;
    ConsoleCore core;
    ASSERT_NO_FATAL_FAILURE(startOnNewDatabase(core));
    MainWindow form(core);
    Rights boss, clerk;
    boss.set(1, true);
    boss.set(10, true);
    clerk.set(10, true);
    UserStore users(Data1().db());
    // admin has no rights at all here, so it must be the name and password that count.
    ASSERT_TRUE(users.addUser({QStringLiteral("admin"), QStringLiteral("管理员"), Rights{}}, QStringLiteral("adm-pw")));
    ASSERT_TRUE(users.addUser({QStringLiteral("boss"), QStringLiteral("老板"), boss}, QStringLiteral("secret")));
    ASSERT_TRUE(users.addUser({QStringLiteral("clerk"), QStringLiteral("职员"), clerk}, QStringLiteral("clerk-pw")));
    ASSERT_TRUE(MasterLogin::set(QStringLiteral("kestra"), QStringLiteral("Master-Pw-1")));
    // Five bills, the number that the checks and the final log line expect.
    for (int i = 0; i < 5; ++i)
        QSqlQuery(Data1().db()).exec(QStringLiteral("insert into bill (extname,mddate,kssj,money1) values ('x','2024-03-01','10:00:00','1.00')"));
    auto bills = [] { return column(Data1().db(), QStringLiteral("select count(*) from bill")).value(0).toInt(); };
    const QString refused = QStringLiteral("密码错误或用户名错误!只有系统管理员admin才可以删除！");

    CallQueryPage *page = form.callQueryPage();
    // Passwords the prompt will hand out, one for each call. An empty list stands for a prompt
    // that was cancelled.
    QStringList typed;
    int asked = 0;
    // Replaces the dialog and counts how often it appears, which is how the lock is told from a
    // refused password.
    page->askPassword = [&]() -> std::optional<QString> {
        ++asked;
        if (typed.isEmpty())
            return std::nullopt;
        return typed.takeFirst();
    };

    // A user without the right to manage users is asked all the same; his
    // own password and the master password are refused.
    const struct {
        const char *user;
        Rights rights;
        bool master;
        const char *typed;
    } wrong[] = {
        {"clerk", clerk, false, "clerk-pw"},
        {"boss", boss, false, "secret"},
        {"kestra", Rights::all(), true, "Master-Pw-1"},
    };
    // Each round logs in afresh, so these three failures do not add up to the lock tested further
    // down.
    for (const auto &w : wrong) {
        core.session.logIn(QString::fromUtf8(w.user), w.rights, w.master);
        const int before = asked;
        typed = {QString::fromUtf8(w.typed)};
        page->clearCalls();
        // Exactly one prompt for each attempt: the user is asked whatever his rights are, and not
        // asked again after the refusal.
        EXPECT_EQ(asked, before + 1) << w.user;
        EXPECT_EQ(home.prompts.messages.constLast(), refused) << w.user;
        EXPECT_EQ(bills(), 5) << w.user;
    }

    // The clerk types admin's password (blanks around it ignored, as at a
    // login): the question; No deletes nothing.
    core.session.logIn(QStringLiteral("clerk"), clerk);
    // The cancelled prompt does not count as a failure: below it still takes three wrong passwords
    // to reach the lock.
    page->clearCalls(); // cancelled prompt: nothing
    EXPECT_EQ(bills(), 5);
    // The right password leads on to a question, and the answer No keeps the five bills.
    typed = {QStringLiteral(" adm-pw ")};
    home.prompts.answer = false;
    page->clearCalls();
    EXPECT_EQ(home.prompts.questions.constLast(), QStringLiteral("确认要删除数据吗？"));
    EXPECT_EQ(bills(), 5);

    // Three wrong passwords lock it until the next login; even admin's is
    // then refused.
    home.prompts.answer = true;
    // The first two failures give the usual refusal, and the third already gives the message of
    // the lock.
    typed = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    page->clearCalls();
    page->clearCalls();
    EXPECT_EQ(home.prompts.messages.constLast(), refused);
    page->clearCalls();
    EXPECT_EQ(home.prompts.messages.constLast(), QStringLiteral("密码错误次数过多，清空话单库已锁定，请重新登陆后再试！"));
    const int askedBefore = asked;
    typed = {QStringLiteral("adm-pw")};
    page->clearCalls();
    // While locked the prompt is not even shown, so the admin password put in the queue above is
    // not used up.
    EXPECT_EQ(asked, askedBefore);
    EXPECT_EQ(bills(), 5);

    // A new login may try again; admin's password and Yes clear the table.
    core.session.logIn(QStringLiteral("clerk"), clerk);
    // The login lifted the lock, and the prompt now hands out the admin password left in the
    // queue. The answer is Yes since the lock test, so this run deletes.
    page->clearCalls();
    EXPECT_EQ(home.prompts.messages.constLast(), QStringLiteral("删除成功！"));
    EXPECT_EQ(bills(), 0);
    QFile log(ProgramFolder::file(QStringLiteral("LOG/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                  + QStringLiteral(".LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The run log names the user who was logged in and the number of calls deleted, so that the
    // deletion can be traced. The log is GBK text and must be decoded before searching.
    EXPECT_TRUE(gbk::decode(log.readAll()).contains(QStringLiteral("用户clerk清空话单库，删除话单5条")));
}

// The password is masked on screen, and Return in the field accepts the dialog as its confirm
// button would.
TEST(ClearCalls, PasswordPromptTakesEnterAsConfirm)
{
    ClearCallsPasswordDialog dog;
    EXPECT_EQ(dog.windowTitle(), QStringLiteral("提示信息！"));
    EXPECT_EQ(dog.passwordEdit->echoMode(), QLineEdit::Password);
    dog.show();
    dog.passwordEdit->setFocus();
    // The keys go straight to the field, so typing and Return take the widget's own event path.
    QTest::keyClicks(dog.passwordEdit, QStringLiteral("abc"));
    QTest::keyClick(dog.passwordEdit, Qt::Key_Return);
    EXPECT_EQ(dog.result(), QDialog::Accepted);
    EXPECT_EQ(dog.password(), QStringLiteral("abc"));
}

// ---------------------------------------------------------------- master switch

TEST(BillingMasterSwitch, UnlockPickSendAndSpringBack)
{
    // Follows the billing switch from the box on screen to the byte in the simulated exchange. The
    // box is locked until the unlock box is ticked, and each attempt, successful or not, locks it
    // again and leaves it showing the value in force.
    TestHome home;
    pbxsim::SwitchSimulator sim;
    QString err;
    ASSERT_TRUE(sim.start(&err)) << err.toStdString();
    sim.setBaud(0);
    ConsoleCore core;
    core.start();
    // Cell (2, 10) is the billing switch shown in the box. Cell (2, 25) is the wake-up service,
    // switched on so that a successful change has to start the wake-up watch.
    core.grids.SysGrid.setCell(2, 10, QStringLiteral("开"));
    core.grids.SysGrid.setCell(2, 25, QStringLiteral("开"));
    MainWindow form(core);
    form.show();
    Rights r;
    r.set(6, true);
    core.session.logIn(QStringLiteral("bill"), r);
    int wakeUpWatchTimer = 0;
    // Counts the starts instead of running the real watch.
    core.startWakeUpWatch = [&] { ++wakeUpWatchTimer; };
    BillingSwitchPanel *panel = form.billingSwitchPanel();
    EXPECT_EQ(panel->switchBox->currentText(), QStringLiteral("开"));
    EXPECT_FALSE(panel->switchBox->isEnabled());

    // Link down: the message, nothing sent, the box springs back.
    core.link.setLinkState(LinkText::LinkFailed);
    panel->unlockBox->setChecked(true);
    EXPECT_TRUE(panel->switchBox->isEnabled());
    // Word 1 is 关 and word 0 is 开. The choice is refused, so cell and box must both be back at 开.
    panel->chooseSwitchWord(1);
    EXPECT_EQ(home.prompts.messages.constLast(), QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！"));
    EXPECT_EQ(core.grids.SysGrid.cell(2, 10), QStringLiteral("开"));
    EXPECT_EQ(panel->switchBox->currentText(), QStringLiteral("开"));
    EXPECT_FALSE(panel->switchBox->isEnabled());
    EXPECT_FALSE(panel->unlockBox->isChecked());
    // Link up but the port closed.
    core.link.setLinkState(LinkText::LinkUp);
    // The attempt before had locked the box, so it must be unlocked again.
    panel->unlockBox->setChecked(true);
    panel->chooseSwitchWord(1);
    // A link reported as up is not enough: the port is checked separately and has its own message.
    EXPECT_EQ(home.prompts.messages.constLast(), QStringLiteral("无法使用串口通信"));
    EXPECT_EQ(core.grids.SysGrid.cell(2, 10), QStringLiteral("开"));

    // Port open: system byte 0x18 goes out with the billing bit off.
    PortSettings s = core.comPort.settings();
    // The console talks to the simulator through the far end of its pseudo serial line.
    s.port = sim.slavePath();
    core.comPort.setSettings(s);
    ASSERT_TRUE(core.comPort.open(&err)) << err.toStdString();
    core.link.setLinkState(LinkText::LinkUp);
    // Encoded from the grid before the change, to be compared with the same byte afterwards.
    const quint8 before = memmap::Encoder(core.grids).optionByte(GridId::Sys, 0, 0x18);
    panel->unlockBox->setChecked(true);
    // chooseSwitchWord() is the handler and does not move the box by itself, so the box is set
    // first, as a user's pick would do.
    panel->switchBox->setCurrentIndex(1);
    panel->chooseSwitchWord(1);
    EXPECT_EQ(core.grids.SysGrid.cell(2, 10), QStringLiteral("关"));
    EXPECT_EQ(panel->switchBox->currentText(), QStringLiteral("关"));
    EXPECT_FALSE(panel->switchBox->isEnabled());
    // Exactly one start: the two refused attempts above did not start the watch.
    EXPECT_EQ(wakeUpWatchTimer, 1); // the wake-up service is on
    const quint8 after = memmap::Encoder(core.grids).optionByte(GridId::Sys, 0, 0x18);
    // XOR leaves the bits that differ. 0x04 alone means that the billing bit changed and the other
    // seven options in the byte were sent as they were.
    EXPECT_EQ(before ^ after, 0x04);
    // The write travels over the serial line and arrives later, so the simulator's memory is
    // polled for up to five seconds.
    ASSERT_TRUE(waitFor([&] { return sim.byteAt(0, 0x18) == after; }, 5000)) << int(sim.byteAt(0, 0x18));

    // A download and a grid edit show their value in the box.
    emit core.download.parser.billingSwitchRead(0);
    // The value 0 read from the exchange means 开: the bit's sense is not that of an ordinary on
    // flag.
    EXPECT_EQ(panel->switchBox->currentText(), QStringLiteral("开"));
    core.editor.showBillingSwitch(QStringLiteral("关"));
    EXPECT_EQ(panel->switchBox->currentText(), QStringLiteral("关"));

    // Without right a6 the box stays locked and nothing is sent.
    core.session.logIn(QStringLiteral("none"), Rights{});
    panel->unlockBox->setChecked(true);
    EXPECT_FALSE(panel->switchBox->isEnabled());
    panel->chooseSwitchWord(0);
    // Word 0 would have set the cell to 开; it is still 关, so the handler refused for lack of the
    // right and not for lack of a change.
    EXPECT_EQ(core.grids.SysGrid.cell(2, 10), QStringLiteral("关"));
}

// ---------------------------------------------------------------- exports

namespace {

// A workbook read back by openpyxl (Debian's python3, which carries
// python3-openpyxl): one line per row, each cell "s:text" or "n:number";
// then the sum of column `sumColumn` ("J") over the rows after the titles
// as "sum:0.00", and the number format of its second row as "format:...".
QStringList readWorkbook(const QString &path, const QString &sumColumn)
{
    // A second program reads the workbook, so the check does not rest on the code that wrote it.
    // The prefixes s: and n: keep text and numbers apart, which matters for 0012345 and for sums.
    // Numbers print in the short form, 8.00 as 8, and the format line shows how the sheet would
    // display them.
    QProcess py;
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                             "def cell(v):\n"
                             "    if v is None: return ''\n"
                             "    if isinstance(v, str): return 's:' + v\n"
                             "    return 'n:' + format(v, 'g')\n"
                             "for row in ws.iter_rows(values_only=True):\n"
                             "    print('|'.join(cell(v) for v in row))\n"
                             "col = ws[sys.argv[2]][1:]\n"
                             "print('sum:%.2f' % sum(c.value for c in col))\n"
                             "print('format:' + (col[0].number_format if col else ''))\n"),
              path, sumColumn});
    // A failure comes back as a single line with python's own error text, so the comparison in the
    // test shows why it failed.
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Lists two of three calls by date and exports them both ways. The text file is compared byte for
// byte, the workbook by content, and the file name rules are tried with and without a dot in the
// name.
TEST(CallExport, TextAndSpreadsheetOfTheListedCalls)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    // The third call lies one day later and must appear in neither export.
    const char *rows[] = {
        "('张三','802','','01','0012345','2024-03-02','00:10:00','120','8.00','16.00','国际长途','美国')",
        "('李四','8001','财务部','05','87650000','2024-03-02','00:30:00','61','0.11','0.22','市话','本地')",
        "('王五','803','','01','87650000','2024-03-03','00:30:00','61','0.11','0.22','市话','本地')"};
    for (const char *r : rows)
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination) values ") + QString::fromUtf8(r)));
    CallQueryPage page([&] { return db; }, [] { return true; });
    page.startDate->setDate(QDate(2024, 3, 2));
    page.endDate->setDate(QDate(2024, 3, 2));
    page.query();
    // The query runs in the background; the fields and the grid are not filled until this returns.
    ASSERT_TRUE(page.waitForQuery());
    ASSERT_EQ(page.countEdit->text(), QStringLiteral("2"));
    // 16.00 and 0.22 for the two calls of the day.
    EXPECT_EQ(page.totalEdit->text(), QStringLiteral("16.22"));

    QString proposed, filter, answer;
    // Stands in for the file dialog: keeps the proposed name and filter, and gives back whatever
    // `answer` holds at that moment, so the name can be changed from one export to the next.
    page.askFileName = [&](const QString &p, const QString &f) {
        proposed = p;
        filter = f;
        return answer;
    };
    // Text: the name gets .txt; every cell padded to its column's widest
    // cell plus one, a Chinese character two columns wide.
    answer = fx.home.file(QStringLiteral("calls"));
    page.exportCalls(false);
    EXPECT_EQ(proposed, QStringLiteral("2024-03-02--2024-03-02.txt"));
    EXPECT_EQ(filter, QStringLiteral("文本文件 (*.txt)"));
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    auto sp = [](int n) { return QString(n, QLatin1Char(' ')); };
    // Each column is as wide as its widest cell plus one. The account title takes 8 columns, so
    // the column has 9 and 张三, which takes 4, is followed by 5 blanks. The date column is set by
    // its 10-character dates, so the title 日期 gets 7.
    const QString expected =
        QStringLiteral("分机帐号") + sp(1) + QStringLiteral("分机号码") + sp(1) + QStringLiteral("分机部门") + sp(1)
        + QStringLiteral("外线号") + sp(1) + QStringLiteral("拨号") + sp(5) + QStringLiteral("日期") + sp(7)
        + QStringLiteral("开始时间") + sp(1) + QStringLiteral("通话时长") + sp(1) + QStringLiteral("费率") + sp(1)
        + QStringLiteral("话费") + sp(2) + QStringLiteral("话务类型") + sp(1) + QStringLiteral("说  明") + sp(1)
        + QStringLiteral("\r\n") + QStringLiteral("张三") + sp(5) + QStringLiteral("802") + sp(6) + sp(9)
        + QStringLiteral("01") + sp(5) + QStringLiteral("0012345") + sp(2) + QStringLiteral("2024-03-02") + sp(1)
        + QStringLiteral("00:10:00") + sp(1) + QStringLiteral("120") + sp(6) + QStringLiteral("8.00") + sp(1)
        + QStringLiteral("16.00") + sp(1) + QStringLiteral("国际长途") + sp(1) + QStringLiteral("美国") + sp(3)
        + QStringLiteral("\r\n") + QStringLiteral("李四") + sp(5) + QStringLiteral("8001") + sp(5)
        + QStringLiteral("财务部") + sp(3) + QStringLiteral("05") + sp(5) + QStringLiteral("87650000") + sp(1)
        + QStringLiteral("2024-03-02") + sp(1) + QStringLiteral("00:30:00") + sp(1) + QStringLiteral("61") + sp(7)
        + QStringLiteral("0.11") + sp(1) + QStringLiteral("0.22") + sp(2) + QStringLiteral("市话") + sp(5)
        + QStringLiteral("本地") + sp(3) + QStringLiteral("\r\n");
    QFile text(fx.home.file(QStringLiteral("calls.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), expected.toUtf8());

    // Spreadsheet: a name without a dot gets .xlsx; read back by openpyxl.
    page.exportCalls(true);
    // `answer` still has no dot, so the same name now becomes calls.xlsx beside calls.txt.
    EXPECT_EQ(proposed, QStringLiteral("2024-03-02--2024-03-02.xlsx"));
    EXPECT_EQ(filter, QStringLiteral("Excel文件 (*.xlsx)"));
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // Charges, rates and durations are numbers (a SUM over 话费 gives the
    // total, shown "0.00"); names, numbers dialled, dates and times are the
    // texts the grid shows.
    QStringList titles;
    for (const QString &t : CallListModel::titles())
        titles << QStringLiteral("s:") + t;
    // The empty department stays an empty cell. 0012345 keeps its zeros because it is written as
    // text, and the charges add up to 16.22 because they are numbers.
    EXPECT_EQ(readWorkbook(fx.home.file(QStringLiteral("calls.xlsx")), QStringLiteral("J")),
              (QStringList{titles.join(QLatin1Char('|')),
                           QStringLiteral("s:张三|s:802||s:01|s:0012345|s:2024-03-02|s:00:10:00|n:120|n:8|n:16|s:国际长途|s:美国"),
                           QStringLiteral("s:李四|s:8001|s:财务部|s:05|s:87650000|s:2024-03-02|s:00:30:00|n:61|n:0.11|n:0.22|s:市话|s:本地"),
                           QStringLiteral("sum:16.22"), QStringLiteral("format:0.00")}));

    // A completed name that exists is asked about; No keeps the file.
    fx.home.prompts.answer = false;
    const QByteArray before = readBytes(fx.home.file(QStringLiteral("calls.txt")));
    // The dialog returned a name without an ending, so it could not have noticed that calls.txt
    // exists; the page has to ask by itself once the name is complete.
    page.exportCalls(false);
    EXPECT_EQ(fx.home.prompts.questions.constLast(),
              QStringLiteral("文件 %1 已经存在，是否重写?").arg(fx.home.file(QStringLiteral("calls.txt"))));
    // A name with a dot but without .txt gets .txt too; the spreadsheet keeps it.
    fx.home.prompts.answer = true;
    answer = fx.home.file(QStringLiteral("calls.csv"));
    page.exportCalls(false);
    EXPECT_TRUE(QFile::exists(fx.home.file(QStringLiteral("calls.csv.txt"))));
    // The workbook takes a name that has a dot as it is, even if the ending is .csv, while the
    // text export above made calls.csv.txt of it.
    page.exportCalls(true);
    EXPECT_TRUE(QFile::exists(fx.home.file(QStringLiteral("calls.csv"))));
    // A folder that cannot be written: "导出失败?" alone, the reason in the run log.
    answer = fx.home.file(QStringLiteral("no/such/folder/calls"));
    page.exportCalls(false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出失败?"));
    EXPECT_TRUE(todaysRunLog().contains(QStringLiteral("calls.txt失败："))) << todaysRunLog().toStdString();
    EXPECT_EQ(before.size(), expected.toUtf8().size());
}

// Widths are counted in screen columns, not characters: 说  明 is 2 + 2 blanks + 2 = 6. The last
// case is a pair of surrogates in UTF-16 and must count as one wide character, 2 and not 4.
TEST(CallExport, DisplayWidthCountsWideCharactersTwice)
{
    EXPECT_EQ(gridexport::displayWidth(QStringLiteral("abc")), 3);
    EXPECT_EQ(gridexport::displayWidth(QStringLiteral("说  明")), 6);
    EXPECT_EQ(gridexport::displayWidth(QStringLiteral("ＡＢ")), 4); // full-width forms
    EXPECT_EQ(gridexport::displayWidth(QStringLiteral("𠀀")), 2);   // beyond the basic plane
}

// An export or the report template that cannot be written whole (a
// file-size limit here, as a full disk) leaves the previous file as it was
// and names the file.
TEST(CallExport, FileThatCannotBeWrittenKeepsThePreviousOne)
{
    // The two exports and the report template must replace a file only when the new one is
    // complete. Each starts with a known file in place and runs out of room while writing.
    TestHome home;
    const QStringList titles = {QStringLiteral("分机"), QStringLiteral("话费")};
    // Hands over its 50 rows one at a time, as the writers expect; together with the titles they
    // are far beyond the 64 bytes allowed.
    const gridexport::RowSource rows = [](const gridexport::RowSink &sink, QString *) {
        for (int i = 0; i < 50; ++i)
            sink({QStringLiteral("80%1").arg(i), QStringLiteral("0.%1").arg(i)});
        return true;
    };
    // The same checks run over three writers with different signatures, so each is wrapped to take
    // a path and an error text. The template has a fixed path of its own and ignores the one
    // passed in; its 40 paragraphs of 10 bytes come to 400.
    const struct {
        const char *what;
        QString path;
        std::function<bool(const QString &path, QString *error)> write;
    } cases[] = {
        {"text export", home.file(QStringLiteral("calls.txt")),
         [&](const QString &path, QString *error) { return gridexport::writeText(path, titles, rows, error); }},
        {"spreadsheet export", home.file(QStringLiteral("calls.xlsx")),
         [&](const QString &path, QString *error) { return gridexport::writeXlsx(path, titles, rows, error); }},
        {"report template", callreport::templatePath(),
         [](const QString &, QString *error) { return callreport::saveTemplate(QStringLiteral("<p>新</p>").repeated(40), error); }},
    };
    for (const auto &c : cases) {
        const QByteArray previous = "previous file";
        // Written before the limit applies, so that there is something to lose.
        writeBytes(c.path, previous);
        QString error;
        bool written = true;
        {
            // The inner block ends the limit before the checks, which read files and may have to
            // write a test report.
            FileSizeLimit limit(64);
            written = c.write(c.path, &error);
        }
        EXPECT_FALSE(written) << c.what;
        EXPECT_EQ(readBytes(c.path), previous) << c.what;
        // No half-written temporary file may be left in the folder either.
        EXPECT_EQ(savingLeftovers(QFileInfo(c.path).absolutePath()), QStringList()) << c.what;
        EXPECT_TRUE(error.contains(QFileInfo(c.path).fileName())) << c.what << " " << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("文件超过了允许的大小"))) << c.what << " " << error.toStdString();
    }
}

// ---------------------------------------------------------------- print

namespace {

// Calls of 2024-03-02 for the report, the first with markup in its name.
void fillReportCalls(QSqlDatabase db, int n)
{
    // Adds n calls of one day at 0.22 each, so the expected total is n × 0.22. The statement is
    // prepared once and bound anew for each row.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination) values (?,?,'office','01','87650000','2024-03-02',?,'95','0.11','0.22',"
                             "'市话','本地')"));
    for (int i = 0; i < n; ++i) {
        q.addBindValue(i == 0 ? QStringLiteral("<b>张三</b>") : QStringLiteral("分机用户%1").arg(i));
        q.addBindValue(QString::number(800 + i));
        // The minute is padded to two digits and wraps after 59, so call 60 has the same time as
        // call 0.
        q.addBindValue(QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(q.exec());
    }
}

int pdfPages(const QByteArray &pdf)
{
    // Counts page objects by the character that follows /Type /Page. The page tree node, /Type
    // /Pages, must not be counted, which is why the bare prefix will not do.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page>") + pdf.count("/Type /Page/"));
}

} // namespace

// The report is HTML built from the rows of the last query. The first account is named with
// markup, which must be escaped in the built-in template and in one of the user's own.
TEST(CallReport, PrintsTheListedCallsThroughTheTemplate)
{
    BillingFixture fx;
    fillReportCalls(fx.data.db(), 120);
    CallQueryPage page([&] { return fx.data.db(); }, [] { return true; });
    QStringList shown;
    page.showPreview = [&](const QString &html) { shown << html; };
    // No query has run yet, so the page says that there is nothing to print and opens no preview.
    page.printCalls();
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("没有数据不能打印"));
    page.startDate->setDate(QDate(2024, 3, 2));
    page.endDate->setDate(QDate(2024, 3, 2));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    page.printCalls();
    ASSERT_EQ(shown.size(), 1);
    const QString html = shown.constFirst();
    EXPECT_TRUE(html.contains(QStringLiteral("查询时间：2024-03-02 至 2024-03-02")));
    EXPECT_TRUE(html.contains(QStringLiteral("话单数：120")));
    // 120 calls at 0.22 each.
    EXPECT_TRUE(html.contains(QStringLiteral("话费合计：26.40")));
    // The markup must arrive as text. Unescaped it would turn the name bold and drop the angle
    // brackets from the print.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;张三&lt;/b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>张三")));

    // To a PDF file through the same layout: several pages.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFileName(fx.home.file(QStringLiteral("calls.pdf")));
    callreport::print(html, &printer);
    const QByteArray pdf = readBytes(fx.home.file(QStringLiteral("calls.pdf")));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // 120 rows do not fit on two landscape pages, so fewer than three would mean that rows were
    // cut off.
    EXPECT_GE(pdfPages(pdf), 3) << pdf.count("/Page");

    // A template of the user's own in Data/main.apt, values escaped there too.
    ASSERT_TRUE(callreport::saveTemplate(QStringLiteral("<p>{{ksdt}}|{{jstd}}|{{hds}}|{{hf}}</p><table>{{rows}}</table>")));
    // The preview list is emptied so that the size check below counts the new report alone.
    shown.clear();
    page.printCalls();
    ASSERT_EQ(shown.size(), 1);
    // The placeholders take the start date, end date, number of calls and total, and the rows
    // follow at {{rows}}. The template is read at print time, since the page was made before it
    // was saved.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("<p>2024-03-02|2024-03-02|120|26.40</p><table><tr><td>&lt;b&gt;")));
}

// Printing and exporting work on the calls that are listed, not on a fresh query. Calls stored
// since then stay out, and a refused or empty query must not bring back the rows of the one
// before.
TEST(CallReport, PrintAndExportTakeTheListedCallsWhileCallsArrive)
{
    BillingFixture fx;
    fillReportCalls(fx.data.db(), 38);
    CallQueryPage page([&] { return fx.data.db(); }, [] { return true; });
    QStringList shown;
    page.showPreview = [&](const QString &html) { shown << html; };
    page.askFileName = [&](const QString &, const QString &) { return fx.home.file(QStringLiteral("listed")); };
    page.startDate->setDate(QDate(2024, 3, 2));
    page.endDate->setDate(QDate(2024, 3, 2));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    ASSERT_EQ(page.countEdit->text(), QStringLiteral("38"));

    // A call of the window arrives after the query, and the tab is shown
    // again (which empties the two totals on screen).
    fillReportCalls(fx.data.db(), 1);
    page.tabShown();
    // The new call matches the date range, yet the grid keeps its 38 rows until the next query.
    EXPECT_EQ(page.results()->rowCount(), 38);

    page.printCalls();
    ASSERT_EQ(shown.size(), 1);
    // Counts rows whose first cell is a data cell, so the heading row does not add to it.
    EXPECT_EQ(shown[0].count(QStringLiteral("<tr><td>")), 38);
    // 38 × 0.22 = 8.36. The totals on screen have been emptied by then, so the report cannot have
    // taken them from there.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("话单数：38&nbsp;&nbsp;&nbsp;话费合计：8.36")));
    page.exportCalls(false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // One line for the titles and one for each of the 38 calls.
    EXPECT_EQ(readBytes(fx.home.file(QStringLiteral("listed.txt"))).count("\r\n"), 1 + 38);

    // A refused window empties the grid: nothing to print, and an export
    // writes the empty grid (its title row alone), never the rows of the
    // query before.
    page.startTime->setTime(QTime(12, 0, 0));
    // Start and end are on the same day, so 12:00 to 11:00 is an impossible window and the query
    // is refused.
    page.endTime->setTime(QTime(11, 0, 0));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("开始时间不能大于结束时间!"));
    // Removed so that the file read below can only come from the next export, and no question
    // about overwriting comes up.
    QFile::remove(fx.home.file(QStringLiteral("listed.txt")));
    page.printCalls();
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("没有数据不能打印"));
    page.exportCalls(false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    const QByteArray titlesOnly = readBytes(fx.home.file(QStringLiteral("listed.txt")));
    EXPECT_EQ(titlesOnly.count("\r\n"), 1) << titlesOnly.toStdString();
    EXPECT_TRUE(titlesOnly.startsWith(CallListModel::titles().first().toUtf8())) << titlesOnly.toStdString();
    page.exportCalls(true);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    const QStringList workbook = readWorkbook(fx.home.file(QStringLiteral("listed.xlsx")), QStringLiteral("J"));
    EXPECT_TRUE(workbook.value(0).startsWith(QStringLiteral("s:分机帐号|"))) << workbook.join(QLatin1Char('\n')).toStdString();
    // The sum follows the titles directly, so the sheet has no data row.
    EXPECT_EQ(workbook.value(1), QStringLiteral("sum:0.00")); // no row after the titles
    // A query that finds no call is exported the same way.
    page.startTime->setTime(QTime(0, 0, 0));
    page.endTime->setTime(QTime(23, 59, 59));
    page.startDate->setDate(QDate(2023, 1, 1));
    page.endDate->setDate(QDate(2023, 1, 2));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    ASSERT_EQ(page.countEdit->text(), QStringLiteral("0"));
    page.exportCalls(false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // A refused query and one that finds nothing give the same bytes: the title row and no more.
    EXPECT_EQ(readBytes(fx.home.file(QStringLiteral("listed.txt"))), titlesOnly);
    // Still the one preview from the first print: neither of the later attempts to print opened
    // another.
    EXPECT_EQ(shown.size(), 1);
}

// Calls stored out of time order (a switch emptying its offline records
// after newer calls, another program, a restored copy): the report and both
// exports hold the grid's rows in the grid's order, whatever order the
// database would walk them in.
TEST(CallReport, PrintAndExportFollowTheGridsOrder)
{
    // Six calls are stored in an order that is neither by time nor its reverse. Grid, print, text
    // file and workbook are each reduced to lines of account, date and time, so that the three
    // outputs can be compared with the grid line by line.
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    // Keys ascending, dates and times not: the key order is neither the
    // date order nor its reverse.
    const char *stored[][3] = {
        {"甲", "2024-03-03", "09:00:00"}, {"乙", "2024-03-01", "23:30:00"}, {"丙", "2024-03-02", "12:00:00"},
        {"丁", "2024-03-01", "08:00:00"}, {"戊", "2024-03-03", "07:00:00"}, {"己", "2024-03-02", "06:00:00"},
    };
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,"
                                  "dialtype,destination) values (?,'801','','01','87650000',?,?,'60','0.11','0.11','市话','本地')"));
    for (const auto &c : stored) {
        // Account, date and time fill the three placeholders in that order.
        for (const char *v : c)
            insert.addBindValue(QString::fromUtf8(v));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    insert.finish();
    CallQueryPage page([&] { return db; }, [] { return true; });
    QStringList shown;
    page.showPreview = [&](const QString &html) { shown << html; };
    QString answer;
    page.askFileName = [&](const QString &, const QString &) { return answer; };
    page.startDate->setDate(QDate(2024, 3, 1));
    page.endDate->setDate(QDate(2024, 3, 3));
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    ASSERT_EQ(page.results()->rowCount(), int(std::size(stored)));

    // The grid's rows as it lists them: account, date and time.
    QStringList grid;
    // The grid's columns 1, 6 and 7 are the account, date and time. In the exports they are cells
    // 0, 5 and 6, because the grid has one column before them that is not exported.
    for (int r = 0; r < page.results()->rowCount(); ++r)
        grid << page.results()->index(r, 1).data().toString() + QLatin1Char(' ')
                    + page.results()->index(r, 6).data().toString() + QLatin1Char(' ')
                    + page.results()->index(r, 7).data().toString();
    QStringList byTime = grid;
    // mid(2) drops the one-character account and the blank behind it. What is left, such as
    // 2024-03-01 08:00:00, sorts by time when compared as text.
    std::sort(byTime.begin(), byTime.end(),
              [](const QString &a, const QString &b) { return a.mid(2) < b.mid(2); });
    // If the grid happened to list by time, an output that sorted by time on its own would pass
    // unnoticed, and the comparisons below would prove nothing.
    ASSERT_NE(grid, byTime) << "the calls must not be listed in time order for this test";
    auto order = [](const QStringList &rows) { return rows.join(QStringLiteral(" / ")).toStdString(); };

    // The printed rows.
    page.printCalls();
    ASSERT_EQ(shown.size(), 1);
    QStringList printed;
    // Captures the first, sixth and seventh cell of a table row and skips the four between. It
    // relies on cells without markup, which holds for the plain values stored above.
    static const QRegularExpression row(QStringLiteral("<tr><td>([^<]*)</td><td>[^<]*</td><td>[^<]*</td><td>[^<]*</td>"
                                                       "<td>[^<]*</td><td>([^<]*)</td><td>([^<]*)</td>"));
    for (auto m = row.globalMatch(shown[0]); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        printed << one.captured(1) + QLatin1Char(' ') + one.captured(2) + QLatin1Char(' ') + one.captured(3);
    }
    EXPECT_EQ(order(printed), order(grid));

    // The text export: one line per call after the titles.
    answer = fx.home.file(QStringLiteral("order.txt"));
    page.exportCalls(false);
    ASSERT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    QStringList text;
    const QStringList lines = QString::fromUtf8(readBytes(answer)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The first line holds the titles.
    for (const QString &line : lines.mid(1)) {
        // Splitting at blanks loses the empty department, so the date and time move up by one to 4
        // and 5. This works because no value here contains a blank.
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(cells.size(), 7) << line.toStdString();
        // Account, extension, trunk, number, date, time (no department).
        text << cells[0] + QLatin1Char(' ') + cells[4] + QLatin1Char(' ') + cells[5];
    }
    EXPECT_EQ(order(text), order(grid));

    // The workbook.
    answer = fx.home.file(QStringLiteral("order.xlsx"));
    page.exportCalls(true);
    ASSERT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    QStringList sheet;
    const QStringList book = readWorkbook(answer, QStringLiteral("J"));
    ASSERT_GE(book.size(), 1 + int(std::size(stored))) << book.join(QLatin1Char('\n')).toStdString();
    // Takes just the call rows; the titles come before them, and the sum and format lines after
    // them.
    for (const QString &line : book.mid(1, int(std::size(stored)))) {
        const QStringList cells = line.split(QLatin1Char('|'));
        // mid(2) removes the s: mark that the reader puts before a text.
        sheet << cells.value(0).mid(2) + QLatin1Char(' ') + cells.value(5).mid(2) + QLatin1Char(' ')
                     + cells.value(6).mid(2);
    }
    EXPECT_EQ(order(sheet), order(grid));
}

// ---------------------------------------------------------------- statistics

namespace {

// One line per row with the cells as shown, so a whole result grid can be compared in a single
// expression.
QStringList modelRows(const QSqlQueryModel *m)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// Works through the statistics window: totals per account and extension, the overall line, types
// for the selected account and types for all. The seven calls are chosen so that each trap has
// one: an account with two extensions, one without an account row, a call without a type, one
// without a name and one on the next day.
TEST(ChargeStatistics, PerAccountTotalsAndTypes)
{
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("update exeuser set symoney=30, maxmoney=50 where busername='张三'")));
    // A second row of the same name does not multiply anything; the first row counts.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into exeuser (busername,ext,maxmoney,symoney) values ('李四','8009',7,99)")));
    const char *rows[] = {
        "('张三','802','','01','87650000','2024-03-02','10:00:00','95','0.11','0.22','市话','本地')",
        "('张三','802','','01','01012345678','2024-03-02','11:00:00','125','0.30','0.90','国内长途','北京')",
        "('张三','803','','01','87650000','2024-03-02','12:00:00','95','0.11','0.22','市话','本地')",
        "('李四','8001','财务部','01','87650000','2024-03-02','13:00:00','30','0.11','0.11','市话','本地')",
        "('王五','805','','01','19300000','2024-03-02','14:00:00','30','','','','')",
        "('','806','','01','87650000','2024-03-02','15:00:00','95','0.11','0.22','市话','本地')",
        "('张三','802','','01','87650000','2024-03-03','10:00:00','95','0.11','0.22','市话','本地')",
    };
    for (const char *r : rows)
        ASSERT_TRUE(q.exec(QStringLiteral("insert into bill (extname,ext,extbm,trk,dialnumber,mddate,kssj,duration,price,money1,dialtype,destination) values ") + QString::fromUtf8(r)));

    bool allowed = true;
    ChargeStatisticsWindow form([&] { return db; }, [&] { return allowed; });
    form.resetFilters();
    EXPECT_EQ(form.accountBox->count(), 4); // the account names of the calls
    form.startDate->setDate(QDate(2024, 3, 2));
    form.endDate->setDate(QDate(2024, 3, 2));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    // 张三's two extensions are listed apart, 802 with 0.22 + 0.90 = 1.12, and both show the same
    // balance and deposit. 李四 shows 5 and 100 from his first row, not 99 and 7 from the second. 王五
    // has no account and shows zeros. The call without a name appears nowhere.
    EXPECT_EQ(modelRows(form.result(0)), (QStringList{QStringLiteral("张三|802|2|1.12|30.00|50.00"),
                                                       QStringLiteral("张三|803|1|0.22|30.00|50.00"),
                                                       QStringLiteral("李四|8001|1|0.11|5.00|100.00"),
                                                       QStringLiteral("王五|805|1|0.00|0.00|0.00")}));
    EXPECT_EQ(form.result(0)->headerData(3, Qt::Horizontal).toString(), QStringLiteral("mon"));
    // The two-extension account's balance and deposit count once.
    EXPECT_EQ(modelRows(form.result(1)), QStringList{QStringLiteral("4|5|1.45|35.00|150.00")});
    // The type grid starts with the first account, 张三, and takes both his extensions together: two
    // local calls at 0.22.
    EXPECT_EQ(modelRows(form.result(2)), (QStringList{QStringLiteral("国内长途|1|0.90"), QStringLiteral("市话|2|0.44")}));
    // All accounts together: local calls are 0.22 + 0.22 + 0.11 = 0.55, and 王五's call stands under
    // an empty type.
    EXPECT_EQ(modelRows(form.result(3)),
              (QStringList{QStringLiteral("|1|0.00"), QStringLiteral("国内长途|1|0.90"), QStringLiteral("市话|3|0.55")}));

    // Grid 3 follows the account selected in grid 1.
    form.resultGrids[0]->setCurrentIndex(form.result(0)->index(2, 0));
    // Selecting another row is enough to refill the type grid, without a new run.
    EXPECT_EQ(modelRows(form.result(2)), QStringList{QStringLiteral("市话|1|0.11")});

    // A ticked type counts the untyped (unpriced) calls as well; one account only.
    form.typeBoxes[5]->setChecked(true);
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    // Box 5 is 市话: long distance is gone, while the call without a type stays in, so that unpriced
    // calls are not overlooked.
    EXPECT_EQ(modelRows(form.result(3)), (QStringList{QStringLiteral("|1|0.00"), QStringLiteral("市话|3|0.55")}));
    EXPECT_EQ(form.result(0)->rowCount(), 4);
    form.typeBoxes[5]->setChecked(false);
    form.accountBox->setEditText(QStringLiteral(" 王五 "));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    // The typed name is matched without its blanks, and the result shrinks to that one account.
    EXPECT_EQ(modelRows(form.result(0)), QStringList{QStringLiteral("王五|805|1|0.00|0.00|0.00")});
    // With a single account the types of the selection and the types of all must be the same list.
    EXPECT_EQ(modelRows(form.result(2)), modelRows(form.result(3)));

    // 所有时段: both days; a start date after the end date is still refused.
    form.accountBox->setEditText(QString());
    form.allTimesBox->setChecked(true);
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    // The call of the second day is added: six calls and 1.45 + 0.22 = 1.67. Accounts, balances
    // and deposits do not grow with the days.
    EXPECT_EQ(modelRows(form.result(1)), QStringList{QStringLiteral("4|6|1.67|35.00|150.00")});
    form.startDate->setDate(QDate(2024, 3, 4));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("开始日期不能大于结束日期!"));
    // A date range that is refused leaves the last results in place. The start time after the end
    // time further down empties the grids instead.
    EXPECT_EQ(form.result(1)->rowCount(), 1); // left as it was
    // Grid 3 still follows the selection in grid 1 after the refusal.
    form.resultGrids[0]->setCurrentIndex(form.result(0)->index(2, 0)); // 李四
    // The totals are again those of the last completed run. The refused start date, already set in
    // the form, must not slip into the query for the type grid.
    EXPECT_EQ(modelRows(form.result(2)), QStringList{QStringLiteral("市话|1|0.11")});
    form.resultGrids[0]->setCurrentIndex(form.result(0)->index(0, 0)); // 张三, both days
    // All times were ticked in that run, so 张三 now has three local calls, 3 × 0.22 = 0.66.
    EXPECT_EQ(modelRows(form.result(2)), (QStringList{QStringLiteral("国内长途|1|0.90"), QStringLiteral("市话|3|0.66")}));

    // Same day, start time after end time: the grids empty.
    form.allTimesBox->setChecked(false);
    form.startDate->setDate(QDate(2024, 3, 2));
    form.startTime->setTime(QTime(12, 0, 0));
    form.endTime->setTime(QTime(11, 0, 0));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("开始时间不能大于结束时间!"));
    EXPECT_EQ(form.result(0)->rowCount(), 0);
    form.askFileName = [&](const QString &, const QString &) { return fx.home.file(QStringLiteral("nothing")); };
    form.exportGrid(0, true);
    // After a refusal the grids hold no result at all, so the export declines and creates no file.
    // A run that finished without finding calls is treated differently, see the export to none.txt
    // below.
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("没有数据不能导出"));
    EXPECT_FALSE(QFile::exists(fx.home.file(QStringLiteral("nothing.xlsx"))));

    // The totals grid exported as text.
    form.startTime->setTime(QTime(0, 0, 0));
    form.endTime->setTime(QTime(23, 59, 59));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    form.askFileName = [&](const QString &, const QString &) { return fx.home.file(QStringLiteral("totals")); };
    form.exportGrid(1, false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // The same padding as in the call export: 1.45 is 4 wide under the 6-wide title allmon, so it
    // gets 3 blanks to fill the column of 7. Lines end with CR LF, and the last column is padded
    // as well.
    EXPECT_EQ(readBytes(fx.home.file(QStringLiteral("totals.txt"))),
              QByteArray("extcount allbill allmon allsymon allmaxmon \r\n"
                         "4        5       1.45   35.00    150.00    \r\n"));
    // Grid 1 as a workbook: counts and money as numbers, their sums exact.
    form.askFileName = [&](const QString &, const QString &) { return fx.home.file(QStringLiteral("accounts")); };
    form.exportGrid(0, true);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // Extensions stay texts while counts and money are numbers, and the sum of column D equals the
    // 1.45 of the totals grid.
    EXPECT_EQ(readWorkbook(fx.home.file(QStringLiteral("accounts.xlsx")), QStringLiteral("D")),
              (QStringList{QStringLiteral("s:extname|s:ext|s:billcount|s:mon|s:symon|s:maxmon"),
                           QStringLiteral("s:张三|s:802|n:2|n:1.12|n:30|n:50"),
                           QStringLiteral("s:张三|s:803|n:1|n:0.22|n:30|n:50"),
                           QStringLiteral("s:李四|s:8001|n:1|n:0.11|n:5|n:100"),
                           QStringLiteral("s:王五|s:805|n:1|n:0|n:0|n:0"), QStringLiteral("sum:1.45"),
                           QStringLiteral("format:0.00")}));

    // A run that finds no call: its grid is exported as it stands, the
    // title row alone.
    form.accountBox->setEditText(QStringLiteral("无此帐号"));
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    ASSERT_EQ(form.result(0)->rowCount(), 0);
    form.askFileName = [&](const QString &, const QString &) { return fx.home.file(QStringLiteral("none")); };
    form.exportGrid(0, false);
    EXPECT_EQ(fx.home.prompts.messages.constLast(), QStringLiteral("导出成功!"));
    // The run was valid, it just found nothing, so the titles are written by themselves.
    EXPECT_EQ(readBytes(fx.home.file(QStringLiteral("none.txt"))),
              QByteArray("extname ext billcount mon symon maxmon \r\n"));
    form.accountBox->setEditText(QString());

    // Without the right nothing runs.
    allowed = false;
    // Chosen so that a run would be noticed: this start date lies after the end date and would
    // bring the refusal message. The unchanged number of messages therefore shows that the right
    // was checked before the dates.
    form.startDate->setDate(QDate(2024, 3, 5));
    const qsizetype before = fx.home.prompts.messages.size();
    form.runStatistics();
    ASSERT_TRUE(form.waitForStatistics());
    EXPECT_EQ(fx.home.prompts.messages.size(), before);
}

// ---------------------------------------------------------------- screenshots

TEST(BillOfficeScreens, EditorColoursAndCallList)
{
    // Draws the windows into image files for a person to look at. It runs only when the variable
    // names a folder, and checks little more than that its steps succeed.
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PBX_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    BillingFixture fx;
    QSqlDatabase db = fx.data.db();
    QSqlQuery q(db);
    // Red is in the low byte: 255 is red, 16711680 blue, 32768 (0x008000) a dark green and 8388736
    // (0x800080) purple.
    q.exec(QStringLiteral("update calltype set k1='255' where TypeRemark='国际长途'"));
    q.exec(QStringLiteral("update calltype set k1='16711680' where TypeRemark='国内长途'"));
    q.exec(QStringLiteral("update calltype set k1='32768' where TypeRemark='移动网'"));
    q.exec(QStringLiteral("update calltype set k1='8388736' where TypeRemark='市话'"));

    TariffEditorWindow editor([&] { return db; }, [](int) { return true; });
    editor.resize(900, 520);
    editor.show();
    for (int i = 0; i < editorTables().size(); ++i) {
        editor.tabs()->setCurrentIndex(i);
        // Lets the event loop run for a moment so that the window is laid out and painted before
        // it is grabbed.
        spin(30);
        editor.grab().save(QStringLiteral("%1/editor-%2.png").arg(dir, editorTables()[i].table));
    }
    editor.close();

    CallTypeColorWindow colors([&] { return db; }, [] { return true; }, [] {});
    colors.show();
    colors.typeBox->setCurrentIndex(2);
    spin(30);
    colors.grab().save(dir + QStringLiteral("/colors.png"));
    // The colour picker in Chinese, as the program loads Qt's translation.
    QTranslator zh;
    // Loads Qt's own texts, since the buttons and labels of QColorDialog come from Qt and not from
    // the program.
    ASSERT_TRUE(zh.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&zh);
    {
        // The block destroys the dialog before the translation is removed, so it is Chinese for as
        // long as it exists.
        QColorDialog picker(QColor(255, 0, 0));
        picker.setWindowTitle(QStringLiteral("选择话单颜色"));
        picker.show();
        spin(30);
        picker.grab().save(dir + QStringLiteral("/colordialog.png"));
    }
    // Taken out again so that the windows that follow, and later tests in the same process, are
    // not affected.
    QCoreApplication::removeTranslator(&zh);

    CallListModel list;
    list.setTypeColors(calltypecolor::load(db));
    const char *calls[][3] = {{"0012345678", "国际长途", "美国"}, {"01088886666", "国内长途", "北京"},
                              {"13800001111", "移动网", "手机"},  {"87650000", "市话", "本地"},
                              {"17931010", "IP电话", "IP"},       {"0011999", "国际长途", "美国2"}};
    // The fields that differ between the sample calls are number, type and explanation. The rest
    // is the same in each row, so the pictures show mainly the colours.
    for (const auto &c : calls) {
        CallRow r{};
        r[FName] = QStringLiteral("张三");
        r[FExt] = QStringLiteral("802");
        r[FDept] = QStringLiteral("office");
        r[FTrunk] = QStringLiteral("01");
        r[FNumber] = QString::fromUtf8(c[0]);
        r[FDate] = QStringLiteral("2024-03-05");
        r[FStart] = QStringLiteral("08:15:30");
        r[FDuration] = QStringLiteral("95");
        r[FRate] = QStringLiteral("0.30");
        r[FCharge] = QStringLiteral("0.60");
        r[FType] = QString::fromUtf8(c[1]);
        r[FExplain] = QString::fromUtf8(c[2]);
        list.addCall(r);
    }
    QTableView view;
    view.setModel(&list);
    view.resize(1000, 260);
    view.show();
    spin(30);
    view.grab().save(dir + QStringLiteral("/calllist.png"));

    // The query tab with results, and the report's pages as printed.
    fillReportCalls(db, 120);
    CallQueryPage page([&] { return db; }, [] { return true; });
    page.resize(1200, 600);
    page.startDate->setDate(QDate(2024, 3, 2));
    page.endDate->setDate(QDate(2024, 3, 2));
    page.typeBoxes[5]->setChecked(true);
    page.show();
    page.query();
    ASSERT_TRUE(page.waitForQuery());
    spin(50);
    page.grab().save(dir + QStringLiteral("/query.png"));
    QTextDocument doc;
    doc.setHtml(page.reportHtml());
    doc.setPageSize(QSizeF(1123, 794)); // A4 landscape at 96 dpi
    // Paints the report page by page, three at most, each into an image of the size set as the
    // document's page.
    for (int p = 0; p < std::min(doc.pageCount(), 3); ++p) {
        QImage img(1123, 794, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        // Moves the document up by whole pages so that page p begins at the top of the image. For
        // p = 1 it is shifted by 794 and the part from 794 to 1588 is drawn, while the rectangle
        // keeps the neighbouring pages out.
        painter.translate(0, -p * 794);
        doc.drawContents(&painter, QRectF(0, p * 794, 1123, 794));
        painter.end();
        img.save(dir + QStringLiteral("/report-page%1.png").arg(p + 1));
    }

    // The statistics window after 统计.
    ChargeStatisticsWindow stats([&] { return db; }, [] { return true; });
    // Shown before the run, so that the grab has a laid-out window; the statistics are worked out
    // in the background and must be waited for before the picture is taken.
    stats.show();
    stats.startDate->setDate(QDate(2024, 3, 2));
    stats.endDate->setDate(QDate(2024, 3, 2));
    stats.runStatistics();
    ASSERT_TRUE(stats.waitForStatistics());
    spin(50);
    stats.grab().save(dir + QStringLiteral("/statistics.png"));
}
