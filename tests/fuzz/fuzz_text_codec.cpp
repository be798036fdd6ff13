// Arbitrary bytes as a whole text file and as a device's field: the decision
// between UTF-8 and GB18030 takes UTF-8 only for valid UTF-8 (or behind the
// UTF-8 mark), and every text that converted cleanly converts back to the
// very bytes it came from.
#include "app/TextCodec.h"
#include "devices/TextBytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const bool utf8 = IsWholeFileUtf8(bytes);
    const QString whole = WholeTextFileToText(view);
    // The mark is dropped in front of either encoding; only valid UTF-8 is
    // taken for UTF-8, and it comes back as the very bytes.
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const QByteArrayView bodyView(body.data(), static_cast<qsizetype>(body.size()));
    if (utf8) {
        Require(IsWholeUtf8(body));
        // Qt drops a second mark that stood behind the first: a file saved
        // twice with one is the same text.
        std::string_view text = body;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        const QByteArray back = whole.toUtf8();
        Require(back == bodyView.toByteArray() ||
                back == QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        Require(whole == Gb18030ToText(bodyView));
    }
    // A field is always GB18030; one that converts cleanly comes back as it was.
    bool clean = false;
    const QString field = Gb18030ToText(view, &clean);
    if (clean) {
        bool back = false;
        Require(TextToGb18030(field, &back) ==
                QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        Require(back);
    }
    (void)DeviceFieldToText(bytes.data(), bytes.size());
    return 0;
}
