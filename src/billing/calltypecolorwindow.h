#pragma once
#include "store/databasewriter.h"

#include <QColor>
#include <QSqlDatabase>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

// The window "话单颜色设置" (Tcolorsz1): the call types with their colours,
// a colour chosen in Qt's colour dialog, and 保存, which stores the type's
// colour in calltype.k1 and reloads the live list's colour table. Needs
// right a9 to save. Its actions take the windows' one gate (WindowAction):
// activated again, however, while one is under way, they do nothing.
class CallTypeColorWindow : public QWidget
{
    Q_OBJECT
public:
    CallTypeColorWindow(std::function<QSqlDatabase()> database, std::function<bool()> allowed,
              std::function<void()> reloadColors, QWidget *parent = nullptr);

    QComboBox *typeBox = nullptr;   // 话务类型 (ComboBox1)
    QPushButton *colorButton = nullptr; // 话单颜色: shows the colour, opens the dialog (ColorBox1)
    QPushButton *saveButton = nullptr;   // 保存 (Button1)

    // FormShow: the types afresh, with their colours.
    void fillTypes();
    // readcolor: the colour of the type in the box.
    void readTypeColour();
    // The colour 保存 would store (invalid: none chosen).
    QColor selectedColor() const { return m_color; }
    void setSelectedColor(const QColor &color);
    // 保存 (Button1Click).
    void saveColor();
    // Where 保存 writes (the database's one writer); unset: on its own connection.
    DatabaseWriter databaseWriter;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseColor();

    std::function<QSqlDatabase()> m_database;
    std::function<bool()> m_allowed;
    std::function<void()> m_reload;
    QColor m_color;
};
