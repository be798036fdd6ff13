// The channel boards of the WEF unit: analog input (AI), battery (BAT),
// input/output (IO), digital input (DI) and digital output (DO). Each keeps
// its channel records, reads its samples and one channel's parameters in the
// layout its VER (0x20, 0, other) selects, writes one channel's parameters,
// and the DI, DO and IO boards drive their outputs. The battery board also
// reads its history groups. Channel c goes on the wire as the byte c + 1.
//
// The type and subtype texts of every class are in WEFTypeTexts.cpp.
#pragma once

#include "devices/WEFBoard.h"

#include <array>
#include <cstdint>
#include <string_view>

// Analog input board: 13 channels, IEEE floats.
class WEF_AIBoard : public WEF_CPUABoard {
public:
    static constexpr int RecordCount = 30;

    WEF_AIBoard();

    // 11: the IEEE-hex float.
    float DecodeFloat(std::string_view hex8) override;
    // 13: VER 0: CID2 0x61, values from INFO byte 0; else CID2 0x41, values
    // from INFO byte 2; one per channel into float 0.
    bool ReadSamples() override;
    // 20: VER 0x20: CID2 0xE5 (type byte 2, parameters from byte 3); else
    // CID2 0x6D (type byte 1, 0x20 when byte 6 is 4; limits at bytes 7 and
    // 11, calibration points from byte 15). A shorter INFO: 17.
    bool ReadChannelParams(int channel) override;
    // 21: CID2 0xE4 with the board code, the type and floats 2..7.
    bool WriteChannelParams(int channel) override;

    const char* GetTypeText(int c, int code) override;
    bool SetTypeText(int c, std::string_view text) override;
    const char* GetSubtypeText(int c, int code) override;
    bool SetSubtypeText(int c, std::string_view text) override;

    std::array<ChannelRecord, RecordCount>& Records() { return records; }

protected:
    int StoredCode(int c, bool subtype) override { return CodeIn(records, c, subtype); }
    virtual std::uint8_t BoardCode() const { return 0x34; }
    // The parameter read of AI and BAT: the channel byte sent, and the INFO
    // byte of the 0x6D answer that holds the type.
    bool ReadAnalogParams(int c, int wireChannel, std::size_t typeByte6D);
    // Value of INFO byte `byte` on into float 0 of record r; 17 when the
    // INFO ends first.
    bool TakeValue(std::size_t byte, int r);

    std::array<ChannelRecord, RecordCount> records{};
};

// Battery board: 30 channels (cells, temperatures, two further inputs) in
// one or two groups, and the history groups.
class WEF_BATBoard : public WEF_AIBoard {
public:
    WEF_BATBoard();

    // 13: VER 0: CID2 0x61; else CID2 0x41 with [FF]. VER 0x20 answers in
    // groups (counts checked: error 160 with CustomErrorText), any other VER
    // in the flat layout.
    bool ReadSamples() override;
    // 20: as the AI board, but at VER 0 channels 25..29 are asked as 28,
    // 29, 27, 26, 25, and the 0x6D answer's type is INFO byte 4.
    bool ReadChannelParams(int channel) override;
    // 21: the AI write with the board's CID1 set to 0x46 first.
    bool WriteChannelParams(int channel) override;
    // 28: CID2 0x4A with [mode, channel + 1] (mode 0 for group 0, 2 for
    // group -1, 1 for any other). Copies the group's records into at most
    // capacity records at destination. Result: the count, plus 100 when
    // this was the last group; 100 for an answer without records; -1 on
    // failure (17: more records than the INFO holds or the destination has
    // room for, or an INFO over 93 bytes; 27: a flag above 1), nothing
    // copied.
    int ReadHistory(int ignored, int channel, int group, HisDataRecord* destination, int capacity) override;

    const char* GetTypeText(int c, int code) override;
    const char* GetCodeText(int what, int c, int code) override;
    bool SetTypeText(int c, std::string_view text) override;

    int GroupCount() const { return groupCount; }
    int CellCount() const { return cellCount; }
    int TemperatureCount() const { return temperatureCount; }

    // The device channel asked for record c at VER 0.
    static int WireChannelAtVer0(int c);

protected:
    std::uint8_t BoardCode() const override { return 0x46; }

private:
    bool ReadFlat(std::size_t first);
    bool ReadGrouped(std::size_t first);
    // A count byte at `byte` into `field`; the failure (17, or 160 when it
    // is not `required`) formats CustomErrorText with `text`.
    bool TakeCount(std::size_t byte, int& field, int required, const char* text);

