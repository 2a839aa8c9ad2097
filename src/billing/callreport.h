#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

class QPrinter;
class QTextDocument;

// The printed call list (打印话单): a report template of our own, an HTML
// page kept as Data/main.apt in the program folder, with the variables
//   {{ksdt}}  start date     {{jstd}}  end date
//   {{hds}}   number of calls  {{hf}}  total charge
//   {{rows}}  the table rows of the listed calls
// Every value is HTML-escaped before it goes in. Without the file the
// built-in layout is used; 编辑报表 writes the file.
namespace callreport {

struct Values {
    QString startDate, endDate, count, total;
};

QString templatePath();
QString builtInTemplate();
// The file's text, or the built-in layout when there is no file. False
// (with the reason) when the file exists but cannot be read.
bool loadTemplate(QString *text, QString *error = nullptr);
bool saveTemplate(const QString &text, QString *error = nullptr);

// The template with its variables filled in.
QString fill(const QString &tmpl, const Values &v, const QVector<QStringList> &rows);

// Lays the filled report out on `printer`'s pages (A4 unless set) and prints.
void print(const QString &html, QPrinter *printer);

} // namespace callreport
