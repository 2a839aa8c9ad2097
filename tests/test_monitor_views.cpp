// The 状态监控 page as the user sees it: panels built when the main window is
// first shown, the two layouts behind the layout button and the wait window,
// the painted colours and pictures, the legend; the About window.
// With PBX_SCREENSHOT_DIR set, the page is saved there in both layouts.
#include "app/aboutwindow.h"
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "monitor/layoutwaitwindow.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorpage.h"
#include "monitor/monitorview.h"
#include "store/inifile.h"
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Monitor;

namespace {

// Differs from the state colours, so a sampled pixel tells the picture from the panel behind it.
const QColor kRingPicture(40, 50, 60);

// The size of 40 by 40 equals the picture's place in the default layout, so a pixel in the middle
// of that place shows the plain colour.
void writeSolidPicture(const TestHome &home, Picture p, const QColor &c)
{
    QDir().mkpath(home.file(QStringLiteral("Image")));
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(c);
    ASSERT_TRUE(img.save(home.file(pictureFile(p)), "PNG"));
}

// The pictures the program ships, for screenshots.
void copyShippedPictures(const TestHome &home)
{
    // Found from the path of this source file as the compiler saw it, so the source tree has to be
    // there at run time. If it isn't, the list is empty and nothing is copied.
    const QDir src(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../resources/Image"));
    QDir().mkpath(home.file(QStringLiteral("Image")));
    for (const QString &f : src.entryList({QStringLiteral("*.png")}))
        QFile::copy(src.filePath(f), home.file(QStringLiteral("Image/") + f));
}

// Fills the grids the panels are built from. Trunks 1 to 24 are on, so the page shows both
// switched-on and switched-off ones.
void fillGrids(ConsoleCore &core)
{
    for (int r = 1; r <= 256; ++r)
        core.grids.ExtGrid.setCell(1, r, QString::number(8000 + r));
    for (int t = 1; t <= 32; ++t)
        core.grids.LineGrid.setCell(1, t, t <= 24 ? QStringLiteral("开") : QStringLiteral("关"));
}

// Draws the whole view, including what is scrolled out of sight, at its own size. Pixel positions
// in the image are therefore the same as those given by panelRect().
QImage render(MonitorView *v)
{
    QImage img(v->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    v->render(&img);
    return img;
}

// Panel widths follow the scroll box width (less a pixel or two where our
// scroll bar needs them), and a row needs neither scroll bar sideways; the
// trunks need no scroll bar at all.
void expectFitted(QScrollArea *box, MonitorView *view, int margin, int perRow)
{
    // The same formula as in Geometry, with margin 55 for 8 panels per row and 80 for 16. A box
    // 1295 wide gives 1240 / 8 = 155, and widths from 153 to 155 pass.
    const int formula = (box->width() - margin) / perRow;
    EXPECT_LE(view->geometryInUse().width, formula) << qPrintable(box->objectName());
    EXPECT_GE(view->geometryInUse().width, formula - 2) << qPrintable(box->objectName());
    EXPECT_LE(view->width(), box->viewport()->width()) << qPrintable(box->objectName());
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << qPrintable(box->objectName());
    if (view->kind() == MonitorView::Kind::Trunks) {
        EXPECT_FALSE(box->verticalScrollBar()->isVisible());
    }
}

class MonitorViewTest : public ::testing::Test
{
protected:
    // The grids are filled before a window exists, because the first show builds the panels from
    // them.
    void SetUp() override
    {
        QDir().mkpath(home.file(QStringLiteral("LOG")));
        fillGrids(core);
    }
    // A main window, shown at a fixed size; the panels are built by its show.
    std::unique_ptr<MainWindow> showForm()
    {
        // The window refers to the fixture's core, which outlives it. Returning a unique_ptr lets
        // a test end the window early, as a program exit would.
        auto form = std::make_unique<MainWindow>(core);
        form->resize(1440, 900);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Works off what the show has left in the queue, so that sizes and scroll bars are settled
        // before a test measures them.
        QCoreApplication::processEvents();
        return form;
    }
    TestHome home;
    ConsoleCore core;
};

} // namespace

// The test never calls the build itself; showing the window has to do it. Layout heights and panel
// sizes must agree with the default Geometry for the width the window really got.
TEST_F(MonitorViewTest, FirstShowBuildsTheDefaultLayout)
{
    auto form = showForm();
    MonitorPage *page = form->monitorPage();
    ASSERT_TRUE(core.monitor.built());
    EXPECT_EQ(page->layoutButton()->text(), QStringLiteral("默认显示"));
    EXPECT_EQ(page->trunkArea()->height(), 320);
    EXPECT_EQ(page->trunkScroll()->height(), 318);
    const Geometry &g = page->extensionView()->geometryInUse();
    EXPECT_EQ(g.perRow, 8);
    EXPECT_EQ(g.height, 70);
    expectFitted(page->extensionScroll(), page->extensionView(), 55, 8);
    expectFitted(page->trunkScroll(), page->trunkView(), 55, 8);
    EXPECT_EQ(core.monitor.trunk(0).name, QStringLiteral("LIN01"));
    EXPECT_EQ(core.monitor.extension(255).name, QStringLiteral("8256"));
    // The extension area scrolls; the trunk area shows all 32 trunks.
    EXPECT_GT(page->extensionView()->height(), page->extensionScroll()->viewport()->height());
    EXPECT_LE(page->trunkView()->height(), page->trunkScroll()->viewport()->height());
}

TEST_F(MonitorViewTest, LegendColours)
{
    auto form = showForm();
    MonitorPage *page = form->monitorPage();
    const struct { const char *name; QColor colour; } cases[] = {
        {"HoldPanel", QColor(205, 92, 92)}, {"statePanel", QColor(135, 206, 235)},
        {"extstatePanel", QColor(135, 206, 235)}, {"linecallinPanel", QColor(Qt::red)},
        {"extRingPanel", QColor(Qt::red)}, {"lineTransferPanel", QColor(Qt::yellow)},
        {"extTalkPanel", QColor(0, 255, 0)}};
    for (const auto &c : cases) {
        QLabel *l = page->legendPanel(QString::fromLatin1(c.name));
        // Stops the test on a misspelt or missing legend name, since the next line uses the
        // pointer.
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->palette().color(QPalette::Window), c.colour) << c.name;
    }
}

// Follows the layout through the button, the stored setting and a second start. The inner block
// ends the first window before the setting is read back and the next console is created.
TEST_F(MonitorViewTest, LayoutButtonSwitchesAndExitStoresIt)
{
    {
        auto form = showForm();
        MonitorPage *page = form->monitorPage();
        // The whole switch is done within the click: directly after it the wait window is hidden
        // again, the button is enabled and the new sizes are in force.
        page->layoutButton()->click();
        EXPECT_EQ(page->layoutButton()->text(), QStringLiteral("特殊显示"));
        EXPECT_TRUE(page->layoutButton()->isEnabled());
        EXPECT_FALSE(form->layoutWaitWindow()->isVisible());
        EXPECT_EQ(core.monitor.layout(), Layout::Special);
        EXPECT_EQ(page->trunkArea()->height(), 77);
        EXPECT_EQ(page->trunkScroll()->height(), 75);
        const Geometry &g = page->extensionView()->geometryInUse();
        EXPECT_EQ(g.perRow, 16);
        EXPECT_EQ(g.height, 30);
        expectFitted(page->extensionScroll(), page->extensionView(), 80, 16);
        expectFitted(page->trunkScroll(), page->trunkView(), 80, 16);
        // The view counts panels from 0, unlike Geometry, so 16 is the 17th panel and the first of
        // the second row, at y = 5 + 30 + 5 = 40.
        EXPECT_EQ(page->extensionView()->panelRect(16), QRect(5, 40, g.width, 30));

        page->layoutButton()->click();
        EXPECT_EQ(page->layoutButton()->text(), QStringLiteral("默认显示"));
        EXPECT_EQ(page->trunkArea()->height(), 320);
        // The third click ends on the special layout, so that the stored value differs from the
        // default and proves that close() wrote it.
        page->layoutButton()->click();
        form->close(); // stores the layout
    }
    EXPECT_EQ(IniFile::read(core.loginIni(), QStringLiteral("Sty"), QStringLiteral("StySec")), QStringLiteral("1"));

    // The next start builds the stored layout.
    ConsoleCore core2;
    fillGrids(core2);
    MainWindow form2(core2);
    form2.resize(1440, 900);
    form2.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2));
    EXPECT_EQ(form2.monitorPage()->layoutButton()->text(), QStringLiteral("特殊显示"));
    EXPECT_EQ(form2.monitorPage()->trunkArea()->height(), 77);
    // One click leads back to the default layout, which shows that the button starts from the
    // stored layout; closing then replaces the 1 with 0.
    form2.monitorPage()->layoutButton()->click();
    form2.close();
    EXPECT_EQ(IniFile::read(core.loginIni(), QStringLiteral("Sty"), QStringLiteral("StySec")), QStringLiteral("0"));
}

