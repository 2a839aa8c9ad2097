#pragma once
#include "core/prompter.h"

#include <QMessageBox>
#include <QTimer>

#include <functional>

// A prompter that waits as a user does: every message and question is a
// modal QMessageBox run by its own event loop, closed after `holdMs` (a
// question then gets `answer`). Records what was shown, like the recorder.
class ModalBoxPrompter : public RecordingPrompter
{
public:
    explicit ModalBoxPrompter(int holdMs = 1500) : m_holdMs(holdMs) {}

    void information(const QString &text) override
    {
        RecordingPrompter::information(text);
        show(QMessageBox::Information, text, QMessageBox::Ok);
    }
    bool question(const QString &text) override
    {
        questions << text;
        show(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No);
        return answer;
    }

    int holdMs() const { return m_holdMs; }
    void setHoldMs(int ms) { m_holdMs = ms; }
    // Runs just before a box closes, with its text (the test looks at what
    // happened while the box was up).
    std::function<void(const QString &text)> closing;
    int openBoxes = 0;

private:
    void show(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
    {
        QMessageBox box(icon, QStringLiteral("警告"), text, buttons);
        QTimer::singleShot(m_holdMs, &box, [this, &box, text] {
            if (closing)
                closing(text);
            box.done(0);
        });
        ++openBoxes;
        box.exec();
        --openBoxes;
    }

    int m_holdMs;
};
