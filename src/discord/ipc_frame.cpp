/*
 * Builds and reads the byte frames exchanged with the Discord client, without touching a socket
 * itself. Outgoing JSON is made by the payload functions and wrapped by ipc_frame(); the handshake
 * reply is pulled in through a reader given by the caller. The exchange starts with the handshake
 * and its reply, and activity commands come after.
 */
#include "ipc_frame.hpp"

#include <array>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velk/base/text.hpp"

namespace velk {

namespace {

// The lowest byte goes first, whatever the machine's own order: 300 (0x12c) becomes 2c 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in a signed
// int's sign bit.
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Compact, with any invalid UTF-8 replaced rather than thrown about.
std::string compact(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string ipc_frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  out.reserve(IPC_HEADER_SIZE + payload.size());
  put_u32(out, opcode);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string handshake_payload(std::string_view application_id) {
  return compact({{"v", 1}, {"client_id", std::string(application_id)}});
}

std::string activity_payload(const PresenceUpdate* update, std::int64_t pid, std::string_view nonce) {
  // Without an update this stays a JSON null, which clears the activity. Optional fields are left
  // out rather than sent as null.
  nlohmann::json activity = nullptr;
  if (update) {
    activity = nlohmann::json::object();
    activity["details"] = update->details;
    if (update->state) activity["state"] = *update->state;
    if (update->start) activity["timestamps"] = {{"start", *update->start}};
  }
  nlohmann::json args = nlohmann::json::object();
  args["pid"] = pid;
  args["activity"] = std::move(activity);
  return compact({{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", std::string(nonce)}});
}

std::string random_uuid_v4() {
  std::random_device rd;
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const std::uint32_t r = rd();
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  // The masks keep the random low bits and fix the high ones: 0xab becomes 0x4b here, and 0xff
  // becomes 0xbf below.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0fu) | 0x40u);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3fu) | 0x80u);  // the RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    fmt::format_to(std::back_inserter(out), "{:02x}", b[i]);
  }
  return out;
}

std::optional<std::string> read_handshake_reply(const ReadExact& read) {
  std::array<std::uint8_t, IPC_HEADER_SIZE> header{};
  if (!read(header)) return "no handshake reply";
  const std::uint32_t length = get_u32(header.data() + 4);
  // The announced length is checked before the buffer is allocated. A length of 0 passes here but
  // is refused below, as empty text is not JSON.
  if (length > IPC_REPLY_CAP) return fmt::format("handshake reply of {} bytes refused", length);
  std::vector<std::uint8_t> payload(length);
  if (!read(payload)) return "handshake reply cut short";
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (!base::is_utf8(text)) return "handshake reply is not UTF-8";
  if (!nlohmann::json::accept(text)) return "handshake reply is not JSON";
  return std::nullopt;
}

}  // namespace velk
