/*
 * Implements the sample reads, the per-channel parameter reads and writes, the output commands and
 * the battery history read of the channel boards. Each method sends one command, either through
 * Exchange with only a CID2 or through ExchangeData with request bytes. It then checks that INFO
 * is long enough and decodes INFO bytes into the board's records. A failure returns the result of
 * SetError, or -1 from ReadHistory. The board's VER, its firmware version, its channelCount and
 * its records decide which answer layout is read and how many channels are filled.
 */
#include "devices/WEFChannelBoards.h"

#include <cstdio>

namespace {

// CID2 of the channel-board commands.
constexpr int CidSamples = 0x41;
constexpr int CidSamplesVer0 = 0x61;
constexpr int CidIOSamples = 0xF0;
constexpr int CidSwitchSamples = 0x43;
constexpr int CidSwitchSamplesOld = 0x63;
constexpr int CidOutput = 0x45;
constexpr int CidHistory = 0x4A;
constexpr int CidWriteParams = 0xE4;
constexpr int CidReadParams = 0xE5;
constexpr int CidReadParamsOld = 0x6D;

constexpr std::uint8_t BatSamplesAllGroups = 0xFF;
constexpr std::uint8_t BatCid1 = 0x46;
constexpr std::uint8_t IOBoardCode = 0x35;
// Firmware 2.02 (major x 100 + minor) and later answer the IO samples with
// CID2 0xF0.
constexpr float IOFastSamplesAfter = 201.0f;

// Bytes of the parameter answers.
constexpr std::size_t ParamsBytesE5 = 3 + 6 * 4; // channel, code, type, six floats
// The old answer has 15 leading bytes and then four floats, 31 bytes in all; it is checked before
// floats are read at bytes 7 to 27.
constexpr std::size_t ParamsBytes6D = 15 + 4 * 4;

// A status byte 4 in the old switch sample answer marks a channel not used.
constexpr std::uint8_t OldUnusedStatus = 4;

// The history answer: at most 93 INFO bytes, a flag, a skipped byte, the
// count, then 9-byte records.
constexpr std::size_t HistoryMaxInfoBytes = 93;
// The flag, the skipped byte and the count take bytes 0 to 2, so record i starts at byte 3 + 9i.
constexpr std::size_t HistoryFirstRecord = 3;
// Added to a record count to mark the last history group, so a caller can tell 4 records of the
// last group (104) from 4 of another (4).
constexpr int HistoryLast = 100;

bool Require(bool condition, DVEquipment& board) {
    // True when the condition holds; otherwise records LengthOutOfRange and passes on SetError's
    // result.
    return condition || board.SetError(err::LengthOutOfRange);
}

} // namespace

// ---- WEF_AIBoard -------------------------------------------------------------------

WEF_AIBoard::WEF_AIBoard() {
    // RecordCount is 30, so sample loops stop at the smaller of channelCount and RecordCount.
    channelCount = 13;
    kind = wefkind::AI;
}

float WEF_AIBoard::DecodeFloat(std::string_view hex8) {
    return DecodeIeeeHex(hex8);
}

bool WEF_AIBoard::TakeValue(std::size_t byte, int r) {
    // Empty when INFO ends before the four bytes at `byte`.
    const auto value = FloatAtByte(byte);
    if (!value) return SetError(err::LengthOutOfRange);
    records[static_cast<std::size_t>(r)].SetValue(*value);
    return true;
}

bool WEF_AIBoard::ReadSamples() {
    const bool ver0 = ver == WEFVer0;
    if (!Exchange(ver0 ? CidSamplesVer0 : CidSamples)) return false;
    // Each channel takes four bytes. At VER 0x20, channel 3 is read from byte 2 + 12 = 14.
    const std::size_t first = ver0 ? 0 : 2;
    for (int i = 0; i < channelCount && i < RecordCount; ++i)
        if (!TakeValue(first + 4 * static_cast<std::size_t>(i), i)) return false;
    return true;
}

