/*
 * Implements the board-kind table and its lookups, the CID1 rule and the commands every WEF board
 * shares. Each command sends its CID2, with or without INFO bytes, through Exchange or
 * ExchangeData and then reads the answer's INFO through Info(). The base class keeps no channel
 * records, so its type, subtype and stored-code hooks answer "none" or "not supported" until a
 * channel board overrides them. Relation reads build alarmRelation and orMask input by input, and
 * input 0 starts the mask afresh.
 */
#include "devices/WEFBoard.h"

#include "devices/WEFGuardCodes.h"

#include <cstring>

namespace {

// CID2 of the common board commands.
constexpr int CidAlarmStatus = 0x44;
constexpr int CidReadDateTime = 0x4D;
constexpr int CidSetClock = 0x4E;
constexpr int CidProtocolVersion = 0x4F;
constexpr int CidMakerInfo = 0x51;
constexpr int CidWriteModem = 0xE0;
constexpr int CidReadModem = 0xE1;
constexpr int CidWriteShift = 0xE8;
constexpr int CidReadShift = 0xE9;
constexpr int CidSetRelation = 0xEA;
constexpr int CidReadRelation = 0xEB;
constexpr int CidSetMode = 0xEC;
constexpr int CidReadMode = 0xED;
constexpr int CidReset = 0xEF;
constexpr int CidWriteParams = 0xE4;

// The return code of a board that does not know a command ("CID2无效").
constexpr int RtnUnknownCommand = 4;

constexpr std::size_t ClockBytes = 7;
constexpr std::size_t DateTimeBytes = 7;
constexpr int Outputs = 3; // the relay outputs an alarm input can drive

const char* const BoardOtherText = "其它错误";

} // namespace

// ---- board kinds ---------------------------------------------------------------

const WEFBoardKind WEFBoardKinds[wefkind::Count] = {
    {wefkind::CPUA, "CPUA", "CPUA板", 0, {0x30, 0}},  {wefkind::AI, "AI", "AI板", 13, {0x01, 0x34}},
    {wefkind::DI, "DI", "DI板", 14, {0x02, 0x38}},    {wefkind::DO, "DO", "DO板", 12, {0x03, 0x3C}},
    {wefkind::BAT, "BAT", "BAT板", 30, {0x04, 0x46}}, {wefkind::VOT, "VOT", nullptr, -1, {0x31, 0}},
    {wefkind::IO, "IO", "IO板", 16, {0x35, 0}},       {wefkind::NYB, "NYB", nullptr, -1, {0, 0}},
};

// VOT and NYB have a null type name in the table, so they give null here just as an out-of-range
// kind does.
const char* WEFBoardTypeName(int kind) {
    return kind >= 0 && kind < wefkind::Count ? WEFBoardKinds[kind].typeName : nullptr;
}

// Code 0 is refused before the loop because the table uses 0 for "no second code" (CPUA, VOT, IO)
// and for both of NYB's codes. Without this check, 0 would match CPUA. Code 0x34 matches AI's
// second code and gives 1.
int WEFKindOfBoardCode(std::uint8_t code) {
    if (code == 0) return -1;
    for (const auto& k : WEFBoardKinds)
        if (k.boardCodes[0] == code || k.boardCodes[1] == code) return k.kind;
    return -1;
}

// For example, unit VER 0x20 with kind BAT gives 0x46, and with kind AI gives 0x90; unit VER 0
// gives 0x41 for every kind.
std::uint8_t WEFCid1For(std::uint8_t unitVer, int kind) {
    if (unitVer == 0) return 0x41;
    return kind == wefkind::BAT ? 0x46 : 0x90;
}

// ---- WEF_CPUABoard ---------------------------------------------------------------

WEF_CPUABoard::WEF_CPUABoard() {
    kind = wefkind::CPUA;
    // With no channels, ValidChannel refuses every channel on the base board, so CodeIn gives -1
    // for any c.
    channelCount = 0;
}

void WEF_CPUABoard::ApplyCid1Rule(std::uint8_t unitVer, int testedKind) {
    SetVer(unitVer);
    SetCid1(WEFCid1For(unitVer, testedKind));
}

