#pragma once
#include <QWidget>

class QProgressBar;

// The wait window shown while the status monitor re-places its panels in the
// other layout: "显示风格切换中", "请稍候..." and a running progress bar. It
// has no controls that act and no title-bar buttons.
// (Legacy name TWaitForm.)
class LayoutWaitWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LayoutWaitWindow(QWidget *parent = nullptr);

    QProgressBar *progressBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void centreOnScreen(); // FormCreate
    QProgressBar *m_bar = nullptr;
};
