#include "app/TextCodec.h"

#include "devices/TextBytes.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* FieldCodePage = "GB18030";

std::string_view View(QByteArrayView bytes) {
    return std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

QString Gb18030ToText(QByteArrayView bytes, bool* clean) {
    // Bytes below 0x80 are the same characters in GB18030: plain ASCII needs
    // no converter (the terminal decodes thousands of lines a second).
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (clean) *clean = true;
        return QString::fromLatin1(bytes.data(), bytes.size());
    }
    QStringDecoder decode(FieldCodePage, QStringDecoder::Flag::Stateless);
    if (!decode.isValid()) {
        // No GB18030 support in this Qt: the bytes stay visible, one
        // character each, and nothing relies on them being right.
        if (clean) *clean = false;
        return QString::fromLatin1(bytes.data(), bytes.size());
    }
    // A character cut off by the end of the field is shown as one
    // replacement character (the decoder would drop it silently).
    const qsizetype whole = static_cast<qsizetype>(Gb18030CompleteLength(View(bytes)));
    QString text = decode.decode(bytes.first(whole));
    const bool cut = whole < bytes.size();
    if (cut) text += QChar(QChar::ReplacementCharacter);
    if (clean) *clean = !decode.hasError() && !cut;
    return text;
}

QByteArray TextToGb18030(const QString& text, bool* clean) {
    QStringEncoder encode(FieldCodePage, QStringEncoder::Flag::Stateless);
    if (!encode.isValid()) {
        if (clean) *clean = false;
        return text.toLatin1();
    }
    QByteArray bytes = encode.encode(text);
    if (clean) *clean = !encode.hasError() && !text.contains(QChar::ReplacementCharacter);
    return bytes;
}

QString WholeTextFileToText(QByteArrayView wholeFile) {
    const bool utf8 = IsWholeFileUtf8(View(wholeFile));
    // The mark is no text, in front of either encoding.
    if (wholeFile.startsWith("\xEF\xBB\xBF")) wholeFile = wholeFile.sliced(3);
    return utf8 ? QString::fromUtf8(wholeFile) : Gb18030ToText(wholeFile);
}

QString DeviceFieldToText(const void* field, std::size_t width) {
    const auto* bytes = static_cast<const char*>(field);
    const void* nul = std::memchr(bytes, 0, width);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : width;
    return Gb18030ToText(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

QString TextFileFieldToText(QByteArrayView field, bool wholeFileIsUtf8) {
    return wholeFileIsUtf8 ? QString::fromUtf8(field) : Gb18030ToText(field);
}
