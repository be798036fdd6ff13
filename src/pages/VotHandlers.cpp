#include "pages/VotHandlers.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/StringGrid.h"
#include "comm/LineLedger.h"
#include "devices/Codecs.h"
#include "devices/NumberText.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "platform/ui_hooks.h"

#include <QBoxLayout>
#include <QGroupBox>

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

const char* const TVotHandlers::JumperText = "请将跳线JP1由DEBUG跳至NORMAL\r";
const char* const TVotHandlers::SelfControlHint = "\r提示:VOT自控方式下不允许遥控。";

namespace {

// The answer of a collector whose JP1 jumper sits in its DEBUG position.
constexpr const char* JumperAnswer = "~M3\r";
constexpr int RelayRecordBase = 10;
// The device's code for a relay command refused while it controls its
// relays itself.
constexpr int SelfControlError = 10;
// What the pulse keeps the relay closed, and the relay command's parameter.
constexpr unsigned PulseMs = 1000;
constexpr int OutputParameter = 100;
constexpr int ActionOpen = 0;
constexpr int ActionClose = 1;
constexpr int ActionPulse = 2;
// Alarm status buffer: byte 0 says 9 analog codes follow, byte 10 that 10
// switch codes follow.
constexpr std::size_t AnalogCountByte = 0;
constexpr std::size_t SwitchCountByte = 10;
// The pause between the analog and the switch read of a polling pass.
constexpr unsigned PassPauseMs = 200;

// The lamp legend: image and meaning.
struct LegendRow {
    int image;
    const char* text;
};
constexpr LegendRow Legend[] = {
    {TLampList::LampNormal, "正常"},
    {TLampList::LampBelowLower, "低于下限"},
    {TLampList::LampAboveUpper, "高于上限"},
    {TLampList::LampFault, "故障"},
    {TLampList::LampUnused, "未用"},
    {TLampList::LampRelayOpen, "继电器断开"},
    {TLampList::LampRelayClosed, "继电器接通"},
};

bool validMode(int mode) {
    return mode >= 0 && mode <= 2;
}

} // namespace

QString VotFixedText(double value) {
    if (std::fabs(value) >= 1e9) return QString::asprintf("%.8E", value);
    return QString::asprintf("%.3f", value);
}

std::optional<float> VotTypedFloat(const QString& text, VotFloatFormat format) {
    bool found = false, inRange = false;
    const float value = LeadingFloat(text.toStdString(), found, inRange);
    if (!inRange) return std::nullopt;
    if (format == VotFloatFormat::ExpMantissa && !ExpMantissaHolds(value)) return std::nullopt;
    return value;
}

namespace {

QString OutOfRangeText(const QString& where, const QString& text, const char* tail) {
    return where + QString::fromUtf8("：“") + text + QString::fromUtf8("”超出设备数值范围，") +
           QString::fromUtf8(tail);
}

} // namespace

std::optional<float> VotFloatToSend(const QString& where, const QString& text, VotFloatFormat format) {
    const std::optional<float> value = VotTypedFloat(text, format);
    if (!value && MainForm)
        MainForm->ShowStatus(OutOfRangeText(where, text, "请改正后再操作"), StatusKind::Failure);
    return value;
}

float VotTypedEntries::Take(const QString& where, const QString& text, VotFloatFormat format, float current) {
    auto begun =
        std::find_if(begun_.begin(), begun_.end(), [&where](const auto& e) { return e.first == where; });
    if (begun == begun_.end()) begun = begun_.insert(begun_.end(), {where, current});
    const float before = begun->second;
    std::erase_if(refused_, [&where](const auto& e) { return e.first == where; });
    if (const std::optional<float> value = VotTypedFloat(text, format)) return *value;
    refused_.emplace_back(where, text);
    if (MainForm) MainForm->ShowStatus(OutOfRangeText(where, text, "未被接受"), StatusKind::Line);
    return before;
}

void VotTypedEntries::Clear(const QString& where) {
    std::erase_if(refused_, [&where](const auto& e) { return e.first == where; });
    std::erase_if(begun_, [&where](const auto& e) { return e.first == where; });
}

void VotTypedEntries::ClearAll() {
    refused_.clear();
    begun_.clear();
}

bool VotTypedEntries::Standing(const QString& where) const {
    return std::any_of(refused_.begin(), refused_.end(),
                       [&where](const auto& e) { return e.first == where; });
}

bool VotTypedEntries::NoneStanding() const {
    if (refused_.empty()) return true;
    const auto& [where, text] = refused_.front();
    if (MainForm) MainForm->ShowStatus(OutOfRangeText(where, text, "请改正后再操作"), StatusKind::Failure);
    return false;
}

