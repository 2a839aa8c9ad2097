#pragma once
#include <QString>

// One window action at a time. An action of a window that reads or changes
// stored data (a save, a top-up, a deletion, a user's or a password's
// change) holds the gate from its press to its end: its questions, its
// database job (while which the window's events keep going) and its
// messages. An action activated meanwhile, whatever activates it (the
// mouse, a key, a shortcut, a default button, a program's or an
// accessibility tool's click(), a timer), finds the gate held and does
// nothing at all: no question, no message, no write. The runner of a
// window's database job holds the gate too, so that no action starts under
// a job that began outside one (the edits saved at the exit).
//
//     const WindowAction action(windowTitle());
//     if (!action)
//         return;
class WindowAction
{
public:
    // Takes the gate when it is free; `what` names the action for the user
    // (the window's caption) while it waits.
    explicit WindowAction(const QString &what);
    ~WindowAction();
    WindowAction(const WindowAction &) = delete;
    WindowAction &operator=(const WindowAction &) = delete;

    // False when another action or a job held the gate: return at once.
    explicit operator bool() const { return m_entered; }

    // An action or a window's database job is under way.
    static bool running();
    // What the outermost action under way is, empty when none is.
    static QString current();

    // Held by the runner of a window's database job for as long as it waits.
    class JobHold
    {
    public:
        JobHold();
        ~JobHold();
        JobHold(const JobHold &) = delete;
        JobHold &operator=(const JobHold &) = delete;
    };

private:
    bool m_entered = false;
};
