#pragma once
#include "support/simfixture.h"
#include "transfer/backupupload.h"

#include <QElapsedTimer>

// A console on a simulated switch, logged in with every right, its port open
// at a fast line rate and the link up, ready for 上传备份. Records every frame
// with the time it arrived and which upload windows were shown.
class UploadFixture : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        PortSettings s = core->comPort.settings();
        s.baudWord = QStringLiteral("Custom");
        s.customBaud = 1000000;
        core->comPort.setSettings(s);
        ASSERT_TRUE(openPort());
        core->link.setLinkState(QStringLiteral("与交换机连接成功"));
        core->session.logIn(QStringLiteral("admin"), Rights::all());
        clock.start();
        QObject::connect(&sim, &pbxsim::SwitchSimulator::frameReceived, [this](const pbxsim::Frame &f) {
            arrivals << Arrival{f.b1, f.b2, f.b3, clock.elapsed()};
        });
        QObject::connect(&core->upSel, &BackupUploadChooser::uploadWindowWanted, [this](UploadPage page) {
            shown << page;
            timer8WhileShown << core->wakeWatcher.wakeUpWatchTimer().isActive();
            core->uploads.page(page).startShowing();
        });
    }

    // Ticks the items, answers the question and waits for the run's end.
    bool runChooser(std::initializer_list<int> items, int msecs = 60000)
    {
        BackupUploadChooser &c = core->upSel;
        c.untickAll();
        for (int i : items)
            c.setChecked(i, true);
        c.uploadChosen();
        const bool ended = waitFor([&] { return !c.running(); }, msecs);
        spin(100); // the last frames on their way through the pty
        return ended;
    }

    struct Arrival
    {
        quint8 page, address, value;
        qint64 ms;
    };
    QList<Arrival> arrivals;
    QList<UploadPage> shown;
    QList<bool> timer8WhileShown;
    QElapsedTimer clock;
};
