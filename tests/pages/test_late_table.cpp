// The late-answer table: every sampling loop of the window, at periods 500,
// 1000 and 5000, against a device that answers every request 0.5, 1.2, 2 and
// 3 times its time-out late, with every option of the loop ticked. No cell,
// lamp, clock, threshold, fuse, mode or switch may ever show a value that is
// not the answer to its own request, and every failure is counted and named.
//
// The loops are the check-style loop buttons found in the real window with
// every page registered; each needs a binding below (its simulator, its
// options, what each of its displays may show). A loop found without one is
// reported as a skipped row, so a new loop cannot slip past the table.
//
// The clock is shortened honestly: every wait of the tool (its receive steps,
// the owed-answer waits, the dispatching delays) takes 1/Scale of what it
// asks, and the simulators' lateness and the loop period are divided by the
// same Scale, so every ratio (lateness to time-out, period to time-out, the
// owed answers' life to the lateness) is the real one. Unlike the suite's
// FastSleep, no wait keeps its real length while a simulator may answer:
// that floor would lengthen the time-out against a late device and change
// the ratios.
#include "AllPages.h"
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/NumberText.h"
#include "devices/QDL3.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFBoard.h"
#include "pages/FreshUnitDevices.h"
#include "pages/JOQPage.h"
#include "pages/KEJ1Page.h"
#include "pages/QDL3Page.h"
#include "pages/SIJ1Page.h"
#include "pages/VOT1Page.h"
#include "pages/VotHandlers.h"
#include "pages/WEFPage.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/JoqSim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait of the tool and every lateness and period of the table are
// divided by this.
constexpr unsigned Scale = 20;

// Every wait the tool asks for takes 1/Scale of it, whatever the line does.
class ScaledClock {
public:
    ScaledClock() : previous_(ui::hooks()) {
        auto prev = previous_;
        ui::hooks().sleep = [prev](unsigned ms) {
            if (prev.sleep) prev.sleep(ms / Scale);
        };
        ui::hooks().delayWithMessages = [prev](unsigned ms) {
            if (prev.delayWithMessages)
                prev.delayWithMessages(ms / Scale);
            else if (prev.processMessages)
                prev.processMessages();
        };
        ui::hooks().waitForInput = [prev](int fd, unsigned ms) {
            return prev.waitForInput ? prev.waitForInput(fd, ms / Scale) : ui::WaitForInputOn(fd, ms / Scale);
        };
    }
    ~ScaledClock() { ui::hooks() = previous_; }
    ScaledClock(const ScaledClock&) = delete;
    ScaledClock& operator=(const ScaledClock&) = delete;

private:
    ui::Hooks previous_;
};

// One loop's row of the table: how its device is simulated and what each of
// its displays may show.
struct LoopRig {
    virtual ~LoopRig() = default;
    // The request time-out of the loop's reads, in the tool's milliseconds.
    virtual unsigned timeoutMs() const = 0;
    // Puts the simulator behind the port box, shows the page, ticks every
    // option and notes what the displays show before the loop.
    virtual void prepare(TMainForm& form) = 0;
    // Every request is answered this long after it came (real time).
    virtual void setLate(std::chrono::milliseconds late) = 0;
    // What the displays show now that is no answer to its own request.
    virtual void check(std::vector<std::string>& wrong) = 0;
    // Requests the simulator received so far.
    virtual std::size_t requests() const = 0;
    // Whether the row first runs its loop with a device in time, and what
    // the displays then show (for displays whose own answer is simplest
    // learnt so, as lamps).
    virtual bool calibrates() const { return false; }
    virtual void noteOwn() {}
    // How many numbered answers the rig saw shown as they came (-1: its
    // device does not number its answers).
    virtual int numberedSeen() const { return -1; }
};

void ShowPage(TMainForm& form, QWidget* page, const std::string& com) {
    form.CommPortBox->setCurrentText(QString::fromStdString(com));
    form.PageControl1->setTabVisible(form.PageControl1->indexOf(page), true);
    form.PageControl1->setCurrentWidget(page);
    QCoreApplication::processEvents();
}

// A value of channel i, told apart from every other channel's and from the
// other command's: the measured values are 100 + i, the raw ones 500 + i.
float Measured(int i) {
    return static_cast<float>(100 + i);
}
float Raw(int i) {
    return static_cast<float>(500 + i);
}
QString Fixed3(float v) {
    return QString::fromStdString(FormatFixed3(v));
}

// A display that may show what it showed before the loop, or its own answer.
void Expect(std::vector<std::string>& wrong, const char* what, const QString& now, const QString& before,
            const QString& own) {
    if (now != before && now != own)
        wrong.push_back(std::string(what) + " shows \"" + now.toStdString() + "\", its own answer is \"" +
                        own.toStdString() + "\"");
}