// The board-other and custom codes are tested before the ranges, so they win over any range they
// might fall into.
std::string WEF_CPUABoard::GetErrorText() {
    if (errorCode == err::BoardOther) return BoardOtherText;
    if (errorCode == err::Custom) return CustomErrorText;
    if (errorCode >= 0 && errorCode < RtnTextCount) return RtnTexts[errorCode];
    if (errorCode >= RtnTextCount && errorCode < 32) return ErrorTexts[errorCode];
    if (errorCode == err::AnswerMismatch) return ErrorTexts[errorCode];
    return OtherErrorText;
}

AnswerShape WEF_CPUABoard::ExpectedAnswer(int command) const {
    // The lengths count twice the bytes, as the INFO offsets do elsewhere: 14 for the 7 date-time
    // bytes and 36 for the 18-byte switching block.
    if (command == CidReadDateTime) return AnswerShape::Exactly(2 * static_cast<int>(DateTimeBytes));
    if (command == CidReadShift) return AnswerShape::Exactly(2 * static_cast<int>(ShiftConfig::Size));
    return AnswerShape::Any();
}

std::string WEF_CPUABoard::GetTypeName() {
    const char* name = WEFBoardTypeName(kind);
    return name != nullptr ? name : "";
}

bool WEF_CPUABoard::ReadAlarmStatus(std::uint8_t* buffer, std::size_t size) {
    if (!Exchange(CidAlarmStatus)) return false;
    const std::size_t bytes = Info().byteCount();
    // The first INFO byte is skipped. An INFO of 5 bytes gives 4, cut down to size; an empty INFO
    // gives 0, so nothing is copied.
    std::size_t n = bytes > 0 ? bytes - 1 : 0;
    if (n > size) n = size;
    if (n > 0 && buffer != nullptr) Info().copyBytes(1, n, buffer);
    return true;
}

bool WEF_CPUABoard::SetClock(const void* data, std::size_t size) {
    // Only exactly 7 bytes are sent; a null pointer is refused in the same way.
    if (data == nullptr || size != ClockBytes) return SetError(err::LengthOutOfRange);
    return ExchangeData(CidSetClock, static_cast<const std::uint8_t*>(data), ClockBytes);
}

bool WEF_CPUABoard::ReadProtocolVersion() {
    if (!Exchange(CidProtocolVersion)) return false;
    // VER is taken from the two hex characters right after the leading '~' of the answer frame.
    ver = HexToByte(recvBuffer[1], recvBuffer[2]);
    return true;
}

bool WEF_CPUABoard::Reset() {
    // Only the first two bytes of the confirmation code go out.
    return ExchangeData(CidReset, wefguard::ResetConfirmation.data(), 2);
}

int WEF_CPUABoard::GetInfoByte(int i) {
    if (i < 0 || i >= WEFBoardInfo::Count) return -1;
    return boardInfo.bytes[static_cast<std::size_t>(i)];
}

bool WEF_CPUABoard::ReadDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) {
    if (!Exchange(CidReadDateTime)) return false;
    std::uint8_t b[DateTimeBytes];
    if (!Info().copyBytes(0, DateTimeBytes, b)) return SetError(err::LengthOutOfRange);
    // The year is big-endian: bytes 0x01 0x02 give 258.
    year = b[0] << 8 | b[1];
    month = b[2];
    day = b[3];
    hour = b[4];
    minute = b[5];
    second = b[6];
    return true;
}

const char* WEF_CPUABoard::GetTypeText(int, int) {
    return nullptr;
}
bool WEF_CPUABoard::SetTypeText(int, std::string_view) {
    return NotSupported();
}
std::uint8_t WEF_CPUABoard::GetSubtype(int c) {
    // The base StoredCode is always -1, so on this class every call reports not supported and
    // returns 0.
    const int subtype = StoredCode(c, true);
    if (subtype < 0) {
        NotSupported();
        return 0;
    }
    return static_cast<std::uint8_t>(subtype);
}
const char* WEF_CPUABoard::GetSubtypeText(int, int) {
    return nullptr;
}
bool WEF_CPUABoard::SetSubtypeText(int, std::string_view) {
    return NotSupported();
}
// GetCodeText: with the texts (WEFTypeTexts.cpp).

