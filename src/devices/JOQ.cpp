/*
 * Implements the JOQ concentrator's commands on top of the base device's send, receive and
 * answer-check calls, and keeps the equipment table those commands read into and write from. A
 * read sends one CID2, checks the answer, then walks the table in ordinal order, decoding the last
 * answer's INFO through the bounds-checked view so that a short answer stops the walk instead of
 * reading past it. A write builds its INFO from the table or from its arguments, sends it, and
 * mostly judges a one-byte result. ExpectedAnswer lets the answer check refuse an INFO length that
 * belongs to another command.
 */
#include "devices/JOQ.h"

#include "platform/ui_hooks.h"

#include <algorithm>
#include <cstring>

DVJOQ* JOQDevice = nullptr;

namespace {

// CID2 of the concentrator's commands.
constexpr int CidReadBlock = 0x22;
constexpr int CidReadAllAnalog = 0x23;
constexpr int CidReadAllSwitch = 0x24;
constexpr int CidReadFilteredData = 0x25;
constexpr int CidReadAttributes = 0x27;
constexpr int CidReadControlResult = 0x28;
constexpr int CidReadDriverInfo = 0x29;
constexpr int CidReadProductNo = 0x2A;
constexpr int CidReadMarkedData = 0x2B;
constexpr int CidReadDataFlag = 0x2C;
constexpr int CidSendControlString = 0x30;
constexpr int CidSetClock = 0x31;
constexpr int CidDownloadAttributes = 0x32;
constexpr int CidAcknowledge = 0x33;
constexpr int CidDriverBlock = 0x41;
constexpr int CidClearDriver = 0x42;
constexpr int CidReset = 0x51;
constexpr int CidSetParameter = 0x52;
constexpr int CidReadConfig = 0x53;
constexpr int CidReadEquipState = 0x54;
constexpr int CidWriteProductNo = 0x55;

// Sub-commands of 0x52 (the first INFO byte).
constexpr std::uint8_t SubSetAddress = 0x10;
constexpr std::uint8_t SubSetBaudRate = 0x11;
constexpr std::uint8_t SubEquipTable = 0x12;
constexpr std::uint8_t SubEquipComm = 0x13;

// The equipment-table request: sub-command, 32 bitmap bytes, 256 counts.
constexpr int EquipTableBytes = 1 + 32 + 2 * 256;

// Attribute table layouts: nibble bytes, period position, total size.
struct AttributeLayout {
    // nibbleBytes is the room for attribute nibbles, two signals a byte (300 bytes hold 600
    // signals, 900 hold 1800); periodAt is where the two period bytes start.
    int nibbleBytes;
    int periodAt;
    int size;
};
// Version 1 puts the period right after its nibble bytes, at 300/301 of a 500-byte table; version
// 2 puts it in the last two bytes, 998/999, of 1000.
constexpr AttributeLayout AttributesV1{300, 300, 500};
constexpr AttributeLayout AttributesV2{900, 998, 1000};

// Characters of one float and of one byte in INFO.
constexpr std::size_t FloatChars = 8;
constexpr std::size_t ByteChars = 2;

// Big-endian, as INFO numbers are: 9600 (0x00002580) is written 00 00 25 80.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetBe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Bytes up to the first zero byte.
std::string TextUpToZero(const std::vector<std::uint8_t>& bytes) {
    // With no zero byte the whole vector becomes the text; a zero at byte 0 gives an empty string.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

// bytes cut to n, or zero-filled to n.
std::vector<std::uint8_t> FixedField(std::string_view bytes, std::size_t n) {
    // The field starts as all zeros, so short input is padded: "AB" to 30 gives 'A', 'B' and 28
    // zero bytes; longer input keeps its first n bytes.
    std::vector<std::uint8_t> field(n, 0);
    std::memcpy(field.data(), bytes.data(), std::min(n, bytes.size()));
    return field;
}

} // namespace

// ---- EquipInfo ------------------------------------------------------------------

bool EquipInfo::Set(std::uint8_t newAddress, long long count) {
    // The count is checked before the address is stored, so a refused call leaves the address as
    // well as the signals untouched.
    if (count < 0 || count > MaxSignalCount) return false;
    address = newAddress;
    return SetSignalCount(count);
}

bool EquipInfo::SetSignalCount(long long count) {
    if (count < 0 || count > MaxSignalCount) return false;
    // Surviving records keep their flags and values; new ones are default.
    signals_.resize(static_cast<std::size_t>(count));
    return true;
}

EquipSignal* EquipInfo::Signal(int i) {
    return (i >= 0 && static_cast<std::size_t>(i) < signals_.size()) ? &signals_[static_cast<std::size_t>(i)]
                                                                     : nullptr;
}

const EquipSignal* EquipInfo::Signal(int i) const {
    return const_cast<EquipInfo*>(this)->Signal(i);
}

// ---- DVJOQ: construction and slots ---------------------------------------------

DVJOQ::DVJOQ() {
    kind = 130;
    ver = 0x20;
    cid1 = 0xD0;
    channelCount = 0;
    // AddEquip refuses a 31st device, so with this capacity push_back never reallocates; erase
    // still shifts later devices.
    equips_.reserve(MaxEquip);
}

std::string DVJOQ::GetErrorText() {
    // The two special codes are tested before the ranges; BoardOther shares the text of return
    // code 7.
    if (errorCode == err::BoardOther) return RtnTexts[7];
    if (errorCode == err::Custom) return CustomErrorText;
    if (errorCode >= 0 && errorCode < RtnTextCount) return RtnTexts[errorCode];
    if (errorCode >= RtnTextCount && errorCode < ErrorTextCount) return ErrorTexts[errorCode];
    return OtherErrorText;
}

AnswerShape DVJOQ::ExpectedAnswer(int command) const {
    switch (command) {
    case CidReadConfig:
        // Lengths are in INFO characters, two per byte: the 554-byte configuration must arrive as
        // exactly 1108 characters.
        return AnswerShape::Exactly(2 * static_cast<int>(JOQConfig::AnswerBytes));
    // One bit an address: an answer of another length is another read's (the
    // production number or the driver text, whose bytes would show as
    // devices failed or silent).
    case CidReadControlResult:
        return AnswerShape::Exactly(2 * static_cast<int>(ControlResultBytes));
    case CidReadEquipState:
        return AnswerShape::Exactly(2 * static_cast<int>(EquipStateBytes));
    case CidReadDataFlag:
    case CidDownloadAttributes:
    case CidDriverBlock:
    case CidClearDriver:
    case CidSetParameter:
    case CidWriteProductNo:
        // One byte: the data flag, or the command's result. A longer answer
        // is a read's, and its first byte no result at all; none at all is
        // left to the result's own rule (8).
        return AnswerShape::Exactly(2).OrEmpty();
    default:
        return AnswerShape::Any();
    }
}

std::string DVJOQ::GetTypeName() {
    return "JOQ";
}

float DVJOQ::DecodeFloat(std::string_view hex8) {
    return DecodeIeeeHex(hex8);
}

bool DVJOQ::SetClock(const void* data, std::size_t size) {
    if (data == nullptr || size < ClockBytes) return SetError(err::LengthOutOfRange);
    // The concentrator's answer is not awaited; the next request settles
    // the line first and drops it.
    return SendUnanswered(CidSetClock, static_cast<const std::uint8_t*>(data), static_cast<int>(ClockBytes));
}

// ---- the equipment table ---------------------------------------------------------

bool DVJOQ::AddEquip(std::uint8_t equipAddress, long long signalCount) {
    // Checked first, so a full table refuses even a valid count.
    if (GetEquipCount() >= MaxEquip) return false;
    EquipInfo entry;
    if (!entry.Set(equipAddress, signalCount)) return false;
    // The new device goes last, so its signals take ordinals after all existing ones.
    equips_.push_back(std::move(entry));
    return true;
}

bool DVJOQ::DeleteEquip(int index) {
    if (index < 0 || index >= GetEquipCount()) return false;
    // Later devices move down, so their signals' ordinals drop by this device's count and pointers
    // held into the table go stale.
    equips_.erase(equips_.begin() + index);
    return true;
}

EquipInfo* DVJOQ::GetEquip(int index) {
    return (index >= 0 && index < GetEquipCount()) ? &equips_[static_cast<std::size_t>(index)] : nullptr;
}

const EquipInfo* DVJOQ::GetEquip(int index) const {
    return const_cast<DVJOQ*>(this)->GetEquip(index);
}

int DVJOQ::GetSignalTotal() const {
    // FirstOrdinal one past the last device sums every count: counts 3, 5 and 2 give 10.
    return FirstOrdinal(GetEquipCount());
}

int DVJOQ::FirstOrdinal(int index) const {
    int first = 0;
    // Also bounded by the count, so an index beyond it gives the total. With counts 3, 5, 2,
    // FirstOrdinal(2) is 8.
    for (int i = 0; i < index && i < GetEquipCount(); ++i)
        first += equips_[static_cast<std::size_t>(i)].GetSignalCount();
    return first;
}

EquipSignal* DVJOQ::SignalAt(int ordinal) {
    if (ordinal < 0) return nullptr;
    // Subtracts each device's count until the ordinal falls inside one: with counts 3, 5, 2,
    // ordinal 6 passes the first device as 3 and lands on signal 3 of the second.
    for (auto& entry : equips_) {
        if (ordinal < entry.GetSignalCount()) return entry.Signal(ordinal);
        ordinal -= entry.GetSignalCount();
    }
    return nullptr;
}

// ---- answer helpers --------------------------------------------------------------

bool DVJOQ::ReceiveChecked(int maxLen, int idleTicks, int acceptedAddress, bool anyAddress) {
    // expected starts as the object's own address; only a received frame with an address rule can
    // replace it with the answer's address.
    const int length = ReceiveFrame(maxLen, idleTicks);
    int expected = address;
    if (length > 0 && (anyAddress || acceptedAddress >= 0)) {
        const int from = AnswerAddress();
        if (anyAddress || from == acceptedAddress) expected = from;
    }
    return CheckAnswerFrom(length, true, expected);
}

bool DVJOQ::ResultByteOk(int failCode) {
    // Reads the first INFO byte of the answer just checked, so it must follow a successful
    // receive.
    const auto result = info.byteAt(0);
    if (!result) return SetError(err::DeviceDataLength);
    if (*result != 0) return SetError(failCode);
    return true;
}

bool DVJOQ::SetParameter(const std::uint8_t* bytes, int count, int maxLen, int idleTicks) {
    // Send, receive with the caller's limits, then judge the result byte; DownloadEquipTable
    // passes a 20-character limit and 300 idle ticks, the others the defaults.
    if (!SendCommandData(CidSetParameter, bytes, count)) return false;
    if (!ReceiveChecked(maxLen, idleTicks)) return false;
    return ResultByteOk(err::CommandFailed);
}

std::vector<std::uint8_t> DVJOQ::InfoBytes(std::size_t max) const {
    // Never more than the answer holds: max 1000 against a 40-byte answer gives 40 bytes.
    const std::size_t n = std::min(info.byteCount(), max);
    std::vector<std::uint8_t> bytes(n);
    if (n > 0) info.copyBytes(0, n, bytes.data());
    return bytes;
}

std::size_t DVJOQ::StoreKeptAnalog(std::size_t chars, bool dataFlagOne) {
    for (auto& entry : equips_) {
        int index = 0;
        for (auto& signal : entry.Signals()) {
            // k is the position within the device counted over every signal, kept or not, so the
            // data-flag rule sees device positions 1 and 2.
            const int k = index++;
            if (!signal.IsKeptAnalog()) continue;
            const auto value = info.floatAt(chars, [this](std::string_view h) { return DecodeFloat(h); });
            // A short answer ends the walk; the remaining kept signals keep earlier values and the
            // returned offset marks where the floats ran out.
            if (!value) return chars;
            signal.value = *value;
            // The concentrator marks the second and third signal of a device
            // as words to be shown in hexadecimal when its data flag is 1.
            signal.valueKind = (dataFlagOne && (k == 1 || k == 2)) ? 1 : 0;
            // Three kept analogue signals leave the offset at 24, where ReadAllData starts the
            // switch bytes.
            chars += FloatChars;
        }
    }
    return chars;
}

void DVJOQ::StoreKeptSwitch(std::size_t chars) {
    for (auto& entry : equips_)
        for (auto& signal : entry.Signals()) {
            if (!signal.IsKeptSwitch()) continue;
            const auto hex = info.chars(chars, ByteChars);
            // As with the floats, a short answer leaves the remaining switch signals unchanged.
            if (!hex) return;
            signal.value = HexToByte((*hex)[0], (*hex)[1]);
            signal.valueKind = 0;
            chars += ByteChars;
        }
}

// ---- reads ------------------------------------------------------------------------

bool DVJOQ::ReadAnalogBlock(std::span<float> values, int group) {
    // Groups 0..5 cover ordinals 0..599.
    if (group < 0 || group > MaxBlockGroup) return SetError(err::DataFormat);
    const std::uint8_t request[1] = {static_cast<std::uint8_t>(group)};
    if (!SendCommandData(CidReadBlock, request, 1)) return false;
    if (!ReceiveChecked(RecvBufferSize, DefaultIdleTicks)) return false;
    const std::size_t n = info.size() / FloatChars;
    if (n > static_cast<std::size_t>(BlockSignals)) return SetError(err::DeviceInvalidCid);
    const auto echo = info.byteAt(0);
    // The first byte must echo the requested group; another value means the answer is not this
    // read's.
    if (!echo || *echo != group) return SetError(err::DeviceInvalidCid);

    // Decode first, then store: the values land only on signals that exist.
    std::vector<float> decoded;
    decoded.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v =
            info.floatAt(ByteChars + i * FloatChars, [this](std::string_view h) { return DecodeFloat(h); });
        // The float that would run past the INFO ends decoding, so n is an upper bound only.
        if (!v) break;
        decoded.push_back(*v);
    }
    // The span gets as many values as it holds; the table still gets every decoded value.
    std::copy_n(decoded.begin(), std::min(decoded.size(), values.size()), values.begin());
    // Group 2 starts at ordinal 200, so decoded value i goes to signal 200 + i.
    const int first = group * BlockSignals;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EquipSignal* signal = SignalAt(first + static_cast<int>(i));
        // Ordinals past the table's total end the store; their values reach only the span.
        if (signal == nullptr) break;
        signal->value = decoded[i];
        signal->valueKind = 0;
    }
    return true;
}

