/*
 * Holds the prompter that the whole program shares through prompter(), and implements prompting by
 * modal boxes and by stderr, where a question is printed and answered no.
 */
#include "app/prompter.h"

#include <QMessageBox>

#include <cstdio>

namespace {
RecordingPrompter g_fallback;
Prompter *g_current = nullptr;
} // namespace

Prompter &prompter()
{
    return g_current ? *g_current : g_fallback;
}

void setPrompter(Prompter *p)
{
    // Only the pointer is kept, so the object must outlive its use; null brings back the fallback.
    g_current = p;
}

void MessageBoxPrompter::information(const QString &text)
{
    QMessageBox::information(m_parent, QStringLiteral("警告"), text);
}

bool MessageBoxPrompter::question(const QString &text)
{
    return QMessageBox::warning(m_parent, QStringLiteral("警告"), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void StderrPrompter::information(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

bool StderrPrompter::question(const QString &text)
{
    information(text);
    return false;
}
