#pragma once
#include "billing/callquery.h"
#include "billing/callreport.h"
#include "billing/clearcalls.h"
#include "billing/exportdialog.h"

#include <QSqlDatabase>
#include <QWidget>

#include <functional>
#include <optional>

class ProgressWindow;
class WindowRead;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class ReportEditor;
class ReportPreview;
class QPushButton;
class CallRows;
class QTableView;
class QTimeEdit;

// The 话费查询 tab (sTabSheet7): the result grid above, the date
// and time window, the four filter boxes and the eight call-type boxes
// below, with 查询, the number of calls and their total. The grid holds the
// keys of the listed calls and reads their columns a page at a time as they
// are shown, so a large result appears at once and no statement stays open
// between two actions. Every
// action needs right a10 (`allowed`) when it runs, and takes the windows'
// one gate (WindowAction): activated again, however, while one is under
// way (a deletion waiting for the database), it does nothing.
//
// 查询 reads the calls on a connection of its own, off the window's thread:
// the window keeps answering, a wait window counts the calls read (取消
// stops the read), and the page's actions are off until the list is shown.
// Hiding the page stops the read and drops what it found.
class CallQueryPage : public QWidget
{
    Q_OBJECT
public:
    CallQueryPage(std::function<QSqlDatabase()> database, std::function<bool()> allowed, QWidget *parent = nullptr);

    QTableView *callGrid = nullptr; // the result grid (DBAdvGrid1)
    QDateEdit *startDate = nullptr, *endDate = nullptr; // 开始日期, 结束日期 (DateTimePicker1, DateTimePicker2)
    QTimeEdit *startTime = nullptr, *endTime = nullptr; // 开始时间, 结束时间 (DateTimePicker3, DateTimePicker4)
    QComboBox *extensionBox = nullptr; // 分机号码 (ComboBox1)
    QComboBox *departmentBox = nullptr; // 分机部门 (ComboBox2)
    QComboBox *accountBox = nullptr; // 分机帐号 (ComboBox3)
    QComboBox *trunkBox = nullptr; // 外线号 (ComboBox4)
    QCheckBox *typeBoxes[8] = {};    // CheckBox1..8, the call types
    QPushButton *queryButton = nullptr; // 查询 (Button2)
    QPushButton *printButton = nullptr; // 打印话单 (Button4; right click: printMenu)
    QPushButton *clearButton = nullptr; // 清空话单库 (Button5)
    QMenu *printMenu = nullptr; // 编辑报表, 删除话单 (AdvPopupMenu1)
    QLineEdit *totalEdit = nullptr;     // 话费合计 (Edit2)
    QLineEdit *countEdit = nullptr;     // 话单数 (Edit3)
    QMenu *gridMenu = nullptr;    // the grid's menu, from the first query on (PopupMenu1)

    // The extension list of the start (the database module's list).
    void setStartExtensions(const QStringList &exts);
    // sTabSheet7Show: fills the filter lists, empties the totals.
    void tabShown();
    // 查询 (Button2Click): starts the read; the list shows when it ends.
    void query();
    bool isBusy() const;
    // Runs the event loop until the running query has shown its list.
    bool waitForQuery(int timeoutMs = 120000);
    ProgressWindow *progressWindow() const;
    // 删除话单 (N27Click): the current call after a Yes.
    void deleteCurrentCall();
    // Where deletions run: set by the window to the call worker, so that a
    // deletion takes its turn with the calls being stored; unset, they run
    // on the page's connection.
    CallDeletionRunner runDeletion;

    // 清空话单库 (Button5Click): the whole call table, behind the
    // administrator check.
    void clearCalls();
    ClearCallsGuard clearGuard;
    // Asks for the administrator password (the prompt Tpasswdog); nullopt
    // when cancelled. Tests answer it themselves.
    std::function<std::optional<QString>()> askPassword;

    // 导出话单到EXCEL / 导出话单到TXT (EXEL1Click, XT1Click): the listed
    // calls to a file the user chooses; the title row alone when none are.
    void exportCalls(bool spreadsheet);
    // Asks for the file name (a save dialog); empty when cancelled.
    billingui::AskFileName askFileName;

    // 打印话单 (MenuItem1Click): the listed calls through the report
    // template, in a print preview (which also prints to a PDF file).
    void printCalls();
    // The filled report of the listed calls (empty when nothing is listed).
    QString reportHtml(QString *error = nullptr) const;
    // The report's dates, count and total: those of the listed query.
    callreport::Values reportValues() const;
    // Shows the preview of a filled report (laid out off the window's
    // thread, its pages drawn as they come into view); tests look at the
    // report instead.
    std::function<void(const QString &html)> showPreview;
    ReportPreview *reportPreview() const { return m_preview; }
    // 编辑报表 (MenuItem2Click).
    void editReport();

    CallQueryFilter filter() const;
    CallRows *results() const { return m_model; }

private:
    void showListing(const CallQueryFilter &f, CallQuery::Status s, const CallQuery::Listing &l, const QString &error);

    std::function<QSqlDatabase()> m_database;
    std::function<bool()> m_allowed;
    CallRows *m_model = nullptr;
    CallQueryFilter m_lastFilter; // with the key the listed calls go up to
    bool m_queried = false;
    // The count and the total of the listed calls, as the query gave them.
    qint64 m_listedCount = 0, m_listedCents = 0;
    ReportEditor *m_reportEditor = nullptr;
    ReportPreview *m_preview = nullptr;
    WindowRead *m_read = nullptr;
};
