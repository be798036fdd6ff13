// Arbitrary answers of the GUX unit to each of its operations, received over a
// real serial line (a pseudo-terminal) through the device's own receive
// loops: contact, reset, unit information, the file list, a fetch in blocks,
// a send in blocks and a sampling pass. Every answer stays inside the frame
// buffer (ASan), a file list never holds more entries than its count or its
// answer, a sampling pass hands values only for configured signals, and a
// failed fetch leaves no file behind.
#include "PtyFuzzLine.h"

#include "devices/Config_ZRU.h"
#include "devices/ZRU1.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::uint16_t UnitAddress = 33;

// A frame with the fuzzer's DATA, its command (an answer's, or any), and a
// checksum that is right unless the input spoils it.
std::string Framed(FuzzedDataProvider& in) {
    const std::uint8_t cmd = in.ConsumeIntegral<std::uint8_t>();
    const bool ownAddress = in.ConsumeBool();
    const std::uint16_t address = ownAddress ? UnitAddress : in.ConsumeIntegral<std::uint16_t>();
    const std::string data = in.ConsumeRandomLengthString(ZRUFrame::MaxFrameBytes);
    std::vector<std::uint8_t> f(ZRUFrame::DataOffset + data.size() + 2);
    f[0] = ZRUFrame::Start;
    ZRUFrame::Put16(f.data() + 1, static_cast<std::uint16_t>(5 + data.size()));
    ZRUFrame::Put16(f.data() + 3, address);
    f[5] = cmd;
    std::copy(data.begin(), data.end(), f.begin() + ZRUFrame::DataOffset);
    if (f.size() - 3 <= ZRUFrame::MaxLen) ZRUFrame::Seal(f.data());
    if (in.ConsumeBool()) f.back() ^= in.ConsumeIntegral<std::uint8_t>();
    return std::string(f.begin(), f.end());
}

std::deque<std::string> Answers(FuzzedDataProvider& in) {
    std::deque<std::string> answers;
    while (in.remaining_bytes() > 0 && answers.size() < 8) {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            answers.push_back(in.ConsumeRandomLengthString(ZRUFrame::MaxFrameBytes + 16));
            break;
        case 1:
            answers.push_back(Framed(in));
            break;
        default: // line noise, then a frame
            answers.push_back(in.ConsumeRandomLengthString(8) + Framed(in));
            break;
        }
    }
    return answers;
}

struct Fixture {
    PtyFuzzLine line{16};
    DVZRU1 device;
    std::string folder;
    std::string sendPath;

    Fixture() {
        if (!device.SetPort(line.handle(), UnitAddress)) std::abort();
        char dir[] = "/tmp/zru1-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        folder = dir;
        sendPath = folder + "/SEND.TXT";
        const std::string bytes(2000, 'x');
        if (files::WriteFileWhole(sendPath, bytes).failed()) std::abort();
        const char* const config = "[GUXID]\n17\n[COM]\n1 S 9600 N 8 1\n[EQUIP]\n"
                                   "1 3 1 4 2.5 PowerMeter\n1 7 2 3 10 Battery\n[SIGNAL]\n"
                                   "0 0 a\n0 0 b\n0 0 c\n0 0 d\n0 0 e\n0 0 f\n1 0 g\n";
        if (!ZRUConfig.LoadText(config) || ZRUConfig.SignalTotal() != 7) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fx;
    FuzzedDataProvider in(data, size);
    const int operation = in.ConsumeIntegralInRange<int>(0, 6);
    fx.line.SetAnswers(Answers(in));
    DVZRU1& d = fx.device;
    switch (operation) {
    case 0:
        d.Connect();
        break;
    case 1:
        d.Reset();
        break;
    case 2: {
        std::uint32_t version = 0, freeBytes = 0, seconds = 0;
        std::uint16_t id = 0;
        d.ReadInfo(version, freeBytes, seconds, id);
        break;
    }
    case 3: {
        ZRUFileList list;
        if (d.ListFiles(list)) {
            Require(list.entries.size() <= static_cast<std::size_t>(std::max(list.count, 0)));
            for (const ZRUFileEntry& e : list.entries)
                Require(e.name.size() <= ZRUFrame::ListNameBytes);
        }
        break;
    }
    case 4: {
        const std::string target = fx.folder + "/FETCH.TXT";
        const bool fetched = d.ReceiveFileAs(target, "FETCH.TXT");
        Require(fetched == (::access(target.c_str(), F_OK) == 0));
        ::unlink(target.c_str());
        break;
    }
    case 5:
        d.SendFile(fx.sendPath, "SEND.TXT");
        break;
    default: {
        const int total = ZRUConfig.SignalTotal();
        d.SampleAll(
            [total](std::int32_t index, const std::uint8_t* value, std::uint32_t) {
                Require(index >= 0 && index < total && value != nullptr);
                return true;
            },
            0);
        break;
    }
    }
    return 0;
}