bool DVJOQ::ReadAllAnalog() {
    if (!Exchange(CidReadAllAnalog)) return false;
    StoreKeptAnalog(0, false);
    return true;
}

bool DVJOQ::ReadAllSwitch() {
    if (!Exchange(CidReadAllSwitch)) return false;
    StoreKeptSwitch(0);
    return true;
}

bool DVJOQ::ReadAllData() {
    if (!Exchange(CidReadDataFlag)) return false;
    const auto flag = info.byteAt(0);
    if (!flag) return SetError(err::DeviceDataLength);
    // The flag picks the read that follows and whether an acknowledgement is sent after it.
    const bool flagOne = *flag == 1;
    if (!Exchange(flagOne ? CidReadMarkedData : CidReadFilteredData)) return false;
    // The switch bytes begin where the analogue floats ended.
    StoreKeptSwitch(StoreKeptAnalog(0, flagOne));
    // Sent only after the values are stored, so a failed acknowledgement still leaves them in the
    // table.
    if (flagOne && !Exchange(CidAcknowledge)) return false;
    return true;
}

bool DVJOQ::ReadSignalAttributes() {
    if (!Exchange(CidReadAttributes)) return false;
    // Up to 1000 bytes whichever version is set; the layout below only decides where the period is
    // read.
    const std::vector<std::uint8_t> bytes = InfoBytes(static_cast<std::size_t>(AttributesV2.size));
    int ordinal = 0;
    for (auto& entry : equips_)
        for (auto& signal : entry.Signals()) {
            // Even ordinals take the high nibble and odd ones the low nibble of byte ordinal / 2:
            // ordinal 5 reads the low nibble of byte 2.
            const std::size_t at = static_cast<std::size_t>(ordinal / 2);
            // Signals past the answer keep their flags; the break leaves only this device's walk,
            // and later devices meet the same test.
            if (at >= bytes.size()) break;
            signal.flags = (ordinal % 2 == 0) ? bytes[at] >> 4 : bytes[at] & 0x0F;
            ++ordinal;
        }
    const AttributeLayout& layout = protocolVersion_ == 1 ? AttributesV1 : AttributesV2;
    const std::size_t at = static_cast<std::size_t>(layout.periodAt);
    if (at + 1 < bytes.size())
        samplePeriod_ = static_cast<std::uint16_t>((bytes[at] | bytes[at + 1] << 8) / 1000);
    return true;
}

