/*
 * Turns the switch's state events into the text, picture and colour of trunk and extension panels,
 * and computes where those panels stand. handleEvent logs a group, lets applyExtension or
 * applyTrunk change one panel and emit its signal, then shows the code in a status panel; a reset
 * group redraws all panels from the grids instead. BuildMonitorPanels must run before the panels
 * have their hints. Pictures go through one cache, and one that can't be loaded leaves a panel's
 * former picture in place.
 */
#include "monitor/monitormodel.h"
#include "config/gridcells.h"

#include "core/statuspanels.h"
#include "config/configgrids.h"
#include "config/hexunit.h"
#include "store/inifile.h"
#include "store/programfolder.h"
#include "store/runlog.h"

#include <QFileInfo>
#include <QPalette>

namespace Monitor {

QString pictureFile(Picture p)
{
    switch (p) {
    case Picture::Ext: return QStringLiteral("Image/ext.png");
    case Picture::Ring: return QStringLiteral("Image/Ring.png");
    case Picture::Conn: return QStringLiteral("Image/Conn.png");
    case Picture::Line: return QStringLiteral("Image/Line.png");
    case Picture::OffLine: return QStringLiteral("Image/OffLine.png");
    case Picture::None: break;
    }
    return {};
}

QColor colourValue(Colour c, const QPalette &palette)
{
    switch (c) {
    case Colour::Face: return palette.color(QPalette::Button);
    case Colour::Sky: return QColor(135, 206, 235);
    case Colour::Red: return QColor(255, 0, 0);
    case Colour::Lime: return QColor(0, 255, 0);
    case Colour::MenuHighlight: return palette.color(QPalette::Highlight);
    case Colour::Yellow: return QColor(255, 255, 0);
    case Colour::Maroon: return QColor(128, 0, 0);
    case Colour::IndianRed: return QColor(205, 92, 92);
    }
    return palette.color(QPalette::Button);
}

QString layoutCaption(Layout l)
{
    return l == Layout::Special ? QStringLiteral("特殊显示") : QStringLiteral("默认显示");
}

Layout layoutOfCaption(const QString &caption)
{
    return caption == QStringLiteral("特殊显示") ? Layout::Special : Layout::Default;
}

// The margin taken off covers the 5 pixel gaps: in the default layout the left edge and 8 gaps use
// 45 of the 55, which leaves 10 for a scroll bar. A box of 800 gives (800 - 55) / 8 = 93 pixels a
// panel, or (800 - 80) / 16 = 45 in the special layout.
Geometry Geometry::of(Layout layout, int scrollBoxWidth)
{
    Geometry g;
    g.layout = layout;
    if (layout == Layout::Special) {
        g.perRow = 16;
        g.width = (scrollBoxWidth - 80) / 16;
        g.height = 30;
        g.picture = QRect(0, 0, 1, 1);
        g.stateLabel = QPoint(g.width / 2 - 16, 3);
        g.trunkName = QPoint(g.width / 2 - 12, 16);
        g.extensionName = QPoint(g.width / 2 - 13, 16);
        // The 32 trunks fill two rows of 16, which need 5 + 2 * 35 = 75 pixels, exactly the scroll
        // height below. A taller panel needs both heights raised.
        g.trunkAreaHeight = 77;
        g.trunkScrollHeight = 75;
    } else {
        g.perRow = 8;
        g.width = (scrollBoxWidth - 55) / 8;
        g.height = 70;
        g.picture = QRect(5, 5, 40, 40);
        g.stateLabel = QPoint(g.width / 2 - 12, 30);
        g.trunkName = QPoint(g.width / 2 - 12, 50);
        g.extensionName = QPoint(g.width / 2 - 13, 50);
        g.trunkAreaHeight = 320;
        g.trunkScrollHeight = 318;
    }
    // A scroll box narrower than the margins would give panels without room
    // for their texts; keep a usable minimum.
    if (g.width < 40)
        g = g.narrowed(40);
    return g;
}

// Recomputes the label positions with the same offsets from the centre as of(), so the two must be
// changed together. The picture, the heights and perRow stay as they were.
Geometry Geometry::narrowed(int panelWidth) const
{
    Geometry g = *this;
    g.width = panelWidth;
    g.stateLabel.setX(g.width / 2 - (layout == Layout::Special ? 16 : 12));
    g.trunkName.setX(g.width / 2 - 12);
    g.extensionName.setX(g.width / 2 - 13);
    return g;
}

// Numbers start at 1, hence the subtraction before dividing. With 8 panels a row of 93 by 70
// pixels, panel 10 is in row 1, column 1, at x = 5 + 98 = 103 and y = 5 + 75 = 80.
QRect Geometry::panelRect(int n) const
{
    const int row = (n - 1) / perRow;
    const int col = (n - 1) % perRow;
    return QRect(5 + col * (width + 5), 5 + row * (height + 5), width, height);
}

QSize Geometry::areaSize(int count) const
{
    // Rounds up so that a part-filled last row counts: 17 panels at 8 a row take 3 rows.
    const int rows = (count + perRow - 1) / perRow;
    const int cols = count < perRow ? count : perRow;
    return QSize(5 + cols * (width + 5), 5 + rows * (height + 5));
}

namespace {
bool strictInt(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}
} // namespace

// The date is cut by position into 4, 2 and 2 characters; anything after the eighth is not looked
// at. An empty or non-numeric part gives no time.
std::optional<QDateTime> wakeUpTime(const WakeUpRow &row)
{
    int y = 0, m = 0, d = 0, h = 0, mi = 0;
    if (!strictInt(row.date.mid(0, 4), &y) || !strictInt(row.date.mid(4, 2), &m)
        || !strictInt(row.date.mid(6, 2), &d) || !strictInt(row.hour, &h) || !strictInt(row.minute, &mi))
        return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid() || h < 0 || h > 23 || mi < 0 || mi > 59)
        return std::nullopt;
    return QDateTime(date, QTime(h, mi, 0));
}

