/*
 * Simulates a concentrator on top of TildeSim: the constructor registers one handler per CID2,
 * each wrapped by answer, which under m_ records the line speed, silences requests for other
 * addresses or at the wrong speed, applies counted return codes and numbers value reads before
 * calling the handler. Setters and getters take m_, so another thread can change the state or read
 * what arrived while requests are served. Handlers run with m_ already held, so they use
 * totalLocked and the kept-hex helpers, never the locking getters. Results, return codes and
 * faults share one rule: a positive count is used up one answer at a time, and any other count
 * lasts.
 */
#include "sim/JoqSim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <termios.h>

namespace sim {

namespace {

// Stamped on frames through setVer and setCid1, and on the raw reply that parameter builds after
// an address change.
constexpr std::uint8_t JoqVer = 0x20;
constexpr std::uint8_t JoqCid1 = 0xD0;

// Turns a termios speed constant into bits per second; any speed not listed gives 0, which never
// matches a nonzero requireBaud.
unsigned BaudOf(speed_t s) {
    switch (s) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

// Appends x most significant byte first: 9600 (0x00002580) appends 00 00 25 80.
void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x >> 24));
    v.push_back(static_cast<std::uint8_t>(x >> 16));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}

// Reads four bytes big-endian from at; callers must ensure at + 4 <= v.size(), which parameter
// does by checking each sub-command's length first.
std::uint32_t GetBe32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<std::uint32_t>(v[at]) << 24 | static_cast<std::uint32_t>(v[at + 1]) << 16 |
           static_cast<std::uint32_t>(v[at + 2]) << 8 | v[at + 3];
}

// Takes one use of a counted setting; false once it is used up.
template <typename Map, typename Key> bool TakeCounted(Map& map, const Key& key, std::uint8_t* value) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    *value = it->second.first;
    // A positive count is decremented and the entry erased when it reaches 0; -1, or any count not
    // above 0, is never decremented and so lasts. With times 2 the first take leaves 1, the second
    // erases the entry, and the third returns false and leaves *value untouched.
    if (it->second.second > 0 && --it->second.second == 0) map.erase(it);
    return true;
}

} // namespace

// own_ already holds 1 from its initializer here, so the base starts at the same address answer
// compares requests with.
JoqSim::JoqSim(int fd) : TildeSim(fd), fd_(fd) {
    setVer(JoqVer);
    setCid1(JoqCid1);
    TildeSim::setAddress(own_);
    // Every request reaches the handlers, which answer their own address and,
    // on demand, 255.
    setAnswerAll(true);
    // CID2 to handler; 0x2B runs allData just as 0x25 does.
    const std::pair<std::uint8_t, Reply (JoqSim::*)(const Request&)> handlers[] = {
        {0x22, &JoqSim::block},
        {0x23, &JoqSim::allAnalog},
        {0x24, &JoqSim::allSwitch},
        {0x25, &JoqSim::allData},
        {0x27, &JoqSim::attributes},
        {0x28, &JoqSim::controlResult},
        {0x29, &JoqSim::driverInfo},
        {0x2A, &JoqSim::productNo},
        {0x2B, &JoqSim::allData},
        {0x2C, &JoqSim::dataFlag},
        {0x30, &JoqSim::controlString},
        {0x31, &JoqSim::setClock},
        {0x32, &JoqSim::downloadAttributes},
        {0x33, &JoqSim::acknowledge},
        {0x41, &JoqSim::driverBlock},
        {0x42, &JoqSim::clearDriver},
        {0x51, &JoqSim::reset},
        {0x52, &JoqSim::parameter},
        {0x53, &JoqSim::config},
        {0x54, &JoqSim::equipState},
        {0x55, &JoqSim::writeProductNo},
    };
    // The init-capture copies the member pointer because structured bindings cannot be captured
    // before C++20; each request then passes through answer rather than straight to its handler.
    for (const auto& [cid2, body] : handlers)
        on(cid2, [this, body = body](const Request& r) { return answer(r, body); });
}

