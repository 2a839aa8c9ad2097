#pragma once
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

// 编辑报表: the report template (Data/main.apt) in a text editor beside a
// preview of the report it gives; 保存 writes the file.
class ReportEditor : public QWidget
{
    Q_OBJECT
public:
    // `fillPreview` turns the template's text into the report shown.
    explicit ReportEditor(std::function<QString(const QString &tmpl)> fillPreview, QWidget *parent = nullptr);

    QPlainTextEdit *editor = nullptr;
    QTextBrowser *preview = nullptr;
    QPushButton *saveButton = nullptr;

    // Loads the template afresh and shows the window.
    void open();
    void save();

private:
    std::function<QString(const QString &)> m_fill;
};