bool wakeUpSucceeds(const WakeUpRow &row, const QDateTime &now)
{
    if (row.on != QStringLiteral("开"))
        return false;
    const std::optional<QDateTime> t = wakeUpTime(row);
    if (!t)
        return false;
    // The minute is half open: a row for 07:30 succeeds from 07:30:00 up to, but not including,
    // 07:31:00.
    return *t <= now && now < t->addSecs(60);
}

} // namespace Monitor

using namespace Monitor;

// State events call this again and again, so a file with the same path, time and size is not
// decoded twice. When the file is gone or no longer decodes the result is false, but the entry
// keeps its former image for image() to return.
bool MonitorPictures::load(Picture p)
{
    if (p == Picture::None)
        return false;
    Entry &e = m_entries[static_cast<size_t>(p)];
    const QString path = ProgramFolder::file(pictureFile(p));
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return false;
    if (!e.image.isNull() && e.path == path && e.modified == fi.lastModified() && e.size == fi.size())
        return true;
    QImage img(path);
    if (img.isNull())
        return false;
    e.image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    e.path = path;
    e.modified = fi.lastModified();
    e.size = fi.size();
    return true;
}

const QImage &MonitorPictures::image(Picture p) const
{
    return m_entries[static_cast<size_t>(p)].image;
}

MonitorModel::MonitorModel(ConfigGrids &grids, StatusPanels &panels, QObject *parent)
    : QObject(parent), m_grids(grids), m_panels(panels)
{
}

void MonitorModel::setLayout(Layout l)
{
    if (m_layout == l)
        return;
    m_layout = l;
    emit layoutChanged();
}

Layout MonitorModel::readLayout(const QString &loginIni, QStringList *problems)
{
    IniFile ini(loginIni);
    ini.load();
    return ini.boolValue(QStringLiteral("Sty"), QStringLiteral("StySec"), false, problems) ? Layout::Special
                                                                                           : Layout::Default;
}

