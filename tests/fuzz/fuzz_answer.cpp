// Arbitrary bytes as a received answer: the frame cut, the answer check and
// every read through the INFO view must stay inside the buffer.
#include "devices/Codecs.h"
#include "devices/DVEquipment.h"
#include "devices/InfoView.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class FuzzEquipment : public DVEquipment {
public:
    // Puts bytes into the receive buffer as ReceiveFrame would, and returns
    // the length it would report.
    int Load(const std::uint8_t* data, std::size_t size) {
        std::memset(recvBuffer, 0, sizeof recvBuffer);
        const std::size_t n = size < RecvBufferSize - 1 ? size : RecvBufferSize - 1;
        std::memcpy(recvBuffer, data, n);
        const int received = static_cast<int>(n);
        if (std::memchr(recvBuffer, '\r', n) != nullptr) return FinishFrame(recvBuffer, received, startChar);
        return -received;
    }
    void Setup(char start, std::uint8_t adr) {
        startChar = start;
        if (start == '$') {
            addressPos = 1;
            returnCodePos = 3;
        }
        address = adr;
    }
    void SetRequest(const std::string& text) { sendText = text; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static FuzzEquipment device;
    // The first two bytes pick the frame kind and the address.
    device.Setup((data[0] & 1) ? '$' : '~', data[1]);
    device.SetRequest("~000190610000FDAF\r");
    const int length = device.Load(data + 2, size - 2);
    for (int lengthToCheck : {length, length > 0 ? length - 1 : 0}) {
        if (device.CheckAnswer(lengthToCheck, (data[0] & 2) != 0)) {
            const InfoView& info = device.Info();
            volatile unsigned sink = 0;
            for (std::size_t i = 0; i <= info.byteCount(); ++i)
                if (auto b = info.byteAt(i)) sink = sink + *b;
            for (std::size_t off = 0; off <= info.size(); off += 8) {
                auto f = info.floatAt(off, [](std::string_view h) { return DecodeExpMantissa(h); });
                auto g = info.floatAt(off, [](std::string_view h) { return DecodeIeeeHex(h); });
                if (f && g) sink = sink + static_cast<unsigned>(*f != *g);
            }
            std::uint8_t out[64];
            info.copyBytes(1, info.byteCount() < 64 ? info.byteCount() : 64, out);
            (void)sink;
        }
        (void)device.GetErrorText();
    }
    // The INFO of an answer read without the check.
    const InfoView raw = InfoView::OfTildeAnswer(device.GetRecvBuffer(), length);
    if (raw.valid()) (void)raw.chars(0, raw.size());
    return 0;
}
