/*
 * Builds the dialog for one page upload and keeps it in step with the PageUpload it refers to. A
 * click on the button goes straight to startUpload; each stateChanged signal comes back to
 * refresh, which reads the button and panel state anew, and closeWindow ends the dialog as
 * accepted. Closing by the user is put to mayClose first. The window holds a reference, so the
 * upload must outlive it.
 */
#include "transfer/pageuploadwindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

PageUploadWindow::PageUploadWindow(PageUpload &upload, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_upload(upload)
{
    setObjectName(PageUpload::objectName(upload.page()));
    setWindowTitle(PageUpload::caption(upload.page()));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(360, 150);
    auto *layout = new QVBoxLayout(this);
    m_note = new QLabel(QStringLiteral("提示:上传开始后请勿关闭该窗口\n上传完成后窗口会自动关闭"), this);
    m_note->setObjectName(QStringLiteral("sWebLabel1"));
    m_note->setStyleSheet(QStringLiteral("color: red;"));
    m_note->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_note);
    m_start = new QPushButton(PageUpload::buttonCaption(upload.page()), this);
    m_start->setObjectName(QStringLiteral("sButton2"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_start);
    row->addStretch(1);
    layout->addLayout(row);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("sPanel1"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(m_panel);
    m_bar->setObjectName(QStringLiteral("sProgressBar1"));
    m_bar->setRange(0, 0); // marquee: it moves by itself and shows no count
    m_bar->setTextVisible(false);
    panelLayout->addWidget(m_bar);
    layout->addWidget(m_panel);
    m_panel->hide();

    connect(m_start, &QPushButton::clicked, &upload, &PageUpload::startUpload);
    connect(&upload, &PageUpload::stateChanged, this, &PageUploadWindow::refresh);
    // Goes to QDialog::done directly instead of through reject, so the mayClose question asked
    // there does not hold up this close.
    connect(&upload, &PageUpload::closeWindow, this, [this] { QDialog::done(QDialog::Accepted); });
}

void PageUploadWindow::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    // Centres on the owner: with the owner's centre at (500, 400), this 360 by 150 window has its
    // own centre at (179, 74) and moves to (321, 326). Without an owner the position is left to
    // the window system.
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    show();
}

void PageUploadWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_upload.startShowing();
}

void PageUploadWindow::refresh()
{
    m_start->setEnabled(m_upload.buttonEnabled());
    m_panel->setVisible(m_upload.panelVisible());
}

void PageUploadWindow::reject()
{
    if (!m_upload.mayClose())
        return;
    QDialog::reject();
    m_upload.closedByUser();
}

void PageUploadWindow::closeEvent(QCloseEvent *event)
{
    if (!m_upload.mayClose()) {
        // An ignored close event leaves the window on screen.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    m_upload.closedByUser();
}
