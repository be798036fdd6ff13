// Against each simulator with its default settings, every button of every
// page succeeds once: the real main window with every page, its port a
// pseudo-terminal whose device end the page's simulator serves as it starts,
// and each button and menu item of the page (and of its windows) found in
// the real window and pressed the way a user does: a mouse click on the
// button, a confirmation answered yes, a save dialog given a new file in the
// working folder, an open dialog given the file the walk saved before, a
// loop button pressed, one pass awaited, and pressed again. No failure box,
// no failure line, no failed pass. A check made strict that refuses what a
// device in its ordinary state sends shows here. Each shard prints its
// table: every control and what it did, or why it was left out.
#include "app/LinkPanel.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "devices/JOQ.h"
#include "devices/QDL2.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "drivertest/DllTestPage.h"
#include "pages/AllPagesFixture.h"
#include "pages/GUXPage.h"
#include "pages/JOQEquipForm.h"
#include "pages/JOQPage.h"
#include "pages/NYBPage.h"
#include "pages/QDL2Page.h"
#include "pages/SIJ1Page.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VOT1Page.h"
#include "pages/WEFPage.h"
#include "pages/WalkControls.h"
#include "sim/DollarSim.h"
#include "sim/E1Sim.h"
#include "sim/GuxSim.h"
#include "sim/JoqSim.h"
#include "sim/NybSim.h"
#include "sim/QDL2Sim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Config.TXT with one sampling port and one piece of equipment: what the GUX
// page's sampling reads before it starts.
const char* const SamplingConfig = "[GUXID]\r\n1\r\n[COM]\r\n1 R 9600 N 8 1\r\n2 S 9600 N 8 1\r\n[EQUIP]\r\n"
                                   "2 3 1 2 1.0 Room\r\n[SIGNAL]\r\n3 0 U\r\n3 1 I\r\n";

// The simulators a shard may start on the port's device end.
struct Simulators {
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<sim::DollarSim> dollar;
    std::unique_ptr<sim::QDL2Sim> qdl2;
    std::unique_ptr<sim::RawSim> raw;
    std::unique_ptr<GuxSim> gux;
    void stop() {
        if (tilde) tilde->stop();
        if (dollar) dollar->stop();
        if (qdl2) qdl2->stop();
        if (raw) raw->stop();
        if (gux) gux->stop();
        boards.reset();
    }
};

class DefaultWalk;

// One shard: a page (with its windows) against its simulator.
struct WalkShard {
    std::string name;
    std::vector<std::string> windows; // objectNames: pages, parameter windows
    std::function<void(DefaultWalk&)> start;
    // Pressed before the rest, in this order, as an engineer starts (the bus
    // scanned before a board is read).
    std::vector<std::string> first = {};
    // What a user does before a control can succeed: why, and how.
    std::map<std::string, std::pair<std::string, std::function<void(DefaultWalk&)>>> primers = {};
    // Only the controls inside this panel (objectName), when given.
    std::string under = {};
};

void PrintTo(const WalkShard& s, std::ostream* os) {
    *os << s.name;
}

using Control = zebtest::WalkControl;

std::string Words(const std::vector<std::string>& lines) {
    std::string out;
    for (std::string l : lines) {
        std::replace(l.begin(), l.end(), '\r', ' ');
        out += (out.empty() ? "" : " / ") + l;
    }
    return out;
}