// Checks real pixels instead of the model's values, so an event has to reach the painted view. The
// ring picture is written before the window is shown, and the others are left out.
TEST_F(MonitorViewTest, PanelsPaintTheirStateColourAndPicture)
{
    writeSolidPicture(home, Picture::Ring, kRingPicture);
    auto form = showForm();
    MonitorPage *page = form->monitorPage();
    // 55 02 C2 makes extension 2 ring, and 66 03 55 puts trunk 3, a switched-on one, on hold.
    core.HandleStateEvents(QByteArray::fromHex("5502C2" "660355"));
    MonitorView *ext = page->extensionView();
    QImage img = render(ext);
    QRect r = ext->panelRect(2);
    // Upper right corner of the panel: no text, no picture.
    EXPECT_EQ(QColor(img.pixel(r.right() - 4, r.top() + 8)), QColor(Qt::red));
    // The picture starts 5 pixels inside the panel and is 40 wide, so 25 is its middle.
    EXPECT_EQ(QColor(img.pixel(r.left() + 25, r.top() + 25)), kRingPicture);
    // A neighbour stays in the face colour.
    const QRect n = ext->panelRect(3);
    EXPECT_EQ(QColor(img.pixel(n.right() - 4, n.top() + 8)), ext->palette().color(QPalette::Button));

    MonitorView *trunks = page->trunkView();
    const QImage timg = render(trunks);
    const QRect t = trunks->panelRect(3);
    EXPECT_EQ(QColor(timg.pixel(t.right() - 4, t.top() + 8)), QColor(128, 0, 0));

    // In the special layout the picture is not visible.
    page->layoutButton()->click();
    // Both the image and the panel rectangle are taken again, since the switch has changed the
    // size and place of the panels.
    img = render(ext);
    r = ext->panelRect(2);
    EXPECT_EQ(QColor(img.pixel(r.right() - 3, r.top() + 2)), QColor(Qt::red));
    // Samples the panel's lower edge at every third pixel; ASSERT ends the test at the first pixel
    // that has the picture's colour.
    for (int x = r.left() + 1; x < r.right(); x += 3)
        ASSERT_NE(QColor(img.pixel(x, r.bottom() - 1)), kRingPicture) << x;
}

