// Replay files: the header's checksum and additive scramble, the LZSS body,
// and the stage records found through the header's two offset tables.
#include "velk/formats/replay.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "velk/base/byte_reader.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

using base::load_u16;
using base::load_u32;
using base::store_u16;
using base::store_u32;

// Converts replay files to and from a Replay, and formats the text that describes one. Reading
// undoes the scramble, verifies the checksum, unpacks the body and cuts it into stages; writing
// runs the same steps backwards. Stage offsets count from the start of the header followed by the
// unpacked body, so both directions build that joined buffer before using them. The checksum is
// taken over unscrambled bytes, which fixes its place in the order.
constexpr std::size_t STAGE_OFFSETS_AT = 32;
constexpr std::size_t FRAME_LOG_OFFSETS_AT = 68;
constexpr std::size_t SCRAMBLE_FROM = 24;
// The sum starts at the key byte, so it leaves out its own field at 16 and the drawn byte at 20.
constexpr std::size_t CHECKSUM_FROM = 21;

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = port_choices::REPLAY_CHECKSUM_START;
  for (std::size_t i = CHECKSUM_FROM; i < bytes.size(); ++i) sum += bytes[i];
  return sum;
}

// The amount added to byte i: the key byte plus the step for every byte since 24.
std::uint8_t scramble_amount(std::uint8_t key, std::size_t i) {
  // Everything wraps at 256, so the pattern repeats: byte 24 gets the key alone, byte 25 the key
  // plus one step, and byte 280 the key alone again. The index must be at least 24.
  return static_cast<std::uint8_t>(key + port_choices::REPLAY_SCRAMBLE_STEP * static_cast<std::uint8_t>(i - SCRAMBLE_FROM));
}

// The array's type sets how many bytes are copied, so changing a field's length also shifts what
// its neighbours' fixed offsets must be.
template <std::size_t N>
void put(std::uint8_t* p, const std::array<std::uint8_t, N>& a) {
  std::memcpy(p, a.data(), N);
}
template <std::size_t N>
void get(std::array<std::uint8_t, N>& a, const std::uint8_t* p) {
  std::memcpy(a.data(), p, N);
}
// Stores the bit pattern, not a converted number, so the value survives a round trip exactly.
void store_f32(std::uint8_t* p, float v) { store_u32(p, std::bit_cast<std::uint32_t>(v)); }
float load_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }

// A field filled to its last byte has no NUL and is taken whole.
std::string text_until_nul(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return base::utf8_lossy(bytes.subspan(0, static_cast<std::size_t>(end - bytes.begin())));
}

}  // namespace

// Fills just the three values that parse_replay later passes to check_exe_version; the rest keep
// their defaults.
ReplayInfo ReplayInfo::for_recording(const VersionRecord& version) {
  ReplayInfo info;
  info.exe_size = version.exe_size;
  info.exe_checksum = version.exe_checksum;
  info.version_name = version.name;
  return info;
}

// These offsets must match decode, and also the accessors at the end, which read the date, name,
// card name, score and slow rate straight from the encoded bytes.
std::array<std::uint8_t, REPLAY_INFO_SIZE> ReplayInfo::encode() const {
  std::array<std::uint8_t, REPLAY_INFO_SIZE> b{};
  std::uint8_t* p = b.data();
  // encode_replay_file overwrites this byte in the file with draws.info.
  p[0] = random;
  p[1] = byte_1;
  p[2] = shot_type;
  p[3] = difficulty;
  put(p + 4, date);
  put(p + 10, name);
  p[19] = practice;
  store_u16(p + 20, spell_card);
  put(p + 22, card_name);
  store_u16(p + 70, word_70);
  store_u32(p + 72, score);
  put(p + 76, config);
  put(p + 136, reserved_136);
  store_f32(p + 172, float_172);
  store_f32(p + 176, slow_rate);
  p[180] = clear_state;
  put(p + 181, reserved_181);
  store_u32(p + 184, word_184);
  store_u32(p + 188, exe_size);
  store_u32(p + 192, exe_checksum);
  put(p + 196, version_name);
  return b;
}

