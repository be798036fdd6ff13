// Stand-in for the Winsock 1.1 calls of the network serial port. Sockets are
// handles of the same table as ports and files (win::HANDLE ids), so a socket
// can sit in the main window's channel handle like a port does.
#pragma once

#include "platform/win.h"

namespace win {

using SOCKET = HANDLE;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET_ = 2;
inline constexpr int SOCK_STREAM_ = 1;
inline constexpr int SD_BOTH = 2;

// setsockopt options (own numbering; the values are milliseconds or bytes).
enum class SockOpt { SendTimeout, ReceiveTimeout, SendBuffer, ReceiveBuffer };

// Counted no-ops: Linux needs no socket library start-up.
int WSAStartup();
int WSACleanup();
int WSAStartupCount(); // starts minus clean-ups, for tests

SOCKET socket_tcp();
int setsockopt_int(SOCKET s, SockOpt option, int value);
// Bind to any local address, port 0.
int bind_any(SOCKET s);
// Dotted decimal to a network-order address; false when not convertible.
bool inet_addr_parse(const char* text, std::uint32_t* address);
int connect_ipv4(SOCKET s, std::uint32_t address, std::uint16_t port);
// A connect that never blocks the caller: connect_ipv4_begin gives 0 when
// connected at once, 1 while the connect is under way, SOCKET_ERROR when it
// failed; connect_ipv4_done then tells, without waiting, 0 connected (the
// socket blocks again), 1 still under way, SOCKET_ERROR failed. Closing the
// socket abandons a connect under way.
int connect_ipv4_begin(SOCKET s, std::uint32_t address, std::uint16_t port);
int connect_ipv4_done(SOCKET s);
// FIONREAD.
int ioctl_fionread(SOCKET s, DWORD* count);
// recv with flags: dontWait uses MSG_DONTWAIT. Returns bytes, 0 on orderly
// close, SOCKET_ERROR on error or time-out.
int recv(SOCKET s, void* buffer, int length, bool dontWait = false);
// Waits at most waitMs for bytes, then receives what has come without
// blocking: the wait is bounded even when the socket has no receive time-out.
// Returns bytes, 0 on orderly close, SOCKET_ERROR on error or when nothing came.
int recv_within(SOCKET s, void* buffer, int length, int waitMs);
// Looks at what waits on the socket without taking it and without waiting:
// 1 when bytes wait, 0 when the peer has closed (and nothing waits),
// SOCKET_ERROR otherwise (EAGAIN: the connection is up and nothing waits; a
// connection error: it is gone).
int recv_peek(SOCKET s);
// send with MSG_NOSIGNAL: a closed peer never raises SIGPIPE.
int send(SOCKET s, const void* data, int length);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);

} // namespace win
