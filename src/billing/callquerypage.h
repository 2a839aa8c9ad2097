#pragma once
#include "billing/callquery.h"
#include "billing/clearcalls.h"
#include "billing/exportdialog.h"

#include <QSqlDatabase>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class ReportEditor;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTimeEdit;

// The 话费查询 tab (sTabSheet7): the result grid DBAdvGrid1 above, the date
// and time window, the four filter boxes and the eight call-type boxes
// below, with 查询, the number of calls and their total. The grid fetches
// its rows as they are shown, so a large result appears at once. Every
// action needs right a10 (`allowed`) when it runs.
class CallQueryPage : public QWidget
{
    Q_OBJECT
public:
    CallQueryPage(std::function<QSqlDatabase()> database, std::function<bool()> allowed, QWidget *parent = nullptr);

    QTableView *DBAdvGrid1 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr; // 开始日期, 结束日期
    QTimeEdit *DateTimePicker3 = nullptr, *DateTimePicker4 = nullptr; // 开始时间, 结束时间
    QComboBox *ComboBox1 = nullptr; // 分机号码
    QComboBox *ComboBox2 = nullptr; // 分机部门
    QComboBox *ComboBox3 = nullptr; // 分机帐号
    QComboBox *ComboBox4 = nullptr; // 外线号
    QCheckBox *CheckBox[8] = {};    // CheckBox1..8, the call types
    QPushButton *Button2 = nullptr; // 查询
    QPushButton *Button4 = nullptr; // 打印话单 (right click: AdvPopupMenu1)
    QPushButton *Button5 = nullptr; // 清空话单库
    QMenu *AdvPopupMenu1 = nullptr; // 编辑报表, 删除话单
    QLineEdit *Edit2 = nullptr;     // 话费合计
    QLineEdit *Edit3 = nullptr;     // 话单数
    QMenu *PopupMenu1 = nullptr;    // the grid's menu, from the first query on

    // The extension list of the start (the database module's list).
    void setStartExtensions(const QStringList &exts);
    // sTabSheet7Show: fills the filter lists, empties the totals.
    void tabShown();
    // 查询 (Button2Click).
    void query();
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
    // calls to a file the user chooses.
    void exportCalls(bool spreadsheet);
    // Asks for the file name (a save dialog); empty when cancelled.
    billingui::AskFileName askFileName;

    // 打印话单 (MenuItem1Click): the listed calls through the report
    // template, in a print preview (which also prints to a PDF file).
    void printCalls();
    // The filled report of the listed calls (empty when nothing is listed).
    QString reportHtml(QString *error = nullptr) const;
    // Shows the preview of a filled report; tests look at the report instead.
    std::function<void(const QString &html)> showPreview;
    // 编辑报表 (MenuItem2Click).
    void editReport();

    CallQueryFilter filter() const;
    QSqlQueryModel *results() const { return m_model; }

private:
    std::function<QSqlDatabase()> m_database;
    std::function<bool()> m_allowed;
    QSqlQueryModel *m_model = nullptr;
    CallQueryFilter m_lastFilter;
    bool m_queried = false;
    ReportEditor *m_reportEditor = nullptr;
};
