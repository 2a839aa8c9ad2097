#pragma once
#include <QLabel>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

// Texts of the About window that do not need the window.
namespace AboutInfo {
// The operating system as the About window names it: kernel name and
// release ("Linux 6.1.0-18-amd64"); only the name when the release is empty.
QString osText(const QString &kernelName, const QString &release);
// The running system's text, from uname().
QString osVersionText();
// The program folder line: one blank, then the folder with its trailing '/'.
QString programFolderText(const QString &folder);

// The support addresses (neutral placeholders until the supplier's own are
// filled in).
QUrl productSite();
QUrl webSite();
QUrl downloadPage();

// How a link is opened (the desktop's default browser); tests replace it.
// The result is not looked at.
extern std::function<void(const QUrl &)> openUrl;
} // namespace AboutInfo

// A label that acts on a click on any part of it.
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The About window (技术支持 › 关于我们): title, operating system, program
// folder, hardware note and the support links. A click on the window's
// background closes it.
// (Legacy name TAboutForm.)
class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    QLabel *label(const QString &name) const;
    QPushButton *updateButton() const { return m_updateButton; }

    void ShowOSVersion();

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void fillAndCentre(); // the folder and system texts, centred on the screen (FormShow)
    QLabel *addLabel(const QString &name, const QString &text);

    QPushButton *m_updateButton = nullptr; // 检查更新 (Button1)
};
