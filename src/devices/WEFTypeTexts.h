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

// The texts that more than one table or board uses, each written once.
namespace weftext {
// Analog subtypes (AI, BAT, IO): 0, 3 and 0x20; 1 and 2 are AnalogTypeTexts'.
inline constexpr const char* SubtypeBlank = " ";
inline constexpr const char* SubtypeAC = "交流量信号";
inline constexpr const char* Invalid = "无效";
inline constexpr const char* Reserved = "保留";
inline constexpr const char* LowAlarm = "低电平告警";
inline constexpr const char* HighAlarm = "高电平告警";
// Battery channel types.
inline constexpr const char* NotMeasured = "不测";
inline constexpr const char* Measured = "测量";
inline constexpr const char* VoltageInput = "电压信号输入";
inline constexpr const char* CurrentInput = "电流信号输入";
inline constexpr const char* SmallVoltage = "测量小电压";
inline constexpr const char* LargeVoltage = "测量大电压";
// DI input subtypes 1, 2 and 10..15.
inline constexpr const char* DCSwitch = "直流开关量";
inline constexpr const char* ACSwitch = "交流开关量";
inline constexpr const char* InfraredHold[6] = {
    "红外,保持10S", "红外,保持30S",   "红外,保持60S",
    "红外,保持90S", "红外,保持2分钟", "红外,告警可保持到开关量读出为止",
};
// DI and DO output subtypes, recognised when set; the first is also the IO
// outputs' switch type 3.
inline constexpr const char* SwitchOutput = "开关量输出";
inline constexpr const char* PulseOutput = "脉冲输出";
} // namespace weftext