bool SaysFailure(const std::string& text) {
    for (const char* word :
         {"失败", "不成功", "错误", "未应答", "超时", "不符", "无应答", "未查到", "未找到"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

class DefaultWalk : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override {
        open({.fastDivisor = 10, .port = pty.comName(), .show = false});
        VOT1CfgSet1Form = new TVOT1CfgSet1Form;
        VOT1CfgSet2Form = new TVOT1CfgSet2Form;
        VOT1CfgSet3Form = new TVOT1CfgSet3Form;
        form->Timer1->setInterval(50);
        form->show();
        work.write("Config.TXT", SamplingConfig);
        work.write("zeb2000.ini", "[Equip]\nTotalEquips=1\nSignalsOfAEquip=4\nEquip1=1\n");
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
        modalCloser.start();
    }
    void TearDown() override {
        modalCloser.stop();
        delete VOT1CfgSet3Form;
        VOT1CfgSet3Form = nullptr;
        delete VOT1CfgSet2Form;
        VOT1CfgSet2Form = nullptr;
        delete VOT1CfgSet1Form;
        VOT1CfgSet1Form = nullptr;
        close();
        sims.stop();
    }

public:
    template <class T = TPage> T* page(const char* name) { return showPage<T>(name); }
    // A WEF board of code at address 1 with its defaults, the kind chosen.
    void wefBoard(std::uint8_t code, int kind) {
        sims.tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sims.boards = std::make_unique<sim::WEFBoardSim>(*sims.tilde);
        sim::WEFBoardSim::Board b;
        b.address = 1;
        b.code = code;
        sims.boards->add(b);
        sims.tilde->start();
        auto* p = page<TWEFPage>("TabSheetWEF");
        p->WEFBoardType->SetItemIndex(kind);
        form->UnitNoBox->setValue(1);
    }

    // The engineer clicks the first file the unit listed.
    void chooseGuxFile() {
        auto* gux = form->findChild<TGUXPage*>("TabSheet2");
        QTreeWidgetItem* item = gux->ZRUListView->topLevelItem(0);
        EXPECT_NE(item, nullptr) << "the unit listed a file";
        if (!item) return;
        QTreeWidget* view = gux->ZRUListView;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
    }

    Simulators sims;
    zebtest::PtyPair pty;

protected:
    QWidget* windowNamed(const std::string& name) {
        if (name == "VOT1CfgSet1Form") return VOT1CfgSet1Form;
        if (name == "VOT1CfgSet2Form") return VOT1CfgSet2Form;
        if (name == "VOT1CfgSet3Form") return VOT1CfgSet3Form;
        return form->findChild<TPage*>(QString::fromStdString(name));
    }
    // Every named button and action of the shard's windows. Radio buttons
    // choose what a command button sends: they are pressed through it.
    std::vector<Control> controls(const WalkShard& shard) {
        std::vector<std::pair<std::string, QWidget*>> windows;
        for (const std::string& where : shard.windows) {
            QWidget* w = windowNamed(where);
            if (w && !shard.under.empty()) w = w->findChild<QWidget*>(QString::fromStdString(shard.under));
            if (w) windows.emplace_back(where, w);
        }
        return zebtest::ControlsOf(windows);
    }
    // Why a control is not pressed at all, or "".
    static std::string leftOutBefore(const Control& c) {
        if (c.name.rfind("qt_", 0) == 0) return "the toolkit's own button (the tool bar's extension)";
        for (QObject* o = c.object; o; o = o->parent()) {
            if (qobject_cast<LinkPanel*>(o)) return "a link control: it makes or chooses the link itself";
            if (qobject_cast<QTabBar*>(o)) return "a tab bar's scroll button";
        }
        return {};
    }
    // Shows the control's window as a user reaches it.
    void reach(const Control& c) {
        if (c.where == "VOT1CfgSet1Form" || c.where == "VOT1CfgSet2Form" || c.where == "VOT1CfgSet3Form")
            windowNamed(c.where)->show();
        else
            showPage(c.where.c_str());
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const auto until = std::chrono::steady_clock::now() + 30s;
        while ((CommBusy || form->CurrentBracket() != 0) && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Presses once as a user does; a loop button pressed down runs (its
    // click returns when the loop ends) until one pass has ended, then is
    // pressed again.
    void press(const Control& c) {
        reach(c);
        if (auto* b = qobject_cast<QAbstractButton*>(c.object.data())) {
            auto click = [b] {
                if (b->isVisible())
                    QTest::mouseClick(b, Qt::LeftButton);
                else
                    b->click();
            };
            QTimer watch;
            int passes = -1, lines = 0;
            auto* shown = qobject_cast<TPage*>(windowNamed(c.where));
            const bool isLoop = shown && shown->LoopButton() == b;
            const auto until = std::chrono::steady_clock::now() + 20s;
            if (b->isCheckable()) {
                watch.setInterval(10);
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    if (!b->isChecked()) return;
                    if (passes < 0) {
                        passes = PollSuccessCount + PollFailCount;
                        lines = form->MsgLineCount();
                        return;
                    }
                    // A search is a check button too: it ends by itself.
                    looped = PollSuccessCount + PollFailCount != passes ||
                             (isLoop && form->MsgLineCount() != lines);
                    if (looped || std::chrono::steady_clock::now() > until) {
                        watch.stop();
                        click();
                    }
                });
                watch.start();
            }
            click();
            // A loop that runs beside the window (a worker) returns at once.
            // A toggle that holds no operation (a lamp, a mode) is only
            // pressed again.
            while (b->isCheckable() && b->isChecked() && watch.isActive() &&
                   (CommBusy || form->CurrentBracket() != 0) && std::chrono::steady_clock::now() < until + 1s)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            watch.stop();
            if (b->isCheckable() && b->isChecked()) click();
        } else if (auto* a = qobject_cast<QAction*>(c.object.data())) {
            a->trigger();
        }
        settle();
    }
    // The extension a file dialog's filter names ("*.CFG"), or "txt".
    static std::string extensionOf(const std::string& filter) {
        std::smatch m;
        if (std::regex_search(filter, m, std::regex(R"(\*\.([A-Za-z0-9]+))"))) return m[1];
        return "txt";
    }

    struct Outcome {
        bool failed = false, askedFile = false, askedInput = false;
        std::string said;
    };
    Outcome pressOnce(const Control& c) {
        dialogs.clear();
        statuses.clear();
        form->MsgClear();
        looped = false;
        const int fails = PollFailCount;
        press(c);
        Outcome o;
        std::vector<std::string> said;
        for (const auto& call : dialogs.calls()) {
            using Kind = zebtest::DialogCall::Kind;
            if (call.kind == Kind::MessageBox) {
                said.push_back("box " + call.caption + ": " + call.text);
                if ((call.type & ui::MB_ICONS) == ui::MB_ICONERROR || call.caption == "操作失败" ||
                    ((call.type & ui::MB_BUTTONS) == ui::MB_OK && SaysFailure(call.text)))
                    o.failed = true;
            } else if (call.kind == Kind::InputQuery) {
                o.askedInput = true;
            } else if (call.kind == Kind::OpenFile || call.kind == Kind::SaveFile ||
                       call.kind == Kind::Folder) {
                o.askedFile = true;
                lastFilter = call.filter;
                lastFileKind = call.kind;
            }
        }
        for (int i = 0; i < form->MsgLineCount(); ++i) {
            const std::string l = form->MsgLine(i).toStdString();
            if (SaysFailure(l)) {
                o.failed = true;
                said.push_back("line: " + l);
            }
        }
        if (form->MsgLineCount() > 0 && !o.failed)
            said.push_back("lines: " + std::to_string(form->MsgLineCount()));
        // Progress texts ("正在...") only say what runs; the last status
        // says how it ended.
        std::string last;
        for (const auto& s : statuses) {
            if (SaysFailure(s)) {
                o.failed = true;
                said.push_back("status: " + s);
            }
            if (!s.empty() && s.rfind("正在", 0) != 0) last = s;
        }
        if (!last.empty() && !SaysFailure(last)) said.push_back("status: " + last);
        if (PollFailCount != fails) {
            o.failed = true;
            for (int i = 0; i < form->MsgLineCount(); ++i)
                said.push_back("line: " + form->MsgLine(i).toStdString());
            said.push_back("failed passes: " + std::to_string(PollFailCount - fails));
        }
        if (looped) said.push_back("one pass ran");
        o.said = Words(said);
        return o;
    }

    void walk(const WalkShard& shard);

    std::vector<std::string> statuses;
    zebtest::ModalCloser modalCloser;
    bool looped = false;
    std::string lastFilter;
    zebtest::DialogCall::Kind lastFileKind = zebtest::DialogCall::Kind::MessageBox;
    std::map<std::string, std::string> saved; // extension -> a file the walk saved
};

class DefaultWalkShard : public DefaultWalk, public ::testing::WithParamInterface<WalkShard> {};

void DefaultWalk::walk(const WalkShard& shard) {
    shard.start(*this);
    // WALK_TRACE=1 shows each press and the line's traffic on standard error.
    if (getenv("WALK_TRACE")) {
        auto previous = ui::hooks().commViewLog;
        ui::hooks().commViewLog = [previous](std::uint32_t n, const std::uint8_t* b, char d) {
            std::cerr << d << ": " << std::string(reinterpret_cast<const char*>(b), n) << std::endl;
            if (previous) previous(n, b, d);
        };
    }
    if (HasFatalFailure()) return;
    std::vector<Control> all = controls(shard);
    // The page's buttons for one board kind refuse the others, naming the
    // kind they serve ("只能..."): pressed in that kind's shard.
    const auto forAnotherKind = [](const std::string& said) {
        return said.find(": 只能") != std::string::npos;
    };
    ASSERT_FALSE(all.empty()) << "the walk found the page's controls";
    std::stable_partition(all.begin(), all.end(), [&](const Control& c) {
        return std::find(shard.first.begin(), shard.first.end(), c.name) != shard.first.end();
    });
    std::stable_sort(all.begin(), all.begin() + static_cast<long>(shard.first.size()),
                     [&](const Control& a, const Control& b) {
                         return std::find(shard.first.begin(), shard.first.end(), a.name) <
                                std::find(shard.first.begin(), shard.first.end(), b.name);
                     });
    struct Row {
        std::string id, what;
        bool walked = false, ok = false;
    };
    std::vector<Row> rows;
    std::vector<std::size_t> retry; // asked for a file to open before one was saved
    auto run = [&](const Control& c, bool again) {
        const std::string id = c.where + "/" + c.name;
        SCOPED_TRACE(id);
        if (!c.object) return;
        if (std::string why = leftOutBefore(c); !why.empty()) {
            rows.push_back({id, "left out: " + why});
            return;
        }
        reach(c);
        auto* w = qobject_cast<QWidget*>(c.object.data());
        // A control on an inner tab is reached by choosing that tab, as a
        // user does.
        if (w)
            for (QWidget* p = w; p && p != form.get(); p = p->parentWidget())
                if (auto* tabs = qobject_cast<QTabWidget*>(
                        p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
                    tabs && tabs != form->PageControl1 && tabs->indexOf(p) >= 0)
                    tabs->setCurrentWidget(p);
        if (w && !w->isVisibleTo(w->window())) {
            rows.push_back({id, "left out: not shown on this page as the shard sets it"});
            return;
        }
        const bool enabled = w ? w->isEnabled() : qobject_cast<QAction*>(c.object.data())->isEnabled();
        if (!enabled) {
            rows.push_back({id, "left out: disabled as the page stands"});
            return;
        }
        if (getenv("WALK_TRACE"))
            std::cerr << "press " << id << " at "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                                 .count() %
                             100000
                      << std::endl;
        std::string how;
        if (auto it = shard.primers.find(c.name); it != shard.primers.end()) {
            it->second.second(*this);
            how = "primed (" + it->second.first + "); ";
        }
        Outcome o = pressOnce(c);
        const bool givenFile = how.find("(given") != std::string::npos;
        if (o.askedFile && !o.failed && !givenFile) {
            // Pressed again with a file: a new one to save, the one saved to
            // open.
            const std::string ext = extensionOf(lastFilter);
            std::string path;
            if (lastFileKind == zebtest::DialogCall::Kind::SaveFile) {
                path = work.file("walk" + std::to_string(rows.size()) + "." + ext);
                saved[ext] = path;
            } else if (lastFileKind == zebtest::DialogCall::Kind::Folder) {
                path = work.str();
            } else if (saved.count(ext)) {
                path = saved[ext];
            } else if (!again) {
                retry.push_back(static_cast<std::size_t>(&c - all.data()));
                return;
            }
            if (path.empty()) {
                rows.push_back({id, "left out: opens a " + ext + " file and the page saves none"});
                return;
            }
            dialogs.answerFile(path);
            o = pressOnce(c);
            // A fetch keeps the unit's own name in the chosen folder: only a
            // file that is there is opened later.
            if (lastFileKind == zebtest::DialogCall::Kind::SaveFile &&
                !QFile::exists(QString::fromStdString(path)))
                saved.erase(ext);
            how += "given " + path.substr(path.rfind('/') + 1) + "; ";
        }
        if (o.askedInput && !o.failed) {
            rows.push_back({id, "left out: asks for a value first (cancelled here): " + o.said});
            return;
        }
        if (o.failed && o.said.find("不支持此项操作") != std::string::npos) {
            rows.push_back({id, "left out: this board kind has no such operation, it says so: " + o.said});
            return;
        }
        if (o.failed && forAnotherKind(o.said)) {
            rows.push_back({id, "left out: for another board kind, it says so: " + o.said});
            return;
        }
        EXPECT_FALSE(o.failed) << id << " failed against the default simulator: " << o.said;
        rows.push_back({id, how + (o.failed ? "FAILED: " : "succeeded: ") + o.said, true, !o.failed});
    };
    for (const Control& c : all) {
        run(c, false);
        if (HasFatalFailure()) return;
    }
    for (std::size_t i : retry)
        run(all[i], true);

    int walked = 0, ok = 0, left = 0;
    std::cout << "\n| " << shard.name << " control | outcome |\n|---|---|\n";
    for (const Row& r : rows) {
        std::cout << "| " << r.id << " | " << r.what << " |\n";
        walked += r.walked;
        ok += r.ok;
        left += !r.walked;
    }
    std::cout << shard.name << ": " << walked << " walked, " << ok << " succeeded, " << left << " left out\n";
    EXPECT_GE(walked, 1);
}

TEST_P(DefaultWalkShard, EveryButtonSucceedsOnceAgainstTheDefaultSimulator) {
    walk(GetParam());
}

std::vector<WalkShard> Shards() {
    using W = DefaultWalk;
    std::vector<WalkShard> out{
        {"Qdl3",
         {"TabSheet4"},
         [](W& t) {
             t.sims.tilde = std::make_unique<sim::TildeSim>(t.pty.deviceFd());
             t.sims.tilde->installCollector();
             t.sims.tilde->start();
         }},
        {"Kej1",
         {"TabSheet3"},
         [](W& t) {
             t.sims.dollar = std::make_unique<sim::DollarSim>(t.pty.deviceFd(), 1);
             t.sims.dollar->start();
         }},
        {"Qdl2",
         {"TabSheet5"},
         [](W& t) {
             delete QDL2Device;
             QDL2Device = new DVQDL2;
             t.sims.qdl2 = std::make_unique<sim::QDL2Sim>(t.pty.deviceFd());
             t.sims.qdl2->addAnalog(12, {});
             t.sims.qdl2->start();
         },
         {"QDL2ReadCfg"},
         {{"QDL2ReadCfg",
           {"given a QDL2.CFG naming the module on the bus",
            [](W& t) { t.dialogs.answerFile(t.work.write("QDL2.CFG", "12:A\t0 A 0 4095 0 100\n")); }}}}},
        {"Vot1Protocol1",
         {"TabSheetVOT", "VOT1CfgSet1Form"},
         [](W& t) {
             t.sims.tilde = std::make_unique<sim::TildeSim>(t.pty.deviceFd());
             t.sims.tilde->setCid1(0x41);
             t.sims.tilde->installCollector();
             t.sims.tilde->editCollector([](sim::TildeSim::Collector& c) {
                 c.blockVersion = 1;
                 c.configBlock = sim::TildeSim::Collector::DefaultConfig(1);
             });
             t.sims.tilde->start();
             t.page<TVOT1Page>("TabSheetVOT")->SoftVer->SetItemIndex(0);
         }},
        {"Vot1Protocol2",
         {"TabSheetVOT", "VOT1CfgSet2Form"},
         [](W& t) {
             t.sims.tilde = std::make_unique<sim::TildeSim>(t.pty.deviceFd());
             t.sims.tilde->setCid1(0x41);
             t.sims.tilde->installCollector();
             t.sims.tilde->editCollector([](sim::TildeSim::Collector& c) {
                 c.blockVersion = 2;
                 c.configBlock = sim::TildeSim::Collector::DefaultConfig(2);
             });
             t.sims.tilde->start();
             t.page<TVOT1Page>("TabSheetVOT")->SoftVer->SetItemIndex(1);
         }},
        {"Sij1",
         {"TabSheet28", "VOT1CfgSet3Form"},
         [](W& t) {
             t.sims.tilde = std::make_unique<sim::TildeSim>(t.pty.deviceFd());
             t.sims.boards = std::make_unique<sim::WEFBoardSim>(*t.sims.tilde);
             sim::WEFBoardSim::Board b;
             b.code = 0x31;
             b.ver = 0;
             b.cid1 = 0x90;
             t.sims.boards->add(b);
             t.sims.tilde->start();
             t.page("TabSheet28");
         }},
        {"NybProtocol0",
         {"TabSheetNYB"},
         [](W& t) {
             t.sims.raw = std::make_unique<sim::NybSim>(t.pty.deviceFd());
             t.sims.raw->start();
             t.page<TNYBPage>("TabSheetNYB")->NYBProGroup->SetItemIndex(0);
         }},
        {"NybProtocol1",
         {"TabSheetNYB"},
         [](W& t) {
             t.sims.raw = std::make_unique<sim::NybSim>(t.pty.deviceFd());
             t.sims.raw->start();
             t.page<TNYBPage>("TabSheetNYB")->NYBProGroup->SetItemIndex(1);
         }},
        {"Duv",
         {"TabSheetDUV"},
         [](W& t) {
             t.sims.raw = std::make_unique<sim::DuvSim>(t.pty.deviceFd());
             t.sims.raw->start();
         }},
        {"Joq",
         {"TabSheetJOQ"},
         [](W& t) {
             delete JOQDevice;
             JOQDevice = new DVJOQ;
             t.form->CurrCfg->setCurrentText("9600,N,8,1");
             auto bus = std::make_unique<sim::JoqSim>(t.pty.deviceFd());
             bus->setAddress(1);
             bus->start();
             t.sims.tilde = std::move(bus);
         },
         {},
         {{"JOQSearchAddrBtn",
           {"the concentrator answers address 255, where the search asks",
            [](W& t) { static_cast<sim::JoqSim*>(t.sims.tilde.get())->answerBroadcast(true); }}}}},
        {"Gux",
         {"TabSheet2"},
         [](W& t) {
             t.sims.gux = std::make_unique<GuxSim>(t.pty.deviceFd(), 1);
             t.sims.gux->start();
         },
         {"ZRUReadConfigBtn", "ZRUListFileBtn", "ZRU1LoadFileBtn", "ZRUDeleteFileBtn"},
         {{"ZRUListFileBtn",
           {"the unit holds a file",
            [](W& t) {
                t.sims.gux->putFile("A.TXT", {'a', 'b', '\r', '\n'});
            }}},
          {"ZRU1SampleBtn",
           {"the unit samples the equipment Config.TXT lists",
            [](W& t) {
                t.sims.gux->setSampleFloats(2, {1.5f, 2.5f});
                t.sims.gux->setSampleFloats(3, {1.5f, 2.5f});
            }}},
          {"ZRU1LoadFileBtn", {"the first file of the list chosen", [](W& t) { t.chooseGuxFile(); }}},
          {"ZRU1SendFileBtn",
           {"given a local file to send",
            [](W& t) { t.dialogs.answerFile(t.work.write("SEND.TXT", "abc\r\n")); }}},
          {"ZRUReadConfigBtn",
           {"the unit holds its Config.TXT",
            [](W& t) {
                const std::string text = SamplingConfig;
                t.sims.gux->putFile("Config.TXT", GuxSim::Bytes(text.begin(), text.end()));
            }}},
          {"ZRUDeleteFileBtn", {"the first file of the list chosen", [](W& t) { t.chooseGuxFile(); }}}}},
        {"WefNyb",
         {"TabSheetWEF"},
         [](W& t) {
             t.sims.raw = std::make_unique<sim::E1Sim>(t.pty.deviceFd());
             t.sims.raw->start();
             t.page<TWEFPage>("TabSheetWEF")->WEFBoardType->SetItemIndex(wefkind::NYB);
         },
         {},
         {},
         "NybPanel"},
    };
    // Every board kind the bus simulator offers, by its scan code.
    for (const WEFBoardKind& k : WEFBoardKinds) {
        for (std::uint8_t code : k.boardCodes) {
            // The SIJ-1 collector (0x31) is a fixed board the SIJ-1 page
            // serves: walked there.
            if (code == 0 || k.kind == wefkind::VOT) continue;
            char name[32];
            std::snprintf(name, sizeof name, "Wef%s%02X", k.radioItem, code);
            const int kind = k.kind;
            out.push_back(
                {name,
                 {"TabSheetWEF"},
                 [code, kind](W& t) { t.wefBoard(code, kind); },
                 {"WEFSearchBtn"},
                 {{"WEFSearchBtn",
                   {"the scan range narrowed to addresses 0 to 3, so the scan ends by itself", [](W& t) {
                        auto* p = t.form->findChild<TWEFPage*>("TabSheetWEF");
                        p->WEFStartAddr->setText("0");
                        p->WEFEndAddr->setText("3");
                    }}}}});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(DefaultSimulators, DefaultWalkShard, ::testing::ValuesIn(Shards()),
                         [](const ::testing::TestParamInfo<WalkShard>& info) { return info.param.name; });

} // namespace
