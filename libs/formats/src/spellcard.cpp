// The spell-card record's byte layout and its check byte.
#include "velk/formats/spellcard.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "velk/base/byte_reader.hpp"

namespace velk::formats {

namespace {

// Lock-free: a slot holds one free table or null. Blocks left here at exit
// stay reachable from the slots.
constinit std::array<std::atomic<void*>, 4> spell_table_slots{};

}  // namespace

// Only full-size tables are recycled; other counts go straight to operator new. The memory is raw
// and may hold old bytes, so the caller has to construct the records.
void* take_spell_table_block(std::size_t count) {
  if (count == SPELL_CARD_COUNT) {
    for (auto& slot : spell_table_slots) {
      // The exchange empties the slot in one step, so two threads cannot take the same block.
      // Acquire pairs with the release in give_spell_table_block.
      if (void* block = slot.exchange(nullptr, std::memory_order_acquire)) return block;
    }
  }
  return ::operator new(count * sizeof(SpellCardRecord));
}

// The count must be the one the block was taken with, or a smaller block could be handed out later
// as a full table. When all slots are occupied the block is freed.
void give_spell_table_block(void* block, std::size_t count) noexcept {
  if (block == nullptr) return;
  if (count == SPELL_CARD_COUNT) {
    for (auto& slot : spell_table_slots) {
      // Reset for each slot, because a failed exchange overwrites it with the slot's current
      // pointer.
      void* empty = nullptr;
      if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) return;
    }
  }
  ::operator delete(block);
}

// The field order differs from the CATK chunk's: practice names come first and the single bytes
// last.
std::array<std::uint8_t, SPELL_CARD_RECORD_SIZE> encode_spell_card_record(const SpellCardRecord& r) {
  std::array<std::uint8_t, SPELL_CARD_RECORD_SIZE> out{};
  std::uint8_t* p = out.data();
  auto put = [&p](const auto& field) {
    std::memcpy(p, field.data(), field.size());
    p += field.size();
  };
  put(r.practice_name);
  put(r.practice_second_name);
  put(r.name);
  put(r.second_name);
  for (const auto& mode : r.counters)
    for (const auto& group : mode)
      for (std::int32_t v : group) {
        base::store_u32(p, static_cast<std::uint32_t>(v));
        p += 4;
      }
  *p++ = r.difficulty;
  *p++ = r.name_sum;
  *p++ = r.has_data;
  *p++ = r.pad;
  return out;
}

SpellCardRecord decode_spell_card_record(std::span<const std::uint8_t, SPELL_CARD_RECORD_SIZE> bytes) {
  SpellCardRecord r;
  const std::uint8_t* p = bytes.data();
  auto get = [&p](auto& field) {
    std::memcpy(field.data(), p, field.size());
    p += field.size();
  };
  get(r.practice_name);
  get(r.practice_second_name);
  get(r.name);
  get(r.second_name);
  for (auto& mode : r.counters)
    for (auto& group : mode)
      for (std::int32_t& v : group) {
        v = static_cast<std::int32_t>(base::load_u32(p));
        p += 4;
      }
  r.difficulty = *p++;
  r.name_sum = *p++;
  r.has_data = *p++;
  r.pad = *p++;
  return r;
}

// Adds the name up to its first zero byte and all the counters, keeping the low 8 bits. Name bytes
// 65 and 66 with one counter of -1 give 130.
std::uint8_t spell_record_checksum(const SpellCardRecord& r) {
  std::uint32_t sum = 0;  // unsigned, so the wrap-around is defined
  for (std::uint8_t b : r.name) {
    if (b == 0) break;
    sum += b;
  }
  for (const auto& mode : r.counters)
    for (const auto& group : mode)
      for (std::int32_t v : group) sum += static_cast<std::uint32_t>(v);
  return static_cast<std::uint8_t>(sum);
}

}  // namespace velk::formats
