#pragma once
#include "core/prompter.h"

class QWidget;

// Modal message boxes titled "警告" over `parent` (none: centred on the screen,
// as at start-up before the main window exists): information boxes, and
// questions in a Yes/No box with the warning icon (every question of the
// console confirms something that changes the switch or deletes data).
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void information(const QString &text) override;
    bool question(const QString &text) override;
    bool question(const QString &text, const QString &title) override;

private:
    QWidget *m_parent;
};
