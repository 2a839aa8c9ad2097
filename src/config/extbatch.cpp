/*
 * Checks and carries out a batch change of extension ports. sendBatch takes the form's values
 * through the range, number and option checks, stopping at the first refusal, and then hands one
 * step per port to the base class. New numbers are worked out and tested against the table of all
 * 256 ports before any step exists. compose turns the accepted input into deferred steps, which
 * build their port's data when they run and carry the grid writes that belong to it. The option
 * table ties each form choice to a grid column and a record byte.
 */
#include "config/extbatch.h"
#include "config/gridcells.h"

#include "config/memorymap.h"
#include "core/prompter.h"

#include <map>

namespace {


// The parameter is qint64 because newNumbers counts in that width.
QString n2s(qint64 n) { return QString::number(n); }

// An empty text passes, so checkStartNumber tests for empty first, while checkExcluded relies on
// this to accept a filter box left blank.
bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (!memmap::isDigitChar(c))
            return false;
    return true;
}

// The columns each record byte this window sends is built from.
const std::map<int, QList<int>> &byteColumns()
{
    // Byte 4 has no entry, so at() is valid only for bytes 0 to 2; checkReadCells filters by that
    // bound before it looks here. A column that feeds one of these bytes but is not listed goes
    // unchecked before sending.
    static const std::map<int, QList<int>> m = {
        {0, {4, 5, 6, 7, 8, 9}}, {1, {2, 3, 11, 12, 13, 14}}, {2, {10, 15, 16, 17, 18, 19, 24}}};
    return m;
}

} // namespace

// The table is built on the first call and stays constant, so references to it remain valid.
// Position is the key: ExtBatchInput::options, the window's boxes and lists, and the loops below
// index by the ExtOption value, so moving an entry without moving its enumerator would tie a
// choice to the wrong column.
const std::array<ExtOptionDef, ExtOptionCount> &extOptionDefs()
{
    static const std::array<ExtOptionDef, ExtOptionCount> defs = [] {
        const QStringList allow = {QStringLiteral("允许"), QStringLiteral("不允许")};
        const QStringList noYes = {QStringLiteral("否"), QStringLiteral("是")};
        auto def = [](const char *cb, const char *combo, const char *caption, const char *hint, QStringList words,
                      int col, int byte, QString fallback) {
            ExtOptionDef d;
            d.checkBox = QString::fromLatin1(cb);
            d.combo = QString::fromLatin1(combo);
            d.caption = QString::fromUtf8(caption);
            d.hint = QString::fromUtf8(hint);
            d.words = words;
            // Grid texts pair with the list's words by position and start as the same texts; an
            // option whose column holds other texts is overridden once the array is built.
            d.gridWords = words;
            d.col = col;
            d.byte = byte;
            // A fallback must be empty or one of the words: resolveOptions stores it without
            // another test, and compose then looks up its position.
            d.fallback = fallback;
            return d;
        };
        std::array<ExtOptionDef, ExtOptionCount> a = {
            def("CheckBox2", "ComboBox2", "提机方式：", "摘机后，内线时呼出外线加拨9，外线时使用内线功能加拨*",
                {QStringLiteral("内线"), QStringLiteral("外线")}, 2, 1, QStringLiteral("内线")),
            // A class that is none of the four is refused: it would open the widest class.
            def("CheckBox3", "ComboBox3", "服务级别：", "设置分机的呼出等级",
                {QStringLiteral("国际"), QStringLiteral("国内"), QStringLiteral("市话"), QStringLiteral("内线")}, 4, 0,
                QString()),
            def("CheckBox4", "ComboBox4", "拨打分机：", "是否限制分机拨打其他分机", allow, 16, 2, QStringLiteral("允许")),
            def("CheckBox5", "ComboBox5", "外线呼入：", "电脑值班时，是否允许外线直接呼叫该分机", allow, 7, 0,
                QStringLiteral("不允许")),
            def("CheckBox6", "ComboBox6", "清密码锁：", "清除分机密码锁，解除拨打长途需要分机密码登陆的限制",
                {QStringLiteral("无锁"), QStringLiteral("有锁")}, 15, 2, QStringLiteral("无锁")),
            def("CheckBox7", "ComboBox7", "选外线组：", "设置分机出局时，外线所在的中继分组", ConfigGrids::groupLabels(32),
                20, 4, QStringLiteral("第1组")),
            def("CheckBox8", "ComboBox8", "开放IP：", "分机IP功能总开关，设置拨打外线时是否加拨IP", noYes, 11, 1,
                QStringLiteral("否")),
            def("CheckBox9", "ComboBox9", "加拨设置：", "选择呼出长途时自动加发IP，或者全部外乎电话都加拨IP",
                {QStringLiteral("长途使用"), QStringLiteral("全部使用")}, 18, 2, QStringLiteral("长途使用")),
            def("CheckBox10", "ComboBox10", "IP使用：", "设置为必须使用后，IP忙时将听到忙音",
                {QStringLiteral("不限制"), QStringLiteral("必须使用")}, 10, 2, QStringLiteral("不限制")),
            def("CheckBox100", "ComboBox100", "IP例外：", "选择不加发IP的字头号（仅对市话有效）",
                {QStringLiteral("无"), QStringLiteral("4和9")}, 24, 2, QStringLiteral("无")),
            def("CheckBox11", "ComboBox11", "通话限时：", "设置分机单次使用外线的最长时间",
                {QStringLiteral("否"), QStringLiteral("3分钟"), QStringLiteral("5分钟"), QStringLiteral("10分钟")}, 12, 1,
                QStringLiteral("否")),
        };
        // The list shows 无锁 and 有锁 at positions 0 and 1, so the grid receives 否 and 是.
        a[static_cast<size_t>(ExtOption::Lock)].gridWords = noYes;
        return a;
    }();
    return defs;
}