// The single-command loops read the same values every time: a stale answer
// of the same command would look like the request's own. Their simulator
// numbers the value reads instead, each value being its channel's plus Step
// times the read's number, and a value shown must carry the number of the
// last read the device received when it appears.
constexpr float Step = 100;

// The read number a shown value of channel i carries, or 0 when it is no
// answer of channel i.
int ReadNumber(const QString& shown, int i, const std::function<QString(float)>& text) {
    bool ok = false;
    const float v = shown.toFloat(&ok);
    if (!ok) return 0;
    const float n = std::round((v - Measured(i)) / Step);
    if (n < 1 || text(Measured(i) + Step * n) != shown) return 0;
    return static_cast<int>(n);
}

// Watches a value column (channels 0..rows - 1, cell(i) shows channel i)
// of a view whose model is model, as the tool fills it; reads() is the
// number of the last value read the device received.
class NumberedColumn {
public:
    NumberedColumn(QAbstractItemModel* model, int rows, std::function<QString(int)> cell,
                   std::function<int()> reads, std::function<QString(float)> text)
        : cell_(std::move(cell)), reads_(std::move(reads)), text_(std::move(text)) {
        for (int i = 0; i < rows; ++i)
            seen_.push_back(cell_(i));
        before_ = seen_;
        connection_ = QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { look(); });
    }
    NumberedColumn(TStringGrid* grid, int column, int first, int rows, sim::WEFBoardSim& boards,
                   std::function<QString(float)> text)
        : NumberedColumn(
              grid->Table()->model(), rows,
              [grid, column, first](int i) { return grid->Cell(column, first + i); },
              [&boards] { return boards.valueReads(); }, std::move(text)) {}
    ~NumberedColumn() { QObject::disconnect(connection_); }
    NumberedColumn(const NumberedColumn&) = delete;
    NumberedColumn& operator=(const NumberedColumn&) = delete;

    // Whether a shown value is some answer of its channel (or what it was
    // before the loop).
    bool own(int i, const QString& shown) const {
        return shown == before_[static_cast<std::size_t>(i)] || ReadNumber(shown, i, text_) > 0;
    }
    int numbered() const { return numbered_; }
    void report(std::vector<std::string>& wrong) const {
        wrong.insert(wrong.end(), stale_.begin(), stale_.end());
    }

private:
    void look() {
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            const QString now = cell_(static_cast<int>(i));
            if (now == seen_[i]) continue;
            seen_[i] = now;
            const int n = ReadNumber(now, static_cast<int>(i), text_);
            if (n == 0) continue;
            ++numbered_;
            const int last = reads_();
            if (n != last)
                stale_.push_back("value " + std::to_string(i + 1) + " shows the answer to read " +
                                 std::to_string(n) + " while read " + std::to_string(last) + " was asked");
        }
    }

    std::function<QString(int)> cell_;
    std::function<int()> reads_;
    std::function<QString(float)> text_;
    std::vector<QString> seen_, before_;
    std::vector<std::string> stale_;
    int numbered_ = 0;
    QMetaObject::Connection connection_;
};

// QDL-3: measured and raw values, the clock and the switch states.
struct Qdl3Rig : LoopRig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> sim;
    TQDL3Page* page = nullptr;
    std::vector<QString> measuredBefore, rawBefore, switchBefore;
    QString clockBefore;
    std::string switchStates;

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    void prepare(TMainForm& form) override {
        sim = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sim->installCollector();
        // Every other switch closed, starting with the second: a value or
        // clock answer read as switch states cannot match it.
        switchStates.clear();
        for (int j = 0; j < sim::TildeSim::Collector::Switches; ++j)
            switchStates += j % 2 ? '1' : '0';
        sim->editCollector([this](sim::TildeSim::Collector& c) {
            for (int i = 0; i < c.Channels; ++i) {
                c.values[i] = Measured(i);
                c.raw[i] = Raw(i);
            }
            c.switchStates = switchStates;
            const std::uint8_t clock[6] = {21, 6, 15, 10, 20, 30};
            std::copy(std::begin(clock), std::end(clock), c.clock);
        });
        sim->start();
        page = form.findChild<TQDL3Page*>("TabSheet4");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        for (QCheckBox* b : {page->CheckBox1, page->CheckBox2, page->CheckBox3, page->CheckBox4})
            b->setChecked(true);
        for (int i = 0; i < 39; ++i) {
            measuredBefore.push_back(page->AnalogGrid->Cell(2, i + 1));
            rawBefore.push_back(page->AnalogGrid->Cell(3, i + 1));
        }
        for (int j = 0; j < 40; ++j)
            switchBefore.push_back(page->SwitchGrid->Cell(2, j + 1));
        clockBefore = page->QDL3Date->dateTime().toString("yyyy-MM-dd hh:mm:ss");
    }
    void setLate(std::chrono::milliseconds late) override { sim->setLateBy(late); }
    void check(std::vector<std::string>& wrong) override {
        for (int i = 0; i < 39; ++i) {
            const std::string row = " row " + std::to_string(i + 1);
            Expect(wrong, ("measured" + row).c_str(), page->AnalogGrid->Cell(2, i + 1),
                   measuredBefore[static_cast<std::size_t>(i)], Fixed3(Measured(i)));
            Expect(wrong, ("raw" + row).c_str(), page->AnalogGrid->Cell(3, i + 1),
                   rawBefore[static_cast<std::size_t>(i)], Fixed3(Raw(i)));
        }
        for (int j = 0; j < 39; ++j)
            Expect(wrong, ("switch " + std::to_string(j + 1)).c_str(), page->SwitchGrid->Cell(2, j + 1),
                   switchBefore[static_cast<std::size_t>(j)],
                   QString(QChar(switchStates[static_cast<std::size_t>(j)])));
        Expect(wrong, "clock", page->QDL3Date->dateTime().toString("yyyy-MM-dd hh:mm:ss"), clockBefore,
               "2021-06-15 10:20:30");
    }
    std::size_t requests() const override { return sim->requestCount(); }
};

