// The few places where the lower layers reach the user interface. The app
// installs Qt-backed hooks at start-up; the defaults are headless (no
// dispatch, plain sleeps, boxes answered with their default), and tests
// install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

// Message box types (own numbering, Win32 names).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_BUTTONS = 0xF;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30; // the "exclamation" icon
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONS = 0xF0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Every message box, confirmation, input box and file dialog of the tool goes
// through this service, so tests script the answers and never block on a
// modal window. Texts are UTF-8; a "\r" in a text is a line break.
class DialogService {
public:
    virtual ~DialogService() = default;
    // Returns IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE.
    virtual int messageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
    // An input box: false when cancelled.
    virtual bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // File dialogs: the chosen path, or false when cancelled. filter is a Qt
    // filter text ("日志 (*.log);;文本 (*.txt)").
    virtual bool openFileName(const std::string& caption, const std::string& filter, std::string& path) = 0;
    virtual bool saveFileName(const std::string& caption, const std::string& filter, std::string& path) = 0;
    // A save dialog for a caller that asks its own overwrite question (and
    // must not get a second one).
    virtual bool saveFileNameOwnOverwritePrompt(const std::string& caption, const std::string& filter,
                                                std::string& path) {
        return saveFileName(caption, filter, path);
    }
    // A folder chooser.
    virtual bool folderName(const std::string& caption, std::string& path) = 0;
};

struct Hooks {
    // Dispatch all pending events of the calling thread and return.
    std::function<void()> processMessages;
    // Wait ms while keeping the window live (only sleeps off the UI thread).
    std::function<void(unsigned ms)> delayWithMessages;
    // Plain sleep without dispatch.
    std::function<void(unsigned ms)> sleep;
    // The input wait of the receive loops: returns true as soon as bytes are
    // waiting on the descriptor fd, false once ms have passed; a wake without
    // bytes (a hang-up, a spurious wake) waits out the rest of ms. Keeps the
    // window live on the user-interface thread. Unset: WaitForInputOn, unless
    // a test paced the waits through delayWithMessages or sleep alone, which
    // then serve as the whole step.
    std::function<bool(int fd, unsigned ms)> waitForInput;
    // Port monitor feed: direction 'W', 'R' or 'C'.
    std::function<void(std::uint32_t length, const std::uint8_t* bytes, char direction)> commViewLog;
    // Debugger output.
    std::function<void(const std::string& text)> debugOutput;
};

// The headless input wait (poll()): true as soon as bytes are waiting on fd,
// false after ms; a wake without bytes sleeps out the rest of ms, so a hung-up
// descriptor, which polls readable for ever, costs no processor time.
bool WaitForInputOn(int fd, unsigned ms);
// Bytes waiting to be read on fd (FIONREAD); 0 when none or unknown.
unsigned BytesWaitingOn(int fd);

// The installed hooks; unset members fall back to the headless defaults.
Hooks& hooks();
void resetHooks();

// The installed dialog service (never null: a headless default answers every
// box with its default button and cancels every input and file dialog).
DialogService& dialogs();
// Install a service; nullptr restores the headless default. The caller keeps
// ownership and must outlive its installation.
void setDialogService(DialogService* service);

} // namespace ui

// The dispatch and wait routines the device layer calls.
void ProcessMessages();
void DelayWithMessages(unsigned ms);
void CommViewLog(std::uint32_t length, const void* bytes, char direction);
int MessageBox(const std::string& text, const std::string& caption, unsigned type);
