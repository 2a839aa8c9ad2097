#pragma once
#include <QString>
#include <QStringList>

// How the console's logic talks to the user: an information box, or a Yes/No
// question titled "警告" where No cancels. The main window installs message
// boxes; tests install a recorder and answer questions themselves.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void information(const QString &text) = 0;
    virtual bool question(const QString &text) = 0;
    // The same question under another title (the tariff editor's deletions
    // carry the main window's caption).
    virtual bool question(const QString &text, const QString &title)
    {
        (void)title;
        return question(text);
    }
};

// Records what would have been shown; questions get `answer`.
class RecordingPrompter : public Prompter
{
public:
    void information(const QString &text) override { messages << text; }
    bool question(const QString &text) override { return question(text, QStringLiteral("警告")); }
    bool question(const QString &text, const QString &title) override
    {
        questions << text;
        questionTitles << title;
        return answer;
    }
    QStringList messages;
    QStringList questions;
    QStringList questionTitles;
    bool answer = true;
};

// An unattended run: every message goes to standard error, questions are
// answered No.
class StderrPrompter : public Prompter
{
public:
    using Prompter::question;
    void information(const QString &text) override;
    bool question(const QString &text) override;
};

Prompter &prompter();
// Installs p (not owned); nullptr puts back the recorder used without a window.
void setPrompter(Prompter *p);
