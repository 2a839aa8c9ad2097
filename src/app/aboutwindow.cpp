/*
 * Builds the About window and supplies the texts and addresses it shows. The constructor lays out
 * all labels but leaves the system and folder texts empty; each show event fills them, fits the
 * size again and centres the window. Labels are found by object name, so the names given in the
 * constructor tie the two steps together. Links and the update button all go through the
 * replaceable AboutInfo::openUrl.
 */
#include "app/aboutwindow.h"

#include "store/programfolder.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <sys/utsname.h>

namespace AboutInfo {

QString osText(const QString &kernelName, const QString &release)
{
    if (release.isEmpty())
        return kernelName;
    return kernelName + QLatin1Char(' ') + release;
}

QString osVersionText()
{
    // If uname() fails, the plain system name stands in, so the label is not left empty.
    struct utsname u {};
    if (::uname(&u) != 0)
        return QStringLiteral("Linux");
    return osText(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release));
}

// A slash is added only when missing: "/opt/pbx" and "/opt/pbx/" both give " /opt/pbx/".
QString programFolderText(const QString &folder)
{
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return QLatin1Char(' ') + f;
}

QUrl productSite() { return QUrl(QStringLiteral("https://www.example.com/pbx/")); }
QUrl webSite() { return QUrl(QStringLiteral("https://www.example.com/")); }
QUrl downloadPage() { return QUrl(QStringLiteral("https://www.example.com/pbx/download/")); }

// Looked up at each click, so a replacement also works for windows already built. It must hold a
// callable: calling an empty std::function throws.
std::function<void(const QUrl &)> openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

} // namespace AboutInfo

// Accepting the press keeps it from travelling on to the parent window, which has a press handler
// of its own.
void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// The click counts on release and only while the pointer is still over the label, so dragging off
// before letting go cancels it.
void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("关于我们"));
    // Showing the window leaves the keyboard focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 18, 24, 18);
    outer->setSpacing(12);
    QLabel *title = addLabel(QStringLiteral("Label10"), QStringLiteral("电话交换机管理系统"));
    QFont tf = title->font();
    tf.setPixelSize(22);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: blue;"));
    outer->addWidget(title, 0, Qt::AlignLeft);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Adds one grid row, caption left and value right, and moves the shared row counter on.
    auto pair = [&](const char *leftName, const QString &left, QLabel *right) {
        grid->addWidget(addLabel(QString::fromLatin1(leftName), left), row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(right, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    };
    pair("Label8", QStringLiteral("操作系统："), addLabel(QStringLiteral("Label5"), QString()));
    pair("Label2", QStringLiteral("运行路径："), addLabel(QStringLiteral("Label4"), QString()));
    pair("Label13", QStringLiteral("适用版本："),
         addLabel(QStringLiteral("Label12"), QStringLiteral("V2.0及以上版本的硬件，CPU标识为V2.X - XXXXXX")));

    auto link = [this](const char *name, const QUrl &url) {
        auto *l = new ClickLabel(url.toString(), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        l->setCursor(Qt::PointingHandCursor);
        return l;
    };
    ClickLabel *productLink = link("Label14", AboutInfo::productSite());
    ClickLabel *webLink = link("Label6", AboutInfo::webSite());
    connect(productLink, &ClickLabel::clicked, this, [] { AboutInfo::openUrl(AboutInfo::productSite()); });
    connect(webLink, &ClickLabel::clicked, this, [] { AboutInfo::openUrl(AboutInfo::webSite()); });
    pair("Label7", QStringLiteral("技术支持："), productLink);
    // Sits under the product link without a caption, so it advances the row itself.
    grid->addWidget(webLink, row++, 1, Qt::AlignLeft | Qt::AlignTop);
    outer->addLayout(grid);

    outer->addWidget(addLabel(QStringLiteral("Label11"), QStringLiteral("本系统由交换机设备供应商提供技术支持与升级服务")),
                     0, Qt::AlignLeft);

    m_updateButton = new QPushButton(QStringLiteral("检查更新"), this);
    m_updateButton->setObjectName(QStringLiteral("Button1"));
    m_updateButton->setToolTip(QStringLiteral("点击获取程序的最新版本"));
    connect(m_updateButton, &QPushButton::clicked, this, [] { AboutInfo::openUrl(AboutInfo::downloadPage()); });
    outer->addWidget(m_updateButton, 0, Qt::AlignRight);

    // A first size with two texts still empty; fillAndCentre() repeats it once they are set. The
    // width is at least 460.
    adjustSize();
    setFixedSize(qMax(width(), 460), height());
}

// The window owns the label as its parent. Names should stay unique, since label() returns one
// match.
QLabel *AboutWindow::addLabel(const QString &name, const QString &text)
{
    auto *l = new QLabel(text, this);
    l->setObjectName(name);
    return l;
}

// Finds ClickLabels too, as they derive from QLabel. An unknown name gives null, and the callers
// here use the result unchecked, so renaming a label means changing both places.
QLabel *AboutWindow::label(const QString &name) const
{
    return findChild<QLabel *>(name);
}

void AboutWindow::ShowOSVersion()
{
    label(QStringLiteral("Label5"))->setText(AboutInfo::osVersionText());
}

// The order matters: texts decide the size, and the size decides the position.
void AboutWindow::fillAndCentre()
{
    label(QStringLiteral("Label4"))->setText(AboutInfo::programFolderText(ProgramFolder::path()));
    ShowOSVersion();
    adjustSize();
    // Taken from sizeHint() because width() is still held by the fixed size set before and would
    // not follow a longer folder path.
    setFixedSize(qMax(sizeHint().width(), 460), sizeHint().height());
    // Centred on the screen, above the other windows.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        // The area's own origin is added because panels or a screen layout can shift it. An area
        // 1920 wide starting at 0 puts a 460 wide window at x 730.
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
    raise();
}

// Runs at every show, so a moved window is centred again and the texts are fresh.
void AboutWindow::showEvent(QShowEvent *event)
{
    fillAndCentre();
    QWidget::showEvent(event);
}

// A plain label passes its presses up to the window, so childAt() is what tells them from the bare
// background.
void AboutWindow::mousePressEvent(QMouseEvent *event)
{
    // FormClick: a click on the background (not on a label or the button)
    // closes the window.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        close();
    else
        QWidget::mousePressEvent(event);
}
