// Arbitrary bytes as the answers of each JOQ read over a fixed equipment
// table: every decoder must stay inside the answer and the table, whatever
// the answer's length field, address, return code or INFO says.
#include "QuietWaits.h"
#include "devices/JOQ.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The concentrator object with its port replaced: requests are only built,
// and each receive takes the next answer of the input.
class FuzzJOQ : public DVJOQ {
public:
    void Answers(std::vector<std::string> answers) {
        answers_ = std::move(answers);
        next_ = 0;
    }
    bool SendCommand(int cid2) override {
        if (cid2 != -1) sendText = "~request";
        return true;
    }
    int ReceiveFrame(int maxLen, int) override {
        std::memset(recvBuffer, 0, sizeof recvBuffer);
        if (answers_.empty()) return 0;
        const std::string& a = answers_[next_++ % answers_.size()];
        std::size_t n = std::min(a.size(), static_cast<std::size_t>(RecvBufferSize - 1));
        if (maxLen > 0 && n > static_cast<std::size_t>(maxLen)) n = static_cast<std::size_t>(maxLen);
        std::memcpy(recvBuffer, a.data(), n);
        const int received = static_cast<int>(n);
        if (std::memchr(recvBuffer, '\r', n) != nullptr) return FinishFrame(recvBuffer, received, startChar);
        return received >= maxLen ? maxLen : -received;
    }

private:
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
};

FuzzJOQ& Device() {
    static FuzzJOQ* device = [] {
        QuietWaitsAndLogs();
        auto* d = new FuzzJOQ;
        // 3 + 250 + 2 signals across three devices, mixed flags.
        const std::uint8_t flags[] = {4, 5, 0, 4, 1, 5};
        const int counts[] = {3, 250, 2};
        for (int e = 0; e < 3; ++e) {
            d->AddEquip(static_cast<std::uint8_t>(e + 1), counts[e]);
            for (auto& s : d->GetEquip(e)->Signals())
                s.flags = flags[(&s - d->GetEquip(e)->Signals().data()) % 6];
        }
        return d;
    }();
    return *device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    FuzzJOQ& joq = Device();
    // Byte 0 picks the read, byte 1 the address (and the foreign-address
    // allowance), byte 2 the protocol version; the rest are the answers,
    // separated by '\n'.
    const int op = data[0] % 13;
    joq.SetPort(win::HANDLE{1}, data[1] & 0x7F);
    joq.SetProtocolVersion((data[2] & 1) ? 2 : 1);
    std::vector<std::string> answers;
    std::string current;
    for (std::size_t i = 3; i < size; ++i) {
        if (data[i] == '\n') {
            answers.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    answers.push_back(current);
    joq.Answers(std::move(answers));

    std::array<float, 1800> values{};
    std::uint8_t result[50];
    std::string text;
    JOQConfig config;
    JOQDriverBlock block;
    switch (op) {
    case 0:
        joq.ReadAnalogBlock(values, data[2] % 7);
        break;
    case 1:
        joq.ReadAllAnalog();
        break;
    case 2:
        joq.ReadAllSwitch();
        break;
    case 3:
        joq.ReadAllData();
        break;
    case 4:
        joq.ReadSignalAttributes();
        break;
    case 5:
        joq.ReadConfig(config, (data[1] & 0x80) != 0);
        break;
    case 6:
        joq.ReadControlResult(result, 32);
        break;
    case 7:
        joq.ReadEquipState(result, sizeof result);
        break;
    case 8:
        joq.ReadDriverInfo(text);
        break;
    case 9:
        joq.ReadProductNo(text);
        break;
    case 10:
        joq.SetAddress(data[2]);
        break;
    case 11:
        joq.DownloadDriverBlock(block);
        break;
    default:
        joq.DownloadEquipTable();
        break;
    }
    (void)joq.GetErrorText();
    return 0;
}
