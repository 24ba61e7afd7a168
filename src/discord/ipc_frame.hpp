// The Discord client's local IPC frames: a 32-bit little-endian opcode, a
// 32-bit little-endian payload length, then the payload, a compact UTF-8 JSON
// text of exactly that length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "discord/presence.hpp"

namespace velk {

inline constexpr std::uint32_t IPC_HANDSHAKE = 0;
inline constexpr std::uint32_t IPC_FRAME = 1;
inline constexpr std::uint32_t IPC_CLOSE = 2;
inline constexpr std::size_t IPC_HEADER_SIZE = 8;
// The largest handshake reply read; a peer could announce up to 4 GiB.
inline constexpr std::uint32_t IPC_REPLY_CAP = 64 * 1024;

// The header followed by the payload.
std::string ipc_frame(std::uint32_t opcode, std::string_view payload);

std::string handshake_payload(std::string_view application_id);
// A SET_ACTIVITY command for the update, or clearing the activity when none.
std::string activity_payload(const PresenceUpdate* update, std::int64_t pid, std::string_view nonce);
// A fresh random version-4 UUID, hyphenated, lower case.
std::string random_uuid_v4();

// Reads exactly as many bytes as the span holds; false on an error or an early end.
using ReadExact = std::function<bool(std::span<std::uint8_t>)>;

// Reads the handshake reply: its header, then the announced payload, which
// must be at most IPC_REPLY_CAP bytes of UTF-8 JSON. Returns the reason when
// the reply is refused, none when it is accepted.
std::optional<std::string> read_handshake_reply(const ReadExact& read);

}  // namespace velk