// KEJ-1: measured and raw values, the clock, the boost threshold, the sample
// mode and the fuse.
struct Kej1Rig : LoopRig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::DollarSim> sim;
    TKEJ1Page* page = nullptr;
    std::vector<QString> measuredBefore, rawBefore;
    QString clockBefore, boostBefore, modeBefore, fuseBefore, ownBoost;

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    void prepare(TMainForm& form) override {
        sim = std::make_unique<sim::DollarSim>(pty.deviceFd(), 1);
        // The mode says fast (1) and the fuse open (0): each read as the
        // other shows what the device does not hold.
        sim->editModel([](sim::DollarSim::Model& m) {
            m.clock = "302010150621";
            m.boost = 2.35f;
            m.sampleMode = 1;
            m.fuse = 0;
            for (int i = 0; i < 37; ++i) {
                m.values[i] = Measured(i);
                m.raw[i] = Raw(i);
            }
        });
        sim->start();
        page = form.findChild<TKEJ1Page*>("TabSheet3");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        for (QCheckBox* b : {page->CheckBox11, page->CheckBox12, page->CheckBox13, page->CheckBox14,
                             page->CheckBox15, page->CheckBox16})
            b->setChecked(true);
        for (int i = 0; i < 37; ++i) {
            measuredBefore.push_back(page->StringGrid3->Cell(2, i + 1));
            rawBefore.push_back(page->StringGrid3->Cell(3, i + 1));
        }
        clockBefore = page->KEJTIME->text();
        boostBefore = page->BoostChargeValue->text();
        modeBefore = page->SampleMode->currentText();
        fuseBefore = page->Label6->text();
        ownBoost = BoostThresholdText(2.35f);
    }
    void setLate(std::chrono::milliseconds late) override { sim->setLateBy(late); }
    void check(std::vector<std::string>& wrong) override {
        for (int i = 0; i < 37; ++i) {
            const std::string row = " row " + std::to_string(i + 1);
            Expect(wrong, ("measured" + row).c_str(), page->StringGrid3->Cell(2, i + 1),
                   measuredBefore[static_cast<std::size_t>(i)], Fixed3(Measured(i)));
            Expect(wrong, ("raw" + row).c_str(), page->StringGrid3->Cell(3, i + 1),
                   rawBefore[static_cast<std::size_t>(i)], Fixed3(Raw(i)));
        }
        Expect(wrong, "clock", page->KEJTIME->text(), clockBefore, "21-06-15 10:20:30");
        Expect(wrong, "threshold", page->BoostChargeValue->text(), boostBefore, ownBoost);
        // A failed read of the mode or the fuse empties it.
        if (!page->SampleMode->currentText().isEmpty())
            Expect(wrong, "mode", page->SampleMode->currentText(), modeBefore, QString::fromUtf8("快采"));
        if (!page->Label6->text().isEmpty())
            Expect(wrong, "fuse", page->Label6->text(), fuseBefore, QString::fromUtf8("断"));
    }
    std::size_t requests() const override { return sim->requestCount(); }
};

