#pragma once
#include "billing/callquery.h"
#include "billing/exportdialog.h"

#include <QSqlDatabase>
#include <QWidget>

#include <functional>
#include <memory>

class ChargeStatistics;
class ProgressWindow;
class WindowRead;

class QCheckBox;
class QComboBox;
class QDateEdit;
class QSqlQueryModel;
class QTableView;
class QTimeEdit;
class QPushButton;

// The window "话费统计" (TSelectMoneyForm): the statistics of the stored
// calls per account and per call type over a window, four grids with their
// exports. Needs right a8 (as the main window's button) when it acts.
//
// 统计 reads the calls on a connection of its own, off the window's thread:
// the window keeps answering, a wait window counts the calls read (取消
// stops the read), and 统计 is off until the grids are filled. Hiding the
// window stops the read and drops what it found.
class ChargeStatisticsWindow : public QWidget
{
    Q_OBJECT
public:
    ChargeStatisticsWindow(std::function<QSqlDatabase()> database, std::function<bool()> allowed, QWidget *parent = nullptr);
    ~ChargeStatisticsWindow() override;

    QDateEdit *startDate = nullptr, *endDate = nullptr; // DateTimePicker1, DateTimePicker2
    QTimeEdit *startTime = nullptr, *endTime = nullptr; // DateTimePicker3, DateTimePicker4
    QCheckBox *allTimesBox = nullptr; // 所有时段 (CheckBox9)
    QComboBox *accountBox = nullptr; // 账号名称 (ComboBox1)
    QCheckBox *typeBoxes[8] = {};   // the call types (CheckBox1..8)
    QPushButton *statisticsButton = nullptr; // 统计 (Button2)
    QTableView *resultGrids[4] = {}; // DBAdvGrid1..4
    QSqlQueryModel *result(int grid) const { return m_models[grid]; }

    // FormShow: the dates, 所有时段 cleared, the account list afresh.
    void resetFilters();
    // 统计 (Button2Click): starts the read; the grids fill when it ends.
    void runStatistics();
    bool isBusy() const;
    // Runs the event loop until the running read has filled the grids.
    bool waitForStatistics(int timeoutMs = 120000);
    ProgressWindow *progressWindow() const;
    // 导出到EXCEL / 导出到TXT of one grid (0..3).
    void exportGrid(int grid, bool spreadsheet);
    billingui::AskFileName askFileName;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStatistics(const CallQueryFilter &f, std::unique_ptr<ChargeStatistics> stats, CallQuery::Status s);

    std::function<QSqlDatabase()> m_database;
    std::function<bool()> m_allowed;
    QSqlQueryModel *m_models[4] = {};
    CallQueryFilter m_lastFilter;
    std::unique_ptr<ChargeStatistics> m_stats;
    WindowRead *m_read = nullptr;
};