ExtBatch::ExtBatch(ConfigGrids &grids, SwitchWriter &writer, StatusPanels &panels, QObject *parent)
    : BatchWindowLogic(grids, writer, panels, QStringLiteral("等待编辑"), false, parent)
{
}

// Does nothing during a batch, so showing the window again cannot overwrite the progress labels.
void ExtBatch::showIdle()
{
    if (!isSending())
        setLabels(QStringLiteral("等待编辑"), false, QString());
}

QStringList ExtBatch::newNumbers(int startNumber, int count, const QString &excludedDigits)
{
    QStringList out;
    if (count <= 0)
        return out;
    qint64 previous = startNumber;
    // The start number goes out as typed, even if it holds an excluded digit.
    out << n2s(previous);
    for (int k = 1; k < count; ++k) {
        // Counting goes on from the last accepted number, so a skipped block stays skipped: with 4
        // excluded, 39 is followed by 50 and then 51.
        qint64 candidate = previous + 1;
        while (!excludedDigits.isEmpty()) {
            const QString s = n2s(candidate);
            // A five-digit candidate still goes into the result, where checkNumberTable refuses it
            // by its length. Since each turn of the loop adds at least 1, this also bounds the
            // search.
            if (s.size() >= 5)
                break; // refused by the table check
            // Looks from the units upwards for the first excluded digit and remembers its place
            // value. A step still at 0 afterwards means that the candidate holds none.
            qint64 step = 0, place = 1;
            for (int i = 0; i < 4 && i < s.size(); ++i, place *= 10)
                if (excludedDigits.contains(s.at(s.size() - 1 - i))) {
                    step = place;
                    break;
                }
            if (step == 0)
                break;
            // One addition can bring in another excluded digit, so the candidate is tested again
            // from the units. With 0 and 1 excluded, the number after 99 goes through 100, 101,
            // 102, 112 and 122 to 222.
            candidate += step; // the lower digits stay: no rounding down
        }
        out << n2s(candidate);
        previous = candidate;
    }
    return out;
}