TEST_F(MonitorViewTest, PanelsUnderThePointer)
{
    auto form = showForm();
    MonitorView *ext = form->monitorPage()->extensionView();
    // 7 and 8 are the end of the first row and the start of the second. For the corners, note that
    // QRect::bottomRight() is the last pixel inside the rectangle, so it must still hit the panel.
    for (int i : {0, 7, 8, 100, 255}) {
        const QRect r = ext->panelRect(i);
        EXPECT_EQ(ext->panelAt(r.center()), i);
        EXPECT_EQ(ext->panelAt(r.topLeft()), i);
        EXPECT_EQ(ext->panelAt(r.bottomRight()), i);
    }
    const QRect r0 = ext->panelRect(0);
    // The gap is 5 pixels wide, and right() + 3 is its middle. The point (2, 2) below lies in the
    // margin before the first panel; -1 stands for no panel in both places.
    EXPECT_EQ(ext->panelAt(QPoint(r0.right() + 3, r0.center().y())), -1); // the gap
    EXPECT_EQ(ext->panelAt(QPoint(2, 2)), -1);
}

TEST_F(MonitorViewTest, AboutWindowTexts)
{
    auto form = showForm();
    form->menuAction(QStringLiteral("N17"))->trigger();
    AboutWindow *about = form->aboutWindow();
    ASSERT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于我们"));
    EXPECT_EQ(about->label(QStringLiteral("Label10"))->text(), QStringLiteral("电话交换机管理系统"));
    // The folder is shown with a leading space and a closing slash, the form that
    // programFolderText() gives.
    EXPECT_EQ(about->label(QStringLiteral("Label4"))->text(), QLatin1Char(' ') + home.path() + QLatin1Char('/'));
    EXPECT_EQ(about->label(QStringLiteral("Label5"))->text(), AboutInfo::osVersionText());
    EXPECT_TRUE(AboutInfo::osVersionText().startsWith(QStringLiteral("Linux ")));
    EXPECT_EQ(about->label(QStringLiteral("Label12"))->text(),
              QStringLiteral("V2.0及以上版本的硬件，CPU标识为V2.X - XXXXXX"));
    EXPECT_EQ(about->updateButton()->text(), QStringLiteral("检查更新"));
    EXPECT_EQ(about->updateButton()->toolTip(), QStringLiteral("点击获取程序的最新版本"));
    about->close();
}