// Copies the float's bits and prints its bytes lowest first, so 1.0f (bits 0x3F800000) gives
// "0000803F".
std::string JoqSim::FloatHex(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF,
                  bits >> 24);
    return text;
}

// ---- settings -------------------------------------------------------------------

void JoqSim::setAddress(std::uint8_t a) {
    std::lock_guard lock(m_);
    // own_ and the base's address change together while m_ is held, so answer compares against the
    // address the base also uses.
    own_ = a;
    TildeSim::setAddress(a);
}
std::uint8_t JoqSim::ownAddress() const {
    std::lock_guard lock(m_);
    return own_;
}

void JoqSim::setEquipment(const std::vector<std::pair<std::uint8_t, std::uint16_t>>& devices) {
    std::lock_guard lock(m_);
    // Bitmap and counts are rebuilt from scratch, so earlier devices vanish and a repeated address
    // keeps its last count. Bits run most significant first: address 10 sets 0x20 in byte 1.
    bitmap_.fill(0);
    counts_.fill(0);
    for (const auto& [a, n] : devices) {
        bitmap_[a / 8] |= static_cast<std::uint8_t>(0x80 >> (a % 8));
        counts_[a] = n;
    }
}

int JoqSim::totalLocked() const {
    // Adds only the counts whose address bit is set, so counts that an equipment-table write
    // leaves for unset addresses add nothing. The caller holds m_.
    int total = 0;
    for (int a = 0; a < 256; ++a)
        if (bitmap_[a / 8] & (0x80 >> (a % 8))) total += counts_[a];
    return total;
}

int JoqSim::signalTotal() const {
    std::lock_guard lock(m_);
    return totalLocked();
}

void JoqSim::setNibble(int ordinal, std::uint8_t nibble) {
    std::lock_guard lock(m_);
    // Ordinals outside 0 to MaxSignals-1 are ignored, and only the low four bits are kept.
    if (ordinal >= 0 && ordinal < MaxSignals) nibbles_[ordinal] = nibble & 0x0F;
}
std::uint8_t JoqSim::nibble(int ordinal) const {
    std::lock_guard lock(m_);
    return (ordinal >= 0 && ordinal < MaxSignals) ? nibbles_[ordinal] : 0;
}
void JoqSim::setAnalog(int ordinal, float value) {
    std::lock_guard lock(m_);
    if (ordinal >= 0 && ordinal < MaxSignals) analog_[ordinal] = value;
}
void JoqSim::setSwitch(int ordinal, std::uint8_t value) {
    std::lock_guard lock(m_);
    if (ordinal >= 0 && ordinal < MaxSignals) switch_[ordinal] = value;
}
void JoqSim::setProtocolVersion(int version) {
    std::lock_guard lock(m_);
    version_ = version;
}
void JoqSim::setPeriodMs(std::uint16_t ms) {
    std::lock_guard lock(m_);
    periodMs_ = ms;
}
std::uint16_t JoqSim::periodMs() const {
    std::lock_guard lock(m_);
    return periodMs_;
}
void JoqSim::setDataFlag(std::uint8_t flag) {
    std::lock_guard lock(m_);
    dataFlag_ = flag;
}
void JoqSim::setBauds(std::uint32_t upstream, std::uint32_t device, std::uint8_t lineControl) {
    std::lock_guard lock(m_);
    upBaud_ = upstream;
    devBaud_ = device;
    lineControl_ = lineControl;
}
void JoqSim::setDriverText(const std::string& bytes) {
    std::lock_guard lock(m_);
    driverText_ = bytes;
}
void JoqSim::setProductNo(const std::string& bytes) {
    std::lock_guard lock(m_);
    productNo_ = bytes;
}
void JoqSim::setControlResult(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_);
    controlResult_ = bytes;
}
void JoqSim::setEquipState(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_);
    equipState_ = bytes;
}
void JoqSim::setResult(int command, std::uint8_t value, int times) {
    std::lock_guard lock(m_);
    results_[command] = {value, times};
}
void JoqSim::setReturnCode(std::uint8_t cid2, std::uint8_t rtn, int times) {
    std::lock_guard lock(m_);
    returnCodes_[cid2] = {rtn, times};
}
void JoqSim::requireBaud(unsigned baud) {
    std::lock_guard lock(m_);
    requiredBaud_ = baud;
}
void JoqSim::answerBroadcast(bool on) {
    std::lock_guard lock(m_);
    broadcast_ = on;
}
void JoqSim::misbehaveJoq(JoqFault fault, int times) {
    std::lock_guard lock(m_);
    joqFaults_[fault] = times;
}

