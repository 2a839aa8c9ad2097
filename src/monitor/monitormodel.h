#pragma once
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class ConfigGrid;
class ConfigGrids;
class QPalette;
class StatusPanels;

// The live status monitor without its views: one panel state per trunk (32)
// and per extension port (256), driven by the switch's 3-byte state events.
// The views on the 状态监控 page only paint what this model holds.
namespace Monitor {

constexpr int Trunks = 32;
constexpr int Extensions = 256;

// The state pictures, kept under Image in the program folder.
enum class Picture { None, Ext, Ring, Conn, Line, OffLine };
QString pictureFile(Picture p); // "Image/ext.png", ... ; empty for None

// Panel colours. Face and MenuHighlight follow the desktop's palette.
enum class Colour { Face, Sky, Red, Lime, MenuHighlight, Yellow, Maroon, IndianRed };
QColor colourValue(Colour c, const QPalette &palette);

// The two layouts, named by the layout button's caption.
enum class Layout { Default, Special };
QString layoutCaption(Layout l); // "默认显示" / "特殊显示"
Layout layoutOfCaption(const QString &caption);

// Where panels stand in one layout, for a scroll box of a given width.
struct Geometry {
    Layout layout = Layout::Default;
    int perRow = 8;
    int width = 0;
    int height = 70;
    QRect picture;        // inside a panel
    QPoint stateLabel;    // top-left of the state text inside a panel
    QPoint trunkName;     // top-left of a trunk's name
    QPoint extensionName; // top-left of an extension's number
    int trunkAreaHeight = 320;   // sPanel2
    int trunkScrollHeight = 318; // ScrollBox1

    static Geometry of(Layout layout, int scrollBoxWidth);
    // The same layout with narrower panels (labels kept about the centre).
    Geometry narrowed(int panelWidth) const;
    // Panel n (1-based) inside its scroll box.
    QRect panelRect(int n) const;
    // The size of the area that holds `count` panels (5 pixels margin).
    QSize areaSize(int count) const;
};

// The wake-up success rule for one row of the wake-up table: the row reads
// "开" in column 2 and now lies in the minute that columns 5 (yyyymmdd),
// 3 (hour) and 4 (minute) name. A row whose texts are not a date and a time
// never succeeds.
struct WakeUpRow {
    QString on, hour, minute, date;
};
std::optional<QDateTime> wakeUpTime(const WakeUpRow &row);
bool wakeUpSucceeds(const WakeUpRow &row, const QDateTime &now);

} // namespace Monitor

// What one panel shows.
struct MonitorPanel {
    QString state;                  // "[空闲]", "[摘机]", ...
    QString name;                   // "LIN01" or the extension number
    QString hint;                   // "外线01" or "分机" + number
    Monitor::Picture picture = Monitor::Picture::None;
    Monitor::Colour colour = Monitor::Colour::Face;
};

// The state pictures as loaded from the program folder. A picture is taken
// from its file only when the file exists (and decodes); otherwise the one
// loaded before stays.
class MonitorPictures
{
public:
    // Loads (or reloads when the file changed) the picture; false when the
    // file is missing or unreadable.
    bool load(Monitor::Picture p);
    const QImage &image(Monitor::Picture p) const;

private:
    struct Entry {
        QImage image;
        QDateTime modified;
        qint64 size = -1;
        QString path;
    };
    std::array<Entry, 6> m_entries;
};

class MonitorModel : public QObject
{
    Q_OBJECT
public:
    MonitorModel(ConfigGrids &grids, StatusPanels &panels, QObject *parent = nullptr);

    const MonitorPanel &trunk(int index) const { return m_trunks.at(static_cast<size_t>(index)); }
    const MonitorPanel &extension(int index) const { return m_extensions.at(static_cast<size_t>(index)); }
    const MonitorPictures &pictures() const { return m_pictures; }

    // The layout: read from login.ini [Sty] StySec when the panels are built,
    // stored there at exit once the panels exist.
    Monitor::Layout layout() const { return m_layout; }
    void setLayout(Monitor::Layout l);
    bool built() const { return m_built; }
    // A StySec that is no switch word reads as the default layout and is
    // named in `problems`.
    static Monitor::Layout readLayout(const QString &loginIni, QStringList *problems = nullptr);
    // Takes the stored layout (the panels being built).
    void takeStoredLayout(const QString &loginIni);
    // A StySec that could not be read keeps its bytes unless the layout was
    // changed since it was taken.
    bool storeLayout(const QString &loginIni, QString *error = nullptr) const;

    // Creates the panel states: names, hints, and the states a redraw gives.
    void BuildMonitorPanels();
    // Redraws trunks and/or extensions from the grids.
    void ResetMonitorPanels(bool trunks, bool extensions);
    // One 3-byte state event, after the link-up rule: the reset, the run-log
    // line, the extension and trunk tables, the wake-up rule and panel 9.
    void handleEvent(const QByteArray &group);

    // The wake-up table (one row per extension port, columns 2..5: switch,
    // hour, minute, date). Without one the wake-up rule does nothing.
    void setWakeUpTable(ConfigGrid *table) { m_wakeUpTable = table; }
    // The clock the wake-up rule reads; tests set their own.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

signals:
    void trunkChanged(int index);
    void extensionChanged(int index);
    void panelsReset();
    void layoutChanged();
    void wakeUpSucceeded(int portIndex);

private:
    void setPicture(MonitorPanel &panel, Monitor::Picture p, bool available);
    void applyExtension(int index, quint8 code);
    void applyTrunk(int index, quint8 code);
    void applyWakeUpRule(int index);
    QString trunkSwitch(int t) const;

    ConfigGrids &m_grids;
    StatusPanels &m_panels;
    ConfigGrid *m_wakeUpTable = nullptr;
    MonitorPictures m_pictures;
    std::array<MonitorPanel, Monitor::Trunks> m_trunks;
    std::array<MonitorPanel, Monitor::Extensions> m_extensions;
    Monitor::Layout m_layout = Monitor::Layout::Default;
    Monitor::Layout m_storedLayout = Monitor::Layout::Default;
    bool m_storedUnreadable = false; // StySec held no switch word when taken
    bool m_built = false;
};
