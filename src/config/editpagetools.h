#pragma once
#include <QWidget>

class GridEditor;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The tools beside the extension grid: 检查号码 and the "快速定位" box (by
// number or by port). The work is GridEditor's; this only reads the boxes
// and scrolls the grid.
class ExtPageTools : public QWidget
{
    Q_OBJECT
public:
    ExtPageTools(GridEditor &editor, QTableView *extView, QWidget *parent = nullptr);

    QPushButton *checkNumbersButton = nullptr; // 检查号码 (AdvGlowButton26)
    QPushButton *locateButton = nullptr;       // 快速定位 (AdvGlowButton27)
    QRadioButton *byNumberButton = nullptr;    // 按分机号码 (RadioButton1)
    QRadioButton *byPortButton = nullptr;      // 按端口号码 (RadioButton2)
    QLineEdit *numberEdit = nullptr;           // the number to find (Edit1)
    QLineEdit *portEdit = nullptr;             // the port to find (Edit4)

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