// c indexes the record and wireChannel is the channel asked of the board; they differ only on the
// battery board at VER 0.
bool WEF_AIBoard::ReadAnalogParams(int c, int wireChannel, std::size_t typeByte6D) {
    if (!ValidChannel(c) || c >= RecordCount) return NotSupported();
    const std::uint8_t request = static_cast<std::uint8_t>(wireChannel + 1);
    ChannelRecord& record = records[static_cast<std::size_t>(c)];
    if (ver == WEFVer20) {
        if (!ExchangeData(CidReadParams, &request, 1)) return false;
        if (!Require(Info().has(0, 2 * ParamsBytesE5), *this)) return false;
        record.type = *Info().byteAt(2);
        TakeSixParams(3, record);
        return true;
    }
    // The old answer holds neither a flat parameter block nor the same type position, so it is
    // decoded field by field below.
    if (!ExchangeData(CidReadParamsOld, &request, 1)) return false;
    if (!Require(Info().has(0, 2 * ParamsBytes6D), *this)) return false;
    // A byte 6 of 4 marks the channel unused and overrides the type byte.
    record.type = *Info().byteAt(6) == 4 ? WEFUnusedCode : *Info().byteAt(typeByte6D);
    // The Require above covered 31 bytes, so every float read here, the last ending at byte 30,
    // lies inside INFO.
    record.SetFloat(6, *FloatAtByte(7));
    record.SetFloat(7, *FloatAtByte(11));
    for (int k = 0; k < 4; ++k)
        record.SetFloat(2 + k, *FloatAtByte(15 + 4 * static_cast<std::size_t>(k)));
    return true;
}

bool WEF_AIBoard::ReadChannelParams(int channel) {
    // On the AI board the 0x6D answer's type is INFO byte 1.
    return ReadAnalogParams(channel, channel, 1);
}

bool WEF_AIBoard::WriteChannelParams(int channel) {
    if (!ValidChannel(channel) || channel >= RecordCount) return NotSupported();
    return WriteAnalogParams(channel, BoardCode(), records[static_cast<std::size_t>(channel)]);
}

// ---- WEF_BATBoard ------------------------------------------------------------------

WEF_BATBoard::WEF_BATBoard() {
    channelCount = 30;
    kind = wefkind::BAT;
}

// Only records 25, 26, 28 and 29 are swapped. Record 25 is asked as 28, record 29 as 25, and
// record 27 keeps its own number.
int WEF_BATBoard::WireChannelAtVer0(int c) {
    switch (c) {
    case 25:
        return 28;
    case 26:
        return 29;
    case 28:
        return 26;
    case 29:
        return 25;
    default:
        return c;
    }
}

bool WEF_BATBoard::ReadChannelParams(int channel) {
    // Unlike the AI board, the 0x6D answer's type sits at INFO byte 4.
    return ReadAnalogParams(channel, ver == WEFVer0 ? WireChannelAtVer0(channel) : channel, 4);
}

bool WEF_BATBoard::WriteChannelParams(int channel) {
    // Kept as the boards take it: the write goes out with CID1 0x46, and
    // the board keeps that CID1 until the page applies its rule again.
    if (ValidChannel(channel)) cid1 = BatCid1;
    return WEF_AIBoard::WriteChannelParams(channel);
}

bool WEF_BATBoard::ReadSamples() {
    if (ver == WEFVer0) {
        if (!Exchange(CidSamplesVer0)) return false;
    } else if (!ExchangeData(CidSamples, &BatSamplesAllGroups, 1)) {
        return false;
    }
    // Only VER 0x20 answers with counts, read from byte 1. VER 0 and other VERs use the flat
    // layout from byte 0.
    return ver == WEFVer20 ? ReadGrouped(1) : ReadFlat(0);
}

bool WEF_BATBoard::ReadFlat(std::size_t first) {
    // 25 cells, then the further inputs in the board's order.
    static constexpr int Order[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 29, 28, 27, 25, 26};
    std::size_t byte = first;
    for (int r : Order) {
        if (!TakeValue(byte, r)) return false;
        byte += 4;
    }
    return true;
}

bool WEF_BATBoard::TakeCount(std::size_t byte, int& field, int required, const char* text) {
    const auto count = Info().byteAt(byte);
    if (!count) return SetError(err::LengthOutOfRange);
    field = *count;
    // A required of -1 turns the check off, so text may then be null.
    if (required >= 0 && field != required) {
        char message[64];
        // The field is formatted into text; snprintf cuts anything past 63 characters.
        std::snprintf(message, sizeof message, text, field);
        CustomErrorText = message;
        return SetError(err::Custom);
    }
    return true;
}

