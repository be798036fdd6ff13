// A device object that start-up could not create: every page's device
// commands refuse with one box and send nothing, instead of running on with
// no object (a null dereference). The real windows offscreen, every page,
// the port a pseudo-terminal whose device end must stay silent.
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "devices/DVEquipment.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/ZRU1.h"
#include "pages/AllPagesFixture.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sets a device global to null for its lifetime and puts the object back.
class MissingDevice {
public:
    template <class T> explicit MissingDevice(T*& global) {
        T* kept = global;
        global = nullptr;
        restore_ = [&global, kept] { global = kept; };
    }
    ~MissingDevice() { restore_(); }
    MissingDevice(const MissingDevice&) = delete;
    MissingDevice& operator=(const MissingDevice&) = delete;

private:
    std::function<void()> restore_;
};

struct PageCase {
    const char* page;   // the page's objectName
    const char* device; // the global that is missing
    std::function<std::unique_ptr<MissingDevice>()> remove;
    std::vector<const char*> buttons;
};

template <class T> std::function<std::unique_ptr<MissingDevice>()> Remove(T*& global) {
    return [&global] { return std::make_unique<MissingDevice>(global); };
}

std::vector<PageCase> OneShotCases() {
    return {
        {"TabSheet4",
         "QDL3Device",
         Remove(QDL3Device),
         {"QDL3ReadConfig", "QDL3Refurbish", "QDL3RefurbishAll", "QDL3Control", "QDL3TimeBtn",
          "QDL3SetTimeBtn"}},
        {"TabSheet3",
         "KEJ1Device",
         Remove(KEJ1Device),
         {"KEJ1ReadConfig", "KEJ1Refurbish", "KEJ1RefurbishAll", "KEJ1TimeBtn", "KEJSetTimeBtn",
          "KEJ1BoostChargeValueBtn", "KEJ1SetBoostChargeValueBtn", "KEJ1SampleSpeedBtn",
          "KEJ1SetSampleSpeedBtn"}},
        {"TabSheet5", "QDL2Device", Remove(QDL2Device), {"QDL2SampleBtn"}},
        {"TabSheetVOT", "VOT1Device", Remove(VOT1Device), {"VOT1SwitchBtn", "VOT1AnalogBtn"}},
        {"TabSheet28",
         "VOT13Device",
         Remove(VOT13Device),
         {"SwitchBtn", "ToolButton15", "AlrmStatus", "ResetBtn", "ReadVerBtn", "DeviceBtn", "MdmRdBtn",
          "MdmWriteBtn"}},
        {"TabSheet28", "WEF1Device", Remove(WEF1Device), {"DecAddr"}},
        {"TabSheetWEF",
         "WEF1Device",
         Remove(WEF1Device),
         {"WEFReadCfgBtn", "GetAddrBtn", "WEFHisData", "WEFRefurbishAll", "WEFBoardInfoBtn", "CompanyInfoBtn",
          "ReadSoftVerBtn", "WEFControlBtn", "Button3", "WEF_LoadTime", "WEF_SetTime", "ModemInfoRead",
          "ModemInfoSet"}},
        {"TabSheetJOQ",
         "JOQDevice",
         Remove(JOQDevice),
         {"JOQReadJOQCfgBtn", "JOQRefreshJOQ", "JOQChanngeAddrBtn", "JOQChangeJOQAddrBtn", "JOQSetJOQBaudBtn",
          "JOQSetEquipCommBtn", "JOQGetCommParaBtn", "JOQReset", "MulTiStart", "MulTiStop", "JOQClearDRVBtn",
          "JOQDownLoadFileBtn", "JOQGetDRVInfoBtn", "GetJOQProductNo", "SetJOQProductNo",
          "JOQSendControlStrBtn", "JOQControlRTNBtn", "JOQEquipStateBtn"}},
        {"TabSheet2",
         "ZRU1Device",
         Remove(ZRU1Device),
         {"ZRU1ResetBtn", "ZRU1ConnectBtn", "ZRU1DeleteFileBtn", "ZRUListFileBtn", "ZRU1LoadFileBtn",
          "ZRU1SendFileBtn", "ZRUDeleteFileBtn", "ZRUReadConfigBtn"}},
    };
}