bool DVJOQ::ReadConfig(JOQConfig& config, bool acceptForeignAddress) {
    if (!SendCommand(CidReadConfig)) return false;
    if (!ReceiveChecked(RecvBufferSize, DefaultIdleTicks, -1, acceptForeignAddress)) return false;
    const std::vector<std::uint8_t> b = InfoBytes(JOQConfig::AnswerBytes);
    // InfoBytes caps at 554, so fewer bytes means a short answer, and config is not touched.
    if (b.size() < JOQConfig::AnswerBytes) return SetError(err::DeviceDataLength);
    JOQConfig read;
    // Bytes 0..3 and 4..7 are the two rates, 8 the address, 9 line control, 10..41 the bitmap,
    // 42..553 the 256 counts high byte first (address 255 at 552/553).
    read.upstreamBaud = GetBe32(&b[0]);
    read.deviceBaud = GetBe32(&b[4]);
    read.address = b[8];
    read.lineControl = b[9];
    std::copy_n(&b[10], 32, read.addressBitmap);
    for (int a = 0; a < 256; ++a)
        read.signalCounts[a] = static_cast<std::uint16_t>(b[42 + 2 * a] << 8 | b[43 + 2 * a]);
    // Assigned whole only after every field is decoded, so the caller never sees a half-filled
    // config.
    config = read;
    return true;
}