bool WEF_BATBoard::ReadGrouped(std::size_t first) {
    std::size_t byte = first;
    if (!TakeCount(byte++, groupCount, -1, nullptr)) return false;
    // Only one or two groups have a known layout; any other count stops the read before a value is
    // taken.
    if (groupCount != 1 && groupCount != 2) {
        char message[64];
        std::snprintf(message, sizeof message, "电池组个数=%d!", groupCount);
        CustomErrorText = message;
        return SetError(err::Custom);
    }
    // The position moves on only after a value was taken, so the next count byte follows the last
    // value read.
    auto value = [&](int r) {
        if (!TakeValue(byte, r)) return false;
        byte += 4;
        return true;
    };
    if (groupCount == 1) {
        if (!TakeCount(byte++, cellCount, 25, "单体电池个数=%d!(正确值:25)")) return false;
        for (int r = 0; r < 25; ++r)
            if (!value(r)) return false;
        if (!TakeCount(byte++, temperatureCount, 3, "表面温度个数=%d!(正确值:3)")) return false;
        // After the temperature count come five values, for records 25 to 29.
        for (int r = 25; r <= 29; ++r)
            if (!value(r)) return false;
        return true;
    }
    for (int g = 0; g < 2; ++g) {
        if (!TakeCount(byte++, cellCount, 12, "单体电池个数=%d!")) return false;
        // Group 0 fills records 0 to 11 and group 1 fills 13 to 24; record 12 is left as it was.
        for (int r = 13 * g; r < 13 * g + 12; ++r)
            if (!value(r)) return false;
        if (!TakeCount(byte++, temperatureCount, 1, "表面温度个数=%d!")) return false;
        // Both groups give a value for record 29, and the second group's value is the one kept.
        if (!value(25 + g) || !value(27 + g) || !value(29)) return false;
    }
    return true;
}

int WEF_BATBoard::ReadHistory(int, int channel, int group, HisDataRecord* destination, int capacity) {
    // Group 0 is asked with mode 0, group -1 with mode 2, and every other group with mode 1.
    const std::uint8_t mode = group == 0 ? 0 : group == -1 ? 2 : 1;
    const std::uint8_t request[] = {mode, static_cast<std::uint8_t>(channel + 1)};
    if (!ExchangeData(CidHistory, request, 2)) return -1;
    const std::size_t bytes = Info().byteCount();
    if (bytes > HistoryMaxInfoBytes) {
        SetError(err::LengthOutOfRange);
        return -1;
    }
    // An answer without records counts as the last group, and nothing is copied.
    if (bytes < 2) return HistoryLast; // no records: the last group
    const std::uint8_t flag = *Info().byteAt(0);
    if (flag > 1) {
        SetError(err::DataFormat);
        return -1;
    }
    // Byte 1 is skipped; the record count is byte 2.
    const auto count = Info().byteAt(2);
    if (!count) {
        SetError(err::LengthOutOfRange);
        return -1;
    }
    const std::size_t n = *count;
    // Ten 9-byte records need 3 + 90 = 93 bytes, the INFO maximum. A null destination is accepted
    // only when the count is 0.
    if (HistoryFirstRecord + n * HisDataRecord::Size > bytes || static_cast<long long>(n) > capacity ||
        (n > 0 && destination == nullptr)) {
        SetError(err::LengthOutOfRange);
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t raw[HisDataRecord::Size];
        Info().copyBytes(HistoryFirstRecord + i * HisDataRecord::Size, HisDataRecord::Size, raw);
        destination[i] = HisDataRecord::FromBytes(raw);
    }
    // Four records with flag 1 give 104; with flag 0 they give 4.
    return static_cast<int>(n) + (flag == 1 ? HistoryLast : 0);
}

// ---- WEF_IOBoard -------------------------------------------------------------------

WEF_IOBoard::WEF_IOBoard() {
    // Thirteen analog inputs followed by three outputs.
    channelCount = 16;
    kind = wefkind::IO;
}

float WEF_IOBoard::DecodeFloat(std::string_view hex8) {
    return DecodeIeeeHex(hex8);
}

