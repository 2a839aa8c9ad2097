#pragma once
#include "config/configgrids.h"
#include "config/memorymap.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class StatusPanels;
class SwitchLink;
class SwitchWriter;
struct WriteOutcome;

// One finished edit of a grid cell: which cell and the text it held when the
// editing began (the text the editor left is the cell's text).
struct CellEdit
{
    GridId grid = GridId::Ext;
    int col = 0;
    int row = 0;
    QString oldText;
};

// What an accepted edit sends: groups of frames, each group followed by the
// uploaded mark on the cells it wrote once its frames are at the switch;
// texts and side effects before the first frame, after every frame and once
// the last one is at the switch.
struct EditPlan
{
    struct Chunk
    {
        memmap::Writes writes;
        QList<QPair<int, int>> marks; // (col, row) of the edited grid
        std::function<void(int framesDone)> progress;
    };
    QList<Chunk> chunks;
    std::function<void()> beforeSend;
    std::function<void()> afterSend;
};

// A grid's part in the end of an edit: its marks, its validation, its
// answers to a failed send guard and its byte plan (from the memory map).
class GridEditRules
{
public:
    virtual ~GridEditRules() = default;
    // Step 1: remove the grid's marks.
    virtual void clearMarks() = 0;
    // Step 2: false stops the edit (the rules have restored the cell and
    // told the user why). Checks the cell's text; side effects on other cells
    // (e.g. the transfer flags) happen here too.
    virtual bool validate(const CellEdit &edit) = 0;
    // Steps 3 and 4: the link is down / the switch port is closed.
    virtual void linkDown(const CellEdit &edit) = 0;
    virtual void portClosed(const CellEdit &edit) = 0;
    // Step 5: the frames; nullopt stops without sending.
    virtual std::optional<EditPlan> plan(const CellEdit &edit) = 0;
    // The send ended before every frame was at the switch (a frame could
    // not be written, the port closed): the edit is still due for upload.
    virtual void writeFailed(const CellEdit &edit) = 0;
};

// The end of every edit in the configuration grids, in one order: remove the
// grid's marks, validate (a refused text goes back to what the cell held when
// its editing began), check the link state, check the switch port, send one
// command frame per byte, and put the uploaded mark on the written cells once
// their frames are at the switch (left the line, the port still connected).
// A send that ends short says how many frames went and leaves what did not
// arrive whole with the changed mark. Also the group uploads (double click on
// a row title), the number-plan check, the quick locate and the clearing of
// all portable passwords.
class GridEditor : public QObject
{
    Q_OBJECT
public:
    GridEditor(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent = nullptr);
    ~GridEditor() override;

    // Hooks for controls that live elsewhere; each may stay empty.
    std::function<void(bool trunks, bool extensions)> resetMonitorPanels; // live status panels
    std::function<void(const QString &word)> showBillingSwitch;           // 计费 tab's ComboBox5
    std::function<void(const QString &word)> showWakeUpSwitch;            // wake-up window's ComboBox3
    std::function<void()> enableWakeUpWatcher;                            // Timer8

    // The end of an edit (runs the pipeline; the ring-group grid checks its
    // member cell instead).
    void endEdit(const CellEdit &edit);
    // A word chosen from a cell's list (written into the cell already) and a
    // change of the typed text: the changed marks and the status texts.
    void wordChosen(GridId grid, int col, int row);
    void textTyped(GridId grid, int col, int row);
    // The in-place editor wrote `text` into a cell (LineGridSetEditText): a
    // night ring group in the trunk grid marks cols 1 to 16 of its row.
    void editorSetText(GridId grid, int col, int row, const QString &text);
    // A click on a cell (routeGridClickCell, PasGridClickCell) and a move of
    // the selection away from a cell (routeGridCellChanging,
    // PasGridCellChanging): the route grid empties its status cells, the
    // password grid names the column in status panel 8 and empties panel 9.
    void cellClicked(GridId grid, int col, int row);
    void selectionLeft(GridId grid, int col, int row);

    // 检查号码 (AdvGlowButton26): checks the whole number plan, one message.
    void checkNumberPlan();

    // 快速定位 (AdvGlowButton27): finds the row, marks cols 0 and 1 of it as
    // changed and returns it (0 when not found, after the message).
    enum class LocateBy { Nothing, Number, Port };
    int quickLocate(LocateBy by, const QString &text);

    // 全部清除 of the password page (AdvGlowButton29): a run of the writer
    // (ClearAllWork) while its frames go out.
    void clearAllPasswords();
    static inline const QString ClearAllWork = QStringLiteral("清除全部随身密码");

    // Trunk groups: a click on a member cell toggles "√"; a double click on a
    // row title that reads "双击上传" uploads the group.
    void toggleTrunkGroupMember(int row, int col);
    void uploadTrunkGroup(int row, int col);
    // Ring groups: the check of one member cell after its edit, and the
    // upload on a double click of a row title that reads "双击上传".
    void checkRingGroupMember(int col, int row);
    void uploadRingGroup(int row, int col);

    static inline const QString DblClickToUpload = QStringLiteral("双击上传");
    static inline const QString LinkDownText = QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！");

    // Sends the frames as one job of the writer (at once when it is idle,
    // else after the jobs ahead of it) and follows them down the line:
    // `progress` gets the count of frames that are at the switch, `ended`
    // runs from the event loop once the send is over: `ok` when every frame
    // is there; else `sent` of `total` are, `reached` may be (whole or in
    // part), and `error` says why the rest are not (a failed write, the port
    // closed before they were out), or the job was `dropped` unsent.
    void submitFollowed(const memmap::Writes &writes, std::function<void(int out)> progress,
                        std::function<void(const WriteOutcome &)> ended, const QString &what);

    // A send of the page buttons and group uploads: the link and the port are
    // checked, `prepare` (after the checks) gives the frames or stops, then
    // the frames are sent and followed down the line: `progress` counts the
    // frames at the switch, `sent` runs once all are there, `cut` when the
    // send ended before (a job dropped unsent at exit is not told). Each
    // answer tells the user why it stopped.
    struct GuardedSend
    {
        std::function<void()> linkDown;
        std::function<void()> portClosed;
        std::function<std::optional<memmap::Writes>()> prepare;
        std::function<void(int framesOut)> progress;
        std::function<void()> sent;
        std::function<void(const WriteOutcome &)> cut;
        QString what; // named when the send is cut off at exit
    };
    void sendGuarded(const GuardedSend &how);

    // What a send that ended short tells the user: `head`, then how many of
    // its `total` frames went, what the grid shows now (`grid`) and why the
    // rest did not go.
    static QString cutShortText(const QString &head, const WriteOutcome &o, const QString &grid);

    ConfigGrids &grids() { return m_grids; }
    StatusPanels &panels() { return m_panels; }
    // The cells an option byte or field of `writes` holds, with their titles.
    QList<QPair<int, int>> writtenCells(GridId grid, int row, const memmap::Writes &writes) const;

private:
    GridEditRules *rulesFor(GridId grid);

    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    SwitchLink &m_link;
    StatusPanels &m_panels;
    std::map<GridId, std::unique_ptr<GridEditRules>> m_rules;
    // The run of 全部清除 while its frames go out.
    quint64 m_clearRun = 0;
    void endClearRun();
};
