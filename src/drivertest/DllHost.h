// The host side of the driver-library interface that needs no window: the
// library holder that loads a driver for one action and frees it after, the
// channel-name table and file, the text decoding of what a library returns,
// and the formatting of the result lines.
#pragma once

#include "platform/whole_file.h"

#include "drivertest/ZebDriver.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Names of the current library's channels: 610 entries, ChannelNameCount of
// them (at most 600) in use. Created empty at start-up.
inline constexpr int ChannelNameTableSize = 610;
inline constexpr int MaxChannelNames = 600;
extern QStringList ChannelNames;
extern int ChannelNameCount;

// The 6-byte caller tag handed to Query, Control and Test; rewritten with
// ZEB_CALLER_TAG before every call.
extern std::uint8_t DllCallerTag[ZEB_CALLER_TAG_SIZE];
void ResetDllCallerTag();

// A driver library loaded for one action: loaded by its absolute path with
// RTLD_NOW | RTLD_LOCAL, unloaded when the holder goes (or free() is called).
// Each action holds its own, so no action can be left calling into a library
// another action has freed.
class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary() { free(); }
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // False when the file is missing, is no ordinary file (a folder, a named
    // pipe, a device) or is not a loadable library; error() then says why.
    bool load(const QString& path);
    bool loaded() const { return module_ != nullptr; }
    void free();
    // The named entry point, or null.
    void* entry(const char* name) const;
    template <class F> F entryAs(const char* name) const { return reinterpret_cast<F>(entry(name)); }
    const QString& error() const { return error_; }
    // The module handle (kept by the page as TMainForm::DllModule).
    void* module() const { return module_; }

private:
    void* module_ = nullptr;
    QString error_;
};

// A text that a library gives (GB18030, always). A null pointer is an empty
// text.
QString DecodeLibraryText(const char* text);

// DLLInfo's description as list lines: every CR or LF ends a line, an empty
// line adds nothing, a line keeps its first 128 characters, and text after
// the last CR or LF is not listed.
QStringList SplitDllInfo(const char* text);

// The channel-name file of a library: its path with the extension replaced
// by ".TXT" (or ".txt" when only that exists).
QString ChannelNameFilePath(const QString& libraryPath);
// 600 names of a line each: far below this.
inline constexpr std::size_t MaxChannelNameFileBytes = 256u << 10;
// Reads the file's lines (at most MaxChannelNames) into names through the one
// reader of user files; false when the file does not exist, cannot be read,
// is no ordinary file or is larger than MaxChannelNameFileBytes (failure,
// when given, says which).
bool ReadChannelNameFile(const QString& path, QStringList& names, files::FileFailure* failure = nullptr);

// The result line of one callback report (without the channel's name), and
// the channel the report belongs to (reduced for card and invalid results).
struct DllResultLine {
    QString text;
    std::int32_t channel = 0;
};
DllResultLine FormatDllResult(std::int32_t channel, std::int32_t kind, float value, const char* text);
// The line with the channel's name appended when channel names one of the
// loaded names.
QString AppendChannelName(const QString& line, std::int32_t channel);

// The control value: position x 0.001 x 10^(upDown - 1), in single
// precision, in fixed notation with three decimals.
QString ControlValueText(int trackPosition, int upDownPosition);
