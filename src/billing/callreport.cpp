/*
 * Builds the printed call list as HTML and sends it to a printer. The template comes from the
 * program folder or, without a file there, from the built-in layout; fill() puts escaped values
 * and table rows in place of its variables, and print() lays the result out. The built-in headings
 * follow CallListModel::titles(), so the rows given to fill() need their cells in that same order.
 */
#include "billing/callreport.h"

#include "billing/calllist.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QTextDocument>

namespace callreport {

QString templatePath()
{
    return ProgramFolder::file(QStringLiteral("Data/main.apt"));
}

QString builtInTemplate()
{
    QString titles;
    for (const QString &t : CallListModel::titles())
        titles += QStringLiteral("<th>%1</th>").arg(t.toHtmlEscaped());
    return QStringLiteral(
               "<html><head><style>\n"
               "body { font-size: 9pt; }\n"
               "h2 { text-align: center; }\n"
               "table { border-collapse: collapse; }\n"
               "th, td { border: 1px solid #808080; padding: 2px 4px; }\n"
               "th { background-color: #e0e0e0; }\n"
               "</style></head><body>\n"
               "<h2>话单明细</h2>\n"
               "<p>查询时间：{{ksdt}} 至 {{jstd}}&nbsp;&nbsp;&nbsp;话单数：{{hds}}&nbsp;&nbsp;&nbsp;话费合计：{{hf}}</p>\n"
               "<table width=\"100%\" cellspacing=\"0\">\n<thead><tr>")
           + titles
           + QStringLiteral("</tr></thead>\n{{rows}}\n</table>\n"
                            "<p align=\"right\">话单数：{{hds}}&nbsp;&nbsp;&nbsp;话费合计：{{hf}}</p>\n"
                            "</body></html>\n");
}

bool loadTemplate(QString *text, QString *error)
{
    QFile f(templatePath());
    // A missing file counts as success. Only a file that exists and cannot be opened returns
    // false, and *text is then left as it was.
    if (!f.exists()) {
        *text = builtInTemplate();
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    *text = QString::fromUtf8(f.readAll());
    return true;
}

bool saveTemplate(const QString &text, QString *error)
{
    // The reason is collected locally because `error` may be null; the caller gets it together
    // with the path.
    QString why;
    if (ProgramFolder::writeReplacing(templatePath(), text.toUtf8(), &why))
        return true;
    if (error)
        *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(templatePath()), why);
    return false;
}

QString fill(const QString &tmpl, const Values &v, const QVector<QStringList> &rows)
{
    QString body;
    for (const QStringList &r : rows) {
        body += QStringLiteral("<tr>");
        for (const QString &cell : r)
            body += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        body += QStringLiteral("</tr>\n");
    }
    QString out = tmpl;
    // replace() changes every occurrence, so a template may repeat a variable, as the built-in one
    // does with the count and the total.
    out.replace(QStringLiteral("{{ksdt}}"), v.startDate.toHtmlEscaped());
    out.replace(QStringLiteral("{{jstd}}"), v.endDate.toHtmlEscaped());
    out.replace(QStringLiteral("{{hds}}"), v.count.toHtmlEscaped());
    out.replace(QStringLiteral("{{hf}}"), v.total.toHtmlEscaped());
    // The rows go in last: escaping leaves braces alone, so a cell containing "{{hf}}" would
    // otherwise be overwritten by the replacements above.
    out.replace(QStringLiteral("{{rows}}"), body);
    return out;
}

void print(const QString &html, QPrinter *printer)
{
    // The document gets no page size of its own, so its pages are broken to fit the printer's.
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(printer);
}

} // namespace callreport