// The check-style loop buttons start through the same refusal.
std::vector<PageCase> LoopCases() {
    return {
        {"TabSheet4", "QDL3Device", Remove(QDL3Device), {"QDL3SampleBtn"}},
        {"TabSheet3", "KEJ1Device", Remove(KEJ1Device), {"KEJ1SampleBtn"}},
        {"TabSheetVOT", "VOT1Device", Remove(VOT1Device), {"VOTSampleBtn"}},
        {"TabSheetWEF", "WEF1Device", Remove(WEF1Device), {"WEFSample"}},
        {"TabSheetJOQ", "JOQDevice", Remove(JOQDevice), {"JOQSample"}},
        {"TabSheet2", "ZRU1Device", Remove(ZRU1Device), {"ZRU1SampleBtn"}},
        {"TabSheet28", "VOT13Device", Remove(VOT13Device), {"SijSamplesBtn", "FastCallBtn", "BitBtn1"}},
    };
}

// The controls that touch the device object without a channel: table
// edits, protocol choices, file load and save.
std::vector<PageCase> TableAndFileCases() {
    return {
        {"TabSheetJOQ",
         "JOQDevice",
         Remove(JOQDevice),
         {"JOQAddEquipBtn", "ItemJOQAddEquip", "JOQDeleteEquipBtn", "ItemJOQDelEquip", "ItemJOQEditEquip",
          "JOQSaveCfg", "ItemJOQLoadEquip", "ItemToSwitch", "ItemToAnalog", "ItemFiltrate",
          "ItemInfiltrate"}},
        {"TabSheetWEF",
         "WEF1Device",
         Remove(WEF1Device),
         {"WEFSaveConfig", "WEFLoadConfig", "WEFControl", "WEFBoardType_6", "SetOn", "SetOff"}},
        {"TabSheet4", "QDL3Device", Remove(QDL3Device), {"QDL3SaveCfg", "QDL3LoadCfg"}},
        {"TabSheet3", "KEJ1Device", Remove(KEJ1Device), {"KEJ1SaveCfg", "KEJ1LoadCfg"}},
        {"TabSheet5", "QDL2Device", Remove(QDL2Device), {"QDL2ReadCfg"}},
        {"TabSheetVOT", "VOT1Device", Remove(VOT1Device), {"VOT1SetBtn", "SoftVer_0"}},
        {"TabSheet28", "VOT13Device", Remove(VOT13Device), {"DeviceSet"}},
        {"TabSheet2", "ZRU1Device", Remove(ZRU1Device), {"ZRU1SearchAddrBtn", "ZRUDeleteConfigBtn"}},
    };
}

class MissingDeviceTest : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override { open({.fastDivisor = 100, .port = pty.comName()}); }
    void TearDown() override { close(); }

    // Clicks each button with its device missing: one refusal box each,
    // nothing on the line, the channel free.
    void clickEach(const std::vector<PageCase>& cases, bool loops) {
        for (const PageCase& c : cases) {
            showPage(c.page);
            const auto missing = c.remove();
            for (const char* name : c.buttons) {
                SCOPED_TRACE(std::string(c.page) + " " + name + " without " + c.device);
                auto* button = form->findChild<QAbstractButton*>(name);
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(button->isEnabled());
                dialogs.clear();
                button->click();
                const auto boxes = dialogs.boxes();
                ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string() : boxes[0].text);
                EXPECT_EQ(boxes[0].text, NoDeviceText);
                EXPECT_EQ(boxes[0].caption, "操作失败");
                EXPECT_TRUE(pty.readExactly(1, 0ms).empty()) << "nothing was sent";
                EXPECT_FALSE(pty.portOpen());
                EXPECT_EQ(CommBusy.load(), 0);
                EXPECT_EQ(form->CurrentBracket(), 0u);
                EXPECT_FALSE(form->ItemReset->isEnabled());
                if (loops) {
                    EXPECT_FALSE(button->isChecked()) << "a refused loop leaves its button up";
                }
            }
        }
    }

    zebtest::PtyPair pty;
};

TEST_F(MissingDeviceTest, EveryOneShotButtonRefusesWithOneBoxAndSendsNothing) {
    clickEach(OneShotCases(), false);
}

TEST_F(MissingDeviceTest, EveryLoopButtonRefusesWithOneBoxAndStaysUp) {
    clickEach(LoopCases(), true);
}

TEST_F(MissingDeviceTest, EveryTableEditAndFileControlRefusesWithOneBox) {
    for (const PageCase& c : TableAndFileCases()) {
        showPage(c.page);
        const auto missing = c.remove();
        for (const char* name : c.buttons) {
            SCOPED_TRACE(std::string(c.page) + " " + name + " without " + c.device);
            dialogs.clear();
            if (auto* b = form->findChild<QAbstractButton*>(name))
                b->click();
            else if (auto* a = form->findChild<QAction*>(name))
                a->trigger();
            else
                FAIL() << "no control " << name;
            const auto boxes = dialogs.boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, NoDeviceText);
            EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::OpenFile), 0u) << "refused before the dialog";
            EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::SaveFile), 0u) << "refused before the dialog";
            EXPECT_TRUE(pty.readExactly(1, 0ms).empty());
        }
    }
    // The protocol choice (a radio button of its group).
    showPage("TabSheetJOQ");
    const auto missing = Remove(JOQDevice)();
    auto* group = form->findChild<TRadioGroup*>("JoqVersionSelect");
    ASSERT_NE(group, nullptr);
    dialogs.clear();
    group->Button(1)->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, NoDeviceText);
}

