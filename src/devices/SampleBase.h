// The root of every device class: the channel handle lent for one operation,
// the device address and the last error code, the channel and switch records
// that hold device values, and the first six operations of the fixed order
// through which the pages call every device class.
#pragma once

#include "devices/ErrorTexts.h"
#include "platform/win.h"

#include <cstdint>
#include <string>

// One analogue channel: type, subtype, status, four reserved bytes, then
// eight floats: float 0 the measured (quantized) value, float 1 the raw value,
// floats 2..7 the six channel parameters in the order of the family's frames.
// Packed to the 39 bytes the grid clipboard copies as one unit.
#pragma pack(push, 1)
struct ChannelRecord {
    std::uint8_t type = 1;
    std::uint8_t subtype = 1;
    std::uint8_t status = 0;
    std::uint8_t reserved[4] = {0, 0, 0, 0};
    float values[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    // Float k (0..7); any other k reads 0.
    float FloatAt(int k) const { return (k >= 0 && k < 8) ? values[k] : 0.0f; }
    // Sets float k (0..7); any other k is ignored.
    void SetFloat(int k, float value) {
        if (k >= 0 && k < 8) values[k] = value;
    }
    // Sets the measured value (float 0).
    void SetValue(float value) { values[0] = value; }
};

// One switch channel: type, subtype, status.
struct SwitchRecord {
    std::uint8_t type = 1;
    std::uint8_t subtype = 1;
    std::uint8_t status = 0;

    void SetStatus(std::uint8_t value) { status = value; }
};
#pragma pack(pop)
static_assert(sizeof(ChannelRecord) == 39, "a channel record is 39 bytes");
static_assert(sizeof(SwitchRecord) == 3, "a switch record is 3 bytes");

class SampleBase {
public:
    SampleBase() = default;
    virtual ~SampleBase() = default;
    SampleBase(const SampleBase&) = delete;
    SampleBase& operator=(const SampleBase&) = delete;

    // ---- slots 0..5 --------------------------------------------------------
    // 0: stores the code; always false, so a failing operation can end with
    // `return SetError(code);`.
    virtual bool SetError(int code);
    // 1: the last error code (a success does not clear it).
    virtual int GetError();
    // 2: the text of the last error code: 160 CustomErrorText, 0..31 the
    // table, any other code "R:其它错误".
    virtual std::string GetErrorText();
    // 3: the family's name; empty here.
    virtual std::string GetTypeName();
    // 4: unused; 0.
    virtual int Reserved();
    // 5: attaches the channel for one operation. Handle -1: error 22;
    // address outside 0..255: error 20 and nothing stored.
    virtual bool SetPort(win::HANDLE port, int address);

    // ---- accessors ----------------------------------------------------------
    int GetAddress() const { return address; }
    // Sets the address without checks (the pages' address box).
    void SetAddress(int value) { address = value; }
    win::HANDLE GetPort() const { return port; }
    // Gives the lent channel back at the end of an operation: later calls
    // fail until the next SetPort.
    void DetachPort() { port = win::INVALID_HANDLE_VALUE; }

    // The error "the class does not support the operation" (28), false.
    bool NotSupported() { return SetError(err::NotSupported); }

protected:
    win::HANDLE port = win::INVALID_HANDLE_VALUE;
    int address = -1; // -1 while unset, else 0..255
    int errorCode = 0;
};
