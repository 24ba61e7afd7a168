// The score record's entry for one spell card: the texts of its declaration
// and of its capture in spell practice, its attempt, capture and best-bonus
// counters, and a check byte over its name and counters. The ECL side counts
// into it when a card is declared; the score file stores it as 540 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace velk::formats {

inline constexpr std::size_t SPELL_CARD_RECORD_SIZE = 540;
inline constexpr std::size_t SPELL_CARD_COUNT = 222;

// Indices of SpellCardRecord::counters[mode][group][value].
inline constexpr std::size_t SPELL_MODE_STORY = 0;
inline constexpr std::size_t SPELL_MODE_PRACTICE = 1;
inline constexpr std::size_t SPELL_BEST_BONUS = 0;
inline constexpr std::size_t SPELL_ATTEMPTS = 1;
inline constexpr std::size_t SPELL_CAPTURES = 2;
inline constexpr std::size_t SPELL_VALUE_ALL = 12;  // 0..11 are the shot types
// Attempts and captures stop here; best bonus keeps the maximum.
inline constexpr std::int32_t SPELL_COUNTER_CAP = 9999;

using SpellCounters = std::array<std::array<std::array<std::int32_t, 13>, 3>, 2>;

struct SpellCardRecord {
  std::array<std::uint8_t, 64> practice_name{};         // written on a capture in spell practice
  std::array<std::uint8_t, 64> practice_second_name{};
  std::array<std::uint8_t, 48> name{};                  // written when the card is declared
  std::array<std::uint8_t, 48> second_name{};
  SpellCounters counters{};                              // the 78 numbers the check byte covers
  std::uint8_t difficulty = 0;
  std::uint8_t name_sum = 0;  // the check byte, spell_record_checksum of the record when it was last counted
  std::uint8_t has_data = 0;  // 1 once declared; only such records are written
  std::uint8_t pad = 0;
  friend bool operator==(const SpellCardRecord&, const SpellCardRecord&) = default;
};

// The 540 bytes in field order, numbers little-endian.
std::array<std::uint8_t, SPELL_CARD_RECORD_SIZE> encode_spell_card_record(const SpellCardRecord& r);
SpellCardRecord decode_spell_card_record(std::span<const std::uint8_t, SPELL_CARD_RECORD_SIZE> bytes);

// The check byte: the name's bytes (up to its first zero, at most 48) plus
// the 78 counters, summed with wrap-around; its low 8 bits. A record whose
// stored check byte differs had its name or counts changed elsewhere.
std::uint8_t spell_record_checksum(const SpellCardRecord& r);

// Storage for a whole table of records (SPELL_CARD_COUNT of them, about
// 120 KB). Freed tables are kept in a few process-wide slots and handed out
// again, so that a World copied and dropped at every save does not take the
// block from the system and give it back each time (the heap's top would be
// trimmed and grown again, page by page). Other sizes go to operator new.
void* take_spell_table_block(std::size_t count);
void give_spell_table_block(void* block, std::size_t count) noexcept;

}  // namespace velk::formats

// Every std::vector<SpellCardRecord> takes its storage through the slots above.
// Storage is still obtained by ::operator new; only how often differs.
template <>
struct std::allocator<velk::formats::SpellCardRecord> {
  using value_type = velk::formats::SpellCardRecord;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  constexpr allocator() noexcept = default;
  constexpr allocator(const allocator&) noexcept = default;
  template <class U>
  constexpr allocator(const std::allocator<U>&) noexcept {}
  constexpr allocator& operator=(const allocator&) = default;

  [[nodiscard]] value_type* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(value_type)) throw std::bad_array_new_length();
    return static_cast<value_type*>(velk::formats::take_spell_table_block(n));
  }
  void deallocate(value_type* p, std::size_t n) noexcept { velk::formats::give_spell_table_block(p, n); }

  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};
