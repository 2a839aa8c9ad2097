#pragma once
#include <QObject>
#include <QString>

#include <array>

// The texts of the main window's 13 status panels. Several parts of the
// console read them as shared state (panel 3 is the link state), so they are
// kept here and the status bar only shows them.
class StatusPanels : public QObject
{
    Q_OBJECT
public:
    enum Panel {
        UserLabel = 0, User = 1, LinkLabel = 2, Link = 3, CommLabel = 4, Rx = 5, Tx = 6,
        OperationLabel = 7, Page = 8, Operation = 9, ClockLabel = 10, Clock = 11, Ports = 12
    };
    static constexpr int Count = 13;
    static constexpr std::array<int, Count> Widths{60, 80, 60, 200, 60, 50, 50, 60, 60, 60, 60, 180, 50};

    explicit StatusPanels(QObject *parent = nullptr);

    QString text(int panel) const { return m_texts.at(static_cast<size_t>(panel)); }
    void setText(int panel, const QString &text);

signals:
    void changed(int panel, const QString &text);

private:
    std::array<QString, Count> m_texts;
};