bool DVJOQ::ReadControlResult(std::uint8_t* result, std::size_t size) {
    // Cleared before the exchange, so a failure leaves zeros rather than stale bytes.
    if (result != nullptr) std::memset(result, 0, size);
    if (!Exchange(CidReadControlResult)) return false;
    // At most 32 bytes even for a larger buffer; the rest stays zero.
    const auto bytes = InfoBytes(std::min(size, ControlResultBytes));
    if (result != nullptr) std::copy(bytes.begin(), bytes.end(), result);
    return true;
}

bool DVJOQ::ReadEquipState(std::uint8_t* result, std::size_t size) {
    if (result != nullptr) std::memset(result, 0, size);
    if (!Exchange(CidReadEquipState)) return false;
    const auto bytes = InfoBytes(size);
    if (result != nullptr) std::copy(bytes.begin(), bytes.end(), result);
    return true;
}

bool DVJOQ::ReadDriverInfo(std::string& text) {
    if (!Exchange(CidReadDriverInfo)) return false;
    text = TextUpToZero(InfoBytes(MaxDriverInfoBytes));
    return true;
}

bool DVJOQ::ReadProductNo(std::string& text) {
    if (!Exchange(CidReadProductNo)) return false;
    // Every INFO byte, then cut at the first zero.
    text = TextUpToZero(InfoBytes(info.byteCount()));
    return true;
}