ReplayInfo ReplayInfo::decode(std::span<const std::uint8_t, REPLAY_INFO_SIZE> b) {
  const std::uint8_t* p = b.data();
  ReplayInfo info;
  info.random = p[0];
  info.byte_1 = p[1];
  info.shot_type = p[2];
  info.difficulty = p[3];
  get(info.date, p + 4);
  get(info.name, p + 10);
  info.practice = p[19];
  info.spell_card = load_u16(p + 20);
  get(info.card_name, p + 22);
  info.word_70 = load_u16(p + 70);
  info.score = load_u32(p + 72);
  get(info.config, p + 76);
  get(info.reserved_136, p + 136);
  info.float_172 = load_f32(p + 172);
  info.slow_rate = load_f32(p + 176);
  info.clear_state = p[180];
  get(info.reserved_181, p + 181);
  info.word_184 = load_u32(p + 184);
  info.exe_size = load_u32(p + 188);
  info.exe_checksum = load_u32(p + 192);
  get(info.version_name, p + 196);
  return info;
}

// Signed fields are cast to unsigned of the same width, which keeps their bits for decode to cast
// back. Byte 35 has no field and stays 0.
std::array<std::uint8_t, REPLAY_STAGE_HEADER_SIZE> ReplayStageHeader::encode() const {
  std::array<std::uint8_t, REPLAY_STAGE_HEADER_SIZE> b{};
  std::uint8_t* p = b.data();
  store_u32(p + 0, static_cast<std::uint32_t>(score));
  store_u32(p + 4, point_items);
  store_u32(p + 8, static_cast<std::uint32_t>(score_counter_8));
  store_u32(p + 12, static_cast<std::uint32_t>(extends_granted));
  store_u32(p + 16, static_cast<std::uint32_t>(next_extend));
  store_u32(p + 20, static_cast<std::uint32_t>(score_counter_20));
  store_u16(p + 24, static_cast<std::uint16_t>(gauge));
  store_u16(p + 26, static_cast<std::uint16_t>(rng_state));
  p[28] = power;
  p[29] = lives;
  p[30] = bombs;
  p[31] = level;
  p[32] = flag_32;
  p[33] = counter_33;
  p[34] = counter_34;
  return b;
}

ReplayStageHeader ReplayStageHeader::decode(std::span<const std::uint8_t, REPLAY_STAGE_HEADER_SIZE> b) {
  const std::uint8_t* p = b.data();
  ReplayStageHeader h;
  h.score = static_cast<std::int32_t>(load_u32(p + 0));
  h.point_items = load_u32(p + 4);
  h.score_counter_8 = static_cast<std::int32_t>(load_u32(p + 8));
  h.extends_granted = static_cast<std::int32_t>(load_u32(p + 12));
  h.next_extend = static_cast<std::int32_t>(load_u32(p + 16));
  h.score_counter_20 = static_cast<std::int32_t>(load_u32(p + 20));
  h.gauge = static_cast<std::int16_t>(load_u16(p + 24));
  h.rng_state = static_cast<std::int16_t>(load_u16(p + 26));
  h.power = p[28];
  h.lives = p[29];
  h.bombs = p[30];
  h.level = p[31];
  h.flag_32 = p[32];
  h.counter_33 = p[33];
  h.counter_34 = p[34];
  return h;
}

std::uint8_t replay_stage_byte(float value) {
  // Converting an out-of-range float directly to an integer is undefined, so it saturates to 32
  // bits before the clamp: 300.0 gives 255 and -3.0 gives 0.
  return static_cast<std::uint8_t>(std::clamp(base::saturating_cast<std::int32_t>(value), 0, 255));
}

