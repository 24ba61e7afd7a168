// Arbitrary bytes as the Discord client's answer to the handshake: the reader
// takes the header and at most the capped payload, and accepts only UTF-8
// JSON of the announced length.
#include <cstdlib>
#include <cstring>
#include <string>

#include "discord/ipc_frame.hpp"
#include "fuzz.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  std::size_t at = 0;
  const velk::ReadExact read = [&](std::span<std::uint8_t> out) {
    if (out.size() > data.size() - at) return false;
    if (!out.empty()) std::memcpy(out.data(), data.data() + at, out.size());
    at += out.size();
    return true;
  };
  const bool accepted = !velk::read_handshake_reply(read).has_value();
  if (accepted && (at < velk::IPC_HEADER_SIZE || at - velk::IPC_HEADER_SIZE > velk::IPC_REPLY_CAP)) std::abort();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const auto frame = [](std::uint32_t opcode, const std::string& payload, std::uint32_t length) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : {opcode, length})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1"}}})";
  return {
      frame(1, ready, static_cast<std::uint32_t>(ready.size())),
      frame(1, ready, static_cast<std::uint32_t>(ready.size()) + 4),
      frame(1, "{\"x\":\"\xff\"}", 9),
      frame(1, "", 0xffffffffu),
      frame(2, std::string(300, '[') + std::string(300, ']'), 600),
  };
}