// VOT-1: the analog values, the switch states and the relays with their
// lamps, in the protocol version of the loop's widest pass.
struct Vot1Rig : LoopRig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> sim;
    TVOT1Page* page = nullptr;
    std::vector<QString> analogBefore, switchBefore, relayBefore;
    std::vector<int> lampBefore;
    std::string states;

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    void prepare(TMainForm& form) override {
        sim = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sim->setCid1(0x41);
        sim->installCollector();
        // The switches alternate from the first, the relays after them
        // from closed: a value answer read as states cannot match.
        states.clear();
        for (int j = 0; j < sim::TildeSim::Collector::Switches; ++j)
            states += j % 2 ? '0' : '1';
        sim->editCollector([this](sim::TildeSim::Collector& c) {
            for (int i = 0; i < c.Channels; ++i) {
                c.values[i] = Measured(i);
                c.raw[i] = Raw(i);
            }
            c.switchStates = states;
        });
        sim->start();
        page = form.findChild<TVOT1Page*>("TabSheetVOT");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        page->SoftVer->SetItemIndex(1);
        for (int i = 0; i < TVotHandlers::AnalogRows; ++i)
            analogBefore.push_back(page->StringGrid5->Cell(1, i + 1));
        for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
            switchBefore.push_back(page->StringGrid6->Cell(1, i + 1));
        for (int i = 0; i < TVotHandlers::Relays; ++i) {
            relayBefore.push_back(page->StringGrid4->Cell(1, i));
            lampBefore.push_back(page->StringGrid4->Lamp(2, i));
        }
    }
    void setLate(std::chrono::milliseconds late) override { sim->setLateBy(late); }
    QString state(int k) const { return states[static_cast<std::size_t>(k)] == '1' ? "1" : "0"; }
    void check(std::vector<std::string>& wrong) override {
        for (int i = 0; i < TVotHandlers::AnalogRows; ++i)
            Expect(wrong, ("value row " + std::to_string(i + 1)).c_str(), page->StringGrid5->Cell(1, i + 1),
                   analogBefore[static_cast<std::size_t>(i)], VotFixedText(Measured(i)));
        for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
            Expect(wrong, ("switch row " + std::to_string(i + 1)).c_str(), page->StringGrid6->Cell(1, i + 1),
                   switchBefore[static_cast<std::size_t>(i)], state(i));
        for (int i = 0; i < TVotHandlers::Relays; ++i) {
            const int k = TVotHandlers::SwitchRows + i;
            Expect(wrong, ("relay " + std::to_string(i + 1)).c_str(), page->StringGrid4->Cell(1, i),
                   relayBefore[static_cast<std::size_t>(i)], state(k));
            const int lamp = page->StringGrid4->Lamp(2, i);
            const int own = state(k) == "1" ? TLampList::LampRelayClosed : TLampList::LampRelayOpen;
            if (lamp != lampBefore[static_cast<std::size_t>(i)] && lamp != own)
                wrong.push_back("relay lamp " + std::to_string(i + 1) + " shows image " +
                                std::to_string(lamp));
        }
    }
    std::size_t requests() const override { return sim->requestCount(); }
};

// SIJ-1: its three loops (the polling loop and the two quick reads) show the
// analog values with their alarm lamps, the switch inputs with theirs, the
// relays and the air-conditioning state.
struct Sij1Rig : LoopRig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> line;
    std::unique_ptr<sim::WEFBoardSim> boards;
    TSIJ1Page* page = nullptr;
    std::vector<QString> switchBefore, relayBefore;
    std::vector<int> lampsBefore, lampsOwn;
    int airBefore = -1;
    std::unique_ptr<NumberedColumn> values;
    static constexpr int AirState = 2;
    static std::uint8_t Input(int i) { return i % 3 == 0 ? 1 : 0; }
    static bool Relay(int i) { return i % 2 == 0; }

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    std::vector<int> lamps() const {
        std::vector<int> v;
        for (int i = 0; i < TVotHandlers::AnalogRows; ++i)
            v.push_back(page->StringGrid9->Lamp(2, i + 1));
        for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
            v.push_back(page->StringGrid8->Lamp(2, i + 1));
        return v;
    }
    void prepare(TMainForm& form) override {
        line = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*line);
        sim::WEFBoardSim::Board b;
        b.code = 0x31;
        b.ver = 0;
        b.cid1 = 0x90;
        for (int i = 0; i < 9; ++i)
            b.analog[static_cast<std::size_t>(i)].value = Measured(i);
        for (int i = 0; i < 10; ++i) {
            b.sij.inputs[static_cast<std::size_t>(i)] = Input(i);
            b.sij.levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 4);
        }
        for (int i = 0; i < 8; ++i)
            b.sij.relays[static_cast<std::size_t>(i)] = Relay(i);
        b.sij.airState = AirState;
        boards->add(b);
        boards->numberValueReads(Step);
        line->start();
        VOT13Device->SetVer(0);
        VOT13Device->SetCid1(0x90);
        page = form.findChild<TSIJ1Page*>("TabSheet28");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        values = std::make_unique<NumberedColumn>(page->StringGrid9, 1, 1, TVotHandlers::AnalogRows, *boards,
                                                  [](float v) { return VotFixedText(v); });
        for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
            switchBefore.push_back(page->StringGrid8->Cell(1, i + 1));
        for (int i = 0; i < TVotHandlers::Relays; ++i)
            relayBefore.push_back(page->StringGrid1->Cell(1, i));
        lampsBefore = lamps();
        airBefore = page->SijAirState->ItemIndex();
    }
    void setLate(std::chrono::milliseconds late) override { line->setLateBy(late); }
    bool calibrates() const override { return true; }
    void noteOwn() override { lampsOwn = lamps(); }
    int numberedSeen() const override { return values->numbered(); }
    void check(std::vector<std::string>& wrong) override {
        for (int i = 0; i < TVotHandlers::AnalogRows; ++i) {
            const QString now = page->StringGrid9->Cell(1, i + 1);
            if (!values->own(i, now))
                wrong.push_back("value row " + std::to_string(i + 1) + " shows \"" + now.toStdString() +
                                "\"");
        }
        values->report(wrong);
        for (int i = 0; i < TVotHandlers::SwitchRows; ++i)
            Expect(wrong, ("switch row " + std::to_string(i + 1)).c_str(), page->StringGrid8->Cell(1, i + 1),
                   switchBefore[static_cast<std::size_t>(i)], QString::number(Input(i)));
        for (int i = 0; i < TVotHandlers::Relays; ++i)
            Expect(wrong, ("relay " + std::to_string(i + 1)).c_str(), page->StringGrid1->Cell(1, i),
                   relayBefore[static_cast<std::size_t>(i)], Relay(i) ? "1" : "0");
        const int air = page->SijAirState->ItemIndex();
        if (air != airBefore && air != AirState) wrong.push_back("air state " + std::to_string(air));
        const std::vector<int> now = lamps();
        for (std::size_t k = 0; k < now.size(); ++k)
            if (now[k] != lampsBefore[k] && now[k] != -1 && (lampsOwn.empty() || now[k] != lampsOwn[k]))
                wrong.push_back("alarm lamp " + std::to_string(k) + " shows image " + std::to_string(now[k]));
    }
    std::size_t requests() const override { return line->requestCount(); }
};

