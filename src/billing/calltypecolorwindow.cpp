/*
 * Lets the user pick a call type, see its stored colour, choose another and save it. A change of
 * the text in the type box reads the stored colour into m_color, the colour dialog replaces it,
 * and saving writes m_color for the type named in the box and then runs the reload callback. The
 * connection is fetched anew through a callback for each database step, and a closed one makes
 * that step do nothing.
 */
#include "billing/calltypecolorwindow.h"

#include "billing/calltypecolors.h"
#include "core/prompter.h"
#include "core/windowaction.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An invalid colour gives a fully transparent icon. The fill is needed in that case too, because a
// new QPixmap has undefined content.
QIcon swatch(const QColor &c)
{
    QPixmap pm(16, 16);
    pm.fill(c.isValid() ? c : QColor(Qt::transparent));
    return QIcon(pm);
}

} // namespace

CallTypeColorWindow::CallTypeColorWindow(std::function<QSqlDatabase()> database, std::function<bool()> allowed,
                     std::function<void()> reloadColors, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_database(std::move(database)),
      m_allowed(std::move(allowed)), m_reload(std::move(reloadColors))
{
    setObjectName(QStringLiteral("colorsz1"));
    setWindowTitle(QStringLiteral("话单颜色设置"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("ComboBox1"));
    typeBox->setEditable(true);
    typeBox->setInsertPolicy(QComboBox::NoInsert);
    typeBox->setMinimumWidth(180);
    colorButton = new QPushButton(this);
    colorButton->setObjectName(QStringLiteral("ColorBox1"));
    colorButton->setToolTip(QStringLiteral("点击选择颜色"));
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("Button1"));

    auto *group = new QGroupBox(this);
    auto *g = new QGridLayout(group);
    g->addWidget(new QLabel(QStringLiteral("话务类型"), group), 0, 0);
    g->addWidget(typeBox, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("话单颜色"), group), 1, 0);
    g->addWidget(colorButton, 1, 1);
    auto *l = new QVBoxLayout(this);
    l->addWidget(group);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    l->addLayout(buttons);

    // currentTextChanged covers typing as well as picking from the list, so a lookup runs after
    // each keystroke that changes the text.
    connect(typeBox, &QComboBox::currentTextChanged, this, [this] { readTypeColour(); });
    connect(colorButton, &QPushButton::clicked, this, &CallTypeColorWindow::chooseColor);
    connect(saveButton, &QPushButton::clicked, this, &CallTypeColorWindow::saveColor);
    setSelectedColor(QColor());
}

void CallTypeColorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fillTypes();
}

void CallTypeColorWindow::fillTypes()
{
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!db.isOpen())
        return;
    CallTypeColorStore store(db);
    // Clearing and refilling the box changes its current text, and without the blocker those
    // changes would start lookups through readTypeColour(). That call is made once by hand at the
    // end instead.
    const QSignalBlocker block(typeBox);
    typeBox->clear();
    for (const QString &type : store.types()) {
        const auto stored = store.storedColor(type);
        const auto color = stored ? calltypecolor::fromStored(*stored) : std::nullopt;
        typeBox->addItem(swatch(color.value_or(QColor())), type);
    }
    // The box shows no type until one is picked.
    typeBox->setCurrentIndex(-1);
    typeBox->setEditText(QString());
    readTypeColour();
}

void CallTypeColorWindow::readTypeColour()
{
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!db.isOpen())
        return;
    const auto stored = CallTypeColorStore(db).storedColor(typeBox->currentText());
    if (!stored)
        return; // not a type: the colour stays as it was
    // A known type without a usable colour resets the choice to none, so saving asks for a colour
    // instead of storing the one of the type shown before.
    setSelectedColor(calltypecolor::fromStored(*stored).value_or(QColor()));
}

void CallTypeColorWindow::setSelectedColor(const QColor &color)
{
    m_color = color;
    colorButton->setIcon(swatch(color));
    colorButton->setText(color.isValid() ? color.name().toUpper() : QStringLiteral("(未选择颜色)"));
}

void CallTypeColorWindow::chooseColor()
{
    // The gate object lives until the method returns, so a second click while the dialog runs its
    // own event loop does nothing.
    const WindowAction action(windowTitle());
    if (!action)
        return;
    const QColor c = QColorDialog::getColor(m_color.isValid() ? m_color : QColor(Qt::black), this,
                                            QStringLiteral("选择话单颜色"));
    // A cancelled dialog returns an invalid colour, which must not wipe the earlier choice.
    if (c.isValid())
        setSelectedColor(c);
}

void CallTypeColorWindow::saveColor()
{
    const WindowAction action(windowTitle());
    if (!action || (m_allowed && !m_allowed()))
        return;
    const QSqlDatabase db = m_database ? m_database() : QSqlDatabase();
    if (!db.isOpen())
        return;
    const QString type = typeBox->currentText().trimmed();
    // Without this check toStored() would turn the missing colour into "0", which is black.
    if (!m_color.isValid()) {
        prompter().information(QStringLiteral("请先选择话单颜色！"));
        return;
    }
    QString error;
    CallTypeColorStore store(db);
    const bool known = store.storedColor(type).has_value();
    if (!known)
        prompter().information(QStringLiteral("没有话务类型“%1”，颜色未保存！").arg(type));
    else if (!store.save(type, m_color, &error, databaseWriter)) {
        if (databasewriter::wasDropped(error))
            return; // called off before it ran: nothing stored, nothing told
        prompter().information(databasewriter::refusedText(QStringLiteral("保存"), error));
    }
    // The reload also follows a refused save; the early returns above are what skips it.
    if (m_reload)
        m_reload();
    if (known) {
        const int i = typeBox->findText(typeBox->currentText());
        if (i >= 0)
            typeBox->setItemIcon(i, swatch(m_color));
    }
}
