#include "support/helpers.h"

#include "store/programfolder.h"

TestHome::TestHome()
{
    ProgramFolder::set(m_dir.path());
    setPrompter(&prompts);
}

TestHome::~TestHome()
{
    setPrompter(nullptr);
}