int WEF_CPUABoard::StoredCode(int, bool) {
    return -1;
}

std::string WEF_CPUABoard::GetCellText(int column, int c, int code) {
    // Columns 0 to 2 and any column above 3 all take the type cell text.
    if (column != 3) return TypeCellText(c, code);
    const char* text = GetSubtypeText(c, code);
    return text ? text : "";
}

std::string WEF_CPUABoard::TypeCellText(int c, int code) {
    const char* text = GetTypeText(c, code);
    return text ? text : "";
}

bool WEF_CPUABoard::ReadMakerInfo(std::uint8_t* buffer, std::size_t n) {
    if (!Exchange(CidMakerInfo)) return false;
    // With n 0, the exchange alone counts, and the buffer may be null.
    if (n == 0) return true;
    if (buffer == nullptr || !Info().copyBytes(0, n, buffer)) return SetError(err::LengthOutOfRange);
    return true;
}

bool WEF_CPUABoard::UnknownCommandAsUnsupported() {
    // Only return code 4 is remapped. Any other failure keeps its own error code, and both paths
    // return false.
    if (errorCode == RtnUnknownCommand) return NotSupported();
    return false;
}

bool WEF_CPUABoard::ReadModemInfo(char* buffer, std::size_t size) {
    // A failed exchange still ends in false; only the error code may change.
    if (!Exchange(CidReadModem)) return UnknownCommandAsUnsupported();
    const std::size_t n = Info().byteCount();
    // Room for the bytes and the NUL, or nothing at all.
    if (buffer == nullptr || size == 0 || n > size - 1) return SetError(err::LengthOutOfRange);
    if (n > 0) Info().copyBytes(0, n, reinterpret_cast<std::uint8_t*>(buffer));
    buffer[n] = '\0';
    return true;
}

bool WEF_CPUABoard::WriteModemInfo(std::uint8_t flag, std::string_view text) {
    // The buffer holds the flag byte plus at most 98 text bytes, so the check keeps memcpy inside
    // it.
    if (text.size() > static_cast<std::size_t>(MaxModemText)) return SetError(err::LengthOutOfRange);
    std::uint8_t bytes[1 + MaxModemText];
    bytes[0] = flag;
    if (!text.empty()) std::memcpy(bytes + 1, text.data(), text.size());
    if (!ExchangeData(CidWriteModem, bytes, static_cast<int>(1 + text.size())))
        return UnknownCommandAsUnsupported();
    return true;
}

bool WEF_CPUABoard::ReadRelationInto(int input, std::array<std::uint8_t, AlarmInputs>& relation,
                                     std::uint8_t& mask) {
    if (input < 0 || input >= AlarmInputs) return NotSupported();
    // Inputs are numbered from 1 on the wire: input 0 is sent as 1.
    const std::uint8_t request = static_cast<std::uint8_t>(input + 1);
    if (!ExchangeData(CidReadRelation, &request, 1)) return false;
    const auto output = Info().byteAt(0);
    if (!output) return SetError(err::LengthOutOfRange);
    // The mask is built in a local copy and stored only after every byte has been read, so a short
    // answer leaves both the mask and the relation untouched.
    std::uint8_t next = input == 0 ? 0 : mask;
    // An output of 0 or above 3 drives no OR bit, and no flag byte is asked for. Output 2 with a
    // flag of 1 sets bit 1 (0x02).
    if (*output >= 1 && *output <= Outputs) {
        const auto orFlag = Info().byteAt(1);
        if (!orFlag) return SetError(err::LengthOutOfRange);
        if (*orFlag != 0) next = static_cast<std::uint8_t>(next | 1u << (*output - 1));
    }
    mask = next;
    relation[static_cast<std::size_t>(input)] = *output;
    return true;
}

bool WEF_CPUABoard::ReadAlarmRelation(int input) {
    return ReadRelationInto(input, alarmRelation, orMask);
}

