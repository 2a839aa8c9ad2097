#include "app/prompter.h"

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
