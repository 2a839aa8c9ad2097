#pragma once
#include <QWidget>

class GridEditor;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The tools beside the extension grid: 检查号码 (AdvGlowButton26) and the
// "快速定位" box (RadioButton1 + Edit1 by number, RadioButton2 + Edit4 by
// port, AdvGlowButton27). The work is GridEditor's; this only reads the
// boxes and scrolls the grid.
class ExtPageTools : public QWidget
{
    Q_OBJECT
public:
    ExtPageTools(GridEditor &editor, QTableView *extView, QWidget *parent = nullptr);

    QPushButton *AdvGlowButton26 = nullptr;
    QPushButton *AdvGlowButton27 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit4 = nullptr;

    void quickLocate();

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    GridEditor &m_editor;
    QTableView *m_view;
};

// The password page's 全部清除 button (AdvGlowButton29).
QPushButton *makeClearPasswordsButton(GridEditor &editor, QWidget *parent);

// The trunk-group and ring-group views: a click on a trunk-group cell toggles
// the member, a double click on a row title uploads the group, and a resize
// fits the view's own columns to their contents plus 10 pixels.
void attachGroupGridView(QTableView *view, GridEditor &editor, bool trunkGroups);