Expected<Replay, ReplayError> parse_replay(std::span<const std::uint8_t> file,
                                           std::optional<std::string_view> version_list) {
  if (file.size() < REPLAY_HEADER_SIZE || std::memcmp(file.data(), "VKRP", 4) != 0 ||
      load_u16(&file[4]) != REPLAY_FORMAT_VERSION)
    return fail(ReplayError::not_replay());
  // A stated size larger than the file is cut to the file. Bytes beyond a smaller one are the user
  // section, kept apart from the checksum and the scramble.
  const std::size_t size = std::min<std::size_t>(file.size(), load_u32(&file[12]));
  if (size < REPLAY_HEADER_SIZE) return fail(ReplayError::size());

  std::vector<std::uint8_t> plain(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  // The key lies below byte 24, so it is readable before anything is unscrambled.
  const std::uint8_t key = plain[21];
  for (std::size_t i = SCRAMBLE_FROM; i < size; ++i) plain[i] = static_cast<std::uint8_t>(plain[i] - scramble_amount(key, i));
  if (checksum(plain) != load_u32(&plain[16])) return fail(ReplayError::checksum());

  // This size and the compressed length at 24 lie in the scrambled range, so they mean something
  // only after the loop above. The limit is applied before the decoder is given the size.
  const std::uint32_t decoded_size = load_u32(&plain[28]);
  if (decoded_size > REPLAY_MAX_DECODED) return fail(ReplayError::size());
  const std::size_t compressed = std::min<std::size_t>(size - REPLAY_HEADER_SIZE, load_u32(&plain[24]));
  std::vector<std::uint8_t> body = lzss_decode(std::span(plain).subspan(REPLAY_HEADER_SIZE, compressed), decoded_size);
  // The decoder's output buffer is the declared size: nothing past it is kept.
  if (body.size() > decoded_size) body.resize(decoded_size);
  // The header goes in front of the body so that the stage offsets can index this buffer directly.
  std::vector<std::uint8_t> buffer(plain.begin(), plain.begin() + REPLAY_HEADER_SIZE);
  buffer.insert(buffer.end(), body.begin(), body.end());

  if (buffer.size() < REPLAY_HEADER_SIZE + REPLAY_INFO_SIZE) return fail(ReplayError::too_short());
  Replay replay;
  std::copy_n(buffer.begin() + REPLAY_HEADER_SIZE, REPLAY_INFO_SIZE, replay.info.begin());
  // Tested on the raw info block, before the executable check, so a slow-mode replay reports that
  // error first.
  if (replay.info[REPLAY_INFO_SLOW_MODE_AT] != 0) return fail(ReplayError::slow_mode());
  const ReplayInfo info = ReplayInfo::decode(replay.info);
  if (!check_exe_version(version_list, info.version_name, info.exe_size, info.exe_checksum))
    return fail(ReplayError::exe_check());

  // Offsets are file values: keep every bound in 64 bits.
  const std::uint64_t length = buffer.size();
  for (std::size_t k = 0; k < REPLAY_STAGE_SLOTS; ++k) {
    const std::uint64_t s = load_u32(&buffer[STAGE_OFFSETS_AT + 4 * k]);
    if (s == 0) continue;
    // A stage ends where the next used slot begins, or at the end of the buffer if no later slot
    // is used. Empty slots in between are skipped.
    std::uint64_t g = length;
    for (std::size_t j = k + 1; j < REPLAY_STAGE_SLOTS; ++j) {
      if (const std::uint64_t next = load_u32(&buffer[STAGE_OFFSETS_AT + 4 * j]); next != 0) {
        g = std::min(next, length);
        break;
      }
    }
    const std::uint64_t log_at = load_u32(&buffer[FRAME_LOG_OFFSETS_AT + 4 * k]);
    // Splits the record into inputs and frame log. With s = 300, g = 500 and log_at = 420, the log
    // is bytes 420 to 499 and the inputs end before 420. A log offset outside the record makes the
    // log empty and leaves everything after the stage header to the inputs.
    const std::uint64_t u = (log_at > s && log_at <= g) ? log_at : g;
    // Also refuses a start beyond the buffer and a next stage that begins before this one, because
    // u never exceeds the buffer's length. The copies below depend on this.
    if (u < s + REPLAY_STAGE_HEADER_SIZE) return fail(ReplayError::stage_record(k));

    ReplayStage stage;
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(s), REPLAY_STAGE_HEADER_SIZE, stage.header.begin());
    const std::uint64_t first = s + REPLAY_STAGE_HEADER_SIZE;
    // An odd last byte makes no word: 7 bytes give 3 words, and the seventh becomes the first byte
    // of the tail.
    const std::uint64_t words = (u - first) / 2;
    stage.inputs.resize(words);
    for (std::uint64_t w = 0; w < words; ++w) stage.inputs[w] = load_u16(&buffer[first + 2 * w]);
    stage.frame_log.assign(buffer.begin() + static_cast<std::ptrdiff_t>(u), buffer.begin() + static_cast<std::ptrdiff_t>(g));
    // The tail runs to the end of the whole buffer, not of this stage, so it repeats the frame log
    // and any data that follows.
    stage.tail.assign(buffer.begin() + static_cast<std::ptrdiff_t>(first + 2 * words), buffer.end());
    replay.stages[k] = std::move(stage);
  }

  // Taken from the original file, as the working copy stops at size.
  replay.user.assign(file.begin() + static_cast<std::ptrdiff_t>(size), file.end());
  replay.first_frame_log_offset = load_u32(&buffer[FRAME_LOG_OFFSETS_AT]);
  replay.playback_mode = file[6];
  return replay;
}