// ---- writes -----------------------------------------------------------------------

bool DVJOQ::CheckSignalAttributes() {
    const int total = GetSignalTotal();
    // The limits apply to ordinals across all devices: 599 in version 1, 1800 in version 2.
    if (protocolVersion_ == 1 && total > MaxSignalsV1) return SetError(err::JoqTooManySignals);
    // A longer table would leave signals that the equipment table announces
    // without attributes.
    if (protocolVersion_ != 1 && total > MaxSignalsV2) return SetError(err::LengthOutOfRange);
    // The period travels as u16 milliseconds: 66 s would arrive as 464 ms.
    if (samplePeriod_ > MaxPeriodSeconds) return SetError(err::DataFormat);
    return true;
}

bool DVJOQ::DownloadSignalAttributes() {
    if (!CheckSignalAttributes()) return false;
    const AttributeLayout& layout = protocolVersion_ == 1 ? AttributesV1 : AttributesV2;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(layout.size), 0);
    int ordinal = 0;
    for (const auto& entry : equips_)
        for (const auto& signal : entry.Signals()) {
            const std::uint8_t nibble = signal.flags & 0x0F;
            // Each signal's low four flag bits become one nibble: flags 0x05 at ordinal 0 and 0x04
            // at ordinal 1 give byte 0 = 0x54.
            table[static_cast<std::size_t>(ordinal / 2)] |= (ordinal % 2 == 0) ? nibble << 4 : nibble;
            ++ordinal;
        }
    // 65 s gives 65000 ms, which still fits the two bytes.
    const unsigned periodMs = samplePeriod_ * 1000u;
    // Low byte first, as ReadSignalAttributes reads it: 10 s is 10000 = 0x2710, stored as 0x10
    // then 0x27.
    table[static_cast<std::size_t>(layout.periodAt)] = static_cast<std::uint8_t>(periodMs);
    table[static_cast<std::size_t>(layout.periodAt + 1)] = static_cast<std::uint8_t>(periodMs >> 8);

    if (!SendCommandData(CidDownloadAttributes, table.data(), layout.size)) return false;
    // The result byte is not judged: the concentrator's meaning of it is not
    // known for this command.
    return ReceiveChecked(ShortAnswerChars, protocolVersion_ == 1 ? TableIdleTicks : LongIdleTicks);
}