void JoqSim::refuseGroup(int group, bool on) {
    std::lock_guard lock(m_);
    // Removing first keeps at most one entry per group, so turning a group on twice and then off
    // once answers it again.
    std::erase(refusedGroups_, group);
    if (on) refusedGroups_.push_back(group);
}

// ---- what it received ---------------------------------------------------------------

std::vector<std::vector<std::uint8_t>> JoqSim::driverBlocks() const {
    std::lock_guard lock(m_);
    return driverBlocks_;
}
int JoqSim::clearDriverCount() const {
    std::lock_guard lock(m_);
    return clears_;
}
std::vector<std::uint8_t> JoqSim::lastAttributeTable() const {
    std::lock_guard lock(m_);
    return attributeTable_;
}
std::vector<std::uint8_t> JoqSim::lastEquipTable() const {
    std::lock_guard lock(m_);
    return equipTable_;
}
std::vector<std::uint8_t> JoqSim::writtenProductNo() const {
    std::lock_guard lock(m_);
    return productNoWritten_;
}
std::vector<std::vector<std::uint8_t>> JoqSim::controlStrings() const {
    std::lock_guard lock(m_);
    return controlStrings_;
}
std::vector<std::uint8_t> JoqSim::clock() const {
    std::lock_guard lock(m_);
    return clock_;
}
std::vector<std::uint8_t> JoqSim::resets() const {
    std::lock_guard lock(m_);
    return resets_;
}
int JoqSim::acknowledgeCount() const {
    std::lock_guard lock(m_);
    return acks_;
}
std::uint32_t JoqSim::equipBaud() const {
    std::lock_guard lock(m_);
    return devBaud_;
}
std::uint8_t JoqSim::equipLineControl() const {
    std::lock_guard lock(m_);
    return lineControl_;
}
std::vector<std::pair<std::uint8_t, unsigned>> JoqSim::requestBauds() const {
    std::lock_guard lock(m_);
    return requestBauds_;
}
std::uint32_t JoqSim::upstreamBaud() const {
    std::lock_guard lock(m_);
    return upBaud_;
}

// ---- answering -----------------------------------------------------------------------

unsigned JoqSim::lineBaud() const {
    termios t{};
    // A pseudo-terminal's master end reports the settings of the port end.
    if (::tcgetattr(fd_, &t) != 0) return 0;
    // 0 on failure or for an unlisted speed.
    return BaudOf(cfgetospeed(&t));
}

bool JoqSim::takeJoqFault(JoqFault fault) {
    auto it = joqFaults_.find(fault);
    if (it == joqFaults_.end()) return false;
    // Counts as TakeCounted does; misbehaveJoq's default of 1 makes a fault fire once.
    if (it->second > 0 && --it->second == 0) joqFaults_.erase(it);
    return true;
}

std::uint8_t JoqSim::resultOf(int command) {
    // 0 when no result was set or its count is used up, so commands succeed by default.
    std::uint8_t value = 0;
    TakeCounted(results_, command, &value);
    return value;
}

