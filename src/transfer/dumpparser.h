#pragma once
#include "transfer/dumpformat.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ConfigGrid;
class ConfigGrids;

// Turns a complete dump into the display texts of the seven configuration
// grids, the console keys of login.ini [Sphone] K10-K29, the billing and
// wake-up master switch boxes, and the download's day log (one line per
// trunk-page record). Only cell texts change: marks, titles and read-only
// flags stay. Nothing is sent to the switch.
//
// The grids change in one step: the new texts are built on a staging copy
// and replace the grids only when the whole dump has been decoded. A dump
// that is not exactly 8192 whole records changes nothing at all.
class DumpParser : public QObject
{
    Q_OBJECT
public:
    explicit DumpParser(ConfigGrids &grids, QObject *parent = nullptr);

    // Parses the dump text taken from the hex receive buffer. Returns false,
    // with the reason in `why`, when the text is refused.
    bool Parse(const QString &text, QString *why = nullptr);
    // The part after the check: day log, console keys, switch boxes, grids.
    void apply(const Dump::Image &image);

    // Download-window progress bar (0..40960).
    std::function<void(int)> progress;

    // The two master switch boxes: item 0 "开", item 1 "关". Setting them
    // runs none of their handlers. -1 until a dump has set them.
    int billingSwitchItem() const { return m_billingItem; }
    int wakeSwitchItem() const { return m_wakeItem; }

    // Outcome of the last apply: day-log lines that could not be written,
    // and whether login.ini took the console keys.
    int logFailures() const { return m_logFailures; }
    bool keysSaved() const { return m_keysSaved; }

signals:
    // The dump set the master switch boxes (item 0 "开", 1 "关"): the main
    // window's billing box (ComboBox5) and the wake-up window's (ComboBox3).
    void billingSwitchRead(int item);
    void wakeSwitchRead(int item);

private:
    ConfigGrids &m_grids;
    int m_billingItem = -1;
    int m_wakeItem = -1;
    int m_logFailures = 0;
    bool m_keysSaved = true;
};