int VotAlarmLamp(int code) {
    const int lamp = TLampList::AlarmLamp(code);
    return TLampList::HasLamp(lamp) ? lamp : -1;
}

int VotRelayLamp(int status) {
    return status == 0 ? TLampList::LampRelayOpen : TLampList::LampRelayClosed;
}

void FillVotLampLegend(QListWidget* list, const TLampList& images) {
    for (const LegendRow& row : Legend)
        new QListWidgetItem(images.Icon(row.image), QString::fromUtf8(row.text), list);
}

TStringGrid* AddVotGrid(QWidget* owner, const char* name, const char* group, int rows, int fixedRows,
                        QBoxLayout* into) {
    auto* box = new QGroupBox(QString::fromUtf8(group), owner);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    // Name, value and lamp.
    auto* g = new TStringGrid(3, rows, box, 1, fixedRows);
    g->setObjectName(name);
    g->SetDefaultRowHeight(18);
    g->SetColWidth(0, 110);
    g->SetColWidth(1, 80);
    g->SetColWidth(2, 24);
    boxLayout->addWidget(g);
    into->addWidget(box, 1);
    return g;
}

RelayMap MakeRelayMap(QWidget* owner, int columns, int rows, int cell) {
    RelayMap map;
    map.grid = new TStringGrid(columns, rows, owner, 1, 0);
    map.grid->setObjectName("StringGrid2");
    map.grid->SetDefaultRowHeight(cell);
    map.grid->SetColWidth(0, cell * 2);
    for (int c = 1; c < columns; ++c)
        map.grid->SetColWidth(c, cell);
    map.menu = new TPopupMenu(owner);
    map.menu->setObjectName("PopupMenu1");
    map.on = map.menu->addAction(QString::fromUtf8("选通"));
    map.on->setObjectName("SetOn");
    map.off = map.menu->addAction(QString::fromUtf8("不选通"));
    map.off->setObjectName("SetOff");
    map.grid->SetPopupMenu(map.menu);
    // Every channel and relay of the map in sight.
    map.grid->SetShowAllCells(true);
    return map;
}

TVotHandlers::TVotHandlers(TMainForm& main) : QObject(&main), main_(main) {
    setObjectName("VotHandlers");
    VOTControlMenu = new TPopupMenu(&main);
    VOTControlMenu->setObjectName("VOTControlMenu");
    auto add = [this](const char* name, const char* caption) {
        QAction* a = VOTControlMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, a] { VOT1Out1Click(a); });
        return a;
    };
    VOT1Out1 = add("VOT1Out1", "继电器吸合");
    VOT1Out0 = add("VOT1Out0", "继电器断开");
    VOT1OutPulse = add("VOT1OutPulse", "发1秒脉冲");
}

TVotHandlers& TVotHandlers::Of(TMainForm& main) {
    if (auto* h = main.findChild<TVotHandlers*>("VotHandlers", Qt::FindDirectChildrenOnly)) return *h;
    return *new TVotHandlers(main);
}

void TVotHandlers::Bind(int mode, const VotView& view) {
    if (validMode(mode)) views_[mode] = view;
}

VotView TVotHandlers::View(int mode) const {
    return validMode(mode) ? views_[mode] : VotView{};
}

DVEquipment* TVotHandlers::Device(int mode) {
    if (mode == 0 || mode == 1) return VOT1Device;
    if (mode == 2) return VOT13Device;
    return nullptr;
}

QWidget* TVotHandlers::SetupWindow(int mode) {
    if (mode == 0) return VOT1CfgSet1Form;
    if (mode == 1) return VOT1CfgSet2Form;
    if (mode == 2) return VOT1CfgSet3Form;
    return nullptr;
}

// ---- displays ---------------------------------------------------------------

void TVotHandlers::ShowAnalog(const VotView& view, DVEquipment& device) {
    if (!view.analog) return;
    for (int i = 0; i < AnalogRows; ++i)
        if (const ChannelRecord* rec = device.GetChannelRecord(i))
            view.analog->SetCell(1, i + 1, VotFixedText(rec->FloatAt(0)));
}

void TVotHandlers::ShowSwitches(const VotView& view, DVEquipment& device) {
    if (view.switches)
        for (int i = 0; i < SwitchRows; ++i)
            if (const SwitchRecord* rec = device.GetSwitchRecord(i))
                view.switches->SetCell(
                    1, i + 1, rec->status == 0x20 ? QString::fromUtf8("未用") : QString::number(rec->status));
    if (view.relays)
        for (int i = 0; i < Relays; ++i)
            if (const SwitchRecord* rec = device.GetSwitchRecord(RelayRecordBase + i)) {
                view.relays->SetCell(1, i, QString::number(rec->status));
                view.relays->SetLamp(2, i, VotRelayLamp(rec->status));
            }
}