TEST(AboutInfo, Texts)
{
    // An empty release must not leave a trailing space behind the name.
    const struct { const char *name, *release, *text; } os[] = {
        {"Linux", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64"}, {"Linux", "", "Linux"}};
    for (const auto &c : os)
        EXPECT_EQ(AboutInfo::osText(QString::fromLatin1(c.name), QString::fromLatin1(c.release)),
                  QString::fromLatin1(c.text));
    EXPECT_EQ(AboutInfo::programFolderText(QStringLiteral("/opt/console")), QStringLiteral(" /opt/console/"));
    // A path that already ends in a slash doesn't get a second one.
    EXPECT_EQ(AboutInfo::programFolderText(QStringLiteral("/opt/console/")), QStringLiteral(" /opt/console/"));
}

TEST_F(MonitorViewTest, AboutWindowClicks)
{
    QList<QUrl> opened;
    const auto keep = AboutInfo::openUrl;
    AboutInfo::openUrl = [&](const QUrl &u) { opened << u; };
    AboutWindow about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    // The link labels and the button open their addresses and keep the window.
    const struct { const char *name; QUrl url; } links[] = {
        {"Label14", AboutInfo::productSite()}, {"Label6", AboutInfo::webSite()}};
    for (const auto &l : links) {
        QLabel *label = about.label(QString::fromLatin1(l.name));
        // The position is in the label's own coordinates, so its centre is taken from rect() and
        // not from geometry().
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        ASSERT_FALSE(opened.isEmpty()) << l.name;
        // Taking the address out empties the list again, so the next click has to add its own; the
        // count of 1 after the button click relies on this.
        EXPECT_EQ(opened.takeLast(), l.url);
        EXPECT_TRUE(about.isVisible());
    }
    QTest::mouseClick(about.updateButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), AboutInfo::downloadPage());
    EXPECT_TRUE(about.isVisible());
    // A plain label does not close it.
    QLabel *title = about.label(QStringLiteral("Label10"));
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    EXPECT_TRUE(about.isVisible());
    // The background does.
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(about.width() - 3, 3));
    EXPECT_FALSE(about.isVisible());
    AboutInfo::openUrl = keep;
}

TEST(WaitForm, Texts)
{
    LayoutWaitWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("请稍候..."));
    QStringList texts;
    for (QLabel *l : w.findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("显示风格切换中")));
    EXPECT_TRUE(texts.contains(QStringLiteral("请稍候...")));
    // With minimum and maximum both 0, QProgressBar shows a busy indicator.
    EXPECT_EQ(w.progressBar()->maximum(), 0); // running, without a position
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    // The window is centred on the whole screen, with the halves rounded down as integers. Without
    // a primary screen the position is not checked.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->geometry();
        EXPECT_EQ(w.x(), a.x() + (a.width() - w.width()) / 2);
        EXPECT_EQ(w.y(), a.y() + (a.height() - w.height()) / 2);
    }
}

// Saves the page in both layouts with a spread of states (and the About and
// wait windows) when PBX_SCREENSHOT_DIR names a folder.
TEST_F(MonitorViewTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("PBX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PBX_SCREENSHOT_DIR not set";
    copyShippedPictures(home);
    QDir().mkpath(dir);
    auto form = showForm();
    QByteArray ev;
    const char *codes[] = {"41", "C2", "51", "49", "D2", "61", "F2", "00"};
    // Spreads the eight codes over every third port: i = 5 gives port 15 and code 61, so 55 0F 61.
    // The 40 events and the 5 trunk events after them make 135 bytes, few enough to be handled in
    // one piece.
    for (int i = 0; i < 40; ++i)
        ev += QByteArray::fromHex(QByteArray("55") + QByteArray::number(i * 3, 16).rightJustified(2, '0')
                                  + codes[i % 8]);
    ev += QByteArray::fromHex("660005" "660103" "660215" "660355" "661003");
    core.HandleStateEvents(ev);
    core.panels.setText(StatusPanels::Link, QStringLiteral("与交换机连接成功"));
    // Lets pending repaints and layout changes finish before the window is grabbed; the same is
    // done before the later pictures.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/monitor-default.png")));
    form->monitorPage()->layoutButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/monitor-special.png")));
    form->aboutWindow()->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->aboutWindow()->grab().save(dir + QStringLiteral("/about.png")));
    form->layoutWaitWindow()->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->layoutWaitWindow()->grab().save(dir + QStringLiteral("/wait.png")));
    form->layoutWaitWindow()->close();
    form->aboutWindow()->close();
}
