/*
 * One shared depth count forms the gate: actions enter only at zero, while job holds always nest.
 */
#include "core/windowaction.h"

namespace {
// Only the window's thread runs actions and their jobs.
int s_depth = 0;
QString s_what;
} // namespace

WindowAction::WindowAction(const QString &what)
{
    if (s_depth > 0)
        return;
    m_entered = true;
    ++s_depth;
    s_what = what;
}

WindowAction::~WindowAction()
{
    // A refused action never raised the depth, so it must not lower it.
    if (!m_entered)
        return;
    if (--s_depth == 0)
        s_what.clear();
}

bool WindowAction::running()
{
    return s_depth > 0;
}

QString WindowAction::current()
{
    return s_what;
}

WindowAction::JobHold::JobHold()
{
    ++s_depth;
}

WindowAction::JobHold::~JobHold()
{
    if (--s_depth == 0)
        s_what.clear();
}