void MonitorModel::takeStoredLayout(const QString &loginIni)
{
    QStringList unreadable;
    m_storedLayout = readLayout(loginIni, &unreadable);
    m_storedUnreadable = !unreadable.isEmpty();
    setLayout(m_storedLayout);
}

// The layouts are compared by value, so switching away and back also leaves an unreadable entry
// untouched, and that counts as success.
bool MonitorModel::storeLayout(const QString &loginIni, QString *error) const
{
    // What the file held is not replaced by the default it was read as.
    if (m_storedUnreadable && m_layout == m_storedLayout)
        return true;
    return IniFile::write(loginIni, QStringLiteral("Sty"), QStringLiteral("StySec"),
                          m_layout != Layout::Default ? QStringLiteral("1") : QStringLiteral("0"), error);
}

// The flag is the result of loading p; when it is false the panel goes on with the picture it had.
void MonitorModel::setPicture(MonitorPanel &panel, Picture p, bool available)
{
    if (available)
        panel.picture = p;
}

QString MonitorModel::trunkSwitch(int t) const
{
    return m_grids.LineGrid.cell(LineCol::InService, t);
}

// Grid rows start at 1, array positions at 0. Extension hints are written only here, while
// ResetMonitorPanels also refreshes the extension names, so a changed number reaches the hint only
// through another build.
void MonitorModel::BuildMonitorPanels()
{
    for (int t = 1; t <= Trunks; ++t) {
        MonitorPanel &p = m_trunks[static_cast<size_t>(t - 1)];
        const QString n = t <= 9 ? QStringLiteral("0%1").arg(t) : QString::number(t);
        p.name = QStringLiteral("LIN") + n;
        p.hint = QStringLiteral("外线") + n;
    }
    for (int i = 0; i < Extensions; ++i)
        m_extensions[static_cast<size_t>(i)].hint = QStringLiteral("分机") + m_grids.ExtGrid.cell(ExtCol::Number, i + 1);
    // Set before the reset, so that slots run directly by panelsReset already see built() as true.
    m_built = true;
    ResetMonitorPanels(true, true);
}

void MonitorModel::ResetMonitorPanels(bool trunks, bool extensions)
{
    if (trunks) {
        const bool line = m_pictures.load(Picture::Line);
        const bool offLine = m_pictures.load(Picture::OffLine);
        for (int t = 1; t <= Trunks; ++t) {
            MonitorPanel &p = m_trunks[static_cast<size_t>(t - 1)];
            if (trunkSwitch(t) == QStringLiteral("开")) {
                p.state = QStringLiteral("[空闲]");
                setPicture(p, Picture::Line, line);
            } else {
                p.state = QStringLiteral("[关闭]");
                setPicture(p, Picture::OffLine, offLine);
            }
            p.colour = Colour::Face;
        }
    }
    if (extensions) {
        const bool ext = m_pictures.load(Picture::Ext);
        for (int i = 0; i < Extensions; ++i) {
            MonitorPanel &p = m_extensions[static_cast<size_t>(i)];
            p.state = QStringLiteral("[空闲]");
            setPicture(p, Picture::Ext, ext);
            p.colour = Colour::Face;
            p.name = m_grids.ExtGrid.cell(ExtCol::Number, i + 1);
        }
    }
    if (trunks || extensions)
        emit panelsReset();
}