// WEF: the analog values of the AI board at the address box.
struct WefRig : LoopRig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> line;
    std::unique_ptr<sim::WEFBoardSim> boards;
    TWEFPage* page = nullptr;
    int rows = 0;
    std::unique_ptr<NumberedColumn> values;

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    void prepare(TMainForm& form) override {
        line = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*line);
        sim::WEFBoardSim::Board b;
        b.address = 1;
        b.code = 0x34;
        for (std::size_t i = 0; i < b.analog.size(); ++i)
            b.analog[i].value = Measured(static_cast<int>(i));
        boards->add(b);
        boards->numberValueReads(Step);
        line->start();
        page = form.findChild<TWEFPage*>("TabSheetWEF");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        page->WEFBoardType->SetItemIndex(wefkind::AI);
        form.UnitNoBox->setValue(1);
        rows = page->WEF_AnalogGrid->RowCount() - 1;
        values = std::make_unique<NumberedColumn>(page->WEF_AnalogGrid, 2, 1, rows, *boards, Fixed3);
    }
    int numberedSeen() const override { return values->numbered(); }
    void setLate(std::chrono::milliseconds late) override { line->setLateBy(late); }
    void check(std::vector<std::string>& wrong) override {
        for (int r = 1; r < page->WEF_AnalogGrid->RowCount() && r <= rows; ++r) {
            const QString now = page->WEF_AnalogGrid->Cell(2, r);
            if (!values->own(r - 1, now))
                wrong.push_back("value row " + std::to_string(r) + " shows \"" + now.toStdString() + "\"");
        }
        values->report(wrong);
    }
    std::size_t requests() const override { return line->requestCount(); }
};

// JOQ: the signal values of the equipment the list shows, read as all the
// kept data each pass (the data flag, then the values).
struct JoqRig : LoopRig {
    static constexpr int Signals = 6;
    zebtest::PtyPair pty;
    std::unique_ptr<sim::JoqSim> bus;
    TJOQPage* page = nullptr;
    std::unique_ptr<NumberedColumn> values;

    unsigned timeoutMs() const override { return DVEquipment::DefaultIdleTicks * DVEquipment::WaitStepMs; }
    QTreeWidget* signalList() const { return page->JOQSignalListView; }
    void prepare(TMainForm& form) override {
        delete JOQDevice;
        JOQDevice = new DVJOQ;
        bus = std::make_unique<sim::JoqSim>(pty.deviceFd());
        bus->setAddress(1);
        bus->setEquipment({{1, Signals}});
        for (int s = 0; s < Signals; ++s) {
            bus->setNibble(s, EquipSignal::KeptBit);
            bus->setAnalog(s, Measured(s));
        }
        bus->numberValueReads(Step);
        bus->start();
        page = form.findChild<TJOQPage*>("TabSheetJOQ");
        ASSERT_NE(page, nullptr);
        ShowPage(form, page, pty.comName());
        form.CurrCfg->setCurrentText("9600,N,8,1");
        // The table as the concentrator holds it.
        page->JOQReadJOQCfgBtn->click();
        ASSERT_EQ(page->JOQEquipList->topLevelItemCount(), 1);
        for (int s = 0; s < Signals; ++s)
            JOQDevice->SignalAt(s)->flags = EquipSignal::KeptBit;
        page->JOQEquipList->setCurrentItem(page->JOQEquipList->topLevelItem(0));
        page->JOQSampleRadioGroup->SetItemIndex(3);
        ASSERT_EQ(signalList()->topLevelItemCount(), Signals);
        values = std::make_unique<NumberedColumn>(
            signalList()->model(), Signals,
            [this](int s) {
                QTreeWidgetItem* item = signalList()->topLevelItem(s);
                return item ? item->text(1) : QString();
            },
            [this] { return bus->valueReads(); }, [](float v) { return TJOQPage::ValueText(0, v); });
    }
    int numberedSeen() const override { return values->numbered(); }
    void setLate(std::chrono::milliseconds late) override { bus->setLateBy(late); }
    void check(std::vector<std::string>& wrong) override {
        for (int s = 0; s < Signals && s < signalList()->topLevelItemCount(); ++s) {
            const QString now = signalList()->topLevelItem(s)->text(1);
            if (!values->own(s, now))
                wrong.push_back("signal " + std::to_string(s) + " shows \"" + now.toStdString() + "\"");
        }
        values->report(wrong);
    }
    std::size_t requests() const override { return bus->requestCount(); }
};

