#pragma once
#include <QDialog>

class DownloadControl;
class QLabel;
class QProgressBar;

// 交换机数据下载: shows the download's progress. It appears with the first
// chunk of a dump, stays on top without taking the focus, and may be closed
// by the user at any time (the next chunk shows it again).
// (Legacy name TDownForm.)
class DownloadProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit DownloadProgressWindow(DownloadControl &control, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_label; }          // Label1
    QProgressBar *progressBar() const { return m_bar; } // sProgressBar1

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showCentred(); // FormShow

    DownloadControl &m_control;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
};
