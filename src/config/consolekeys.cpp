/*
 * Turns twenty list selections into the key codes a switch stores, sends them as one job and
 * records them in login.ini once they have gone out. Item indexes are the common currency:
 * login.ini holds them, the lists show them, and keyCode translates them just before sending. A
 * window calls loadSelection, then startEditing, then saveKeys; the state text and enable flags
 * travel back through stateChanged, changed selections through selectionChanged. m_sending spans
 * submit to the job's outcome and holds off a second save meanwhile.
 */
#include "config/consolekeys.h"
#include "config/gridcells.h"

#include "config/configgrids.h"
#include "config/memorymap.h"
#include "core/prompter.h"
#include "link/switchwriter.h"
#include "store/inifile.h"

#include <algorithm>

namespace {
const QString Section = QStringLiteral("Sphone");
QString keyName(int k) { return QStringLiteral("K%1").arg(ConsoleKeys::keyNumber(k)); }
// Why the writer stopped the keys: the user lost the right to send them.
const QString StoppedByLogout = QStringLiteral("当前用户没有交换机设置的权限");
// The port of an extension item (32..159), 0 for a trunk item.
int portOfItem(int index) { return index >= 32 ? index - 31 : 0; }
} // namespace

ConsoleKeys::ConsoleKeys(ConfigGrids &grids, SwitchWriter &writer, std::function<QString()> loginIni, QObject *parent)
    : QObject(parent), m_grids(grids), m_writer(writer), m_loginIni(std::move(loginIni))
{
}

quint8 ConsoleKeys::keyCode(int index)
{
    // Both code functions count from 1 while items count from 0: item 0 asks for trunk 1, item 31
    // for trunk 32, item 32 for port 1. The index is not checked here, so callers pass 0..159;
    // saveKeys replaces other values first.
    return index < 32 ? memmap::switchTrunkCode(index + 1) : memmap::switchPortCode(portOfItem(index));
}

QStringList ConsoleKeys::items() const
{
    QStringList out;
    for (int t = 1; t <= 32; ++t)
        out << QStringLiteral("外线") + QString::number(t);
    // Item 32 + (p - 1) shows whatever number port p holds at this moment. Only the position is
    // stored, so renumbering an extension leaves the key bound to its port.
    for (int p = 1; p <= 128; ++p)
        out << m_grids.ExtGrid.cell(ExtCol::Number, p);
    return out;
}

QString ConsoleKeys::warningFor(int index) const
{
    const int p = portOfItem(index);
    if (p < 2)
        return {};
    // The search runs upwards and stops at the first lower port with the same code, so of two
    // ports that share one only the higher is warned about.
    for (int q = 1; q < p; ++q)
        if (memmap::switchPortCode(q) == memmap::switchPortCode(p))
            return QStringLiteral("注意：%1端口（分机%2）在专用话机上的键码与%3端口相同（0x%4），"
                                  "按下此键时交换机将振铃%3端口的分机%5，而不是%1端口的分机！")
                .arg(p)
                .arg(m_grids.ExtGrid.cell(ExtCol::Number, p))
                .arg(q)
                .arg(QString::number(memmap::switchPortCode(p), 16).toUpper())
                .arg(m_grids.ExtGrid.cell(ExtCol::Number, q));
    return {};
}

void ConsoleKeys::setState(const QString &stateText, bool lists, bool edit, bool save, bool close)
{
    m_stateText = stateText;
    m_lists = lists;
    m_edit = edit;
    m_save = save;
    m_close = close;
    emit stateChanged();
}

QVector<int> ConsoleKeys::readSelection(const QString &loginIni, QStringList *problems)
{
    QVector<int> selection(KeyCount, -1);
    IniFile ini(loginIni);
    ini.load();
    for (int k = 0; k < KeyCount; ++k) {
        if (!ini.contains(Section, keyName(k)))
            continue;
        bool ok = false;
        const QString text = ini.value(Section, keyName(k));
        // toInt returns 0 on failure, which is also the item of trunk 1; ok keeps a text like
        // "abc" from selecting that trunk.
        const int index = text.trimmed().toInt(&ok);
        // A missing key, a value that is no number or lies outside the list
        // selects nothing; a save then sends the key's default.
        selection[k] = ok && index >= 0 && index < ItemCount ? index : -1;
        if (selection[k] < 0 && problems) {
            // For K12=200, k is 2, the selection stays -1 and the problem names item 2, trunk 3.
            const int item = defaultItem(k);
            const QString what = item < 32 ? QStringLiteral("外线%1").arg(item + 1)
                                           : QStringLiteral("%1端口的分机").arg(item - 31);
            *problems << IniFile::unreadableValueText(loginIni, Section, keyName(k), text,
                                                      QStringLiteral("%1（%2）").arg(item).arg(what));
        }
    }
    return selection;
}

QVector<int> ConsoleKeys::loadSelection()
{
    const QVector<int> selection = readSelection(m_loginIni ? m_loginIni() : QString());
    if (!m_sending)
        setState(m_stateText, false, true, false, true);
    return selection;
}

void ConsoleKeys::startEditing()
{
    if (!m_sending)
        setState(QStringLiteral("正在编辑"), true, true, true, true);
}

