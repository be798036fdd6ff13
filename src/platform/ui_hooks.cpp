/*
 * Supplies the headless defaults behind the UI hooks: a dialog service that prints each box to
 * stderr and answers it with its default button, and a poll-based input wait. hooks() and
 * dialogs() hand out file-scope state shared by every caller, which resetHooks and
 * setDialogService replace. The free functions at the end check the installed hooks first and fall
 * back to headless behaviour when a member is unset.
 */
#include "platform/ui_hooks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace ui {
namespace {

class HeadlessDialogs final : public DialogService {
public:
    int messageBox(const std::string& text, const std::string& caption, unsigned type) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        // Masking drops the icon bits, so MB_YESNO | MB_ICONQUESTION (0x24) becomes 0x4 and is
        // answered IDYES.
        switch (type & MB_BUTTONS) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
        }
    }
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool openFileName(const std::string&, const std::string&, std::string&) override { return false; }
    bool saveFileName(const std::string&, const std::string&, std::string&) override { return false; }
    bool folderName(const std::string&, std::string&) override { return false; }
};

HeadlessDialogs headless;
DialogService* installed = nullptr;
Hooks current;

void plainSleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

unsigned BytesWaitingOn(int fd) {
    int n = 0;
    // A failed ioctl or negative count reads as 0, so callers cannot tell an error from an empty
    // queue.
    if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<unsigned>(n);
}

bool WaitForInputOn(int fd, unsigned ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Recomputed on each pass so a restart after EINTR waits only the remaining time; a passed
        // deadline polls with 0 and returns at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && BytesWaitingOn(fd) > 0) return true;
        if (r > 0) {
            // Readable without bytes: the other end hung up (or a spurious
            // wake). Waiting on would wake again at once.
            std::this_thread::sleep_until(end);
        }
        // Reached on timeout (r == 0) or any error other than EINTR.
        return false;
    }
}

Hooks& hooks() {
    return current;
}
void resetHooks() {
    current = Hooks{};
}

DialogService& dialogs() {
    return installed ? *installed : headless;
}
void setDialogService(DialogService* service) {
    installed = service;
}

} // namespace ui

void ProcessMessages() {
    if (ui::hooks().processMessages) ui::hooks().processMessages();
}

void DelayWithMessages(unsigned ms) {
    // Precedence is delayWithMessages, then sleep, then a plain thread sleep.
    if (ui::hooks().delayWithMessages)
        ui::hooks().delayWithMessages(ms);
    else if (ui::hooks().sleep)
        ui::hooks().sleep(ms);
    else
        ui::plainSleep(ms);
}

void CommViewLog(std::uint32_t length, const void* bytes, char direction) {
    if (ui::hooks().commViewLog)
        ui::hooks().commViewLog(length, static_cast<const std::uint8_t*>(bytes), direction);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    return ui::dialogs().messageBox(text, caption, type);
}
