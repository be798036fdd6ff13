#include "devices/QDL2.h"

#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/CfgLines.h"
#include "devices/Codecs.h"
#include "devices/NumberText.h"
#include "devices/TextBytes.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

DVQDL2* QDL2Device = nullptr;

namespace {

constexpr std::string_view WhiteSpace = " \t\n\r\v\f";
// Fields of a channel line: blanks (space and TAB), commas and colons; runs
// count as one.
constexpr std::string_view FieldSeparators = " \t,:";

// At most max fields of line.
int SplitFields(std::string_view line, std::string_view* fields, int max) {
    int n = 0;
    std::size_t pos = 0;
    while (n < max) {
        pos = line.find_first_not_of(FieldSeparators, pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(FieldSeparators, pos), line.size());
        fields[n++] = line.substr(pos, end - pos);
        pos = end;
    }
    return n;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

std::uint8_t QDL2Frame::Sum(const char* text, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(text[i]);
    return static_cast<std::uint8_t>(sum);
}

DVQDL2::DVQDL2() : frame_(std::make_unique<char[]>(FrameBufferChars)) {}

DVQDL2::~DVQDL2() = default;

// ---- the module file ---------------------------------------------------------

std::int32_t DVQDL2::LeadingInt(std::string_view text) {
    std::size_t i = text.find_first_not_of(WhiteSpace);
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL + INT_MAX);
    if (negative) return static_cast<std::int32_t>(std::max<long long>(-value, INT_MIN));
    return static_cast<std::int32_t>(std::min<long long>(value, INT_MAX));
}

namespace {

// A whole field as a decimal integer ("1.5" and "7x" are none), within
// [min, max].
bool WholeInt(std::string_view field, long long min, long long max, std::int32_t& value) {
    long long v = 0;
    if (!CfgIntIn(field, min, max, v)) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// A number field: a decimal number whose fractional part is ignored ("12",
// "12.5"); a word is none.
bool NumberField(std::string_view field, std::int32_t& value) {
    float f = 0;
    if (!StrictFloat(field, f)) return false;
    value = DVQDL2::LeadingInt(field);
    return true;
}

} // namespace

bool DVQDL2::ParseSwitchLine(std::string_view line, const QDL2Module& module, Tables& tables,
                             std::uint32_t& channelOut) {
    // One field more than a line can hold shows a line that does not fit.
    std::string_view fields[4];
    const int n = SplitFields(line, fields, 4);
    std::int32_t channel = 0, invert = 0;
    // Channel (0 to 15, the module's values it indexes), kind, and an
    // optional invert flag: a line that does not fit refuses the file rather
    // than be skipped or read into another channel.
    if (n < 2 || n > 3 || !WholeInt(fields[0], 0, QDL2Frame::Channels - 1, channel)) return false;
    if (n == 3 && !WholeInt(fields[2], INT_MIN, INT_MAX, invert)) return false;
    if (tables.switchCount == MaxSwitchRecords) return false;
    QDL2SwitchRecord& r = tables.switches[tables.switchCount++];
    r.address = module.address;
    r.kind = static_cast<std::uint8_t>(fields[1][0]);
    r.kindField = {std::string(fields[1]), tables.fileIsUtf8};
    r.channel = static_cast<std::uint32_t>(channel);
    r.invert = invert != 0 ? 1 : 0;
    channelOut = r.channel;
    return true;
}

bool DVQDL2::ParseAnalogLine(std::string_view line, const QDL2Module& module, Tables& tables,
                             std::uint32_t& channelOut) {
    std::string_view fields[3 + MaxLineNumbers];
    const int fieldCount = SplitFields(line, fields, 3 + MaxLineNumbers);
    std::int32_t channel = 0;
    // Channel 0 to 15, kind, then four to twenty numbers: fewer give no range
    // to scale with, more than the line can hold would be dropped unseen.
    if (fieldCount < 2 + 4 || fieldCount > 2 + MaxLineNumbers ||
        !WholeInt(fields[0], 0, QDL2Frame::Channels - 1, channel))
        return false;
    channelOut = static_cast<std::uint32_t>(channel);
    const int n = fieldCount - 2;
    std::int32_t numbers[MaxLineNumbers];
    for (int i = 0; i < n; ++i)
        if (!NumberField(fields[2 + i], numbers[i])) return false;
    const int groups = n / 4, leftover = n % 4;
    const float threshold = leftover >= 1 ? static_cast<float>(numbers[groups * 4]) : 0.0f;
    const std::uint8_t invert = (leftover >= 2 && numbers[groups * 4 + 1] != 0) ? 1 : 0;
    for (int g = 0; g < groups; ++g) {
        const double x1 = numbers[4 * g], x2 = numbers[4 * g + 1], y1 = numbers[4 * g + 2],
                     y2 = numbers[4 * g + 3];
        // A range of one point has no slope.
        if (x1 == x2) continue;
        if (tables.segmentCount == MaxSegments) return false;
        QDL2AnalogSegment& s = tables.segments[tables.segmentCount++];
        s.address = module.address;
        s.kind = static_cast<std::uint8_t>(fields[1][0]);
        s.kindField = {std::string(fields[1]), tables.fileIsUtf8};
        s.channel = static_cast<std::uint32_t>(channel);
        s.invert = invert;
        s.xmin = numbers[4 * g];
        s.xmax = numbers[4 * g + 1];
        s.slope = static_cast<float>((y2 - y1) / (x2 - x1));
        s.offset = static_cast<float>((y1 * x2 - y2 * x1) / (x2 - x1));
        s.threshold = threshold;
        s.groups = groups;
    }
    return true;
}

bool DVQDL2::ReadModules(std::string_view text, Tables& tables, CfgFault& fault) {
    CfgRecordReader reader(text, CfgNumberRule::Strict);
    const int modulesBefore = tables.moduleCount;
    const auto refused = [&reader, &fault] {
        fault = reader.Fault();
        return false;
    };
    bool first = true;
    // A module: its header line "address:kind TAB" with its first channel
    // line behind the TAB, then a channel line per line up to a short or
    // blank line. A last line without its line end is read like any other:
    // whether it has one is the engineer's editor's choice, and a channel
    // dropped without a word is the fault this reader exists to prevent
    // (a file is read whole, never cut: the one reader refuses a larger one).
    while (const CfgLine* line = reader.NextLine()) {
        if (line->tokens.empty()) continue; // blank lines between modules
        const auto refuse = [&](std::string_view what) {
            if (first)
                reader.RefuseHeader(line);
            else
                reader.Refuse(*line, what);
            return refused();
        };
        const std::string_view text = line->text;
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon + 1 > TokenChars) return refuse(text);
        const std::size_t tab = text.find('\t', colon + 1);
        if (tab == std::string_view::npos || tab - colon > TokenChars) return refuse(text);
        // The address is a bus address (0 to 255, two hexadecimal digits in
        // the frame): a stray word before it refuses the file.
        std::string_view addressText = text.substr(0, colon);
        addressText.remove_prefix(std::min(addressText.find_first_not_of(WhiteSpace), addressText.size()));
        std::int32_t address = 0;
        if (!WholeInt(addressText, 0, 255, address)) return refuse(addressText);
        first = false;
        QDL2Module module;
        module.address = static_cast<std::uint32_t>(address);
        // The kind is the first character of its field (the TAB when the
        // field is empty).
        module.kind = static_cast<std::uint8_t>(text[colon + 1]);
        if (tables.moduleCount == MaxModules) return refuse(text);
        tables.modules[tables.moduleCount++] = module;
        const auto notFit = [&](const CfgLine& where, std::string_view what) {
            reader.Refuse(where, what);
            return refused();
        };
        // The channels this module's address already has, in this file or
        // an earlier one: a channel given twice would have its second line
        // undo or hide the first (an invert applied twice is none).
        std::uint32_t channelsSeen = 0;
        for (int i = 0; i < tables.switchCount; ++i)
            if (tables.switches[i].address == module.address)
                channelsSeen |= 1u << tables.switches[i].channel;
        for (int i = 0; i < tables.segmentCount; ++i)
            if (tables.segments[i].address == module.address)
                channelsSeen |= 1u << tables.segments[i].channel;
        const CfgLine* channelLine = line;
        std::string_view channelText = text.substr(tab + 1);
        for (;;) {
            // A line of 3 characters or more (its line end not counted) is a
            // channel line; a shorter one, or a blank one, ends the module.
            if (channelText.size() + 1 < ChannelLineChars ||
                channelText.find_first_not_of(WhiteSpace) == std::string_view::npos)
                break;
            if (channelText.size() + 1 > TokenChars) return notFit(*channelLine, channelText);
            std::uint32_t channel = 0;
            const bool fits = module.kind == 'A' ? ParseAnalogLine(channelText, module, tables, channel)
                                                 : ParseSwitchLine(channelText, module, tables, channel);
            if (!fits) return notFit(*channelLine, channelText);
            if (channelsSeen & (1u << channel)) return notFit(*channelLine, channelText);
            channelsSeen |= 1u << channel;
            channelLine = reader.NextLine();
            if (!channelLine) break;
            channelText = channelLine->text;
        }
        if (!channelLine) break;
    }
    if (tables.moduleCount == modulesBefore) {
        reader.RefuseHeader(nullptr);
        return refused();
    }
    return true;
}

bool DVQDL2::ReadConfigStream(std::istream& stream) {
    // The whole file decides its encoding (the texts of its lines are shown).
    const std::string whole{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // The file is read whole into a copy; the tables change only when all of
    // it fits, so a wrong file leaves what was there.
    auto staged = std::make_unique<Tables>(tables_);
    staged->fileIsUtf8 = configFileUtf8_ = IsWholeUtf8(whole);
    configFault_ = {};
    if (!ReadModules(whole, *staged, configFault_)) return false;
    tables_ = *staged;
    state_ = StateLoaded;
    return true;
}

bool DVQDL2::ReadConfigFile(const std::string& path) {
    files::FileFailure failure;
    return ReadConfigFile(path, failure);
}

bool DVQDL2::ReadConfigFile(const std::string& path, files::FileFailure& failure) {
    std::string bytes;
    failure = files::ReadUserFile(path, bytes, MaxFileBytes);
    if (failure.failed()) {
        configFault_ = {};
        state_ = StateNoFile;
        return false;
    }
    std::istringstream file(bytes);
    return ReadConfigStream(file);
}

// ---- the ">" frame -----------------------------------------------------------

std::uint8_t DVQDL2::AppendChecksum(int length) {
    if (length < 1 || static_cast<std::size_t>(length) > FrameBufferChars - 4) return 0;
    char* frame = frame_.get();
    const std::uint8_t sum = QDL2Frame::Sum(frame + 1, static_cast<std::size_t>(length - 1));
    std::snprintf(frame + length, 4, "%02X\r", static_cast<unsigned>(sum));
    return sum;
}

int DVQDL2::BuildRequest(std::uint32_t address, char command) {
    const int n =
        std::snprintf(frame_.get(), FrameBufferChars, ">%02X%c", static_cast<unsigned>(address), command);
    AppendChecksum(n);
    return n + 3;
}

bool DVQDL2::SendRequest(win::HANDLE handle, int length) {
    if (length <= 0 || static_cast<std::size_t>(length) >= FrameBufferChars) return false;
    // The answers carry no address: what a module still owes from a read
    // that gave up is paid first (LineLedger.h), so it is not taken for the
    // next module's.
    win::DWORD written = 0;
    if (!CommWriteRequest(handle, frame_.get(), static_cast<win::DWORD>(length), &written,
                          win::PURGE_RXCLEAR) ||
        written != static_cast<win::DWORD>(length))
        return false;
    CommViewLog(written, frame_.get(), 'W');
    return true;
}

bool DVQDL2::AwaitByte(win::HANDLE handle, unsigned limitMs) {
    if (limitMs == 0) return true; // the read returns at once with what waits
    for (unsigned waited = 0;;) {
        const unsigned step = std::min(WaitStepMs, limitMs - waited);
        if (CommWaitForInput(handle, step)) return true;
        waited += step;
        if (waited >= limitMs) return false;
        // The channel was closed under the wait (the reset item): no byte
        // will come.
        if (!CommClearCommError(handle, nullptr, nullptr)) return false;
    }
}

int DVQDL2::Transact(win::HANDLE handle, int length) {
    answerLength_ = 0;
    if (!SendRequest(handle, length)) return 0;
    // One byte per read, each waited for up to the port's own read time-out,
    // until a CR, a byte that does not come, or a full buffer (an answer that
    // long is none this device gives). The wait is the input wait, so the
    // window stays live while a module is silent; the read itself then finds
    // its byte waiting. Whatever the line carries, the receive ends within its
    // time-out counted from the request.
    const unsigned readWaitMs = CommReadWaitMs(handle);
    const ReceiveDeadline deadline(handle, readWaitMs);
    char* frame = frame_.get();
    int received = 0;
    bool ended = false;
    while (static_cast<std::size_t>(received) < MaxAnswerChars) {
        if (!AwaitByte(handle, readWaitMs)) break;
        char c = 0;
        win::DWORD got = 0;
        if (!CommReadFile(handle, &c, 1, &got, nullptr) || got == 0) break;
        frame[received++] = c;
        frame[received] = '\0';
        // A frame the line still owes is paid and dropped; this request
        // goes on waiting for its own.
        if (c == QDL2Frame::End) {
            const int left = static_cast<int>(CommPayOwed(frame, static_cast<std::size_t>(received)));
            if (left < received) {
                received = left;
                if (received == 0) continue;
            }
            ended = true;
            break;
        }
        if (readWaitMs > 0 && deadline.Passed(static_cast<std::size_t>(received))) break;
    }
    frame[received] = '\0';
    answerLength_ = received;
    CommViewLog(static_cast<std::uint32_t>(received), frame, 'R');
    if (ended) {
        CommNoteAnswerTaken();
    } else {
        // Nothing whole came: the module may still be sending. A channel
        // closed under the wait (the reset item) owes even inside a search.
        const bool stopped = !CommClearCommError(handle, nullptr, nullptr);
        CommOweAnswer(handle, QDL2LineAnswer(), readWaitMs, stopped);
    }
    return JudgeAnswer(ended);
}

int DVQDL2::JudgeAnswer(bool ended) const {
    if (!ended) return 0;
    const char* frame = frame_.get();
    const int received = answerLength_;

    if (frame[0] == QDL2Frame::Accepted) {
        // "A", the data, two sum digits, CR; "A" and CR alone is no answer.
        if (received < 4) return 0;
        const std::uint8_t sum = QDL2Frame::Sum(frame + 1, static_cast<std::size_t>(received - 4));
        char tail[4];
        std::snprintf(tail, sizeof tail, "%02X\r", static_cast<unsigned>(sum));
        return std::memcmp(tail, frame + received - 3, 3) == 0 ? 1 : 0;
    }
    if (frame[0] == QDL2Frame::Refused) {
        // A refusal never reads as a success, whatever number it carries.
        const std::int32_t n =
            LeadingInt(std::string_view(frame + 1, static_cast<std::size_t>(received - 1)));
        return n > 0 ? -n : 0;
    }
    return 0;
}

std::string_view DVQDL2::AnswerData(int digits) const {
    const char* frame = frame_.get();
    if (answerLength_ != digits + 4 || frame[0] != QDL2Frame::Accepted) return {};
    const std::string_view data(frame + 1, static_cast<std::size_t>(digits));
    if (!std::all_of(data.begin(), data.end(), IsHexDigit)) return {};
    return data;
}

bool DVQDL2::ConvertAnalog(std::uint32_t address, float (&values)[QDL2Frame::Channels]) const {
    const std::string_view data = AnswerData(QDL2Frame::AnalogDigits);
    if (data.empty()) return false;
    int raw[QDL2Frame::Channels];
    for (int group = 0; group < QDL2Frame::Channels; ++group)
        raw[QDL2Frame::Channels - 1 - group] = HexToInt(data.data() + 4 * group, 4) - QDL2Frame::RawBias;

    // Of a channel's segments the last in file order whose range holds the
    // raw value decides; a channel none of whose segments holds it reads 0.
    bool hasSegment[QDL2Frame::Channels] = {};
    bool decided[QDL2Frame::Channels] = {};
    float result[QDL2Frame::Channels] = {};
    for (const QDL2AnalogSegment& s : Segments()) {
        if (s.address != address || s.channel >= QDL2Frame::Channels) continue;
        const int c = static_cast<int>(s.channel);
        hasSegment[c] = true;
        if (raw[c] < s.xmin || raw[c] > s.xmax) continue;
        float value = static_cast<float>(raw[c]) * s.slope + s.offset;
        if (s.kind == 'S') {
            value = value >= s.threshold ? 1.0f : 0.0f;
            if (s.invert == 1) value = 1.0f - value;
        }
        result[c] = value;
        decided[c] = true;
    }
    for (int c = 0; c < QDL2Frame::Channels; ++c)
        if (hasSegment[c]) values[c] = decided[c] ? result[c] : 0.0f;
    return true;
}

bool DVQDL2::ConvertSwitch(std::uint32_t address, std::uint32_t (&values)[QDL2Frame::Channels]) const {
    const std::string_view data = AnswerData(QDL2Frame::SwitchDigits);
    if (data.empty()) return false;
    const auto word = static_cast<std::uint32_t>(HexToInt(data.data(), QDL2Frame::SwitchDigits));
    for (int n = 0; n < QDL2Frame::Channels; ++n)
        values[n] = (word >> n) & 1u;
    for (const QDL2SwitchRecord& r : SwitchRecords())
        if (r.address == address && r.invert == 1 && r.channel < QDL2Frame::Channels)
            values[r.channel] = 1u - values[r.channel];
    return true;
}

int DVQDL2::ReadAnalog(win::HANDLE handle, std::uint32_t address, float (&values)[QDL2Frame::Channels]) {
    const int result = Transact(handle, BuildRequest(address, QDL2Frame::ReadAnalog));
    if (result != 1) return result;
    if (ConvertAnalog(address, values)) return 1;
    return 0;
}

int DVQDL2::ReadSwitch(win::HANDLE handle, std::uint32_t address,
                       std::uint32_t (&values)[QDL2Frame::Channels]) {
    const int result = Transact(handle, BuildRequest(address, QDL2Frame::ReadSwitch));
    if (result != 1) return result;
    if (ConvertSwitch(address, values)) return 1;
    return 0;
}

int DVQDL2::ReadQueryAnswer(win::HANDLE handle) {
    answerLength_ = 0;
    win::DWORD errors = 0;
    win::COMSTAT stat{};
    if (!CommClearCommError(handle, &errors, &stat) || stat.cbInQue == 0) return -1;
    char* frame = frame_.get();
    const auto wanted = static_cast<win::DWORD>(std::min<std::size_t>(stat.cbInQue, MaxAnswerChars));
    win::DWORD got = 0;
    if (!CommReadFile(handle, frame, wanted, &got, nullptr)) got = 0;
    frame[got] = '\0';
    answerLength_ = static_cast<int>(got);
    if (got > 0) CommViewLog(got, frame, 'R');
    // More than the buffer holds is no one-character answer: drop the rest so
    // it does not stand before the next address's answer.
    if (stat.cbInQue > MaxAnswerChars) {
        CommPayAndPurge(handle, win::PURGE_RXCLEAR);
        return -1;
    }
    if (got == 2 && frame[1] == QDL2Frame::End) return static_cast<unsigned char>(frame[0]);
    return -1;
}
