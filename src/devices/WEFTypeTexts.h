// The texts of the WEF boards' channel type and subtype codes, as the WEF
// page shows them and offers them for editing. One UTF-8 copy of each text:
// the boards hand out pointers to these, and a text chosen on the page is
// matched byte for byte. Only the codes ever reach a board.
#pragma once

inline constexpr int AnalogTypeTextCount = 16;
inline constexpr int SwitchTypeTextCount = 5;

// Analog type codes 0..15.
extern const char* const AnalogTypeTexts[AnalogTypeTextCount];
// The switch channels of the analog boards; the IO outputs' type codes 16..19
// stand for entries 1..4.
extern const char* const SwitchTypeTexts[SwitchTypeTextCount];
// The DI and DO boards; type codes 16..19 stand for entries 1..4.
extern const char* const DIDOTypeTexts[SwitchTypeTextCount];

// The texts that more than one table or board uses, each written once: an
// array, so that every file sees the one copy (and tests may compare addresses).
namespace weftext {
// Analog subtypes (AI, BAT, IO): 0, 3 and 0x20; 1 and 2 are AnalogTypeTexts'.
inline constexpr char SubtypeBlank[] = " ";
inline constexpr char SubtypeAC[] = "交流量信号";
inline constexpr char Invalid[] = "无效";
inline constexpr char Reserved[] = "保留";
inline constexpr char LowAlarm[] = "低电平告警";
inline constexpr char HighAlarm[] = "高电平告警";
// Battery channel types.
inline constexpr char NotMeasured[] = "不测";
inline constexpr char Measured[] = "测量";
inline constexpr char VoltageInput[] = "电压信号输入";
inline constexpr char CurrentInput[] = "电流信号输入";
inline constexpr char SmallVoltage[] = "测量小电压";
inline constexpr char LargeVoltage[] = "测量大电压";
// DI input subtypes 1 and 2.
inline constexpr char DCSwitch[] = "直流开关量";
inline constexpr char ACSwitch[] = "交流开关量";
// DI and DO output subtypes, recognised when set; the first is also the IO
// outputs' switch type 3.
inline constexpr char SwitchOutput[] = "开关量输出";
inline constexpr char PulseOutput[] = "脉冲输出";
} // namespace weftext