void ConsoleKeys::restoreDefaults(QVector<int> &selection)
{
    if (m_sending)
        return;
    if (mayAct && !mayAct()) {
        prompter().information(QStringLiteral("当前用户没有交换机设置的权限！"));
        return;
    }
    selection.resize(KeyCount);
    for (int k = 0; k < KeyCount; ++k)
        selection[k] = defaultItem(k);
    emit selectionChanged(selection);
    saveKeys(selection);
}

void ConsoleKeys::saveKeys(QVector<int> &selection)
{
    if (m_sending)
        return;
    if (mayAct && !mayAct()) {
        prompter().information(QStringLiteral("当前用户没有交换机设置的权限！"));
        return;
    }
    const GuardResult link = m_writer.link().checkGuard(SendCheck::LinkOnly);
    if (link != GuardResult::Ok) {
        prompter().information(QStringLiteral("当前无法与交换机进行通信，请点击 检测联机 按钮！"));
        return;
    }
    // Not while the switch dumps, nor between a run's jobs.
    if (const QString busy = m_writer.configurationRefusal(QStringLiteral("保存专用话机")); !busy.isEmpty()) {
        prompter().information(busy);
        return;
    }
    setState(QStringLiteral("准备上传"), false, false, false, false);
    selection.resize(KeyCount);
    bool filled = false;
    for (int k = 0; k < KeyCount; ++k)
        if (selection[k] < 0 || selection[k] >= ItemCount) {
            selection[k] = defaultItem(k);
            filled = true;
        }
    if (filled)
        emit selectionChanged(selection);

    if (m_writer.link().checkGuard(SendCheck::PortOnly) != GuardResult::Ok) {
        prompter().information(QStringLiteral("无法使用串口通信！"));
        setState(QStringLiteral("上传失败"), false, true, false, true);
        return;
    }
    memmap::Writes writes;
    for (int k = 0; k < KeyCount; ++k) {
        // Writes are appended in key order, which is what lets the outcome's sent count be read as
        // the index of the key where sending stopped.
        const memmap::Addr a = memmap::consoleKey(keyNumber(k));
        writes.append({a.page, a.address, keyCode(selection[k])});
    }
    WriteJob job;
    job.frames = memmap::framesOf(writes);
    job.metered = true; // the label counts the keys as they leave
    job.configuration = true;
    job.what = QStringLiteral("专用话机");
    job.progress = [this](int sent, int) {
        m_stateText = QStringLiteral("上传..") + QString::number(sent);
        emit stateChanged();
    };
    // A logout (or a login without the right) stops the keys before the
    // next one goes out.
    job.stopBefore = [this] { return mayAct && !mayAct() ? StoppedByLogout : QString(); };
    // The parameter refers to the caller's own variable, which may be gone when the outcome
    // arrives, so the callback owns a copy.
    const QVector<int> sent = selection;
    // The bindings are the switch's once the last code has left the line:
    // only then are they stored and the user told.
    followLine(job, this, {}, [this, sent](const WriteOutcome &o) {
        // Cleared before setState, because a window waiting to close looks at isSending when
        // stateChanged reaches it.
        m_sending = false;
        if (!o.ok && o.error == StoppedByLogout) {
            setState(QStringLiteral("上传中止"), false, true, false, true);
            // With 5 keys sent, keyNumber(5) names key 15, the first not sent; min keeps a count
            // of 20 on key 29 instead of going past the last.
            prompter().information(QStringLiteral("已注销登陆，专用话机停在%1键：此前的键已上传，设置没有保存！")
                                       .arg(keyNumber(std::min(o.sent, KeyCount - 1))));
            return;
        }
        if (o.ok) {
            finishSave(sent);
            return;
        }
        setState(QStringLiteral("上传失败"), false, true, false, true);
        prompter().information(QStringLiteral("专用话机没有上传完成，停在%1键：此前的%2个键已上传，设置没有保存！\n%3")
                                   .arg(keyNumber(std::min(o.sent, KeyCount - 1)))
                                   .arg(o.sent)
                                   .arg(o.error));
    });
    // Set before submit, so an outcome delivered within that call would still leave the flag
    // cleared at the end.
    m_sending = true;
    m_writer.submit(std::move(job));
}

// Every code has been written: login.ini gets the bindings that were sent.
void ConsoleKeys::finishSave(const QVector<int> &selection)
{
    setState(QStringLiteral("上传完成"), false, true, false, true);
    IniFile ini(m_loginIni ? m_loginIni() : QString());
    bool ok = ini.load();
    for (int k = 0; k < KeyCount; ++k)
        ini.setValue(Section, keyName(k), QString::number(selection[k]));
    // A failed load also skips the save, so a file that could not be read is not overwritten with
    // these twenty entries alone. The switch has the bindings by then, which is why the rewiring
    // reminder follows either way.
    ok = ok && ini.save();
    if (!ok)
        prompter().information(QStringLiteral("专用话机的设置已上传到交换机，但无法写入login.ini！"));
    prompter().information(QStringLiteral("请将专用话机的电话线拔下，放完电后再接线！"));
}
