/*
 * Shows twenty key lists over a ConsoleKeys object and passes the user's clicks to it. When the
 * program shows the window, the lists are rebuilt from the extension grid and login.ini, unless
 * codes are going out. Button and list states flow one way: the object emits stateChanged, and
 * refresh copies its flags into the widgets. A close asked for during sending is held back and
 * done by refresh once sending has ended.
 */
#include "config/consolekeyswindow.h"

#include "config/consolekeys.h"
#include "core/prompter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

ConsoleKeysWindow::ConsoleKeysWindow(ConsoleKeys &keys, QWidget *parent) : QWidget(parent, Qt::Window), m_keys(keys)
{
    setObjectName(QStringLiteral("SphoneForm"));
    setWindowTitle(QStringLiteral("专用话机"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int k = 0; k < ConsoleKeys::KeyCount; ++k) {
        // Key 23, for example, has k = 13 and lands in row 3 / 2 = 1, column 1 * 2 + 1 = 3.
        const int key = ConsoleKeys::keyNumber(k);
        auto *box = new QGroupBox(QStringLiteral("%1键").arg(key), this);
        auto *l = new QHBoxLayout(box);
        l->setContentsMargins(6, 2, 6, 2);
        auto *list = new QComboBox(box);
        list->setObjectName(QStringLiteral("ComboBox%1").arg(key));
        list->setMinimumWidth(100);
        l->addWidget(list);
        lists[static_cast<size_t>(k)] = list;
        // Keys 10..19 in the first two columns, 20..29 in the last two.
        grid->addWidget(box, (k % 10) / 2, (k / 10) * 2 + k % 2);
        // The activated signal fires for a user's choice only, so select() can set the lists
        // without raising warnings.
        connect(list, &QComboBox::activated, this, [this](int index) {
            const QString warning = m_keys.warningFor(index);
            if (!warning.isEmpty())
                prompter().information(warning);
        });
    }
    outer->addLayout(grid);

    auto *bottom = new QHBoxLayout;
    auto *state = new QGroupBox(QStringLiteral("当前状态"), this);
    auto *sl = new QHBoxLayout(state);
    stateLabel = new QLabel(state);
    stateLabel->setObjectName(QStringLiteral("Label2"));
    sl->addWidget(stateLabel);
    bottom->addWidget(state, 1);
    auto button = [this, bottom](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        bottom->addWidget(b);
        return b;
    };
    editButton = button("AdvGlowButton1", "编辑");
    saveButton = button("AdvGlowButton2", "保存");
    defaultsButton = button("AdvGlowButton25", "恢复默认");
    closeButton = button("AdvGlowButton3", "X");
    outer->addLayout(bottom);

    connect(editButton, &QPushButton::clicked, &m_keys, &ConsoleKeys::startEditing);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        // saveKeys writes defaults into this temporary vector; the lists get them through
        // selectionChanged, not from here.
        QVector<int> s = selection();
        m_keys.saveKeys(s);
    });
    connect(defaultsButton, &QPushButton::clicked, this, [this] {
        QVector<int> s = selection();
        m_keys.restoreDefaults(s);
    });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_keys, &ConsoleKeys::stateChanged, this, &ConsoleKeysWindow::refresh);
    connect(&m_keys, &ConsoleKeys::selectionChanged, this, &ConsoleKeysWindow::select);
    refresh();
}

void ConsoleKeysWindow::showOnTop()
{
    // Qt hides a visible window when its flags change, so show() has to come after.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!isVisible())
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
    show();
    raise();
}

void ConsoleKeysWindow::closeForDownload()
{
    // close() delivers closeEvent before it returns, so the flag covers just this one close.
    m_forced = true;
    close();
    m_forced = false;
}

QVector<int> ConsoleKeysWindow::selection() const
{
    QVector<int> s;
    for (QComboBox *c : lists)
        s << c->currentIndex();
    return s;
}

void ConsoleKeysWindow::select(const QVector<int> &selection)
{
    // A vector shorter than the lists leaves the remaining ones blank, as -1 means no selection.
    for (size_t k = 0; k < lists.size(); ++k)
        lists[k]->setCurrentIndex(selection.value(int(k), -1));
}

void ConsoleKeysWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as on restoring a minimised window;
    // reloading then would throw away choices not yet saved.
    if (event->spontaneous() || m_keys.isSending())
        return;
    // The lists as the extension grid stands now, selected from login.ini.
    const QStringList items = m_keys.items();
    for (QComboBox *c : lists) {
        // Adding items to an emptied combo box selects the first one, so select() must run
        // afterwards, also to set -1.
        c->clear();
        c->addItems(items);
    }
    select(m_keys.loadSelection());
}

void ConsoleKeysWindow::closeEvent(QCloseEvent *event)
{
    // While the codes go out the window stays, and closes once they stopped
    // (a logout stops them before the next key); a download closes it at once.
    if (m_keys.isSending() && !m_forced) {
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    // Dropped on a real close, or the next refresh after reopening would close the window again.
    m_closeWhenDone = false;
    event->accept();
}

void ConsoleKeysWindow::refresh()
{
    stateLabel->setText(m_keys.stateText());
    for (QComboBox *c : lists)
        c->setEnabled(m_keys.listsEnabled());
    editButton->setEnabled(m_keys.editEnabled());
    saveButton->setEnabled(m_keys.saveEnabled());
    defaultsButton->setEnabled(m_keys.defaultsEnabled());
    closeButton->setEnabled(m_keys.closeEnabled());
    // This runs inside the stateChanged that ends a run; it works because ConsoleKeys clears its
    // sending flag before emitting.
    if (m_closeWhenDone && !m_keys.isSending())
        close();
}