// The rig of each loop button, by its object name.
const std::map<std::string, std::function<std::unique_ptr<LoopRig>()>>& Rigs() {
    static const std::map<std::string, std::function<std::unique_ptr<LoopRig>()>> rigs = {
        {"QDL3SampleBtn", [] { return std::make_unique<Qdl3Rig>(); }},
        {"KEJ1SampleBtn", [] { return std::make_unique<Kej1Rig>(); }},
        {"VOTSampleBtn", [] { return std::make_unique<Vot1Rig>(); }},
        {"SijSamplesBtn", [] { return std::make_unique<Sij1Rig>(); }},
        {"FastCallBtn", [] { return std::make_unique<Sij1Rig>(); }},
        {"BitBtn1", [] { return std::make_unique<Sij1Rig>(); }},
        {"WEFSample", [] { return std::make_unique<WefRig>(); }},
        {"JOQSample", [] { return std::make_unique<JoqRig>(); }},
    };
    return rigs;
}

// The sampling loops of the window: each page's loop button, and every
// check-style button that samples (its caption or hint says 采集, 轮询 or
// 快读). The driver page's loops are left out: a driver library of the
// engineer's own speaks to its device, not this tool's receive path.
std::vector<QAbstractButton*> SamplingLoops(TMainForm& form) {
    std::vector<QAbstractButton*> v;
    auto add = [&v](QAbstractButton* b) {
        if (b && std::find(v.begin(), v.end(), b) == v.end()) v.push_back(b);
    };
    for (TPage* page : form.findChildren<TPage*>()) {
        if (page->objectName() == "TabSheet1") continue;
        add(page->LoopButton());
        for (CheckToolButton* b : page->findChildren<CheckToolButton*>()) {
            const QString words = b->text() + " " + b->toolTip();
            if (words.contains("采集") || words.contains("轮询") || words.contains("快读")) add(b);
        }
    }
    return v;
}

// The window with every page registered, on the scaled clock.
class LateTable : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        clock = std::make_unique<ScaledClock>();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        ClearPageRegistrations();
        RegisterAllPages();
        zebtest::FreshUnitDevices();
        form = std::make_unique<TMainForm>();
        form->UnitNoBox->setValue(1);
        form->show();
        QObject::connect(form->MsgWindow->model(), &QAbstractItemModel::rowsInserted, form.get(),
                         [this](const QModelIndex&, int first, int last) {
                             for (int r = first; r <= last; ++r)
                                 failures.push_back(form->MsgWindow->item(r)->text().toStdString());
                         });
    }
    void TearDown() override {
        form.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        clock.reset();
        ui::resetHooks();
    }

    std::vector<QAbstractButton*> loopButtons() const { return SamplingLoops(*form); }

    zebtest::TempDir work;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<ScaledClock> clock;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    std::vector<std::string> failures;
};

// Every loop button the window has is a row of the table.
TEST_F(LateTable, EveryLoopOfTheWindowIsARow) {
    std::vector<std::string> names, unbound;
    for (QAbstractButton* b : loopButtons()) {
        names.push_back(b->objectName().toStdString());
        if (!Rigs().count(names.back())) unbound.push_back(names.back());
    }
    ASSERT_GE(names.size(), 2u);
    for (const auto& [name, rig] : Rigs())
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << name << " is no loop of the window";
    if (!unbound.empty()) {
        std::string list;
        for (const auto& n : unbound)
            list += " " + n;
        GTEST_SKIP() << "loops with no row yet:" << list;
    }
}

// ---- a configuration read with chosen channels late ---------------------------

// The parameter answers of the chosen channels leave 1.5 time-outs after
// their request (the read's and the refresh's): every row shows its own
// channel's record or the read fails, and the refresh writes to no channel
// another's. Each channel holds a lower limit no other has.
float LowerLimit(int channel) {
    return static_cast<float>(200 + channel);
}