// Every control of every device page, with every device object missing at
// once: buttons, check buttons, radio buttons and menu items (the popup
// menus, file load and save among them). None crashes (the suite also runs
// under the address sanitizer), none reaches the line or leaves the channel
// busy, and a control that refuses says so with the one box, once.
TEST_F(MissingDeviceTest, EveryControlOfEveryPageIsSafeWithoutItsDevice) {
    MissingDevice qdl3(QDL3Device), kej1(KEJ1Device), qdl2(QDL2Device), vot1(VOT1Device), vot13(VOT13Device),
        wef1(WEF1Device), joq(JOQDevice), zru1(ZRU1Device);
    std::map<std::string, std::vector<std::string>> refused;
    for (TPage* page : form->findChildren<TPage*>()) {
        const std::string sheet = page->objectName().toStdString();
        // The driver-library, DUV and NYB pages have no device object: they
        // talk to the port themselves.
        if (sheet == "TabSheet1" || sheet == "TabSheetDUV" || sheet == "TabSheetNYB") continue;
        showPage(sheet.c_str());
        std::vector<std::pair<std::string, std::function<void()>>> controls;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (b->objectName().isEmpty() || b->objectName().startsWith("qt_") || !b->isEnabled()) continue;
            QPointer<QAbstractButton> p = b;
            controls.emplace_back(b->objectName().toStdString(), [p] {
                if (p) p->click();
            });
        }
        for (QAction* a : page->findChildren<QAction*>()) {
            if (a->objectName().isEmpty() || a->objectName().startsWith("qt_") || !a->isEnabled() ||
                a->menu())
                continue;
            QPointer<QAction> p = a;
            controls.emplace_back(a->objectName().toStdString(), [p] {
                if (p) p->trigger();
            });
        }
        for (const auto& [name, press] : controls) {
            SCOPED_TRACE(sheet + " " + name);
            showPage(sheet.c_str());
            dialogs.clear();
            (void)pty.readAvailable(0ms);
            press();
            // A refused loop or search leaves its button up.
            if (auto* b = page->findChild<QAbstractButton*>(QString::fromStdString(name));
                b && b->isCheckable() && b->isChecked() && !qobject_cast<QRadioButton*>(b))
                b->click();
            const auto boxes = dialogs.boxes();
            const auto noDevice = std::count_if(boxes.begin(), boxes.end(), [](const zebtest::DialogCall& c) {
                return c.text == NoDeviceText;
            });
            EXPECT_LE(noDevice, 1) << "one box, not one per step";
            if (noDevice == 1) refused[sheet].push_back(name);
            // The WEF page's NYB module panel talks to the port itself.
            if (name != "WefNybSetButton" && name != "WefNybReadButton") {
                EXPECT_TRUE(pty.readAvailable(0ms).empty()) << "nothing was sent";
            }
            EXPECT_EQ(CommBusy.load(), 0);
            EXPECT_EQ(form->CurrentBracket(), 0u);
        }
    }
    // The table above names the controls that must refuse; the sweep finds
    // each of them among those that did.
    for (const auto& cases : {OneShotCases(), LoopCases(), TableAndFileCases()})
        for (const PageCase& c : cases)
            for (const char* name : c.buttons) {
                const auto& names = refused[c.page];
                EXPECT_NE(std::find(names.begin(), names.end(), std::string(name)), names.end())
                    << c.page << " " << name << " did not refuse";
            }
}

// With the object back the same buttons reach the line again: the refusal
// came from the missing object, not from a channel left busy.
TEST_F(MissingDeviceTest, TheObjectBackTheCommandsGoOut) {
    showPage("TabSheet4");
    {
        MissingDevice missing(QDL3Device);
        form->findChild<QAbstractButton*>("QDL3TimeBtn")->click();
    }
    dialogs.clear();
    form->findChild<QAbstractButton*>("QDL3TimeBtn")->click();
    EXPECT_FALSE(pty.readAvailable(2s).empty()) << "the clock request went out";
    for (const auto& box : dialogs.boxes())
        EXPECT_NE(box.text, NoDeviceText);
}

} // namespace
