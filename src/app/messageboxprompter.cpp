#include "app/messageboxprompter.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// A box goes over the window the user is working in (a wizard or another
// window that stays above the main window), else over the main window.
QWidget *over(QWidget *fallback)
{
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : fallback;
}

} // namespace

void MessageBoxPrompter::information(const QString &text)
{
    QMessageBox::information(over(m_parent), QStringLiteral("警告"), text);
}

bool MessageBoxPrompter::question(const QString &text)
{
    return question(text, QStringLiteral("警告"));
}

bool MessageBoxPrompter::question(const QString &text, const QString &title)
{
    return QMessageBox::warning(over(m_parent), title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
