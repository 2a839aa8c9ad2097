/*
 * Appends ready-made text to a monthly file and lays out one priced call as a fixed-width line in
 * GBK. The two jobs are independent: neither calls the other and no state is kept between calls.
 * The append checks the folder, the open, the write and the close in turn, and the first that
 * fails ends it with a reason.
 */
#include "billing/forwarding.h"

#include "store/gbk.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString billTextPath(const QDate &month)
{
    return ProgramFolder::file(QStringLiteral("Bill/") + month.toString(QStringLiteral("yyyyMM")) +
                               QStringLiteral(".txt"));
}

bool AppendBillText(const QByteArray &text, QString *error)
{
    const QString path = billTextPath();
    if (!ProgramFolder::ensureParent(path)) {
        if (error)
            *error = QStringLiteral("无法创建目录 ") + QDir::toNativeSeparators(QFileInfo(path).path());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // A line that cannot be written whole is taken back: the month's file
    // never keeps half a line.
    const qint64 before = f.size();
    const QByteArray bytes = text + "\r\n";
    // Unbuffered, the write shows a short count here rather than at close, while the size taken
    // beforehand can still undo it.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
        // The error text is read before this call, which can set an error of its own.
        f.resize(before);
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    return true;
}

namespace {

QString rightAligned(const QString &s, int width)
{
    // Pads but never cuts: "801" at width 8 gets five blanks in front, while a text of nine
    // characters comes back whole. Callers that need a hard limit test the length themselves.
    return s.size() >= width ? s : QString(width - s.size(), QLatin1Char(' ')) + s;
}

} // namespace

QByteArray specialFormatLine(const CallRecordLine &line, const CallRow &row, const QString &callerExt,
                             const QString &roamingAccount, const QString &numberField)
{
    QString out;
    // A roaming account's call is charged to the account, whether or not the
    // extension it came from is known (and kept in the row).
    if (!roamingAccount.isEmpty())
        out += QStringLiteral("!     ") + roamingAccount;
    else
        out += rightAligned(callerExt, 8);
    out += QStringLiteral("20") + line.chars(13, 2) + line.chars(16, 2) + line.chars(19, 2);
    const QString start = row[FStart];
    // Drops the separators by position: "09:05:07" gives "090507". An empty start adds nothing, so
    // the fields after it move six places left.
    out += start.mid(0, 2) + start.mid(3, 2) + start.mid(6, 2);
    const QString duration = row[FDuration];
    out += duration.size() > 5 ? QStringLiteral("99999") : rightAligned(duration, 5);
    const QString charge = row[FCharge];
    out += charge.size() > 6 ? QStringLiteral("999.99") : rightAligned(charge, 6);
    QString number = numberField;
    const qsizetype cut = number.indexOf(QLatin1String("  \r\n"));
    if (cut >= 0)
        number = number.left(cut);
    out += number.size() >= 16 ? number.left(16) : rightAligned(number, 16);
    return gbk::encode(out) + QByteArray("\n\r", 2);
}