TildeSim::Reply JoqSim::withResult(int command) {
    // NoResultByte answers OK with no INFO at all instead of the single result byte.
    if (takeJoqFault(JoqFault::NoResultByte)) return Reply::Ok();
    return Reply::Ok({resultOf(command)});
}

TildeSim::Reply JoqSim::answer(const Request& request, Reply (JoqSim::*body)(const Request&)) {
    std::lock_guard lock(m_);
    const unsigned baud = lineBaud();
    // The speed is logged before any filter, so requests for other addresses or at a wrong speed
    // still appear in requestBauds.
    requestBauds_.emplace_back(request.cid2, baud);
    // setAnswerAll lets every request reach this point, so other addresses are silenced here; 255
    // is answered only after answerBroadcast(true).
    if (request.adr != own_ && !(broadcast_ && request.adr == 0xFF)) return Reply::Silence();
    if (requiredBaud_ != 0 && baud != requiredBaud_) return Reply::Silence();
    std::uint8_t rtn = 0;
    // A return code replaces the handler: nothing is stored, no value read is counted and no fault
    // is taken.
    if (TakeCounted(returnCodes_, request.cid2, &rtn)) return Reply::Code(rtn);
    // Value reads are recognised by handler, so 0x2B, which also runs allData, counts too. With
    // step 0.5, the third value read adds 1.5 to every analogue value it sends.
    const bool valueRead = body == &JoqSim::block || body == &JoqSim::allAnalog || body == &JoqSim::allData;
    if (valueRead) ++valueReads_;
    shift_ = valueRead ? readStep_ * static_cast<float>(valueReads_) : 0.0f;
    Reply reply = (this->*body)(request);
    // Cleared so the shift lasts only for this handler call.
    shift_ = 0;
    return reply;
}

void JoqSim::numberValueReads(float step) {
    std::lock_guard lock(m_);
    readStep_ = step;
}

int JoqSim::valueReads() const {
    std::lock_guard lock(m_);
    return valueReads_;
}

std::string JoqSim::keptAnalogHex() const {
    std::string text;
    const int total = std::min(totalLocked(), MaxSignals);
    // Walks the ordinals up to the signal total, capped at MaxSignals. A nibble with 0x04 set and
    // 0x01 clear sends its analogue value here; with both set it sends its switch byte in
    // keptSwitchHex; with 0x04 clear it sends neither.
    for (int s = 0; s < total; ++s)
        if ((nibbles_[s] & 0x05) == 0x04) text += FloatHex(analog_[s] + shift_);
    return text;
}

std::string JoqSim::keptSwitchHex() const {
    std::vector<std::uint8_t> bytes;
    const int total = std::min(totalLocked(), MaxSignals);
    for (int s = 0; s < total; ++s)
        if ((nibbles_[s] & 0x05) == 0x05) bytes.push_back(switch_[s]);
    return Hex(bytes);
}

TildeSim::Reply JoqSim::block(const Request& r) {
    // A request without INFO reads group 0.
    const int group = r.info.empty() ? 0 : r.info[0];
    if (std::find(refusedGroups_.begin(), refusedGroups_.end(), group) != refusedGroups_.end())
        return Reply::Code(0x04);
    const int total = std::min(totalLocked(), MaxSignals);
    int echo = group;
    // OtherGroup echoes group + 1, which becomes 0 in the echo byte for group 255.
    if (takeJoqFault(JoqFault::OtherGroup)) echo = group + 1;
    // Up to 100 floats from ordinal group * 100: with 250 signals, group 2 sends 50 and group 3
    // sends none, only the echoed group byte.
    int count = std::max(0, std::min(100, total - group * 100));
    if (takeJoqFault(JoqFault::ExtraFloat)) count = 101;
    std::string text = Hex({static_cast<std::uint8_t>(echo)});
    for (int i = 0; i < count; ++i) {
        const int s = group * 100 + i;
        // ExtraFloat can reach ordinals at or past MaxSignals; those send 0.0 instead of indexing
        // the arrays.
        text += FloatHex(s < MaxSignals ? analog_[s] + shift_ : 0.0f);
    }
    return Reply::Text(text);
}

