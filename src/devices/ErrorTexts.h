// One error numbering for the whole tool: codes 0 to 10 carry a device's
// return code, 11 to 34 the tool's own faults, 160 a text composed at run
// time and 239 a board's "other error". Every device class leaves one of
// these in its object and turns it into text through GetErrorText.
#pragma once

#include <string>

namespace err {
inline constexpr int Normal = 0;
inline constexpr int DeviceChecksum = 1;
inline constexpr int DeviceCommandFormat = 2;
inline constexpr int DeviceInvalidCommand = 3;
inline constexpr int DeviceInvalidData = 4;
inline constexpr int DeviceOperationFailed = 5;
inline constexpr int DeviceOther = 6;
inline constexpr int DeviceInvalidCid = 7;
inline constexpr int DeviceDataLength = 8;
inline constexpr int DeviceInvalidChannel = 9;
inline constexpr int DeviceNotPermitted = 10;
inline constexpr int NoAnswer = 11;    // nothing received
inline constexpr int ModemEcho = 12;   // the answer is our own request
inline constexpr int BadChecksum = 13; // integrity of the answer
inline constexpr int NoEnd = 14;       // characters but no CR
inline constexpr int PacketError = 15;
inline constexpr int BadHeader = 16;        // wrong start character
inline constexpr int LengthOutOfRange = 17; // a count out of range
inline constexpr int PacketTypeMixed = 18;
inline constexpr int DataJump = 19;
inline constexpr int BadAddress = 20; // another device answered, or a bad address
inline constexpr int BadReplyCommand = 21;
inline constexpr int PortInitFailed = 22;
inline constexpr int SendFailed = 23;
inline constexpr int PathNotFound = 24;
inline constexpr int CannotCreateFile = 25;
inline constexpr int ZruRefused = 26;
inline constexpr int DataFormat = 27;
inline constexpr int NotSupported = 28;
inline constexpr int UpperNotAboveLower = 29;
inline constexpr int CommandFailed = 30;
inline constexpr int EpromWriteFailed = 31;
inline constexpr int JoqTooManySignals = 32;
inline constexpr int GuxSampleFailed = 33;
// A well-formed frame whose INFO length or layout is not that of the answer
// to the request it came for: most often a late answer to an earlier one.
inline constexpr int AnswerMismatch = 34;
inline constexpr int Custom = 160;     // the text is CustomErrorText
inline constexpr int BoardOther = 239; // return code 0xEF of boards and the JOQ
} // namespace err

inline constexpr int ErrorTextCount = 35;
inline constexpr int RtnTextCount = 8;

// Texts of codes 0..34 (index = code).
extern const char* const ErrorTexts[ErrorTextCount];
// Texts of the device protocol's return codes 0..7 (boards and the JOQ).
extern const char* const RtnTexts[RtnTextCount];
// The text of code 160, composed by the operation that fails with it.
extern std::string CustomErrorText;

// "R:其它错误": the text of every code the tables do not name.
extern const char* const OtherErrorText;
// Text of a code by the rule of the device classes that keep the base text:
// 160 the custom text, 0..31 and 34 the table, anything else OtherErrorText.
std::string ErrorTextOf(int code);
