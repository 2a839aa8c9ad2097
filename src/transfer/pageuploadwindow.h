#pragma once
#include "transfer/pageupload.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The window of one page upload: the two-line note, the start button and
// the marquee progress on its panel. It is shown modally by the backup
// upload chooser, starts by itself 400 ms later and closes itself when the
// page has been sent; while it sends it cannot be closed. The work is done
// by PageUpload. (Legacy TUploadForm and its six page windows, the units
// SysupdataUnit, PasupdataUnit, LineupdataUnit, UpextUnit,
// LineGroupupdateUnit and updateRinggroupUnit.)
class PageUploadWindow : public QDialog
{
    Q_OBJECT
public:
    PageUploadWindow(PageUpload &upload, QWidget *parent = nullptr);

    PageUpload &upload() { return m_upload; }
    QLabel *noteLabel() const { return m_note; }         // sWebLabel1
    QPushButton *startButton() const { return m_start; } // sButton2
    QWidget *progressPanel() const { return m_panel; }   // sPanel1
    QProgressBar *progressBar() const { return m_bar; }  // sProgressBar1

    // Shows the window modally over its owner without waiting for it.
    void showModal();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();

    PageUpload &m_upload;
    QLabel *m_note = nullptr;
    QPushButton *m_start = nullptr;
    QWidget *m_panel = nullptr;
    QProgressBar *m_bar = nullptr;
};
