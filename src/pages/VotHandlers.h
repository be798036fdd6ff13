// The handlers the VOT-1 tab and the SIJ-1 tab share: the set-up button, the
// switch and analog reads, the right click on a relay grid and the relay
// popup menu. TMainForm::VotMode picks, once when a handler starts, which
// device (VOT1Device in modes 0 and 1, VOT13Device in mode 2), which grids
// and which parameter window it works on.
//
// How a page joins them:
//   TVotHandlers& h = TVotHandlers::Of(Main());     // one per main window
//   h.Bind(2, {StringGrid9, StringGrid8, StringGrid1});
//   connect(SwitchBtn, &QToolButton::clicked, &h, [&h] { h.VOT1SwitchBtnClick(); });
//   StringGrid1->SetPopupMenu(h.VOTControlMenu);
//   connect(StringGrid1, &TStringGrid::MouseDown, ...h.StringGrid4MouseDown(StringGrid1, ...));
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CommBracket;
class DVEquipment;
class DeviceCommand;
class QAbstractButton;
class QAction;
class QBoxLayout;
class QListWidget;
class QWidget;
class TLampList;
class TMainForm;
class TPopupMenu;
class TStringGrid;

// The three grids of a mode: analog values (rows 1..9), switch states
// (rows 1..10), relay states (rows 0..7); lamps in column 2.
struct VotView {
    TStringGrid* analog = nullptr;
    TStringGrid* switches = nullptr;
    TStringGrid* relays = nullptr;
};

// Fixed notation with three decimals (a value of 100 shows as "100.000").
QString VotFixedText(double value);
// The number format a device keeps a typed value in.
enum class VotFloatFormat {
    ExpMantissa, // the VOT-1 collector's blocks
    Ieee,        // the SIJ-1 collector's channels and switching block
};
// A typed number: the text's leading decimal number in "." notation ("12.5",
// "-3", "1e3"; 0 when it has none), or nothing when the device's number
// format cannot hold it (1e40 as a single, 2^32 in the exponent-mantissa
// form): such a number is never cast into the value.
std::optional<float> VotTypedFloat(const QString& text, VotFloatFormat format);

// VotTypedFloat of an edit's text at the moment it is sent: nothing, after a
// box naming where, when the device cannot hold it.
std::optional<float> VotFloatToSend(const QString& where, const QString& text, VotFloatFormat format);

// The numbers a window refused as they were typed, each by the name of its
// cell or edit as the window shows it ("模拟通道0 上限值"). A cell's edit
// stores at every keystroke, so on the way to "1e40" it stored "1e4": a
// refusal puts back the value the cell had when its edit began (the first
// keystroke since it was last shown from its value). While a refusal
// stands, what the cell shows is not what the device would get: the
// window's writes refuse before anything is sent, naming it. Take() at each
// edit, Clear() when the cell is shown from its value again.
class VotTypedEntries {
public:
    // The value to store for text typed into where, whose value is now
    // current: the typed number, or (refused, and the status line says so
    // at once) the value the cell had when its edit began.
    float Take(const QString& where, const QString& text, VotFloatFormat format, float current);
    void Clear(const QString& where);
    void ClearAll();
    // True when none stands; else a box names the first, and false.
    bool NoneStanding() const;
    bool Standing(const QString& where) const;

private:
    std::vector<std::pair<QString, QString>> refused_; // where, text
    std::vector<std::pair<QString, float>> begun_;     // where, its value when its edit began
};

// The lamp rules: an alarm code's lamp (-1 when it lies beyond the lamp
// list) and a relay status's lamp.
int VotAlarmLamp(int code);
int VotRelayLamp(int status);

// The lamp legend of the "指示灯含义" sheets: each lamp with its meaning.
void FillVotLampLegend(QListWidget* list, const TLampList& images);

// One of the three value grids of a VOT-1 or SIJ-1 page (relays, analog
// values, switch states) in its titled box, added to `into`.
TStringGrid* AddVotGrid(QWidget* owner, const char* name, const char* group, int rows, int fixedRows,
                        QBoxLayout* into);