TildeSim::Reply JoqSim::allAnalog(const Request&) {
    return Reply::Text(keptAnalogHex());
}

TildeSim::Reply JoqSim::allSwitch(const Request&) {
    return Reply::Text(keptSwitchHex());
}

TildeSim::Reply JoqSim::dataFlag(const Request&) {
    return Reply::Ok({dataFlag_});
}

TildeSim::Reply JoqSim::allData(const Request&) {
    return Reply::Text(keptAnalogHex() + keptSwitchHex());
}

TildeSim::Reply JoqSim::acknowledge(const Request&) {
    ++acks_;
    return Reply::Ok();
}

TildeSim::Reply JoqSim::attributes(const Request&) {
    // Version 1 packs 600 nibbles into bytes 0-299 and puts the period, low byte first, at 300-301
    // of 500 bytes. Any other version packs all 1800 nibbles into bytes 0-899, with the period at
    // 998-999 of 1000. Each byte holds the even ordinal in its high nibble.
    const int size = version_ == 1 ? 500 : 1000;
    const int nibbleBytes = version_ == 1 ? 300 : 900;
    const int periodAt = version_ == 1 ? 300 : 998;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(size), 0);
    for (int b = 0; b < nibbleBytes; ++b)
        table[b] = static_cast<std::uint8_t>(nibbles_[2 * b] << 4 | nibbles_[2 * b + 1]);
    table[periodAt] = static_cast<std::uint8_t>(periodMs_);
    table[periodAt + 1] = static_cast<std::uint8_t>(periodMs_ >> 8);
    return Reply::Ok(table);
}

TildeSim::Reply JoqSim::controlResult(const Request&) {
    return Reply::Ok(controlResult_);
}

TildeSim::Reply JoqSim::driverInfo(const Request&) {
    return Reply::Ok(std::vector<std::uint8_t>(driverText_.begin(), driverText_.end()));
}

TildeSim::Reply JoqSim::productNo(const Request&) {
    return Reply::Ok(std::vector<std::uint8_t>(productNo_.begin(), productNo_.end()));
}

TildeSim::Reply JoqSim::controlString(const Request& r) {
    controlStrings_.push_back(r.info);
    return Reply::Ok();
}

TildeSim::Reply JoqSim::setClock(const Request& r) {
    // The tool reads no answer to the clock; one sent anyway could be taken
    // for the answer of its next request.
    clock_ = r.info;
    return Reply::Silence();
}

TildeSim::Reply JoqSim::downloadAttributes(const Request& r) {
    // The table is kept even when its size is wrong, so lastAttributeTable shows what arrived. The
    // layout follows the size rather than version_, and any size but 500 or 1000 gets return code
    // 6.
    attributeTable_ = r.info;
    const bool v1 = r.info.size() == 500;
    if (!v1 && r.info.size() != 1000) return Reply::Code(6);
    const int nibbleBytes = v1 ? 300 : 900;
    const std::size_t periodAt = v1 ? 300 : 998;
    for (int b = 0; b < nibbleBytes; ++b) {
        nibbles_[2 * b] = r.info[b] >> 4;
        nibbles_[2 * b + 1] = r.info[b] & 0x0F;
    }
    periodMs_ = static_cast<std::uint16_t>(r.info[periodAt] | r.info[periodAt + 1] << 8);
    return Reply::Ok({0});
}

TildeSim::Reply JoqSim::driverBlock(const Request& r) {
    // Under NoResultByte the block is answered without INFO and is not stored.
    if (takeJoqFault(JoqFault::NoResultByte)) return Reply::Ok();
    const std::uint8_t result = resultOf(ResultDriverBlock);
    // A refused block is not stored.
    if (result == 0) driverBlocks_.push_back(r.info);
    return Reply::Ok({result});
}

