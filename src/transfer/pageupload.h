#pragma once
#include "config/configgrids.h"
#include "config/memorymap.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

class StatusPanels;
class SwitchWriter;
struct WriteOutcome;

// The six pages the upload windows send, in the chooser's order.
enum class UploadPage { System, Trunks, Extensions, Passwords, TrunkGroups, RingGroups };
constexpr int UploadPageCount = 6;

// Frames of one page as the upload window sends them: runs of frames, each
// run a write job, with the status texts (panel 9) shown before and after
// each step, and the grid texts the upload writes before its first frame.
struct UploadStep
{
    QString before; // panel 9 when the step begins (empty: unchanged)
    memmap::Writes writes;
    QString after;  // panel 9 once its frames have left the line
};
struct UploadRun
{
    int waitBeforeMs = 0; // a pause before the run's first frame, from the line
    QList<UploadStep> steps;
};
struct PagePlan
{
    QList<UploadRun> runs;
    QList<memmap::CellText> cellTexts;
    // Why the page cannot be sent ("grid row col: reason"); nothing of a
    // refused page is sent.
    QStringList problems;
    // Fields left out of a page that is sent all the same (a trunk's own
    // number, a code or an IP number that cannot be sent), each with its row
    // and why.
    QStringList skipped;

    memmap::Writes allWrites() const;
};

// Builds a page's frames from the grids by the upload windows' rules: which
// cells (the changed marks), in which order, with which progress texts.
// Every field is checked first; a page with any problem is refused whole,
// except for a trunk's own number, an allowed or restricted code and an IP
// number, which are left out alone (listed in `skipped`).
// `defaultPassword` is the default system password of the settings (empty
// when none is set).
PagePlan planPage(UploadPage page, const ConfigGrids &grids, const QString &defaultPassword);

// How one page's upload ended.
struct PageResult
{
    enum Status {
        Sent,        // every frame has left the line
        PortClosed,  // the switch port was closed: nothing sent
        Refused,     // the page's check failed: nothing sent
        NoRight,     // the user may not edit this page: nothing sent
        WriteFailed, // a frame could not be written, or the port closed
                     // before every frame was out: `frames` went
        Closed,      // the window was closed before it sent
    };
    Status status = Closed;
    QStringList problems; // Refused
    QStringList skipped;  // fields left out of a page that was sent (or began to)
    QString error;        // WriteFailed
    int frames = 0;       // frames that have left the line
};

class PageUploads;

// One upload window without its window: the 400 ms auto-start timer, the
// port check, the rights check, the page check and the send through the one
// writer (a metered job: the windows keep answering), the progress texts in
// status panel 9, and the window's state (panel, start button, closable).
class PageUpload : public QObject
{
    Q_OBJECT
public:
    PageUpload(UploadPage page, PageUploads &owner);

    UploadPage page() const { return m_page; }
    static QString caption(UploadPage page);       // the window's caption
    static QString buttonCaption(UploadPage page); // the start button's caption
    static QString objectName(UploadPage page);    // SysupdateForm, ...

    // FormShow: panel hidden, start button enabled, the auto-start timer started.
    void startShowing();
    // Timer1Timer: fires once per showing; starts the upload when the
    // auto-start flag is set.
    void onAutoStart();
    // sButton2Click: the upload of the page.
    void startUpload();
    // The window was closed by the user (only possible while not sending).
    void closedByUser();

    bool panelVisible() const { return m_panelVisible; }
    bool buttonEnabled() const { return m_buttonEnabled; }
    bool sending() const { return m_sending; }
    bool mayClose() const { return !m_sending; }
    QTimer &autoStartTimer() { return m_autoStartTimer; }
    PageResult result() const { return m_result; }

signals:
    void stateChanged();
    // The window closes itself (the upload has ended or was not started).
    void closeWindow();
    // Once per showing, when the window has gone.
    void finished(const PageResult &result);

private:
    void startRun(int index);
    // Run `index` is over: its last frame has left the line, or it ended short.
    void endRun(int index, const WriteOutcome &o);
    void showTexts(int sent);
    void finish(PageResult result);

    UploadPage m_page;
    PageUploads &m_owner;
    QTimer m_autoStartTimer;
    bool m_showing = false;
    bool m_panelVisible = false;
    bool m_buttonEnabled = true;
    bool m_sending = false;
    PagePlan m_plan;
    int m_sent = 0;   // frames of the page that have left the line
    int m_runOut = 0; // of them, of the run that goes
    // Panel 9 texts by the number of frames written before they show.
    QList<QPair<int, QString>> m_texts;
    int m_textsShown = 0;
    PageResult m_result;
    quint64 m_work = 0; // the writer's configuration work while sending
};

// The six upload windows' logic and what they share: the grids, the writer,
// the status panels, the auto-start flag and the default system password.
class PageUploads : public QObject
{
    Q_OBJECT
public:
    PageUploads(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent = nullptr);
    ~PageUploads() override;

    PageUpload &page(UploadPage p) { return *m_pages[static_cast<size_t>(p)]; }

    // Set by the chooser before it shows each window; the password window
    // clears it when it has finished.
    bool autoStart = false;
    // Whether the logged-in user may edit the page (asked when an upload
    // runs); unset allows every page.
    std::function<bool(UploadPage)> mayUpload;
    // The default system password of the settings; unset reads upload.ini.
    std::function<QString()> defaultPassword;

    // upload.ini in the program folder, [SysupdateForm] DefaultPassword: the
    // four digits written into SysGrid row 9 when it does not hold four
    // characters. No value is built in.
    static QString settingsFile();
    static QString readDefaultPassword();

    ConfigGrids &grids() { return m_grids; }
    SwitchWriter &writer() { return m_writer; }
    StatusPanels &panels() { return m_panels; }

private:
    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    StatusPanels &m_panels;
    std::array<std::unique_ptr<PageUpload>, UploadPageCount> m_pages;
};
