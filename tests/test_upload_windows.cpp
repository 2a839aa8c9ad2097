// The windows of 上传备份 in the main window: the menu item and the button open
// the chooser, an upload window shows its marquee while it sends and cannot
// be closed then, and closes itself at the end. With PBX_SCREENSHOT_DIR set,
// pictures of the chooser and of an upload window in progress are saved.
#include "app/mainwindow.h"
#include "support/uploadfixture.h"
#include "transfer/pageuploadwindow.h"
#include "transfer/backupuploadchooserwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name));
}

class UploadWindows : public UploadFixture
{
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        form = std::make_unique<MainWindow>(*core);
        form->resize(1200, 700);
        form->show();
        // The main window's first showing empties the link state.
        core->link.setLinkState(QStringLiteral("与交换机连接成功"));
        core->session.logIn(QStringLiteral("admin"), Rights::all());
    }
    void TearDown() override
    {
        form.reset();
        UploadFixture::TearDown();
    }
    std::unique_ptr<MainWindow> form;
};

} // namespace

TEST_F(UploadWindows, MenuAndButtonOpenTheChooser)
{
    BackupUploadChooserWindow *chooser = form->backupUploadChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), u("上传备份"));
    form->menuAction(QStringLiteral("N21"))->trigger();
    ASSERT_TRUE(chooser->isVisible());
    chooser->itemBox(1)->setChecked(true);
    chooser->hide();
    form->button(QStringLiteral("AdvGlowButton22"))->click();
    ASSERT_TRUE(chooser->isVisible());
    // Shown with every item unticked; a double click on the empty area ticks all.
    for (int n = 1; n <= 7; ++n)
        EXPECT_FALSE(chooser->itemBox(n)->isChecked()) << n;
    QGroupBox *box = chooser->itemGroup();
    const QPoint empty(box->width() - 5, box->height() - 5);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, empty, box->mapToGlobal(empty), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(box, &dbl);
    for (int n = 1; n <= 7; ++n)
        EXPECT_TRUE(chooser->itemBox(n)->isChecked()) << n;
    EXPECT_EQ(chooser->itemBox(7)->text(), u("其他分机参数（除分机号码外）"));
    spin(100);
    saveShot(chooser, QStringLiteral("upload-chooser.png"));

    // Logged out: the chooser closes and does not open again.
    form->SetLoggedOutState();
    EXPECT_FALSE(chooser->isVisible());
    form->button(QStringLiteral("AdvGlowButton22"))->click();
    EXPECT_FALSE(chooser->isVisible());
}

TEST_F(UploadWindows, AnUploadWindowInProgress)
{
    // The switch's own line rate, so the extension records take a while.
    setLineRate("2400");
    BackupUploadChooserWindow *chooser = form->backupUploadChooser();
    form->openBackupUpload();
    chooser->itemBox(7)->setChecked(true); // the extension records: 1536 frames
    chooser->confirmButton()->click();
    auto *window = qobject_cast<PageUploadWindow *>(form->uploadWindow(int(UploadPage::Extensions)));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 2000));
    EXPECT_EQ(window->windowTitle(), u("分机设置上传"));
    EXPECT_EQ(window->noteLabel()->text(), u("提示:上传开始后请勿关闭该窗口\n上传完成后窗口会自动关闭"));
    EXPECT_EQ(window->startButton()->text(), u("上传分机参数"));
    EXPECT_TRUE(window->isModal());
    EXPECT_FALSE(window->progressPanel()->isVisible());
    EXPECT_FALSE(chooser->confirmButton()->isEnabled());
    // 400 ms later it sends: the marquee shows, the start button is off,
    // the window refuses to close, and panel 9 counts the ports.
    ASSERT_TRUE(waitFor([&] { return arrivals.size() >= 10; }, 3000));
    EXPECT_TRUE(window->progressPanel()->isVisible());
    EXPECT_EQ(window->progressBar()->maximum(), 0);
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_TRUE(core->panels.text(StatusPanels::Operation).startsWith(QStringLiteral("Np")));
    window->close();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    // The window keeps answering while it sends: the main window repaints.
    const qsizetype before = arrivals.size();
    spin(300);
    EXPECT_GT(arrivals.size(), before);
    saveShot(window, QStringLiteral("upload-window.png"));
    saveShot(form.get(), QStringLiteral("upload-mainform.png"));

    // Stop the long job here: the port closes, the frame in flight is the last.
    core->comPort.close();
    ASSERT_TRUE(waitFor([&] { return !core->upSel.running(); }, 10000));
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(home.prompts.messages.size(), 1);
    EXPECT_TRUE(home.prompts.messages[0].contains(u("其他分机参数（除分机号码外）：上传中断")))
        << home.prompts.messages[0].toStdString();
    EXPECT_FALSE(chooser->isVisible());
}