TildeSim::Reply JoqSim::clearDriver(const Request&) {
    // Counted before the result is chosen, so refused clears count too.
    ++clears_;
    return withResult(ResultClearDriver);
}

TildeSim::Reply JoqSim::reset(const Request& r) {
    // Only the first INFO byte is kept; a reset without INFO is answered but not recorded.
    if (!r.info.empty()) resets_.push_back(r.info[0]);
    return Reply::Ok();
}

TildeSim::Reply JoqSim::parameter(const Request& r) {
    // Lengths include the sub-command byte: 0x10 adds one address byte, 0x11 a four-byte baud,
    // 0x12 a 32-byte bitmap and 256 two-byte counts (1 + 32 + 512 = 545), and 0x13 a baud and a
    // line-control byte.
    static const std::map<std::uint8_t, std::size_t> sizes = {{0x10, 2}, {0x11, 5}, {0x12, 545}, {0x13, 6}};
    if (r.info.empty()) return Reply::Code(5);
    const auto size = sizes.find(r.info[0]);
    // An unknown sub-command or a wrong length gets return code 5 before any fault or result is
    // taken.
    if (size == sizes.end() || r.info.size() != size->second) return Reply::Code(5);
    if (takeJoqFault(JoqFault::NoResultByte)) return Reply::Ok();
    // Results are keyed 0x5200 | sub-command, matching the Result constants 0x5210 to 0x5213.
    const std::uint8_t result = resultOf(0x5200 | r.info[0]);
    // A refused setting changes nothing.
    if (result != 0) return Reply::Ok({result});
    switch (r.info[0]) {
    case 0x10:
        // The concentrator answers from its new address.
        own_ = r.info[1];
        TildeSim::setAddress(own_);
        // The reply frame is built here with own_ as its address and INFO 00, rather than through
        // Reply::Ok.
        return Reply::Raw(Frame(JoqVer, own_, JoqCid1, 0, Hex({0})));
    case 0x11:
        upBaud_ = GetBe32(r.info, 1);
        break;
    case 0x12:
        equipTable_ = r.info;
        // The bitmap comes from bytes 1-32, then each count big-endian: address 0 from bytes
        // 33-34, address 255 from 543-544.
        std::copy_n(r.info.begin() + 1, 32, bitmap_.begin());
        for (int a = 0; a < 256; ++a)
            counts_[a] = static_cast<std::uint16_t>(r.info[33 + 2 * a] << 8 | r.info[34 + 2 * a]);
        break;
    default:
        // Only 0x13 reaches this case, given the size table: the device baud from bytes 1-4 and
        // the line control from byte 5.
        devBaud_ = GetBe32(r.info, 1);
        lineControl_ = r.info[5];
        break;
    }
    return Reply::Ok({0});
}

TildeSim::Reply JoqSim::config(const Request&) {
    // 4 bytes of upstream baud, 4 of device baud, the address, line control, 32 bitmap bytes and
    // 512 count bytes make 554 in all; ShortConfig drops the last count's low byte, leaving 553.
    std::vector<std::uint8_t> b;
    PutBe32(b, upBaud_);
    PutBe32(b, devBaud_);
    b.push_back(own_);
    b.push_back(lineControl_);
    b.insert(b.end(), bitmap_.begin(), bitmap_.end());
    for (auto n : counts_) {
        b.push_back(static_cast<std::uint8_t>(n >> 8));
        b.push_back(static_cast<std::uint8_t>(n));
    }
    if (takeJoqFault(JoqFault::ShortConfig)) b.pop_back();
    return Reply::Ok(b);
}

TildeSim::Reply JoqSim::equipState(const Request&) {
    return Reply::Ok(equipState_);
}

TildeSim::Reply JoqSim::writeProductNo(const Request& r) {
    productNoWritten_ = r.info;
    return withResult(ResultWriteProductNo);
}

} // namespace sim
