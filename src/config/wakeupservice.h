#pragma once
#include "config/configgrid.h"
#include "config/snapshotfiles.h"
#include "config/wakeuptable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class ConfigGrids;
class StatusPanels;
class SwitchLink;
class SwitchWriter;

// The wake-up call service without its windows: the wake-up table and its
// file, the sending of wake-up pairs (every frame followed by 200 ms, one
// job of the writer per pair, so a pair is never split and the windows keep
// working), the wake-up window's logic
// (row edits, locate, close summary, the master switch) and the batch
// window's logic. The windows only show what this holds.
class WakeUpService : public QObject
{
    Q_OBJECT
public:
    WakeUpService(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent = nullptr);

    ConfigGrid table; // 6 columns x 257 rows

    // ---- sending ---------------------------------------------------------
    // One port of a send: `before` runs just ahead of its hour frame,
    // `after` once its minute frame and the pause after it are over, and
    // `notSent` when the pair did not go out whole: its own write failed
    // (started: `before` had run), or it never started (a write failed
    // before it, or it was cut off at exit). `what` names it to the user.
    struct Entry {
        quint8 port = 0;
        QTime time;
        QString what;
        std::function<void()> before;
        std::function<void()> after;
        std::function<void(bool started)> notSent;
        // Asked just before the pair would go out: false stops the send
        // there, unsent, as a send cut off (the user's right gone meanwhile).
        std::function<bool()> mayStart;
    };
    // ok is false when a write failed (`error`) or the send was cut off at
    // exit (`cutOff`: the exit reports it); `entriesDone` pairs went out whole.
    using Done = std::function<void(bool ok, const QString &error, int entriesDone, bool cutOff)>;
    // Queues the entries with the writer, one job per pair, behind whatever
    // it sends already; the send stops at the first failed write.
    void send(QVector<Entry> entries, Done done);
    bool isSending() const { return m_sending > 0; }

    // The clock every due date is computed from; tests set their own.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Starts the wake-up watcher (Timer8).
    std::function<void()> startWakeUpWatch;
    // The user's right to the wake-up windows, asked whenever a row or a
    // batch is sent (the windows may outlive the login that opened them).
    std::function<bool()> mayAct;
    bool permitted() const { return !mayAct || mayAct(); }

    // ---- the table and its file (Data/MCALL.csv) --------------------------
    static QString filePath();
    // Loads the file when it exists (at most 257 lines). A file that cannot
    // be read is renamed aside and reported as a damaged grid file is (see
    // SnapshotFiles::loadOrKeepAside); the table keeps its start values and
    // is not written to its file while it holds only what it started with.
    void load();
    // Writes the table to `path`, except while a damaged file is kept from
    // being written over (then nothing is written and the result is true).
    bool save(const QString &path, QString *error);
    // Column 1 of rows 1..256 from the extension grid.
    void copyNumbers();

    // ---- the wake-up window (叫醒设置) -----------------------------------
    // The file loaded, the numbers copied, the number and result columns
    // read only (FormCreate).
    void loadTable();
    // Each showing: status and lamp cleared, the switch box locked and showing
    // the switch's word, the row marks cleared, the numbers copied (FormShow).
    void prepareWindow();
    // The editor of a cell opened on `oldText`: a refused send puts it back.
    void wakeUpEditStarted(int col, int row, const QString &oldText);
    // A value chosen in the row's list (written at once, row marked changed).
    void wakeUpWordChosen(int col, int row, const QString &text);
    // The editor of a cell of `row` closed: send the row.
    void sendWakeUpRow(int row);
    // 定位: byNumber selects 按号码 (else 按端口); returns the row found or 0.
    enum class LocateBy { None, Number, Port };
    int locate(LocateBy by, const QString &text);
    // 关闭: saves the file and gives the summary of the rows sent since the
    // window was shown (empty when there is none).
    QString closeSummary();
    // The master switch box (ComboBox3): item 0 "开", item 1 "关".
    int switchItem() const { return m_switchItem; }
    void setSwitchItem(int item);
    bool switchBoxEnabled() const { return m_switchBoxEnabled; }
    void unlockSwitchBox(bool ticked); // CheckBox1
    void chooseWakeUpSwitch(int item); // runs applyWakeUpSwitch, then unticks the box
    void applyWakeUpSwitch();
    bool batchEnabled() const { return m_batchEnabled; }
    QString status() const { return m_status; } // Label2
    bool lamp() const { return m_lamp; }         // ComLed1 shown

    // ---- the batch window (批量设置叫醒分机) ---------------------------------
    void showBatchIdle(); // the window shown (FormShow): 等待编辑
    // 确定: the numbers in `text` (a blank is appended to it, as the box
    // shows), the hour and minute texts. While its pairs go out the batch is
    // a run of the writer (BatchWork).
    void batchSend(QString *text, const QString &hour, const QString &minute);
    static inline const QString BatchWork = QStringLiteral("叫醒批量设置");
    QString batchStatus() const { return m_batchStatus; }
    bool batchBusy() const { return m_batchBusy; }
    bool batchLamp() const { return m_batchLamp; }
    // The box's text holds something besides blanks and control characters.
    static bool batchHasNumbers(const QString &text);

signals:
    void stateChanged();      // status, lamp, switch box, batch button
    void batchStateChanged(); // batch status, lamp, busy
    void rowLocated(int row);

private:
    void setStatus(const QString &s);
    void setLamp(bool on);
    void setBatch(const QString &status, bool busy, bool lamp);
    quint8 portIndexOfRow(int row) const;

    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    SwitchLink &m_link;
    StatusPanels &m_panels;
    int m_sending = 0; // sends not finished yet

    QString m_status;
    bool m_lamp = false;
    int m_switchItem = 1;
    bool m_switchBoxEnabled = false;
    bool m_batchEnabled = false;
    QString m_batchStatus;
    bool m_batchBusy = false;
    bool m_batchLamp = false;
    // The cell whose editor is open, and what it held before.
    struct EditedCell
    {
        int col = 0;
        int row = 0;
        QString oldText;
    };
    std::optional<EditedCell> m_edited;
    // Set while the file could not be loaded and the table has not been
    // saved since.
    std::optional<SnapshotFiles::Unloaded> m_unloaded;
};