bool WEF_IOBoard::ReadSamples() {
    // A firmware version of 202 (2.02) takes the 0xF0 read; 201 or lower takes 0x41.
    const bool fast = firmwareVersion > IOFastSamplesAfter;
    if (!Exchange(fast ? CidIOSamples : CidSamples)) return false;
    const std::size_t first = fast ? 1 : 2;
    for (int i = 0; i < FirstOutput; ++i) {
        const auto value = FloatAtByte(first + 4 * static_cast<std::size_t>(i));
        if (!value) return SetError(err::LengthOutOfRange);
        records[static_cast<std::size_t>(i)].SetValue(*value);
    }
    if (!fast) return true;
    // The output byte follows the 13 input floats: 1 + 52 = byte 53 in the fast layout.
    const auto outputs = Info().byteAt(first + 4 * FirstOutput);
    if (!outputs) return SetError(err::LengthOutOfRange);
    for (int k = 0; k < 3; ++k)
        records[static_cast<std::size_t>(FirstOutput + k)].SetValue((*outputs >> k) & 1 ? 1.0f : 0.0f);
    return true;
}

bool WEF_IOBoard::ReadChannelParams(int channel) {
    if (!ValidChannel(channel)) return NotSupported();
    const std::uint8_t request = static_cast<std::uint8_t>(channel + 1);
    if (!ExchangeData(CidReadParams, &request, 1)) return false;
    ChannelRecord& record = records[static_cast<std::size_t>(channel)];
    const bool output = channel >= FirstOutput;
    // An output's answer needs only channel, code and type, 3 bytes; an input's needs the 27-byte
    // parameter block.
    if (!Require(Info().has(0, 2 * (output ? 3 : ParamsBytesE5)), *this)) return false;
    record.type = *Info().byteAt(2);
    if (!output) TakeSixParams(3, record);
    return true;
}

bool WEF_IOBoard::WriteChannelParams(int channel) {
    if (!ValidChannel(channel)) return NotSupported();
    const ChannelRecord& record = records[static_cast<std::size_t>(channel)];
    if (channel < FirstOutput) return WriteAnalogParams(channel, IOBoardCode, record);
    // An output: its type and the float 32.0.
    std::uint8_t bytes[7] = {static_cast<std::uint8_t>(channel + 1), IOBoardCode, record.type};
    // Fills bytes 3 to 6, making the 7-byte request of channel, code, type and float.
    PutIeeeBytes(32.0f, bytes + 3);
    return ExchangeData(CidWriteParams, bytes, sizeof bytes);
}

bool WEF_IOBoard::SetOutput(int channel, int action, int parameter) {
    // The outputs are channels 13..15; 12 is an analog input.
    if (kind != wefkind::IO || channel < FirstOutput || !ValidChannel(channel)) return NotSupported();
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(channel + 1), static_cast<std::uint8_t>(action),
                                  static_cast<std::uint8_t>(parameter)};
    return ExchangeData(CidOutput, bytes, 3);
}

// ---- WEF_DIBoard / WEF_DOBoard -------------------------------------------------------

WEF_DIBoard::WEF_DIBoard() {
    // Twelve inputs and the outputs at 12 and 13.
    channelCount = 14;
    kind = wefkind::DI;
}

WEF_DOBoard::WEF_DOBoard() {
    // The DO board shares the DI storage of 14 records but uses 12 channels.
    channelCount = 12;
    kind = wefkind::DO;
}

AnswerShape WEF_DIBoard::ExpectedAnswer(int command) const {
    // Byte 1 counts the statuses after the two leading bytes: an answer whose
    // length disagrees is another read's.
    if (command == CidSwitchSamples && ver == WEFVer20) return AnswerShape::Counted(1, 2, 1);
    return WEF_CPUABoard::ExpectedAnswer(command);
}

bool WEF_DIBoard::ReadSamples() {
    if (ver == WEFVer20) {
        if (!Exchange(CidSwitchSamples)) return false;
        const auto n = Info().byteAt(1);
        if (!n) return SetError(err::LengthOutOfRange);
        // Takes as many statuses as the count byte gives, at most channelCount; a count of 3
        // updates only records 0 to 2.
        for (int i = 0; i < *n && i < channelCount; ++i) {
            const auto status = Info().byteAt(2 + static_cast<std::size_t>(i));
            if (!status) return SetError(err::LengthOutOfRange);
            records[static_cast<std::size_t>(i)].SetStatus(*status);
        }
        return true;
    }
    if (!Exchange(CidSwitchSamplesOld)) return false;
    // All 14 statuses, on the DO board too.
    for (int i = 0; i < RecordCount; ++i) {
        const auto status = Info().byteAt(static_cast<std::size_t>(i));
        if (!status) return SetError(err::LengthOutOfRange);
        records[static_cast<std::size_t>(i)].SetStatus(*status == OldUnusedStatus ? WEFUnusedCode : *status);
    }
    return true;
}