    int groupCount = 1;
    int cellCount = 25;
    int temperatureCount = 3;
};

// Input/output board: analog inputs 0..12 and the three outputs 13..15,
// whose float 0 holds their state.
class WEF_IOBoard : public WEF_CPUABoard {
public:
    static constexpr int RecordCount = 30;
    static constexpr int FirstOutput = 13;

    WEF_IOBoard();

    float DecodeFloat(std::string_view hex8) override;
    // 13: firmware above 2.01: CID2 0xF0, values from INFO byte 1 and the
    // outputs from bits 0..2 of byte 53; else CID2 0x41, values from byte 2.
    bool ReadSamples() override;
    // 20: CID2 0xE5; type byte 2, and for the analog inputs the parameters.
    bool ReadChannelParams(int channel) override;
    // 21: inputs as the AI board (board code 0x35); outputs 7 bytes.
    bool WriteChannelParams(int channel) override;
    // 53: CID2 0x45 with [channel + 1, action, parameter]; outputs only.
    virtual bool SetOutput(int channel, int action, int parameter);

    const char* GetTypeText(int c, int code) override;
    bool SetTypeText(int c, std::string_view text) override;
    const char* GetSubtypeText(int c, int code) override;
    bool SetSubtypeText(int c, std::string_view text) override;

    std::array<ChannelRecord, RecordCount>& Records() { return records; }

protected:
    int StoredCode(int c, bool subtype) override { return CodeIn(records, c, subtype); }

    std::array<ChannelRecord, RecordCount> records{};
};

// Digital input board: inputs 0..11, outputs 12 and 13.
class WEF_DIBoard : public WEF_CPUABoard {
public:
    static constexpr int RecordCount = 14;

    WEF_DIBoard();

    // 13: VER 0x20: CID2 0x43 (count at INFO byte 1, statuses from byte 2);
    // else CID2 0x63, 14 statuses (4 stored as 0x20).
    bool ReadSamples() override;
    // At VER 0x20 the statuses of 0x43 are as many as their count byte
    // says; the common board reads as the boards.
    AnswerShape ExpectedAnswer(int command) const override;
    // 20: VER 0x20: CID2 0xE5 (type byte 2, subtype byte 3); else 0x6D.
    bool ReadChannelParams(int channel) override;
    // 21: CID2 0xE4 with 7 bytes.
    bool WriteChannelParams(int channel) override;
    // 53: CID2 0x45 with [channel + 1, action, parameter]; outputs only.
    virtual bool SetOutput(int channel, int action, int parameter);

    const char* GetTypeText(int c, int code) override;
    const char* GetCodeText(int what, int c, int code) override;
    // 38: a list text, or on an output a typed pulse width: the text's
    // leading integer in ms, kept in units of 10 ms (10 to 2559 ms). A width
    // whose code is a list entry's (16 to 19: 160 to 199 ms) or 0x20 (320 to
    // 329 ms) is refused: the board would take it as that entry.
    bool SetTypeText(int c, std::string_view text) override;
    // An output's pulse-width type shows as the width typing it gives
    // (code 25: "250"), so what is shown is what is written.
    std::string TypeCellText(int c, int code) override;
    // Whether an output's type code is a pulse width.
    static bool IsPulseWidthCode(int code);
    bool IsOutput(int c) const { return ValidChannel(c) && IsOutputChannel(c); }
    const char* GetSubtypeText(int c, int code) override;
    bool SetSubtypeText(int c, std::string_view text) override;

    std::array<SwitchRecord, RecordCount>& Records() { return records; }

protected:
    int StoredCode(int c, bool subtype) override { return CodeIn(records, c, subtype); }
    virtual bool IsOutputChannel(int c) const { return c >= 12 && c < channelCount; }
    virtual std::uint8_t BoardCode() const { return 0x38; }

    std::array<SwitchRecord, RecordCount> records{};
};

// Digital output board: 12 outputs.
class WEF_DOBoard : public WEF_DIBoard {
public:
    WEF_DOBoard();

    // 20: VER 0x20: as the DI board; else CID2 0x6D, type 18 (0x20 when
    // INFO byte 3 is 4).
    bool ReadChannelParams(int channel) override;

protected:
    bool IsOutputChannel(int c) const override { return ValidChannel(c); }
    std::uint8_t BoardCode() const override { return 0x3C; }
};