bool WEF_CPUABoard::ReadAlarmRelations(const std::function<bool(int)>& answered, int& failedInput) {
    failedInput = -1;
    // Inputs are read in order, so input 0 clears the mask before later inputs add their bits.
    for (int i = 0; i < AlarmInputs; ++i) {
        if (!ReadAlarmRelation(i)) {
            failedInput = i;
            return false;
        }
        // A false from the callback ends the read with failedInput still -1, which tells it apart
        // from a failed exchange.
        if (answered && !answered(i)) return false;
    }
    return true;
}

bool WEF_CPUABoard::SetAlarmRelation(int input, std::uint8_t output, std::uint8_t orFlag) {
    if (input < 0 || input >= AlarmInputs) return NotSupported();
    // The wire input is again input + 1, as in the read.
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(input + 1), output, orFlag};
    return ExchangeData(CidSetRelation, bytes, 3);
}

int WEF_CPUABoard::ReadControlMode() {
    if (!Exchange(CidReadMode)) return -1;
    const auto first = Info().byteAt(0);
    if (!first) {
        SetError(err::LengthOutOfRange);
        return -1;
    }
    // Only the first byte of each mode code is compared with the answer.
    if (*first == wefguard::RemoteControlMode[0]) return 1;
    if (*first == wefguard::AutomaticControlMode[0]) return 0;
    SetError(err::DataFormat);
    return -1;
}

int WEF_CPUABoard::SetControlMode(int mode) {
    if (mode != 0 && mode != 1) {
        NotSupported();
        return -1;
    }
    const wefguard::Code& code = mode == 1 ? wefguard::RemoteControlMode : wefguard::AutomaticControlMode;
    // The mode's two code bytes are sent; nothing more of the answer is read.
    return ExchangeData(CidSetMode, code.data(), 2) ? 1 : -1;
}

bool WEF_CPUABoard::WriteShiftConfig(const ShiftConfig& config) {
    std::uint8_t bytes[ShiftConfig::Size];
    config.ToBytes(bytes);
    return ExchangeData(CidWriteShift, bytes, ShiftConfig::Size);
}

bool WEF_CPUABoard::ReadShiftConfig(ShiftConfig& config) {
    if (!Exchange(CidReadShift)) return false;
    std::uint8_t bytes[ShiftConfig::Size];
    if (!Info().copyBytes(0, ShiftConfig::Size, bytes)) return SetError(err::LengthOutOfRange);
    config = ShiftConfig::FromBytes(bytes);
    return true;
}

bool WEF_CPUABoard::ResetNoWait() {
    // The board may still answer the reset before it restarts.
    return SendUnanswered(CidReset, wefguard::ResetConfirmation.data(), 2);
}

// ---- shared by the analog channel boards --------------------------------------------

std::optional<float> WEF_CPUABoard::FloatAtByte(std::size_t byte) {
    // The byte offset is doubled into a character offset in the INFO: byte 3 starts at character
    // 6.
    return Info().floatAt(2 * byte, [this](std::string_view hex) { return DecodeFloat(hex); });
}

void WEF_CPUABoard::TakeSixParams(std::size_t first, ChannelRecord& record) {
    // The six floats lie 4 bytes apart. With first 3 they are read from bytes 3, 7, 11, 15, 19 and
    // 23 into floats 2..7, and each one missing is stored as 0.
    for (int k = 0; k < 6; ++k)
        record.SetFloat(2 + k, FloatAtByte(first + 4 * static_cast<std::size_t>(k)).value_or(0.0f));
}

bool WEF_CPUABoard::WriteAnalogParams(int c, std::uint8_t boardCode, const ChannelRecord& record) {
    // Written as "not above", so a limit that is no number is refused too.
    if (record.type != WEFUnusedCode && !(record.FloatAt(6) > record.FloatAt(7)))
        return SetError(err::UpperNotAboveLower);
    // The 27 bytes are the wire channel (c + 1), the board code, the type, then the six floats at
    // 4 bytes each.
    std::uint8_t bytes[3 + 6 * 4];
    bytes[0] = static_cast<std::uint8_t>(c + 1);
    bytes[1] = boardCode;
    bytes[2] = record.type;
    for (int k = 0; k < 6; ++k)
        PutIeeeBytes(record.FloatAt(2 + k), bytes + 3 + 4 * k);
    return ExchangeData(CidWriteParams, bytes, sizeof bytes);
}
