#pragma once
// Single-instance hand-off: a copy of the game that was started with a link
// passes the link's payload to the copy already running and exits. On
// Windows the running copy marks its window with a property and takes a
// copy-data message; elsewhere it listens on a Unix socket named after that
// property, owner-only, in the per-user runtime folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/arguments.h"

namespace varnstar {

inline constexpr uint32_t HandOffIdentifier = 0x41564D31;  // "AVM1"
inline constexpr size_t MaxHandOffBytes = 3000;
inline constexpr int HandOffTimeoutMs = 1500;

// Reads a payload and answers whether it was taken (queued).
using HandOffAccept = std::function<bool(std::string_view payload)>;

// Sends the payload to the running copy that marked itself `receiverName`
// and, on success, restores and raises its window (Windows; on other systems
// the receiver raises itself). True only when that copy answered 1 within
// `timeoutMs`.
bool SendHandOff(const std::string& receiverName, std::string_view payload, int timeoutMs = HandOffTimeoutMs);

// Starts taking hand-offs for the window (its native handle; unused where a
// socket stands in for the window). `accept` runs on the window's thread on
// Windows and on a receiver thread elsewhere. False when nothing could be set
// up; the game then simply runs without a receiver.
bool InstallHandOffReceiver(void* nativeWindow, const std::string& receiverName, HandOffAccept accept);
void RemoveHandOffReceiver();

// The single-instance lock of copies with that receiver name, taken at the
// program's entry before anything else: a named mutex on Windows, a lock
// file beside the receiver's socket elsewhere, held until the process ends
// (a killed copy's lock goes with it). True for the first copy. A lock that
// cannot be made at all counts as taken: the copy then runs as before.
bool TakeInstanceLock(const std::string& receiverName);

// Waits up to `timeoutMs` for the receiver of the copy that holds the lock
// to be ready (a starting copy marks its window a moment after its entry),
// then (Windows) restores and raises that window. True when it was ready.
bool WaitForReceiver(const std::string& receiverName, int timeoutMs);

// Where a receiver of that name listens (the socket's path); empty on
// Windows, or when the name would not fit a socket address.
std::filesystem::path HandOffEndpoint(const std::string& receiverName);

}  // namespace varnstar
