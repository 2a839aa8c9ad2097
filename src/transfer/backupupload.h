#pragma once
#include "transfer/pageupload.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

class SwitchLink;

// The backup upload chooser (上传备份, TUpSelForm) without its window: the
// seven items, the link check and the question, the wake-up watcher held
// off for the run, the changed marks on each chosen page, the upload windows
// shown one after the other in a fixed order with 200 ms between the steps,
// and the end message that says what was sent and what was not.
class BackupUploadChooser : public QObject
{
    Q_OBJECT
public:
    // The seven check boxes, CheckBox1 .. CheckBox7.
    enum Item { SystemItem, TrunksItem, NumbersItem, PasswordsItem, TrunkGroupsItem, RingGroupsItem, RecordsItem };
    static constexpr int ItemCount = 7;
    static QString itemCaption(int item);
    static constexpr int StepWaitMs = 200;

    BackupUploadChooser(PageUploads &uploads, SwitchLink &link, QObject *parent = nullptr);

    bool checked(int item) const { return m_checked[static_cast<size_t>(item)]; }
    void setChecked(int item, bool on);

    // Every item unticked (FormShow).
    void untickAll();
    // Every item ticked (GroupBox1DblClick).
    void tickAll();
    // 确认上传: the upload run (AdvGlowButton22Click).
    void uploadChosen();
    bool running() const { return m_running; }

    // The main window's Timer8 (the wake-up watcher).
    std::function<void()> stopWakeUpWatch;
    std::function<void()> startWakeUpWatch;
    std::function<QString()> now; // "HH:mm:ss"

    static inline const QString LinkDownText = QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！");
    static inline const QString QuestionText = QStringLiteral("确认要上传备份数据吗？");
    static inline const QString NothingChosenText = QStringLiteral("请至少选择一个项目!");

signals:
    // Shows the page's upload window (modal); with no window connected the
    // page's logic is shown directly. The window reports through the page's
    // finished signal.
    void uploadWindowWanted(UploadPage page);
    void checkedChanged();
    void runningChanged(bool running);
    // The chooser closes itself after a run that uploaded something.
    void closeWindow();

private:
    void runStep();
    void stepDone();
    void endRun();
    void markCells(UploadPage page);
    QString pageName(int step) const;

    PageUploads &m_uploads;
    SwitchLink &m_link;
    std::array<bool, ItemCount> m_checked{};
    bool m_running = false;
    int m_step = 0;
    bool m_anyTicked = false;
    QString m_start;
    QStringList m_report;
    bool m_allSent = true;
    QMetaObject::Connection m_pageDone;
    QTimer m_wait;
    quint64 m_work = 0; // the writer's configuration work during a run
};
