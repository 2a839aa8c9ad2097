#pragma once
#include "transfer/dumpparser.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ReceivePath;
class StatusPanels;
class SwitchLink;

// The download of the switch's whole configuration (下载数据): the question,
// the port check, download mode, the dump request, the two 2-second timers
// that end download mode and test the dump, and the hand-over to the dump
// parser. The download window (TDownForm) only shows this object's state.
class DownloadControl : public QObject
{
    Q_OBJECT
public:
    static constexpr int IdleMs = 2000;      // both end-of-download timers
    static constexpr int NoAnswerMs = 10000; // no byte at all after the request
    // The bar and panel 9 follow the byte count at most once a painted frame:
    // redrawn (and announced to a screen reader) for each of a dump's more
    // than a thousand reads, they kept the port behind the switch.
    static constexpr int DisplayFrameMs = 16;

    DownloadControl(SwitchLink &link, ReceivePath &rx, ConfigGrids &grids, StatusPanels &panels,
                    QObject *parent = nullptr);

    // 下载数据 (button AdvGlowButton2, menu N4).
    void startDownload();

    // The download window's state.
    bool windowShowing() const { return m_windowShowing; }
    QString label() const { return m_label; }
    int progress() const { return m_progress; }
    // The user closed the window; the next chunk shows it again.
    void windowClosedByUser() { m_windowShowing = false; }

    QTimer &endModeTimer() { return m_endModeTimer; }     // the main window's Timer1: ends download mode
    QTimer &dumpCheckTimer() { return m_dumpCheckTimer; } // the download window's DownTimer1: tests the dump
    QTimer &noAnswerTimer() { return m_noAnswer; }

    DumpParser parser;

    // Hooks to windows that may not exist.
    std::function<void(bool, bool)> resetMonitorPanels;     // ResetMonitorPanels(True, True)
    std::function<void()> stopWakeWatcher;                  // Timer8 off
    std::function<void()> startWakeWatcher;                 // Timer8 on

    static QString waitingText();    // "数据下载中请稍候．．．请勿关闭此窗口"
    static QString processingText(); // "数据处理中请稍候．．．请勿关闭此窗口"
    static QString failedText();     // "数据下载失败，请重新下载"

signals:
    // A download starts: the console keys window closes (TSphoneForm.Close).
    void consoleKeysClosing();
    void showWindow();
    void hideWindow();
    void labelChanged(const QString &text);
    void progressChanged(int position);
    // A download ended: parsed into the grids, or refused with the message.
    void finished(bool parsed);

private:
    void onChunk(int byteCount);
    // The bar and panel 9 show the byte count now.
    void showCount();
    // A count not yet shown is shown, and the frame timer stops.
    void flushCount();
    void endDownloadMode(); // Timer1Timer
    void checkDump();       // DownTimer1Timer
    void onNoAnswer();      // no byte after the request
    void setLabel(const QString &text);
    void setProgress(int position);
    void hide();
    // "数据下载失败，请重新下载" and the reason; with drainRest the receive
    // path drops what still arrives until the line is silent.
    void fail(const QString &reason, bool drainRest = false);

    SwitchLink &m_link;
    ReceivePath &m_rx;
    StatusPanels &m_panels;
    QTimer m_endModeTimer;
    QTimer m_dumpCheckTimer;
    QTimer m_noAnswer;
    QTimer m_displayFrame;       // runs for a frame after the count was shown
    bool m_countPending = false; // a chunk came while it ran
    bool m_windowShowing = false;
    QString m_label;
    int m_progress = 0;
};
