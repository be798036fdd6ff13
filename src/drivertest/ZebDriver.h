/* The interface between Zeb2000 and a device-protocol driver library.
 *
 * A driver library talks to one kind of field device over the channel that
 * Zeb2000 has opened, and reports what it reads through a result callback.
 * Build it as a Linux shared object (.so) that exports the five entry points
 * below with C linkage, for example:
 *
 *     g++ -shared -fPIC -fvisibility=hidden -o libmydriver.so mydriver.cpp
 *
 * and mark the five functions ZEB_DRIVER_EXPORT (the only symbols the library
 * needs to export; keep everything else hidden so nothing of yours is ever
 * confused with a symbol of the host or of another library).
 *
 * Zeb2000 loads the library by its absolute path (dlopen with RTLD_NOW |
 * RTLD_LOCAL) at the start of every action of its driver-library page and
 * unloads it (dlclose) when that action ends: keep no state that must outlive
 * one action, and start no thread that outlives an entry point. Each action
 * looks up the entry point it needs by exact name; a library may leave out
 * those it does not support (the action then says so). A C++ library should
 * be built with -fno-gnu-unique (or avoid what creates GNU unique symbols,
 * such as std::to_string), or the loader can never unload it.
 *
 * Linux choices (the interface was first defined for 32-bit Windows):
 *
 * - Calling convention: the platform's C convention for the entry points and
 *   the callback alike (on x86-64 and aarch64 Linux there is only one).
 * - 8-bit results are declared uint8_t on both sides; never return int.
 * - handle: the channel's file descriptor: the serial port (or the dialled
 *   modem line on it) or the connected TCP socket of the network serial port.
 *   Read and write it yourself. It may be in non-blocking mode: wait for it
 *   with poll() before reading or when a write would block. Do not close it,
 *   change its flags or its terminal settings. A serial port is already set to
 *   the speed and framing the user chose (raw mode).
 * - mode: ZEB_MODE_SERIAL (1) on a serial port or modem line,
 *   ZEB_MODE_NETWORK (3) on the network serial port.
 * - tag: points to the 6-byte caller tag DllCallerTag. Zeb2000 rewrites it
 *   with ZEB_CALLER_TAG before every Query, Control and Test call. It is a
 *   plain, public constant that tells a library which host calls it; it is
 *   not a key and proves nothing.
 * - Texts (DLLInfo, ReturnMessage, text results) are GB18030 (a superset of
 *   GBK), always. The channel-name file is read as UTF-8 when the whole file
 *   is valid UTF-8, otherwise as GB18030. The command text handed to Control
 *   is GB18030 (plain ASCII for digits and Latin letters).
 *
 * The result callback:
 * - must be called on the thread that called the entry point, before the
 *   entry point returns; a call from any other thread, or after the entry
 *   point has returned, is refused (result 0) and shows nothing;
 * - returns 1 when the report was taken;
 * - arguments: channel, kind, value, length, text, data:
 *   - kind ZEB_KIND_RECEIVED (256) / ZEB_KIND_SENT (257): length bytes at data
 *     were received from / sent to the device (shown in the port monitor
 *     while its "Spy" box is ticked); channel, value and text are ignored;
 *   - channel >= ZEB_CHANNEL_CARD (0x4000000): a card number read on channel
 *     minus 0x4000000. A pointer does not fit the 32-bit float, so on Linux
 *     the record travels in the text argument: text points to a record of at
 *     least 16 bytes whose 32-bit words (host byte order) at byte offsets 8
 *     and 12 make the number, shown as 8 + 8 upper-case hexadecimal digits.
 *     The value is ignored;
 *   - else channel >= ZEB_CHANNEL_INVALID (0x8000): invalid data on channel
 *     minus 0x8000;
 *   - else kind ZEB_KIND_TEXT (2): text is the NUL-terminated text result of
 *     the channel (a null text counts as empty);
 *   - else: value is the numeric result of the channel;
 *   - data of a result: pass back the data argument your entry point was
 *     given last (the firstLine of Query, cast to a pointer: (const void*)
 *     (intptr_t) firstLine); it places results of several devices in one list.
 * - Channel n of the results is line n of the channel-name file beside the
 *   library: the library's path with its extension replaced by ".TXT" (or
 *   ".txt"), one name a line, at most 600 names.
 */
#ifndef ZEB_DRIVER_H
#define ZEB_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
#define ZEB_DRIVER_EXTERN_C extern "C"
#else
#define ZEB_DRIVER_EXTERN_C
#endif

#define ZEB_DRIVER_EXPORT ZEB_DRIVER_EXTERN_C __attribute__((visibility("default")))

enum {
    ZEB_MODE_SERIAL = 1,
    ZEB_MODE_NETWORK = 3,

    ZEB_KIND_TEXT = 2,
    ZEB_KIND_RECEIVED = 256,
    ZEB_KIND_SENT = 257,

    ZEB_QUERY_SUCCESS = 1,
    ZEB_CONTROL_SUCCESS = 1,
    ZEB_TEST_NOTHING_RECEIVED = 0
};

#define ZEB_CHANNEL_INVALID 0x8000
#define ZEB_CHANNEL_CARD 0x4000000

/* The caller tag's 6 bytes. */
#define ZEB_CALLER_TAG_SIZE 6
#define ZEB_CALLER_TAG "ZEB2K\x01"

typedef uint8_t (*ZebResultCallback)(int32_t channel, int32_t kind, float value, int32_t length,
                                     const char* text, const void* data);

/* A description of the library, lines separated by CR or LF; text after the
 * last CR or LF is not shown. A line shows at most 128 characters. */
typedef const char* (*ZebDLLInfoProc)(void);

/* Reads the device at address and reports each channel through callback.
 * firstLine comes back as the data of every result. Result: 1 success, any
 * other value a failure code whose text ReturnMessage gives. */
typedef uint8_t (*ZebQueryProc)(int32_t handle, int32_t address, int32_t mode, uint8_t* tag,
                                ZebResultCallback callback, int32_t firstLine);

/* Sends a control: command is "<command>,<value>" (the value in fixed
 * notation with three decimals). reserved is 0. Result: 1 success. */
typedef uint8_t (*ZebControlProc)(int32_t handle, int32_t address, const char* command, int32_t mode,
                                  uint8_t* tag, ZebResultCallback callback, int32_t reserved);

/* One trace step. reserved is 0. Result: 0 nothing received, other values
 * success. */
typedef uint8_t (*ZebTestProc)(int32_t handle, int32_t address, int32_t mode, uint8_t* tag,
                               ZebResultCallback callback, int32_t reserved);

/* The text explaining the last failure; copied at once by the host, so a
 * static buffer is fine. */
typedef const char* (*ZebReturnMessageProc)(int32_t handle, int32_t address);

/* The names the host looks up. */
#define ZEB_ENTRY_DLLINFO "DLLInfo"
#define ZEB_ENTRY_QUERY "Query"
#define ZEB_ENTRY_CONTROL "Control"
#define ZEB_ENTRY_TEST "Test"
#define ZEB_ENTRY_RETURNMESSAGE "ReturnMessage"

#endif /* ZEB_DRIVER_H */
