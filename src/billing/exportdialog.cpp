/*
 * Supplies the call-type check boxes, a save dialog and the run of an export. exportRows gets a
 * name, completes it, asks before overwriting where the dialog could not, writes the file in the
 * chosen format and reports the result. Declining at either question ends it without a message.
 */
#include "billing/exportdialog.h"

#include "billing/callquery.h"
#include "core/prompter.h"
#include "store/runlog.h"

#include <QDir>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>

namespace billingui {

QGroupBox *makeCallTypeBoxes(QWidget *parent, QCheckBox *boxes[8])
{
    auto *types = new QGroupBox(QStringLiteral("选择话务类型"), parent);
    auto *tl = new QGridLayout(types);
    for (int i = 0; i < 8; ++i) {
        boxes[i] = new QCheckBox(callTypeFilterNames().at(i), types);
        boxes[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // Four boxes to a row: i = 5 gives CheckBox6 in row 1, column 1, captioned with entry 5 of
        // the filter names.
        tl->addWidget(boxes[i], i / 4, i % 4);
    }
    return types;
}

AskFileName saveDialog(QWidget *parent, const QString &caption)
{
    // The returned function keeps the bare parent pointer, so the parent has to outlive it.
    return [parent, caption](const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, QStringLiteral("./") + proposed, filter);
    };
}

void exportRows(const AskFileName &ask, const QString &d1, const QString &d2, bool spreadsheet,
                const QStringList &titles, const gridexport::RowSource &rows, const gridexport::CellTypes &types,
                bool showReason)
{
    // An unset ask gives an empty name and so counts as cancelled.
    const QString chosen =
        ask ? ask(gridexport::proposedName(d1, d2, spreadsheet ? QStringLiteral(".xlsx") : QStringLiteral(".txt")),
                  spreadsheet ? QStringLiteral("Excel文件 (*.xlsx)") : QStringLiteral("文本文件 (*.txt)"))
            : QString();
    if (chosen.isEmpty())
        return;
    const QString path = spreadsheet ? gridexport::xlsxFileName(chosen) : gridexport::textFileName(chosen);
    // The dialog asked about the name it showed; a name completed here is asked about here.
    if (path != chosen && QFileInfo::exists(path)
        && !prompter().question(QStringLiteral("文件 %1 已经存在，是否重写?").arg(path)))
        return;
    QString error;
    const bool ok = spreadsheet ? gridexport::writeXlsx(path, titles, rows, &error, types)
                                : gridexport::writeText(path, titles, rows, &error);
    // The log gets the reason in either case, even when showReason keeps it out of the message.
    if (!ok)
        RunLog::writeRunLog(QStringLiteral("导出") + QDir::toNativeSeparators(path) + QStringLiteral("失败：") + error);
    prompter().information(ok ? QStringLiteral("导出成功!")
                              : QStringLiteral("导出失败?") + (showReason ? error : QString()));
}

} // namespace billingui
