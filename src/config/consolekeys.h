#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ConfigGrids;
class SwitchWriter;

// 专用话机 without its window: the twenty keys (10 to 29) of the dedicated
// console telephone, each bound to a trunk or to the extension of one of
// ports 1 to 128. The bindings are item indexes of one list of 160 items
// (0..31 trunks 1..32, 32..159 the numbers of ports 1..128); the switch keeps
// a key code per key, and login.ini [Sphone] K10..K29 the indexes.
class ConsoleKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeyCount = 20;
    static constexpr int ItemCount = 160;

    ConsoleKeys(ConfigGrids &grids, SwitchWriter &writer, std::function<QString()> loginIni,
                QObject *parent = nullptr);

    std::function<bool()> mayAct; // any switch right

    // Key number (10..29) of list k (0..19).
    static int keyNumber(int k) { return k < 10 ? 10 + k : 20 + (k - 10); }
    // The default item of list k: trunks 1..10 for keys 10..19, the ports
    // 1..10 for keys 20..29.
    static int defaultItem(int k) { return k < 10 ? k : 32 + (k - 10); }
    // The key code the switch stores for item `index` (from the memory map's
    // port and trunk codes).
    static quint8 keyCode(int index);
    // The 160 item texts as the extension grid stands now.
    QStringList items() const;

    // The selections of login.ini (-1 where a key is missing or
    // holds no item); lists disabled, 编辑 on, 保存 off.
    QVector<int> loadSelection(); // FormShow
    // The same selections, without the window's state. A key present but
    // holding no item index (no number, or one outside 0..159) is named in
    // `problems` with the item a save sends for it, its default.
    static QVector<int> readSelection(const QString &loginIni, QStringList *problems = nullptr);
    void startEditing();          // 编辑 (AdvGlowButton1)
    // 保存 (AdvGlowButton2): a list without a selection takes its default item (shown in
    // `selection`); the twenty codes go out, then login.ini is written.
    void saveKeys(QVector<int> &selection);
    // 恢复默认: selects the defaults and saves them.
    void restoreDefaults(QVector<int> &selection);
    // What the user must know about choosing `index` (empty: nothing): a
    // port whose key code is another port's rings that other telephone.
    QString warningFor(int index) const;

    bool isSending() const { return m_sending; }
    QString stateText() const { return m_stateText; } // (Label2)
    bool listsEnabled() const { return m_lists; }
    bool editEnabled() const { return m_edit; }
    bool saveEnabled() const { return m_save; }
    bool closeEnabled() const { return m_close; }    // "X"
    bool defaultsEnabled() const { return m_close; } // "恢复默认" follows "X"

signals:
    void stateChanged();
    void selectionChanged(const QVector<int> &selection);

private:
    void setState(const QString &stateText, bool lists, bool edit, bool save, bool close);
    void finishSave(const QVector<int> &selection);

    ConfigGrids &m_grids;
    SwitchWriter &m_writer;
    std::function<QString()> m_loginIni;
    bool m_sending = false;
    QString m_stateText = QStringLiteral("等待编辑");
    bool m_lists = false;
    bool m_edit = true;
    bool m_save = false;
    bool m_close = true;
};