// Tests the complete table as it would stand after the batch, so a new number is also compared
// with the ports outside the range. Ports are taken in ascending order, and the length and
// first-digit rules of a port come before its comparisons with others.
std::optional<QString> ExtBatch::checkNumberTable(const QStringList &numbers, int first, int last, bool accessDigitNine)
{
    // Chooses the wording for the other port: it has a "new number" inside the range and just a
    // "number" outside it.
    auto inRange = [first, last](int q) { return q >= first && q <= last; };
    for (int p = 1; p <= numbers.size(); ++p) {
        const QString &n = numbers[p - 1];
        if (n.isEmpty())
            continue; // a port without a number clashes with nothing
        if (n.size() >= 5)
            return n2s(p) + QStringLiteral("端口的新号码位数超过4位!");
        if (n.startsWith(QLatin1Char('0')))
            return n2s(p) + QStringLiteral("端口的新号码的字头不能为0!");
        if (accessDigitNine && n.startsWith(QLatin1Char('9')))
            return n2s(p) + QStringLiteral("端口的新号码的字头不能为9!系统的出局号码为9！");
        for (int q = 1; q <= numbers.size(); ++q) {
            const QString &m = numbers[q - 1];
            if (q == p || m.isEmpty())
                continue;
            if (n == m)
                return n2s(p) + QStringLiteral("端口的新号码和") + n2s(q)
                     + (inRange(q) ? QStringLiteral("端口的新号码相同!") : QStringLiteral("端口的号码相同!"));
            // No number may begin another. If port 3 has 80 and port 7 has 801, port 3 is reported
            // here as the beginning of port 7's number; with the two swapped, the test below
            // reports port 3 as begun by port 7's.
            if (n.size() < m.size() && m.startsWith(n))
                return n2s(p) + QStringLiteral("端口的新号码作为字头，已存在于") + n2s(q)
                     + (inRange(q) ? QStringLiteral("端口的新号码中!") : QStringLiteral("端口的号码中!"));
            if (n.size() > m.size() && n.startsWith(m))
                return n2s(p) + QStringLiteral("端口的新号码的字头是") + n2s(q)
                     + (inRange(q) ? QStringLiteral("端口的新号码!") : QStringLiteral("端口的号码!"));
        }
    }
    return std::nullopt;
}

// 256 is the highest extension port. An empty result makes sendBatch stop without a message of its
// own.
std::optional<ExtBatch::Range> ExtBatch::readRange(const ExtBatchInput &in) const
{
    const auto r = readBatchRange(in.allPorts, in.somePorts, in.fromPort, in.toPort, 256);
    if (!r)
        return std::nullopt;
    return Range{r->first, r->second};
}

// Once this passes, the text is one to four digits without a leading 0, which is what lets
// sendBatch convert it with toInt without testing for failure or overflow. The first rule broken
// decides the message.
bool ExtBatch::checkStartNumber(const ExtBatchInput &in) const
{
    const QString &s = in.startNumber;
    QString message;
    if (s.isEmpty())
        message = QStringLiteral("开始号码不能为空！");
    else if (s.size() > 4)
        message = QStringLiteral("分机号码只能为1-4位！");
    else if (!allDigits(s))
        message = QStringLiteral("号码中只能出现0-9！");
    else if (s.startsWith(QLatin1Char('0')))
        message = QStringLiteral("号码字头不能为0！");
    else if (s.startsWith(QLatin1Char('9')) && m_grids.SysGrid.cell(SysCol::Value, SysRow::TrunkAccessDigit) == QLatin1String("9"))
        message = QStringLiteral("出局号码为9，因此号码的字头不能9！");
    if (message.isEmpty())
        return true;
    prompter().information(message);
    return false;
}

// Either box may be empty. If both are, the joined text is empty and newNumbers filters nothing,
// even though the exclusion is ticked.
bool ExtBatch::checkExcluded(const ExtBatchInput &in) const
{
    QString message;
    if (in.excluded1.size() > 1 || in.excluded2.size() > 1)
        message = QStringLiteral("新号码过滤字只能为1位数字！");
    else if (!allDigits(in.excluded1))
        message = QStringLiteral("第1个过滤字填错！只能为0-9！");
    else if (!allDigits(in.excluded2))
        message = QStringLiteral("第2个过滤字填错！只能为0-9！");
    if (message.isEmpty())
        return true;
    prompter().information(message);
    return false;
}