// The codes 0x51, 0x61 and 0x49 change text and colour but keep the picture of the state before.
// An unlisted code changes nothing and emits nothing. The index must be 0 to 255, since the array
// access is unchecked.
void MonitorModel::applyExtension(int index, quint8 code)
{
    MonitorPanel &p = m_extensions[static_cast<size_t>(index)];
    switch (code) {
    case 0x41:
        p.state = QStringLiteral("[摘机]");
        setPicture(p, Picture::Conn, m_pictures.load(Picture::Conn));
        p.colour = Colour::Sky;
        break;
    case 0x00:
        p.state = QStringLiteral("[空闲]");
        setPicture(p, Picture::Ext, m_pictures.load(Picture::Ext));
        p.colour = Colour::Face;
        break;
    case 0xC2:
    case 0xD2:
    case 0xF2:
        p.state = QStringLiteral("[响铃]");
        setPicture(p, Picture::Ring, m_pictures.load(Picture::Ring));
        p.colour = Colour::Red;
        break;
    case 0x51:
    case 0x61:
        p.state = QStringLiteral("[通话]");
        p.colour = Colour::Lime;
        break;
    case 0x49:
        p.state = QStringLiteral("[内部]");
        p.colour = Colour::MenuHighlight;
        break;
    default:
        return;
    }
    emit extensionChanged(index);
}

// The picture is left alone, so Line or OffLine from the last reset stays. An unlisted code
// returns before the signal.
void MonitorModel::applyTrunk(int index, quint8 code)
{
    MonitorPanel &p = m_trunks[static_cast<size_t>(index)];
    switch (code) {
    case 0x05: p.state = QStringLiteral("[摘机]"); p.colour = Colour::Sky; break;
    case 0x00: p.state = QStringLiteral("[空闲]"); p.colour = Colour::Face; break;
    case 0x03: p.state = QStringLiteral("[呼入]"); p.colour = Colour::Red; break;
    case 0x15: p.state = QStringLiteral("[转接]"); p.colour = Colour::Yellow; break;
    case 0x55: p.state = QStringLiteral("[保留]"); p.colour = Colour::Maroon; break;
    default: return;
    }
    emit trunkChanged(index);
}

// The index counts extensions from 0 and the table row is one higher. Success overwrites the date
// in column 5, so the row no longer reads as a time and a second event in the same minute does not
// report it again.
void MonitorModel::applyWakeUpRule(int index)
{
    if (!m_wakeUpTable || m_grids.SysGrid.cell(SysCol::Value, SysRow::WakeUp) != QStringLiteral("开"))
        return;
    const int row = index + 1;
    if (row >= m_wakeUpTable->rowCount())
        return;
    const WakeUpRow r{m_wakeUpTable->cell(2, row), m_wakeUpTable->cell(3, row), m_wakeUpTable->cell(4, row),
                      m_wakeUpTable->cell(5, row)};
    // A row whose texts are no time (for example "叫醒成功" already written)
    // is passed over; the events after this one are handled as usual.
    if (wakeUpSucceeds(r, now())) {
        m_wakeUpTable->setCell(5, row, QStringLiteral("叫醒成功"));
        emit wakeUpSucceeded(index);
    }
}

void MonitorModel::handleEvent(const QByteArray &group)
{
    if (group.size() < 3)
        return;
    const QString h = BytesToHexText(group.left(3));
    // A reset group ends here, with neither a log line nor a new text in the status panel.
    if (h.contains(QStringLiteral("8888"))) {
        ResetMonitorPanels(true, true);
        return;
    }
    const quint8 type = static_cast<quint8>(group[0]);
    const quint8 port = static_cast<quint8>(group[1]);
    const quint8 code = static_cast<quint8>(group[2]);
    const QString codeText = h.mid(4, 2);
    RunLog::writeRunLog(QStringLiteral("状态变化端口:") + QString::number(port) + QStringLiteral(" 数据：") + codeText);
    if (type == 0x55) {
        // One byte as two hex digits gives 0 to 255, which fits the extension array. Byte 0x69 is
        // handled as index 0, though the log line above keeps the port number received.
        int index = HexToInt(QStringView(h).mid(2, 2));
        if (index == 0x69)
            index = 0;
        applyExtension(index, code);
        if (code == 0x41)
            applyWakeUpRule(index);
    } else if (type == 0x66 && port < Trunks) {
        applyTrunk(port, code);
    }
    // Groups of other types get here too: they are logged and shown, but change no monitor panel.
    m_panels.setText(StatusPanels::Operation, codeText);
}
