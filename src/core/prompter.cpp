/*
 * Keeps the program-wide prompter: the installed one, or a static recorder that by default answers
 * questions with Yes when none is set.
 */
#include "core/prompter.h"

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
    g_current = p;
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
