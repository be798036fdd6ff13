// AppFixture with a "~" device object on a real port: a pseudo-terminal whose
// device end the "~" simulator serves, chosen in CommPortBox, address 1.
#pragma once

#include "AppFixture.h"

#include "devices/DVEquipment.h"
#include "sim/TildeSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <QComboBox>
#include <QSpinBox>

// A "~" device whose one operation is a plain exchange (CID2 0x4F).
class ProbeDevice final : public DVEquipment {
public:
    bool Probe() { return Exchange(0x4F); }
};

class DeviceFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        sim = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sim->on(0x4F, [](const sim::TildeSim::Request&) { return sim::TildeSim::Reply::Ok({0x12, 0x34}); });
        sim->start();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
    }
    void TearDown() override {
        sim->stop();
        AppFixture::TearDown();
    }
    bool portClosed() { return pty.waitPortClosed(std::chrono::seconds(5)); }

    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> sim;
    ProbeDevice device;
};