bool TVotHandlers::AlarmLamps(const VotView& view, DVEquipment& device, bool analog, bool switches) {
    // Zeroed first: a short answer leaves no older codes to be drawn.
    std::uint8_t buffer[AlarmBufferSize] = {};
    const bool ok = device.ReadAlarmStatus(buffer, sizeof buffer);
    if (!ok) return false;
    // The bytes the answer held after its first INFO byte; the zeros beyond
    // them are no codes.
    const std::size_t info = device.Info().byteCount();
    const std::size_t held = std::min(info > 0 ? info - 1 : 0, sizeof buffer);
    auto lamp = [&](std::size_t at) { return at < held ? VotAlarmLamp(buffer[at]) : -1; };
    if (analog && view.analog && held > AnalogCountByte && buffer[AnalogCountByte] == AnalogRows)
        for (int i = 0; i < AnalogRows; ++i)
            view.analog->SetLamp(2, i + 1, lamp(AnalogCountByte + 1 + static_cast<std::size_t>(i)));
    if (switches && view.switches && held > SwitchCountByte && buffer[SwitchCountByte] == SwitchRows)
        for (int i = 0; i < SwitchRows; ++i)
            view.switches->SetLamp(2, i + 1, lamp(SwitchCountByte + 1 + static_cast<std::size_t>(i)));
    return true;
}

void TVotHandlers::ClearAlarmLamps(const VotView& view) {
    if (view.analog)
        for (int i = 0; i < AnalogRows; ++i)
            view.analog->SetLamp(2, i + 1, -1);
    if (view.switches)
        for (int i = 0; i < SwitchRows; ++i)
            view.switches->SetLamp(2, i + 1, -1);
}

void TVotHandlers::SamplePass(int mode, const VotView& view, QAbstractButton* button) {
    DVEquipment* device = Device(mode);
    if (!device) return;
    auto stop = [button] { SetButtonDown(button, false); };
    const PassWatch watch(main_);
    auto askGoOn = [&](const char* prefix, DVEquipment& d) {
        // Stopped by the reset item: the device did not fail, and the loop
        // ends anyway.
        if (watch.Stopped()) return false;
        // Cut by the lost link: nothing will answer; the loop's end names it
        // instead of a box that asks whether to go on.
        if (watch.LinkLost()) return false;
        return ui::dialogs().messageBox(prefix + watch.ErrorText(&d).toStdString(), "错误信息",
                                        ui::MB_OKCANCEL | ui::MB_ICONERROR) == ui::IDOK;
    };

    main_.CountRead();
    main_.ShowProgress("正在采集模拟量化数据...");
    const bool analogOk = device->ReadQuantized();
    main_.CountOutcome(analogOk);
    if (analogOk) {
        ShowAnalog(view, *device);
    } else if (!JumperTest(*device) && !askGoOn("采集量化数据不成功\r错误信息:\r", *device)) {
        stop();
        return;
    }
    // A read that gave up leaves its answer owed: the pass ends here, and the
    // loop starts the next one once nothing is owed.
    if (!analogOk && CommOwedAnswers() > 0) return;

    ProcessMessages();
    DelayWithMessages(PassPauseMs);
    main_.CountRead();
    main_.ShowProgress("正在采集开关量数据...");
    ProcessMessages();
    if (!button || !button->isChecked() || main_.CurrentBracket() == 0) return;

    const bool switchOk = device->ReadDigital();
    main_.CountOutcome(switchOk);
    if (switchOk) {
        ShowSwitches(view, *device);
    } else if (!askGoOn("采集开关量数据不成功\r错误信息:\r", *device)) {
        stop();
        return;
    }
    if (!switchOk && CommOwedAnswers() > 0) return;

    if (mode >= 2) {
        main_.ShowProgress("正在取告警状态数据...");
        ProcessMessages();
        if (AlarmLamps(view, *device, true, true)) {
            main_.ShowStatus("OK", StatusKind::Progress);
        } else {
            // Lamps of an earlier pass would pass for this one's.
            ClearAlarmLamps(view);
            main_.ShowStatus("取告警状态不成功:" + watch.ErrorText(device), StatusKind::Progress);
        }
    }
}

bool TVotHandlers::JumperTest(DVEquipment& device) {
    if (std::strncmp(device.GetRecvBuffer(), JumperAnswer, std::strlen(JumperAnswer)) != 0) return false;
    main_.ShowStatus(JumperText, StatusKind::Failure);
    return true;
}

