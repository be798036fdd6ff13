// The driver-library page in a real main window offscreen, with a copy of
// the sample driver library in a temporary folder (so a channel-name file can
// sit beside it), the sample device on a pseudo-terminal mapped to a COM
// name, scripted dialogs and shortened waits.
#pragma once

#include "SampleDevice.h"
#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "comm/Commovl.h"
#include "drivertest/DllTestPage.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace drivertest {

inline bool IsLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

class DllPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        // The sample library waits in real time: long enough that a device
        // thread on a loaded machine is never taken for silent.
        setenv("ZEB_SAMPLE_TIMEOUT_MS", "2000", 1);
        fast = std::make_unique<zebtest::FastSleep>();
        library = dir.file("libsample.so");
        std::filesystem::copy_file(ZEB_SAMPLE_DRIVER, library);
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterDllTestPage();
        makeForm();
    }

    void TearDown() override {
        form.reset();
        ClearDllCommandLinePath();
        ChannelNameCount = 0;
        CommBusy = 0;
        NetConnected = 0;
        NetFramed = 1;
        ClearPageRegistrations();
    }

    void makeForm() {
        form = std::make_unique<TMainForm>();
        page = qobject_cast<TDllTestPage*>(form->Page("TabSheet1"));
        ASSERT_NE(page, nullptr);
        page->FilePath->setText(QString::fromStdString(library));
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->Timer1->setInterval(10);
    }

    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < page->ListBox->count(); ++i)
            out << page->ListBox->item(i)->text();
        return out;
    }
    QStringList msgLines() const {
        QStringList out;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            out << form->MsgLine(i);
        return out;
    }

    // The sample device behind a serial-to-network converter: a loopback
    // peer the page's link connects to, and the device that answers there.
    struct Converter {
        zebtest::LoopbackPeer peer;
        std::unique_ptr<SampleDevice> device;
    };
    // The link panel set to the network in the unframed style.
    void chooseConverterLink() {
        page->Link->IPCheck->click();
        page->Link->SetStyleIndex(1);
        page->Link->StyleSelectClick();
    }
    // Connects the link to the converter, whose device then answers unit 3
    // (chosen on the form) with `answer`. Call under ASSERT_NO_FATAL_FAILURE.
    void connectConverter(Converter& converter, const std::string& answer = "OK|N1=4.5") {
        page->Link->IPAddress->setText(QString::fromStdString(converter.peer.address()));
        page->Link->Button4Click();
        ASSERT_TRUE(converter.peer.accept(std::chrono::seconds(2)));
        ASSERT_EQ(NetConnected, 1);
        converter.device = std::make_unique<SampleDevice>(converter.peer.connectionFd());
        converter.device->answer(3, answer);
        form->UnitNoBox->setValue(3);
    }

    // Clicks a loop button (the click runs the whole loop) and clicks it
    // again, from inside the loop's dispatch, once stop() holds (or after
    // the deadline, which fails the test). stop may also end the loop its
    // own way (a page change) and return true.
    void runLoop(QAbstractButton* button, const std::function<bool()>& stop,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        bool timedOut = false;
        auto started = std::chrono::steady_clock::now();
        QTimer watcher;
        watcher.setInterval(2);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!button->isChecked()) return;
            bool done = stop();
            if (!done && std::chrono::steady_clock::now() - started > deadline) timedOut = done = true;
            if (done) {
                watcher.stop();
                if (button->isChecked()) button->click();
            }
        });
        watcher.start();
        button->click();
        EXPECT_FALSE(timedOut) << "the loop did not reach its stop condition";
        EXPECT_FALSE(button->isChecked());
    }

    zebtest::TempDir dir;
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    SampleDevice device{pty.deviceFd()};
    std::unique_ptr<zebtest::FastSleep> fast;
    std::string library;
    std::unique_ptr<TMainForm> form;
    TDllTestPage* page = nullptr;
};

// "ZEB2K\x01" as the sample sends it.
inline const char* const kTagHex = "5A4542324B01";

} // namespace drivertest
