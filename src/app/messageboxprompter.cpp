#include "app/messageboxprompter.h"

#include <QMessageBox>

void MessageBoxPrompter::information(const QString &text)
{
    QMessageBox::information(m_parent, QStringLiteral("警告"), text);
}

bool MessageBoxPrompter::question(const QString &text)
{
    return QMessageBox::warning(m_parent, QStringLiteral("警告"), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}
