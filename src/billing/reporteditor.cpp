/*
 * Lets the user edit the report template as text and see the result beside it. Loading and typing
 * take the same path: a change of the editor's text rebuilds the preview through the function
 * given at construction. The template is written only by save(), which takes the text as it stands
 * in the editor.
 */
#include "billing/reporteditor.h"

#include "billing/callreport.h"
#include "core/prompter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

ReportEditor::ReportEditor(std::function<QString(const QString &)> fillPreview, QWidget *parent)
    : QWidget(parent, Qt::Window), m_fill(std::move(fillPreview))
{
    setObjectName(QStringLiteral("ReportEditor"));
    setWindowTitle(QStringLiteral("编辑报表"));
    resize(1100, 650);
    editor = new QPlainTextEdit(this);
    editor->setObjectName(QStringLiteral("templateText"));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview = new QTextBrowser(this);
    preview->setObjectName(QStringLiteral("templatePreview"));
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("saveTemplate"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    auto *split = new QSplitter(this);
    split->addWidget(editor);
    split->addWidget(preview);
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("报表模板（HTML）：{{ksdt}} 开始日期，{{jstd}} 结束日期，{{hds}} 话单数，"
                                           "{{hf}} 话费合计，{{rows}} 话单明细行"),
                            this));
    l->addWidget(split, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(close);
    l->addLayout(buttons);
    // The whole preview is rebuilt at each change. With no fill function the template is shown
    // raw, its {{...}} marks unreplaced.
    connect(editor, &QPlainTextEdit::textChanged, this,
            [this] { preview->setHtml(m_fill ? m_fill(editor->toPlainText()) : editor->toPlainText()); });
    connect(saveButton, &QPushButton::clicked, this, &ReportEditor::save);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void ReportEditor::open()
{
    QString text, error;
    // On failure the window is not brought up and the editor keeps the text it had.
    if (!callreport::loadTemplate(&text, &error)) {
        prompter().information(QStringLiteral("报表模板无法载入：") + error);
        return;
    }
    // Replaces whatever the editor held, unsaved edits included, and refreshes the preview through
    // textChanged.
    editor->setPlainText(text);
    show();
    raise();
}

void ReportEditor::save()
{
    // A failed save leaves the text in the window, so it can be tried again.
    QString error;
    if (callreport::saveTemplate(editor->toPlainText(), &error))
        prompter().information(QStringLiteral("报表已保存！"));
    else
        prompter().information(QStringLiteral("报表保存失败：") + error);
}