// The relay map of the VOT-1 and SIJ-1 parameter windows ("StringGrid2"): a
// caption column two cells wide, then square cells, with its popup
// ("PopupMenu1": "SetOn" "选通", "SetOff" "不选通") in place. The window
// connects the items; each window gives them its own meaning.
struct RelayMap {
    TStringGrid* grid = nullptr;
    TPopupMenu* menu = nullptr;
    QAction* on = nullptr;
    QAction* off = nullptr;
};
RelayMap MakeRelayMap(QWidget* owner, int columns, int rows, int cell);

class TVotHandlers : public QObject {
    Q_OBJECT
public:
    static constexpr int AnalogRows = 9;
    static constexpr int SwitchRows = 10;
    static constexpr int Relays = 8;
    // The alarm status buffer of ReadAlarmStatus.
    static constexpr std::size_t AlarmBufferSize = 100;

    // The texts of the system.
    static const char* const JumperText;      // "请将跳线JP1由DEBUG跳至NORMAL\r"
    static const char* const SelfControlHint; // "\r提示:VOT自控方式下不允许遥控。"

    // The handlers of main (created with it on first use).
    static TVotHandlers& Of(TMainForm& main);

    // The grids of mode 0..2 (the VOT-1 tab binds 0 and 1, the SIJ-1 tab 2).
    void Bind(int mode, const VotView& view);
    VotView View(int mode) const;
    // The device of a mode: VOT1Device in 0 and 1, VOT13Device in 2.
    static DVEquipment* Device(int mode);
    // The parameter window of a mode (null when there is none).
    static QWidget* SetupWindow(int mode);

    // The relay popup of both relay grids.
    TPopupMenu* VOTControlMenu = nullptr;
    QAction* VOT1Out1 = nullptr;     // "继电器吸合"
    QAction* VOT1Out0 = nullptr;     // "继电器断开"
    QAction* VOT1OutPulse = nullptr; // "发1秒脉冲"

    // Handlers (TMainForm's in the system's naming).
    void VOT1SetBtnClick();
    void VOT1SwitchBtnClick(QObject* Sender = nullptr);
    void VOT1AnalogBtnClick(QObject* Sender = nullptr);
    void StringGrid4MouseDown(TStringGrid* grid, Qt::MouseButton Button, int Y);
    void VOT1Out1Click(QAction* item);

    // The displays, shared with the VOT-1 polling loop.
    static void ShowAnalog(const VotView& view, DVEquipment& device);
    static void ShowSwitches(const VotView& view, DVEquipment& device);
    // Reads the alarm status and draws the lamps of the parts asked for,
    // each from a code the answer held (a code it did not hold clears its
    // lamp). False when the read failed (no lamp changed).
    static bool AlarmLamps(const VotView& view, DVEquipment& device, bool analog, bool switches);
    // Clears the alarm lamps of the analog and switch grids.
    static void ClearAlarmLamps(const VotView& view);
    // One pass of a polling loop on mode's device into view: the analog read,
    // a 200 ms pause, the switch read and, in mode 2, the alarm lamps. Each
    // read counts in the shared counters; a failed read asks whether to go
    // on, and Cancel releases button. Releasing button (or the bracket ended
    // from outside) before the switch read ends the pass there.
    void SamplePass(int mode, const VotView& view, QAbstractButton* button);
    // True when the last answer was the debug-jumper "~M3" + CR (the jumper
    // message is then shown).
    bool JumperTest(DVEquipment& device);
    // The device's error text, or the jumper message when it applies, with
    // prefix before the error text.
    void ReportFailure(DeviceCommand& cmd, DVEquipment& device, const QString& prefix);

private:
    void ReadOnce(QObject* Sender, bool analog, const QString& failure);
    explicit TVotHandlers(TMainForm& main);

    TMainForm& main_;
    VotView views_[3];
};