// A ticked list whose text is none of its words takes the list's default
// word, as the list then shows; a service class is refused instead.
bool ExtBatch::resolveOptions(ExtBatchInput &in) const
{
    const auto &defs = extOptionDefs();
    for (int i = 0; i < ExtOptionCount; ++i) {
        // A reference into the caller's input, so replaced texts reach both compose and the
        // window. Those replaced before a refusal stay replaced.
        ExtBatchInput::Choice &c = in.options[static_cast<size_t>(i)];
        const ExtOptionDef &d = defs[static_cast<size_t>(i)];
        // The text of an unticked option is neither tested nor changed, as it is not sent.
        if (!c.ticked || d.words.contains(c.text))
            continue;
        if (d.fallback.isEmpty()) {
            prompter().information(d.caption + QStringLiteral("只能选择") + d.words.join(QStringLiteral("、"))
                                   + QStringLiteral("！"));
            return false;
        }
        c.text = d.fallback;
    }
    return true;
}

// Every cell that a record byte being sent reads, and that no ticked option
// sets, must hold one of its column's words: a byte is never built from a
// guess (an unknown service class would give the widest class).
bool ExtBatch::checkReadCells(const ExtBatchInput &in, const Range &r) const
{
    // Collects the columns the batch itself sets and the record bytes it rebuilds. With only 服务级别
    // ticked these are column 4 and byte 0, so columns 5 to 9 are what remains to be checked.
    QList<int> setCols;
    QList<int> bytes;
    const auto &defs = extOptionDefs();
    for (int i = 0; i < ExtOptionCount; ++i)
        if (in.options[static_cast<size_t>(i)].ticked) {
            setCols << defs[static_cast<size_t>(i)].col;
            if (defs[static_cast<size_t>(i)].byte <= 2 && !bytes.contains(defs[static_cast<size_t>(i)].byte))
                bytes << defs[static_cast<size_t>(i)].byte;
        }
    // Sorted so that the first bad cell is found in byte order; the options are listed in form
    // order, where 提机方式 with byte 1 precedes 服务级别 with byte 0.
    std::sort(bytes.begin(), bytes.end());
    const ConfigGrid &g = m_grids.ExtGrid;
    for (int p = r.first; p <= r.last; ++p)
        for (int byte : std::as_const(bytes))
            for (int col : byteColumns().at(byte)) {
                // The old text of this cell is about to be replaced, so a bad one does not block
                // the batch that corrects it.
                if (setCols.contains(col))
                    continue;
                const QString text = g.cell(col, p);
                if (ConfigGrids::extOptions(col).contains(text))
                    continue;
                // Row 0 holds the column titles; a blank title is replaced by the column number so
                // that the message still names a place.
                QString title = g.cell(col, 0).trimmed();
                if (title.isEmpty())
                    title = QStringLiteral("第%1列").arg(col);
                // Title and text go in through one arg call, so a percent sign followed by a digit
                // in the title is not taken for a place marker.
                prompter().information(QStringLiteral("%1端口的“%2”为“%3”，不是可选的内容，请先在分机设置中改正！")
                                           .arg(p)
                                           .arg(title, text));
                return false;
            }
    return true;
}

