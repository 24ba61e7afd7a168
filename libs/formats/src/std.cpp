// The STD reader: header, music names, objects with their quads, instances
// and the background script, in file order.
#include "velk/formats/std.hpp"

#include <algorithm>

#include "velk/base/byte_reader.hpp"
#include "velk/base/text.hpp"

namespace velk::formats {
namespace {

// Reads at absolute offsets; a field that does not lie wholly inside the file
// fails with Truncated at the field's offset.
class Fields {
 public:
  // Keeps only a view, so the file's bytes must outlive this object.
  explicit Fields(std::span<const std::uint8_t> file) : file_(file) {}

  // Subtracting after the first test avoids the overflow that at + n could cause. With 10 bytes, a
  // 4-byte read at 8 fails because only 2 remain.
  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= file_.size() && file_.size() - at >= n; }

  Expected<std::uint32_t, StdFileError> u32(std::uint64_t at) const {
    if (!fits(at, 4)) return fail(StdFileError::from({at}));
    return base::load_u32(file_.data() + at);
  }
  Expected<std::uint16_t, StdFileError> u16(std::uint64_t at) const {
    if (!fits(at, 2)) return fail(StdFileError::from({at}));
    return base::load_u16(file_.data() + at);
  }
  Expected<std::uint8_t, StdFileError> u8(std::uint64_t at) const {
    if (!fits(at, 1)) return fail(StdFileError::from({at}));
    return file_[at];
  }
  // Goes through u32, so a short read reports the same offset, and the bits are reinterpreted
  // rather than converted.
  Expected<float, StdFileError> f32(std::uint64_t at) const {
    auto w = u32(at);
    if (!w) return fail(w.error());
    return std::bit_cast<float>(*w);
  }

 private:
  std::span<const std::uint8_t> file_;
};

// Returns from the enclosing function on error, otherwise declares var as a constant. It expands
// to several statements, so it cannot be the unbraced body of an if or a loop.
#define VELK_TRY(var, expr)                  \
  auto var##_r = (expr);                     \
  if (!var##_r) return fail(var##_r.error()); \
  const auto var = *var##_r

}  // namespace

// Offsets in the file are absolute, and any error discards the whole result. Objects are read
// before instances because instances are checked against the object list.
Expected<StdFile, StdFileError> parse_std_file(std::span<const std::uint8_t> file) {
  const Fields f(file);
  StdFile out;

  VELK_TRY(object_count, f.u16(0));
  VELK_TRY(declared_quads, f.u16(2));
  VELK_TRY(instances_at, f.u32(4));
  VELK_TRY(script_at, f.u32(8));

  for (std::size_t k = 0; k < out.music_names.size(); ++k) {
    const std::size_t at = STD_MUSIC_NAMES_AT + STD_MUSIC_NAME_SIZE * k;
    // A name that does not fit wholly in the file keeps its default and is no error, unlike the
    // other fields.
    if (!f.fits(at, STD_MUSIC_NAME_SIZE)) continue;
    auto field = file.subspan(at, STD_MUSIC_NAME_SIZE);
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    out.music_names[k] = base::utf8_lossy(field.first(static_cast<std::size_t>(end - field.begin())));
  }

  // The count is read as signed, so 0xFFFF becomes -1 and then no objects.
  const auto count = static_cast<std::int16_t>(object_count);
  out.object_count = count > 0 ? static_cast<std::uint16_t>(count) : 0;
  out.objects.reserve(out.object_count);

  // Each quad record is at least 4 bytes, so a file whose records do not
  // overlap never walks more than a quarter of its size in records.
  const std::uint64_t record_cap = file.size() / 4;
  // Both counters run across all objects. Objects may point at the same quad list, and a
  // per-object count would not limit that repeated work.
  std::uint64_t records = 0;
  std::uint64_t quads = 0;
  for (std::size_t i = 0; i < out.object_count; ++i) {
    VELK_TRY(o32, f.u32(STD_OBJECT_TABLE_AT + 4 * i));
    // Widened to 64 bits so that adding field offsets to a large value from the file cannot wrap.
    const std::uint64_t o = o32;
    StdObject obj;
    VELK_TRY(id, f.u16(o));
    VELK_TRY(byte, f.u8(o + 2));
    obj.id = id;
    obj.byte = byte;
    for (std::size_t k = 0; k < 3; ++k) {
      VELK_TRY(v, f.f32(o + 4 + 4 * k));
      obj.position[k] = v;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      VELK_TRY(v, f.f32(o + 16 + 4 * k));
      obj.size[k] = v;
    }
    std::uint64_t q = o + STD_OBJECT_HEADER_SIZE;
    for (;;) {
      VELK_TRY(type_bits, f.u16(q));
      const auto type = static_cast<std::int16_t>(type_bits);
      // Any negative type ends the list, and its size field is not read.
      if (type < 0) break;
      if (++records > record_cap) return fail(StdFileError::quad_limit(o));
      VELK_TRY(size_bits, f.u16(q + 2));
      // Type and size alone take 4 bytes, and a smaller step could stall the loop at zero. Sizes
      // from 0x8000 up read as negative and are refused too.
      if (static_cast<std::int16_t>(size_bits) < 4) return fail(StdFileError::quad_size(size_bits, q));
      // Records of other types are stepped over by their size. They count towards the record cap
      // but get no quad number.
      if (type <= 1) {
        StdQuad quad;
        quad.kind = static_cast<std::uint16_t>(type);
        VELK_TRY(sprite, f.u16(q + 4));
        quad.sprite_index = sprite;
        for (std::size_t k = 0; k < quad.value_count(); ++k) {
          VELK_TRY(w, f.u32(q + 8 + 4 * k));
          quad.words[k] = w;
        }
        quad.number = quads++;
        obj.quads.push_back(quad);
      }
      q += size_bits;
    }
    out.objects.push_back(std::move(obj));
  }
  const auto declared = static_cast<std::int16_t>(declared_quads);
  // The larger of the declared and the found count wins: 5 declared with 7 found gives 7, and a
  // negative declaration counts as zero.
  out.quad_count = std::max<std::uint64_t>(declared > 0 ? static_cast<std::uint64_t>(declared) : 0, quads);

  for (std::uint64_t p = instances_at;; p += STD_INSTANCE_SIZE) {
    VELK_TRY(id_bits, f.u16(p));
    const auto id = static_cast<std::int16_t>(id_bits);
    if (id < 0) break;
    // The list ends at a negative id; any other must name an object already read, so stored
    // instances can index out.objects directly.
    if (static_cast<std::size_t>(id) >= out.objects.size()) return fail(StdFileError::instance(id));
    StdInstance inst;
    inst.object = static_cast<std::uint16_t>(id);
    for (std::size_t k = 0; k < 3; ++k) {
      VELK_TRY(v, f.f32(p + 4 + 4 * k));
      inst.position[k] = v;
    }
    out.instances.push_back(inst);
  }

  for (std::uint64_t s = script_at;; s += STD_SCRIPT_RECORD_SIZE) {
    VELK_TRY(time_bits, f.u32(s));
    VELK_TRY(opcode, f.u16(s + 4));
    StdScriptRecord rec;
    rec.time = static_cast<std::int32_t>(time_bits);
    rec.opcode = opcode;
    // The closing record is kept in the script, but its arguments are not read, so the file may
    // end right after its opcode.
    if (rec.time == -1) {
      out.script.push_back(rec);
      break;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      VELK_TRY(a, f.u32(s + 8 + 4 * k));
      rec.args[k] = a;
    }
    out.script.push_back(rec);
  }
  return out;
}

}  // namespace velk::formats

#undef VELK_TRY