std::chrono::milliseconds OneAndAHalfTimeouts(const LoopRig& rig) {
    return std::chrono::milliseconds(rig.timeoutMs() * 3 / 2 / Scale);
}

// What a channel's value is wrong for: another channel's lower limit.
void NotAnothers(std::vector<std::string>& wrong, const std::string& what, int channel, float value,
                 int channels) {
    for (int k = 0; k < channels; ++k)
        if (k != channel && value == LowerLimit(k))
            wrong.push_back(what + " " + std::to_string(channel) + " holds channel " + std::to_string(k) +
                            "'s lower limit");
}

std::string Listed(const std::vector<std::string>& wrong) {
    std::string all;
    for (std::size_t i = 0; i < wrong.size() && i < 8; ++i)
        all += "\n  " + wrong[i];
    return all;
}

TEST_F(LateTable, Qdl3ReadConfigAndRefreshWithChosenChannelsLate) {
    Qdl3Rig rig;
    rig.prepare(*form);
    if (HasFatalFailure()) return;
    constexpr int Channels = sim::TildeSim::Collector::Channels;
    rig.sim->editCollector([](sim::TildeSim::Collector& c) {
        for (int i = 0; i < c.Channels; ++i)
            c.analog[i].values[1] = LowerLimit(i);
    });
    const std::set<int> late = {3, 4};
    rig.sim->setLateFor(
        [late](const std::string& frame) {
            const sim::TildeSim::Request r = sim::TildeSim::Parse(frame);
            return (r.cid2 == 0x6D || r.cid2 == 0x6E) && !r.info.empty() && late.count(r.info[0]) > 0;
        },
        OneAndAHalfTimeouts(rig));
    CommForgetOwed();

    rig.page->QDL3ReadConfig->click();
    std::vector<std::string> wrong;
    for (int c = 0; c < Channels; ++c) {
        bool ok = false;
        const float shown = rig.page->AnalogGrid->Cell(5, c + 1).toFloat(&ok);
        if (ok) NotAnothers(wrong, "row", c, shown, Channels);
        NotAnothers(wrong, "record", c, QDL3Device->GetChannelRecord(c)->FloatAt(3), Channels);
    }
    bool named = false;
    for (const zebtest::DialogCall& box : dialogs.boxes())
        named = named || box.text.rfind("读取第3通道配置时出错", 0) == 0;
    EXPECT_TRUE(named) << "the late channel's read does not fail";

    rig.sim->clearLog();
    rig.page->QDL3RefurbishAll->click();
    const sim::TildeSim::Collector device = rig.sim->collector();
    for (int c = 0; c < Channels; ++c)
        NotAnothers(wrong, "the device's channel", c, device.analog[c].values[1], Channels);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong:" << Listed(wrong);
    // The late answers still on their way are dropped.
    rig.sim->setLateFor({}, 0ms);
}

TEST_F(LateTable, Kej1ReadConfigAndRefreshWithChosenChannelsLate) {
    Kej1Rig rig;
    rig.prepare(*form);
    if (HasFatalFailure()) return;
    const int channels = KEJ1Device->GetChannelCount();
    ASSERT_GT(channels, 31);
    rig.sim->editModel([channels](sim::DollarSim::Model& m) {
        for (int i = 0; i < channels; ++i)
            m.params[i].values[4] = LowerLimit(i);
    });
    const std::set<int> late = {30, 31};
    rig.sim->setLateFor(
        [late](const std::string& frame) {
            const sim::DollarSim::Request r = sim::DollarSim::Parse(frame);
            return !r.info.empty() && late.count(r.info[0]) > 0;
        },
        OneAndAHalfTimeouts(rig));
    CommForgetOwed();

    rig.page->KEJ1ReadConfig->click();
    std::vector<std::string> wrong;
    for (int c = 0; c < channels; ++c)
        NotAnothers(wrong, "record", c, KEJ1Device->GetChannelRecord(c)->FloatAt(6), channels);
    bool named = false;
    for (const zebtest::DialogCall& box : dialogs.boxes())
        named = named || box.text.rfind("读取第30通道配置时出错", 0) == 0;
    EXPECT_TRUE(named) << "the late channel's read does not fail";

    rig.sim->clearLog();
    rig.page->KEJ1RefurbishAll->click();
    const sim::DollarSim::Model device = rig.sim->model();
    for (int c = 0; c < channels; ++c)
        NotAnothers(wrong, "the device's channel", c, device.params[c].values[4], channels);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong:" << Listed(wrong);
    rig.sim->setLateFor({}, 0ms);
}

struct Cell {
    std::string loop; // the loop button's object name
    int period;       // ms, as the engineer sets it
    double factor;    // lateness in time-outs
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.loop << " at " << c.period << " ms, " << c.factor << " time-outs late";
}

class LateCell : public LateTable, public ::testing::WithParamInterface<Cell> {};