// Builds the unpacked body first, then the header around its packed form. Offsets and sizes are
// computed afresh; replay.user, the stage tails and first_frame_log_offset are not written.
std::vector<std::uint8_t> encode_replay_file(const Replay& replay, const ReplayDraws& draws) {
  // Room for the header is reserved so that body.size() is already the offset a stage record
  // needs.
  std::vector<std::uint8_t> body(REPLAY_HEADER_SIZE, 0);
  body.insert(body.end(), replay.info.begin(), replay.info.end());
  body[REPLAY_HEADER_SIZE] = static_cast<std::uint8_t>(draws.info);
  for (std::size_t k = 0; k < REPLAY_STAGE_SLOTS; ++k) {
    const auto& stage = replay.stages[k];
    // A missing stage leaves 0 in both tables, which parse_replay takes as an unused slot.
    if (!stage) continue;
    // Must be stored before the record is appended, while the size still marks its start.
    store_u32(&body[STAGE_OFFSETS_AT + 4 * k], static_cast<std::uint32_t>(body.size()));
    auto header = stage->header;
    header[35] = 0;
    body.insert(body.end(), header.begin(), header.end());
    for (const std::uint16_t w : stage->inputs) {
      // Low byte first, as load_u16 reads it back: 0x1234 is written as 0x34, 0x12.
      body.push_back(static_cast<std::uint8_t>(w));
      body.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    store_u32(&body[FRAME_LOG_OFFSETS_AT + 4 * k], static_cast<std::uint32_t>(body.size()));
    body.insert(body.end(), stage->frame_log.begin(), stage->frame_log.end());
  }

  const std::vector<std::uint8_t> packed = lzss_encode(std::span(body).subspan(REPLAY_HEADER_SIZE));
  std::vector<std::uint8_t> file(REPLAY_HEADER_SIZE, 0);
  std::memcpy(file.data(), "VKRP", 4);
  store_u16(&file[4], REPLAY_FORMAT_VERSION);
  file[6] = replay.playback_mode;
  store_u32(&file[12], static_cast<std::uint32_t>(REPLAY_HEADER_SIZE + packed.size()));
  file[20] = static_cast<std::uint8_t>(draws.header);
  const auto key = static_cast<std::uint8_t>(static_cast<std::uint8_t>(draws.key) + port_choices::REPLAY_KEY_OFFSET);
  file[21] = key;
  store_u32(&file[24], static_cast<std::uint32_t>(packed.size()));
  store_u32(&file[28], static_cast<std::uint32_t>(body.size() - REPLAY_HEADER_SIZE));
  // Both offset tables were filled in the body's reserved header, which is not packed, so they are
  // carried over here.
  std::copy(body.begin() + STAGE_OFFSETS_AT, body.begin() + REPLAY_HEADER_SIZE, file.begin() + STAGE_OFFSETS_AT);
  file.insert(file.end(), packed.begin(), packed.end());

  // Every field from byte 21 on must be final by now, and the scramble must come after, since
  // parse_replay sums the unscrambled bytes. Storing the sum does not alter it, as its field is
  // outside the range.
  store_u32(&file[16], checksum(file));
  return scramble_replay(file);
}

std::uint32_t replay_checksum(std::span<const std::uint8_t> plain) { return checksum(plain); }

std::vector<std::uint8_t> scramble_replay(std::span<const std::uint8_t> plain) {
  std::vector<std::uint8_t> file(plain.begin(), plain.end());
  // A file this short has nothing to scramble, and passing this test guarantees that the key byte
  // exists.
  if (file.size() <= SCRAMBLE_FROM) return file;
  const std::uint8_t key = file[21];
  for (std::size_t i = SCRAMBLE_FROM; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(file[i] + scramble_amount(key, i));
  return file;
}

std::vector<std::uint8_t> replay_user_section(std::string_view sjis_text) {
  // The text stops at its first NUL, the terminator the section adds.
  const std::string_view text = sjis_text.substr(0, sjis_text.find('\0'));
  // Keeps at least one NUL and makes the total even: 4 bytes of text give 12 + 4 + 2 = 18, and 5
  // give 12 + 5 + 1 = 18. The length stored at 4 counts the whole section.
  const std::size_t nuls = text.size() % 2 == 0 ? 2 : 1;
  std::vector<std::uint8_t> out(12 + text.size() + nuls, 0);
  std::memcpy(out.data(), "USER", 4);
  store_u32(&out[4], static_cast<std::uint32_t>(out.size()));
  std::copy(text.begin(), text.end(), out.begin() + 12);
  return out;
}

namespace {

constexpr std::string_view DIFFICULTY_NAMES[] = {"Easy", "Normal", "Hard", "Lunatic", "Extra"};
// Indexed by stage_index, so the order matters; both variants of stages 4 and 6 have their own
// slot.
constexpr std::string_view STAGE_NAMES[] = {"Stage 1",        "Stage 2", "Stage 3",        "Stage 4-uncanny",
                                            "Stage 4-powerful", "Stage 5", "Stage 6-Mireth", "Stage 6-Nyssa",
                                            "Extra Stage"};

}  // namespace

// The result is in hundredths of a percent, cut toward zero: 1 of 3 gives 3333, which
// replay_user_text prints as 33.33. A zero denominator gives 0 instead of dividing.
std::int64_t replay_human_rate(std::int32_t numerator, std::int32_t denominator) {
  // In 64 bits: a long run's counter times 10000 does not fit in 32.
  return denominator == 0 ? 0 : std::int64_t{numerator} * 10000 / denominator;
}

std::string replay_user_text(const ReplayUserFields& f) {
  std::string out;
  const auto line = [&out](std::string_view label, std::string_view value) {
    out += fmt::format("{}\t{}\r\n", label, value);
  };
  line("プレイヤー名", f.player_name);
  line("プレイ時刻", fmt::format("{}/{:02}/{:02} {:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute, f.second));
  line("キャラ名", f.character_name);
  // A literal 0 is appended to the number, so a score of 12345 is shown as 123450.
  line("スコア", fmt::format("{}0", f.score));
  // Values above 4 are shown with the last name instead of reading past the table.
  line("難易度", DIFFICULTY_NAMES[std::min<std::size_t>(f.difficulty, 4)]);
  if (f.spell_practice) {
    // The number is shown counting from 1 and padded to three places, so card_number 6 appears as
    // "No.  7".
    line("カード名", fmt::format("No.{:3} {}", f.card_number + 1, f.card_name));
  } else {
    // An index past the table also reads as "Clear", which keeps the lookup in range.
    line("最終ステージ", f.cleared || f.stage_index >= std::size(STAGE_NAMES) ? std::string_view("Clear")
                                                                               : STAGE_NAMES[f.stage_index]);
  }
  line("ミス回数", fmt::format("{}", f.misses));
  line("ボム回数", fmt::format("{}", f.bombs));
  line("処理落ち率", fmt::format("{:.6f}%", f.slow_rate));
  line("人間率", fmt::format("{:3.2f}％", static_cast<double>(replay_human_rate(f.human_rate_numerator, f.human_rate_denominator)) / 100.0));
  line("ゲームのバージョン", "1.00d");
  return out;
}

std::string replay_date_text(const Replay& replay) { return text_until_nul(std::span(replay.info).subspan(4, 6)); }
std::string replay_name_text(const Replay& replay) { return text_until_nul(std::span(replay.info).subspan(10, 9)); }
// Returns the raw bytes, at most 48, without the UTF-8 conversion that the date and name go
// through.
std::vector<std::uint8_t> replay_card_name(const Replay& replay) {
  const auto begin = replay.info.begin() + 22;
  return {begin, std::find(begin, begin + 48, std::uint8_t{0})};
}
std::uint32_t replay_header_score(const Replay& replay) { return load_u32(&replay.info[72]); }
float replay_slow_rate(const Replay& replay) { return load_f32(&replay.info[176]); }

}  // namespace velk::formats