void TVotHandlers::ReportFailure(DeviceCommand& cmd, DVEquipment& device, const QString& prefix) {
    if (!cmd.Stopped() && JumperTest(device)) return;
    cmd.Fail(prefix);
}

// ---- handlers ---------------------------------------------------------------

void TVotHandlers::VOT1SetBtnClick() {
    // The parameter windows work on the mode's device object.
    if (!DevicePresent(main_, main_.VotMode == 2 ? static_cast<SampleBase*>(VOT13Device) : VOT1Device))
        return;
    if (QWidget* w = SetupWindow(main_.VotMode)) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void TVotHandlers::VOT1SwitchBtnClick(QObject* Sender) {
    ReadOnce(Sender, false, QString::fromUtf8("开关量数据不成功\r错误信息:\r"));
}

void TVotHandlers::VOT1AnalogBtnClick(QObject* Sender) {
    ReadOnce(Sender, true, QString::fromUtf8("采集量化数据不成功\r错误信息:\r"));
}

// One read of the analog values or the switch states under its own bracket,
// shown in the current mode's grids (with the SIJ-1's alarm lamps).
void TVotHandlers::ReadOnce(QObject* Sender, bool analog, const QString& failure) {
    const int mode = main_.VotMode;
    DVEquipment* device = Device(mode);
    const VotView view = View(mode);
    DeviceCommand cmd(main_, Sender, device);
    // The device's own text, as the collector pages have always said it.
    cmd.InitError({});
    if (!cmd.Begin()) return;
    if (analog ? device->ReadQuantized() : device->ReadDigital()) {
        if (analog)
            ShowAnalog(view, *device);
        else
            ShowSwitches(view, *device);
        if (mode == 2) AlarmLamps(view, *device, analog, !analog);
    } else {
        ReportFailure(cmd, *device, failure);
    }
}

void TVotHandlers::StringGrid4MouseDown(TStringGrid* grid, Qt::MouseButton Button, int Y) {
    if (!grid || Button != Qt::RightButton) return;
    const int row = grid->MouseRow(Y);
    // Below the eighth relay the earlier selection stays.
    if (row < 0 || row >= Relays) return;
    grid->SetSelection({1, row, 1, row});
}

void TVotHandlers::VOT1Out1Click(QAction* item) {
    const int mode = main_.VotMode;
    DVEquipment* device = Device(mode);
    DeviceCommand cmd(main_, item, device);
    cmd.InitError({});
    // Without the device not even the states are read afterwards.
    if (!cmd.Ready()) return;
    auto* grid = qobject_cast<TStringGrid*>(VOTControlMenu->PopupComponent());
    if (grid) {
        const VotView view = View(mode);
        if (!cmd.Begin()) return;
        {
            const int row = grid->Selection().Top;
            const int relay = row + 1;
            const bool pulse = item == VOT1OutPulse;
            int action = item == VOT1Out1 ? ActionClose : ActionOpen;
            if (pulse) action = mode == 0 ? ActionClose : ActionPulse;
            if (!device->ControlOutput(relay, action, OutputParameter)) {
                if (cmd.Stopped() || !JumperTest(*device))
                    cmd.Fail({}, device->GetError() == SelfControlError ? QString::fromUtf8(SelfControlHint)
                                                                        : QString());
            } else {
                bool opened = true;
                if (pulse && (mode == 0 || mode == 1)) {
                    // A stop from here on leaves the relay closed: the stop's
                    // line says so.
                    cmd.Step("已闭合继电器" + QString::number(relay));
                    if (view.relays) view.relays->SetLamp(2, row, TLampList::LampRelayClosed);
                    ProcessMessages();
                    DelayWithMessages(PulseMs);
                    // The relay must open again: a failure is said, not
                    // covered by a success.
                    opened = device->ControlOutput(relay, ActionOpen, OutputParameter);
                    if (opened) {
                        if (view.relays) view.relays->SetLamp(2, row, TLampList::LampRelayOpen);
                    } else {
                        cmd.Fail();
                    }
                }
                if (opened) {
                    main_.ShowStatus("操作成功", StatusKind::PanelShown);
                    if (device->ReadDigital()) ShowSwitches(view, *device);
                    main_.ShowStatus("操作成功", StatusKind::Success);
                }
            }
        }
    }
    const bool stopped = cmd.Stopped();
    const bool linkLost = cmd.Bracket().LinkLost();
    cmd.End();
    // Stopped by the reset item: no new exchange with a collector that may
    // hang, and the stop's line stays the last word. Cut by the lost link:
    // that was said once, and a read now would only be refused in a second box.
    if (stopped || linkLost) return;
    // The states as they are now.
    VOT1SwitchBtnClick();
}
