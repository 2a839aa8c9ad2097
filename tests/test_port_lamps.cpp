// The receive and transmit lamps of the status bar: a stream of small chunks
// recolours a lamp when it turns on and when it turns off, not per chunk,
// and one timer per lamp measures the quiet time.
#include "app/consolecore.h"
#include "app/mainwindow.h"
#include "core/statuspanels.h"
#include "support/helpers.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Counts the recolourings of a widget (palette or style changes).
struct RestyleCounter : QObject {
    int restyles = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            ++restyles;
        return false;
    }
};

bool lit(QLabel *lamp)
{
    return lamp->autoFillBackground() && lamp->palette().color(QPalette::Window) == QColor(0, 200, 0);
}

class PortLampTest : public ::testing::Test
{
protected:
    TestHome home;
    ConsoleCore core;
    MainWindow form{core};

    void SetUp() override
    {
        // Only the lamp sees the chunks.
        QObject::disconnect(&core.comPort, &ComPort::chunkReceived, &core.rx, nullptr);
        form.show();
        spin(20);
    }
};

TEST_F(PortLampTest, ChunksInARowRecolourTheReceiveLampOnceAndOneTimerDarkensIt)
{
    QLabel *lamp = form.statusPanel(StatusPanels::Rx);
    RestyleCounter counter;
    lamp->installEventFilter(&counter);
    ASSERT_FALSE(lit(lamp));
    // A call line at 2400 baud, as a port delivers it: a byte per read.
    for (int i = 0; i < 61; ++i)
        emit core.comPort.chunkReceived(QByteArray(1, '*'));
    EXPECT_TRUE(lit(lamp));
    EXPECT_EQ(counter.restyles, 1);
    const QList<QTimer *> timers = lamp->findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.first()->isActive());
    // Dark once the line has been quiet, recoloured once more.
    ASSERT_TRUE(waitFor([&] { return !lit(lamp); }, 3000));
    spin(50);
    EXPECT_EQ(counter.restyles, 2);
    EXPECT_FALSE(timers.first()->isActive());
    // The next chunk lights it again.
    emit core.comPort.chunkReceived(QByteArray(1, '*'));
    EXPECT_TRUE(lit(lamp));
    EXPECT_EQ(counter.restyles, 3);
    EXPECT_EQ(lamp->findChildren<QTimer *>().size(), 1);
}

TEST_F(PortLampTest, QueuedFramesRecolourTheTransmitLampOnce)
{
    QLabel *lamp = form.statusPanel(StatusPanels::Tx);
    RestyleCounter counter;
    lamp->installEventFilter(&counter);
    for (int i = 0; i < 30; ++i)
        emit core.comPort.bytesQueued();
    EXPECT_TRUE(lit(lamp));
    EXPECT_EQ(lamp->findChildren<QTimer *>().size(), 1);
    ASSERT_TRUE(waitFor([&] { return !lit(lamp); }, 3000));
    spin(50);
    EXPECT_EQ(counter.restyles, 2);
    // The receive lamp stayed dark.
    EXPECT_FALSE(lit(form.statusPanel(StatusPanels::Rx)));
}

} // namespace