namespace {

// The DI input subtype of the old parameter answer's code: the infrared
// hold times are grouped three codes to a subtype.
std::uint8_t DIInputSubtypeOf(std::uint8_t v) {
    // Codes 0 to 2 map to themselves; 3 and 4 map to 10, 5 to 7 to 11, and so on; 17 and above map
    // to 15.
    if (v < 3) return v;
    if (v <= 4) return 10;
    if (v <= 7) return 11;
    if (v <= 10) return 12;
    if (v <= 13) return 13;
    if (v <= 16) return 14;
    return 15;
}

// Type 18 for an output, 0x20 when the answer marks it unused.
std::uint8_t OldOutputType(std::uint8_t marker) {
    return marker == 4 ? WEFUnusedCode : 18;
}

} // namespace

bool WEF_DIBoard::ReadChannelParams(int channel) {
    if (!ValidChannel(channel)) return NotSupported();
    const std::uint8_t request = static_cast<std::uint8_t>(channel + 1);
    SwitchRecord& record = records[static_cast<std::size_t>(channel)];
    if (ver == WEFVer20) {
        if (!ExchangeData(CidReadParams, &request, 1)) return false;
        // The 0xE5 answer must reach the subtype at byte 3, so four bytes are required.
        if (!Require(Info().has(0, 2 * 4), *this)) return false;
        record.type = *Info().byteAt(2);
        record.subtype = *Info().byteAt(3);
        return true;
    }
    if (!ExchangeData(CidReadParamsOld, &request, 1)) return false;
    if (!Require(Info().has(0, 2 * 7), *this)) return false;
    // Outputs take their type from the marker at byte 3 and have no subtype.
    if (IsOutputChannel(channel)) {
        record.subtype = 0;
        record.type = OldOutputType(*Info().byteAt(3));
        return true;
    }
    const std::uint8_t s = *Info().byteAt(6);
    // The status at byte 6 gives the input type: 4 marks it unused, 1 gives 16, and other values
    // add 14 (0 gives 14, 3 gives 17).
    record.type = s == 4 ? WEFUnusedCode : s == 1 ? 16 : static_cast<std::uint8_t>(s + 14);
    // The subtype comes from the hold-time code at byte 2.
    record.subtype = DIInputSubtypeOf(*Info().byteAt(2));
    return true;
}

bool WEF_DOBoard::ReadChannelParams(int channel) {
    if (ver == WEFVer20) return WEF_DIBoard::ReadChannelParams(channel);
    if (!ValidChannel(channel)) return NotSupported();
    const std::uint8_t request = static_cast<std::uint8_t>(channel + 1);
    if (!ExchangeData(CidReadParamsOld, &request, 1)) return false;
    if (!Require(Info().has(0, 2 * 4), *this)) return false;
    // Only the type is set; the record's subtype stays as it was.
    records[static_cast<std::size_t>(channel)].type = OldOutputType(*Info().byteAt(3));
    return true;
}

bool WEF_DIBoard::WriteChannelParams(int channel) {
    if (!ValidChannel(channel)) return NotSupported();
    const SwitchRecord& record = records[static_cast<std::size_t>(channel)];
    // DO channels have no subtype, so the unused code is sent in its place.
    const std::uint8_t subtype = kind == wefkind::DO ? WEFUnusedCode : record.subtype;
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(channel + 1), BoardCode(), record.type, subtype, 0x20, 0x20, 0x20};
    return ExchangeData(CidWriteParams, bytes, sizeof bytes);
}

bool WEF_DIBoard::SetOutput(int channel, int action, int parameter) {
    // On the DI board only channels 12 up to channelCount - 1 qualify; on the DO board every valid
    // channel does.
    if (!IsOutputChannel(channel)) return NotSupported();
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(channel + 1), static_cast<std::uint8_t>(action),
                                  static_cast<std::uint8_t>(parameter)};
    return ExchangeData(CidOutput, bytes, 3);
}