QVector<BatchStep> ExtBatch::compose(const ExtBatchInput &in, const Range &r, const QStringList &numbers)
{
    ConfigGrid &ext = m_grids.ExtGrid;
    const auto &defs = extOptionDefs();

    // What points at a port being renumbered (transfer targets, trunk
    // operators, ring-group members) follows its new number: the switch
    // holds these as ports, only the grids show numbers.
    struct Ref { ConfigGrid *grid; int col; int row; };
    std::map<int, QList<Ref>> refs;
    // References are resolved while the grids still hold the old numbers. Suppose ports 1 and 2
    // have 801 and 802 and are renumbered from 802: a transfer to 802 means port 2 and must become
    // 803, but a lookup after port 1 was written would find port 1.
    if (in.renumber) {
        auto portOf = [&ext](const QString &number, int lastRow) {
            if (number.isEmpty())
                return 0;
            for (int q = 1; q <= lastRow; ++q)
                if (ext.cell(1, q) == number)
                    return q;
            return 0;
        };
        auto note = [&](ConfigGrid &grid, int col, int row, int lastRow) {
            // 0 means that the text is no port's number; ports count from 1, so it falls outside
            // the range and the cell is left alone.
            const int q = portOf(grid.cell(col, row), lastRow);
            if (q >= r.first && q <= r.last)
                refs[q].append({&grid, col, row});
        };
        for (int row = 1; row <= 256; ++row)
            note(ext, 21, row, 256);
        for (int t = 1; t <= 32; ++t)
            note(m_grids.LineGrid, 18, t, 32);
        for (int row = 1; row < m_grids.RingGroupGrid.rowCount(); ++row)
            if (row != 33)
                for (int c = 2; c <= 32; ++c)
                    note(m_grids.RingGroupGrid, c, row, 256);
    }

    // The ticked words of a row, by record byte.
    std::map<int, CellTexts> cells;
    // Options that share a record byte are gathered into one list, so that byte is built once with
    // all their new texts. Ticking 拨打分机 and 清密码锁 gives a single entry for byte 2 with columns 16
    // and 15.
    for (int i = 0; i < ExtOptionCount; ++i) {
        const ExtBatchInput::Choice &c = in.options[static_cast<size_t>(i)];
        const ExtOptionDef &d = defs[static_cast<size_t>(i)];
        if (c.ticked)
            cells[d.byte].append({d.col, d.gridWords.value(d.words.indexOf(c.text))});
    }
    QVector<BatchStep> steps;
    for (int p = r.first; p <= r.last; ++p) {
        // Empty when the batch does not renumber, which is how the step knows to leave the number
        // out.
        const QString number = in.renumber ? numbers[p - 1] : QString();
        const QList<Ref> pointing = refs[p];
        // The step runs after compose has returned, so it holds its own copies of the number,
        // references and texts. Record bytes are built inside it, from the grid as it is at that
        // moment.
        steps.append({p, [this, &ext, p, number, pointing, cells] {
                          QList<BatchGroup> groups;
                          if (!number.isEmpty())
                              groups.append({memmap::Encoder(m_grids).cellWith(GridId::Ext, 1, p, number),
                                             [&ext, p, number, pointing] {
                                                 // The number and the cells that point at this port
                                                 // change together, so a batch that stops midway
                                                 // leaves no reference to a number its port has
                                                 // already given up.
                                                 ext.setCell(1, p, number);
                                                 for (const Ref &ref : pointing)
                                                     ref.grid->setCell(ref.col, ref.row, number);
                                             }});
                          for (const auto &[byte, list] : cells)
                              groups.append(cellGroup(ext, p, recordByteWith(m_grids, GridId::Ext, p, byte, list), list));
                          return groups;
                      }});
    }
    return steps;
}

void ExtBatch::sendBatch(ExtBatchInput &in)
{
    if (!begin(QStringLiteral("当前用户没有交换机分机设置的权限！"), QStringLiteral("分机参数")))
        return;
    const auto range = readRange(in);
    if (!range)
        return;
    QStringList numbers;
    if (in.renumber) {
        if (!checkStartNumber(in))
            return;
        QString excluded;
        if (in.exclude) {
            if (!checkExcluded(in))
                return;
            excluded = in.excluded1 + in.excluded2;
        }
        // All ports are loaded, not just the range, because checkNumberTable needs the unchanged
        // numbers as well.
        for (int p = 1; p <= 256; ++p)
            numbers << m_grids.ExtGrid.cell(ExtCol::Number, p);
        const QStringList fresh = newNumbers(in.startNumber.toInt(), range->last - range->first + 1, excluded);
        // Port p stands at index p - 1: a range of 5 to 8 yields four new numbers, which replace
        // indexes 4 to 7.
        for (int k = 0; k < fresh.size(); ++k)
            numbers[range->first - 1 + k] = fresh[k];
        if (auto clash = checkNumberTable(numbers, range->first, range->last,
                                          m_grids.SysGrid.cell(SysCol::Value, SysRow::TrunkAccessDigit) == QLatin1String("9"))) {
            prompter().information(*clash);
            return;
        }
    }
    // Renumbering counts as a setting, so a batch with no option ticked is still accepted if it
    // renumbers.
    bool any = in.renumber;
    for (const auto &c : in.options)
        any = any || c.ticked;
    if (!any) {
        prompter().information(QStringLiteral("请至少选择1个设置项目！"));
        return;
    }
    // The texts must be resolved before compose looks them up. If they are refused, the cell check
    // is skipped, so the user sees one message.
    if (!resolveOptions(in) || !checkReadCells(in, *range))
        return;

    guardAndRun(compose(in, *range, numbers), range->first, in.renumber);
}