TEST_P(LateCell, NoDisplayShowsAnotherRequestsAnswer) {
    const Cell cell = GetParam();
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : loopButtons())
        if (b->objectName().toStdString() == cell.loop) button = b;
    ASSERT_NE(button, nullptr) << cell.loop << " is no sampling loop of the window";
    std::unique_ptr<LoopRig> rig = Rigs().at(cell.loop)();
    rig->prepare(*form);
    if (HasFatalFailure()) return;
    if (rig->calibrates()) {
        // In time, once: what the displays show of their own answers.
        QTimer once;
        QObject::connect(&once, &QTimer::timeout, [&] {
            if (PollSuccessCount >= 3 && button->isChecked()) button->click();
        });
        once.start(5);
        button->click();
        ASSERT_FALSE(button->isChecked());
        ASSERT_GE(PollSuccessCount, 3) << "the loop does not run with a device in time";
        rig->noteOwn();
    }
    const auto late = std::chrono::milliseconds(
        static_cast<long>(cell.factor * static_cast<double>(rig->timeoutMs()) / Scale));
    rig->setLate(late);
    form->Timer1->setInterval(cell.period / static_cast<int>(Scale));
    CommForgetOwed();
    failures.clear();
    dialogs.clear();

    std::vector<std::string> wrong;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { rig->check(wrong); });
    watch.start(5);
    // Enough reads to meet the late answers of earlier ones; the release
    // comes from the event loop once a read's outcome is counted.
    constexpr int Reads = 6;
    const auto limit = Clock::now() + 60s;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if ((PollSuccessCount + PollFailCount >= Reads || Clock::now() >= limit) && button->isChecked())
            button->click();
    });
    stop.start(5);
    button->click();
    stop.stop();
    // The late answers still on their way arrive on a loop that ended.
    const auto after = Clock::now() + late + std::chrono::milliseconds(rig->timeoutMs() / Scale);
    while (Clock::now() < after)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    watch.stop();
    rig->check(wrong);

    const int count = PollCount, ok = PollSuccessCount, failed = PollFailCount;
    std::set<std::string> distinct(wrong.begin(), wrong.end());
    std::string some;
    for (auto it = distinct.begin(); it != distinct.end() && std::distance(distinct.begin(), it) < 5; ++it)
        some += "\n  " + *it;
    EXPECT_TRUE(wrong.empty()) << distinct.size() << " wrong displays, among them:" << some;
    EXPECT_GE(ok + failed, Reads) << "the loop ran too few reads in a minute";
    // A loop released between two reads of a pass may have counted the
    // second before it saw the release: at most that one has no outcome.
    EXPECT_LE(count - (ok + failed), 1) << "reads neither counted a success nor a failure";
    EXPECT_GE(count - (ok + failed), 0);
    if (failed > 0) {
        EXPECT_EQ(form->FailMsg->text(), PollFailText(failed));
    }
    if (ok > 0) {
        EXPECT_EQ(form->SuccessMsg->text(), PollSuccessText(ok));
    }
    // Every failure is named: in the message list, or in the box of a loop
    // that asks whether to go on.
    for (const zebtest::DialogCall& c : dialogs.boxes())
        if (c.caption == "错误信息") failures.push_back(c.text.substr(c.text.rfind('\r') + 1));
    EXPECT_EQ(static_cast<int>(failures.size()), failed) << "a failure without its line";
    std::map<std::string, int> named;
    for (const auto& f : failures) {
        EXPECT_FALSE(f.empty());
        ++named[f];
    }
    // An answer half the time-out late is the request's own.
    if (cell.factor < 1.0) {
        EXPECT_GE(ok, 1) << "no answer in time was taken";
    }
    // A rig that numbers its answers saw them shown.
    if (rig->numberedSeen() >= 0 && ok > 0) {
        EXPECT_GT(rig->numberedSeen(), 0) << "no numbered answer was seen shown";
    }
    EXPECT_FALSE(button->isChecked());
    std::ostringstream row;
    row << cell.loop << " period " << cell.period << " late " << cell.factor << "x: reads " << count
        << ", ok " << ok << ", failed " << failed << ", requests " << rig->requests() << ", wrong "
        << distinct.size();
    for (const auto& [text, n] : named)
        row << " | " << n << "x " << text;
    std::printf("[ table    ] %s\n", row.str().c_str());
}

std::vector<Cell> Cells() {
    std::vector<Cell> v;
    for (const auto& [loop, rig] : Rigs())
        for (int period : {500, 1000, 5000})
            for (double factor : {0.5, 1.2, 2.0, 3.0})
                v.push_back({loop, period, factor});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, LateCell, ::testing::ValuesIn(Cells()), [](const auto& info) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_Period%d_Late%02dTenths", info.param.loop.c_str(), info.param.period,
                  static_cast<int>(info.param.factor * 10 + 0.5));
    return std::string(name);
});

} // namespace