bool DVJOQ::DownloadEquipTable() {
    // Zero-filled, so addresses without a device have a clear bit and count 0.
    std::uint8_t table[EquipTableBytes] = {};
    table[0] = SubEquipTable;
    for (const auto& entry : equips_) {
        const int a = entry.address;
        // Address 10 sets bit 0x20 of bitmap byte 1 (INFO byte 2), as JOQConfig::HasAddress reads
        // it.
        table[1 + a / 8] |= static_cast<std::uint8_t>(0x80 >> (a % 8));
        // Counts go high byte first from INFO byte 33; two devices with one address share a bit,
        // and the later one's count stands.
        table[33 + 2 * a] = static_cast<std::uint8_t>(entry.GetSignalCount() >> 8);
        table[34 + 2 * a] = static_cast<std::uint8_t>(entry.GetSignalCount());
    }
    return SetParameter(table, EquipTableBytes, ShortAnswerChars, TableIdleTicks);
}

bool DVJOQ::SetAddress(int newAddress) {
    // The cast keeps only the low eight bits of newAddress.
    const std::uint8_t request[2] = {SubSetAddress, static_cast<std::uint8_t>(newAddress)};
    if (!SendCommandData(CidSetParameter, request, 2)) return false;
    // The concentrator may already answer from its new address.
    if (!ReceiveChecked(RecvBufferSize, DefaultIdleTicks, request[1])) return false;
    return ResultByteOk(err::CommandFailed);
}

bool DVJOQ::SetBaudRate(std::uint32_t baud) {
    std::uint8_t request[5] = {SubSetBaudRate};
    PutBe32(request + 1, baud);
    return SetParameter(request, 5);
}

std::uint8_t DVJOQ::LineControl(int dataCode, int parityEnable, int parityKind, int stopCode) {
    // dataCode 3, one stop bit, parity on and even: 3 + 0 + 8 + 16 = 27 (0x1B). Each argument is
    // masked to its field width, so no value spills into another field.
    return static_cast<std::uint8_t>((dataCode & 3) + (stopCode & 1) * 4 + (parityEnable & 1) * 8 +
                                     (parityKind & 3) * 16);
}

bool DVJOQ::SetEquipComm(std::uint32_t baud, int dataCode, int parityEnable, int parityKind, int stopCode) {
    std::uint8_t request[6] = {SubEquipComm};
    PutBe32(request + 1, baud);
    request[5] = LineControl(dataCode, parityEnable, parityKind, stopCode);
    return SetParameter(request, 6);
}

bool DVJOQ::DownloadDriverBlock(const JOQDriverBlock& block) {
    std::uint8_t request[JOQDriverBlock::InfoBytes];
    // Block 258 goes out as 0x01 0x02, then the 128 data bytes: 130 INFO bytes in all.
    request[0] = static_cast<std::uint8_t>(block.blockNo >> 8);
    request[1] = static_cast<std::uint8_t>(block.blockNo);
    std::memcpy(request + 2, block.data, JOQDriverBlock::DataBytes);
    if (!SendCommandData(CidDriverBlock, request, static_cast<int>(JOQDriverBlock::InfoBytes))) return false;
    // The concentrator writes its EPROM before it answers.
    DelayWithMessages(DriverPauseMs);
    if (!ReceiveChecked(RecvBufferSize, DefaultIdleTicks)) return false;
    return ResultByteOk(err::EpromWriteFailed);
}

bool DVJOQ::ClearDriver() {
    if (!SendCommand(CidClearDriver)) return false;
    DelayWithMessages(DriverPauseMs);
    if (!ReceiveChecked(RecvBufferSize, DefaultIdleTicks)) return false;
    return ResultByteOk(err::CommandFailed);
}

bool DVJOQ::Reset(std::uint8_t command) {
    // The one INFO byte is the reset command; no result byte is judged.
    return ExchangeData(CidReset, &command, 1);
}

bool DVJOQ::WriteProductNo(std::string_view productNo) {
    const auto field = FixedField(productNo, ProductNoBytes);
    // Always 30 bytes are sent, whatever the string's length.
    if (!ExchangeData(CidWriteProductNo, field.data(), static_cast<int>(field.size()))) return false;
    return ResultByteOk(err::CommandFailed);
}

bool DVJOQ::SendControlString(std::string_view control) {
    const auto field = FixedField(control, ControlStringBytes);
    // Only the answer check judges this command; no result byte is read.
    return ExchangeData(CidSendControlString, field.data(), static_cast<int>(field.size()));
}
