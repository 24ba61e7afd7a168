// The ANM instruction set: what each of the 90 opcodes does to a VM. Operands
// may name the VM's ten variables (ids 10000-10009) where the instruction's
// parameter mask allows it; a destination that names none is written back
// into the script itself, which is how literal counters persist.
#include <bit>
#include <cmath>

#include "anm_exec.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"

namespace velk::core::anm_detail {
namespace {

constexpr std::int32_t VAR_FIRST = 10000;
constexpr std::int32_t VAR_LAST = 10009;

// The variable an id names: int_vars index, or float_vars index + 100.
bool is_float_var(std::int32_t id) { return id >= 10004 && id <= 10007; }
// The float ids 10004-10007 lie in the middle of the range, so 10000-10003 give 0-3 while 10008
// and 10009 give 4 and 5.
std::size_t int_var_index(std::int32_t id) { return id <= 10003 ? static_cast<std::size_t>(id - 10000) : static_cast<std::size_t>(id - 10004); }
std::size_t float_var_index(std::int32_t id) { return static_cast<std::size_t>(id - 10004); }

// Binds one instruction to the VM it acts on. The methods are const because they change no member,
// yet they do write to the VM and the script through the references.
struct Ops {
  Exec& ex;
  const Instr& in;
  AnmVm& vm;

  std::uint32_t raw(std::size_t i) const {
    // Operands start 8 bytes into the instruction and take 4 bytes each, so operand 2 lies at
    // offset + 16. One that the instruction does not have reads as 0.
    if (i >= in.nargs || i >= 8) return 0;
    return load_u32(ex.code.data() + in.offset + 8 + 4 * i);
  }
  bool var_bit(std::size_t i) const { return i < 16 && ((in.mask >> i) & 1u) != 0; }

  std::int32_t var_as_int(std::int32_t id) const {
    if (is_float_var(id)) return base::saturating_cast<std::int32_t>(vm.float_vars[float_var_index(id)]);
    return vm.int_vars[int_var_index(id)];
  }
  float var_as_float(std::int32_t id) const {
    if (is_float_var(id)) return vm.float_vars[float_var_index(id)];
    return static_cast<float>(vm.int_vars[int_var_index(id)]);
  }

  // An integer operand. Without its mask bit a value of 10005 is just that number; with the bit it
  // yields float_vars[1] converted to an integer.
  std::int32_t I(std::size_t i) const {
    const auto v = static_cast<std::int32_t>(raw(i));
    if (var_bit(i) && v >= VAR_FIRST && v <= VAR_LAST) return var_as_int(v);
    return v;
  }
  float F(std::size_t i) const {
    const float f = std::bit_cast<float>(raw(i));
    if (var_bit(i)) {
      // A float operand names a variable by the id's value as a float, so the bits of 10004.0f
      // mean float_vars[0] and not the integer 10004.
      const auto id = base::saturating_cast<std::int32_t>(f);
      if (id >= VAR_FIRST && id <= VAR_LAST) return var_as_float(id);
    }
    return f;
  }

  // Destination operand 0: the integer variable it names, or none for a literal.
  std::int32_t* int_dest() const {
    const auto v = static_cast<std::int32_t>(raw(0));
    // A float variable does not count as an integer destination, so such an operand is handled
    // like a literal. float_dest does the same with integer variables.
    if (!var_bit(0) || v < VAR_FIRST || v > VAR_LAST || is_float_var(v)) return nullptr;
    return &vm.int_vars[int_var_index(v)];
  }
  float* float_dest() const {
    if (!var_bit(0)) return nullptr;
    const auto id = base::saturating_cast<std::int32_t>(std::bit_cast<float>(raw(0)));
    if (!is_float_var(id)) return nullptr;
    return &vm.float_vars[float_var_index(id)];
  }

  // The literal sits in the script: the first write gives this slot its own copy.
  void write_literal(std::uint32_t bits) const {
    // Operand 0 ends 12 bytes into the instruction. If there is no script, or the code is too
    // short for it, the write is dropped.
    if (!vm.script || static_cast<std::uint64_t>(in.offset) + 12 > ex.code.size()) return;
    std::vector<std::uint8_t>* bytes = ex.manager.scripts_mut(vm.script->slot, vm.script->index);
    if (bytes == nullptr || static_cast<std::uint64_t>(in.offset) + 12 > bytes->size()) return;
    std::memcpy(bytes->data() + in.offset + 8, &bits, 4);
    // scripts_mut may have put a fresh copy into the slot. The view has to follow it, or later
    // operand reads in this run would still see the old bytes.
    ex.code = *bytes;
  }

  // Reads from the same place that store_int writes to, so a read, change and store sequence works
  // alike for a variable and for a literal in the script.
  std::int32_t read_int_dest() const {
    if (const std::int32_t* d = int_dest()) return *d;
    return static_cast<std::int32_t>(raw(0));
  }
  float read_float_dest() const {
    if (const float* d = float_dest()) return *d;
    return std::bit_cast<float>(raw(0));
  }
  void store_int(std::int32_t v) const {
    if (std::int32_t* d = int_dest()) *d = v;
    else write_literal(static_cast<std::uint32_t>(v));
  }
  void store_float(float v) const {
    if (float* d = float_dest()) *d = v;
    else write_literal(std::bit_cast<std::uint32_t>(v));
  }

  // The offset replaces pc outright and is not relative to this instruction. The script's time is
  // set along with it.
  Step jump(std::int32_t offset, std::int32_t t) const {
    vm.pc = static_cast<std::uint32_t>(offset);
    vm.time = AnmTimer::at(t);
    return Step::Jumped;
  }

  void set_flag(std::uint32_t bit, bool on) const { vm.flags = on ? (vm.flags | bit) : (vm.flags & ~bit); }

  // Instruction 24 chooses which of the two positions the position instructions work on. The
  // choice is made anew at each use.
  std::array<float, 3>& position_field() const {
    return (vm.flags & anm_flag::USE_POSITION2) != 0 ? vm.position2 : vm.position;
  }

  void move_to(std::int32_t duration, std::uint8_t mode, float x, float y, float z) const {
    // The movement starts from wherever the position is now, so a new one begun midway continues
    // from there.
    vm.pos_from = position_field();
    vm.pos_to = {x, y, z};
    start_interp(vm, anm_interp::POSITION, duration, mode);
  }
  void rotate_to(std::int32_t duration, std::uint8_t mode, float x, float y, float z) const {
    vm.rot_from = vm.rotation;
    vm.rot_to = {x, y, z};
    start_interp(vm, anm_interp::ROTATION, duration, mode);
  }
  void scale_to(std::int32_t duration, std::uint8_t mode, float x, float y) const {
    vm.scale_from = vm.scale;
    vm.scale_to = {x, y};
    start_interp(vm, anm_interp::SCALE, duration, mode);
  }
  // Colour slots share their from/to words with the matching alpha slot, so
  // each start writes only its own bytes.
  static std::uint32_t with_rgb(std::uint32_t word, std::uint32_t rgb) { return (word & 0xFF000000u) | (rgb & 0x00FFFFFFu); }
  // For example, the word 0x80112233 with alpha 255 becomes 0xFF112233.
  static std::uint32_t with_alpha(std::uint32_t word, std::uint32_t a) { return (word & 0x00FFFFFFu) | ((a & 0xFFu) << 24); }
  // Each component is cut to its low byte: 255, 128, 0 gives 0x00FF8000, and 256 counts as 0.
  static std::uint32_t rgb_of(std::int32_t r, std::int32_t g, std::int32_t b) {
    return ((static_cast<std::uint32_t>(r) & 0xFFu) << 16) | ((static_cast<std::uint32_t>(g) & 0xFFu) << 8) |
           (static_cast<std::uint32_t>(b) & 0xFFu);
  }
  void fade_rgb(std::size_t slot, std::uint32_t& word, std::uint32_t& from, std::uint32_t& to, std::int32_t duration,
                std::uint8_t mode, std::uint32_t target) const {
    from = with_rgb(from, word);
    to = with_rgb(to, target);
    start_interp(vm, slot, duration, mode);
  }
  void fade_alpha(std::size_t slot, std::uint32_t& word, std::uint32_t& from, std::uint32_t& to, std::int32_t duration,
                  std::uint8_t mode, std::int32_t alpha) const {
    from = with_alpha(from, word >> 24);
    to = with_alpha(to, static_cast<std::uint32_t>(alpha));
    start_interp(vm, slot, duration, mode);
  }

  // Division by zero and INT32_MIN / -1 are undefined in C++, so both give 0 here. The remainder
  // below has the same two cases.
  static std::int32_t int_div(std::int32_t a, std::int32_t b) {
    if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
    return a / b;
  }
  static std::int32_t int_mod(std::int32_t a, std::int32_t b) {
    if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
    return a % b;
  }
  // The kind is half the distance from the first opcode of a group, which fixes the order of these
  // cases.
  static std::int32_t int_arith(std::uint16_t kind, std::int32_t a, std::int32_t b) {
    switch (kind) {
      case 0: return base::wrapping_add(a, b);
      case 1: return base::wrapping_sub(a, b);
      case 2: return base::wrapping_mul(a, b);
      case 3: return int_div(a, b);
      default: return int_mod(a, b);
    }
  }
  // Unlike the integer version this has no guard for zero: floating-point division then gives an
  // infinity or NaN, and fmod gives NaN.
  static float float_arith(std::uint16_t kind, float a, float b) {
    switch (kind) {
      case 0: return a + b;
      case 1: return a - b;
      case 2: return a * b;
      case 3: return a / b;
      default: return std::fmod(a, b);
    }
  }

  // Serves both the integer and the float jumps. If a float operand is NaN, only the "not equal"
  // test holds.
  template <class T>
  static bool compare(std::uint16_t kind, T a, T b) {
    switch (kind) {
      case 0: return a == b;
      case 1: return a != b;
      case 2: return a < b;
      case 3: return a <= b;
      case 4: return a > b;
      default: return a >= b;
    }
  }

  std::uint32_t random_u32() const {
    // Two separate statements fix the order of the draws, with the high half first. Inside one
    // expression the order would be unspecified, and the same seed could give other results.
    const std::uint32_t hi = ex.rng.next_u16();
    const std::uint32_t lo = ex.rng.next_u16();
    return hi * 65536u + lo;
  }

  // Instructions 20 and 23: an interrupt already pending is taken at once.
  Step wait_for_interrupt() const {
    // In this case the waiting flag is not set here. If take_interrupt finds nothing to jump to,
    // the script just stops for this step.
    if (vm.pending_interrupt != 0) return take_interrupt(ex) ? Step::Jumped : Step::Stop;
    vm.flags |= anm_flag::WAITING_INTERRUPT;
    return Step::Stop;
  }

  // Runs again each step until the wait is over, with its state kept in the VM's wait_timer. At
  // full speed wait(3) stops on the call that arms the timer and while 2 and 1 remain, then lets
  // the script go on at 0.
  Step wait(std::int32_t frames) const {
    AnmTimer& w = vm.wait_timer;
    // A count of 0 means that no wait is under way, so this call starts one. A length of 0 or less
    // passes at once.
    if (w.current == 0) {
      w = AnmTimer::at(frames);
      if (frames > 0) return Step::Stop;
      w = AnmTimer::unset();
      return Step::Next;
    }
    if (ex.speed > 0.99f) {
      w.current = base::wrapping_sub(w.current, 1);
    } else {
      // At reduced speed whole frames are taken only as the fraction drops below 0. From a
      // fraction of 0 at speed 0.5, one call takes a frame and leaves 0.5, and the next leaves 0
      // and takes none.
      w.frame_fraction -= ex.speed;
      // The limit of 64 rounds ends the loop even for a fraction that adding 1 cannot bring back
      // to 0.
      for (int i = 0; i < 64 && w.frame_fraction < 0.0f; ++i) {
        w.current = base::wrapping_sub(w.current, 1);
        w.frame_fraction += 1.0f;
      }
    }
    // While speed_restored is set, one more frame comes off on top of the step above, and the
    // partial frame is discarded.
    if (ex.manager.speed_restored != 0) {
      w.current = base::wrapping_sub(w.current, 1);
      w.frame_fraction = 0.0f;
    }
    if (w.current > 0) return Step::Stop;
    w = AnmTimer::unset();
    return Step::Next;
  }

  // A bad index, or a slot with nothing loaded, keeps the previous sprite and its size. The VM
  // still becomes visible and sprite_time is still taken.
  void set_sprite(std::int32_t index) const {
    vm.flags |= anm_flag::VISIBLE;
    if (const AnmSlot* s = ex.manager.loaded(vm.slot); s != nullptr && index >= 0 &&
                                                        static_cast<std::uint64_t>(index) < s->sprites.size()) {
      const AnmSprite& sp = s->sprites[static_cast<std::size_t>(index)];
      vm.sprite = static_cast<std::uint16_t>(index);
      vm.has_sprite = 1;
      vm.sprite_size = {sp.width, sp.height};
    }
    vm.sprite_time = vm.time.current;
  }

  // Adds or takes off a single turn: 1.25 becomes 0.25 and -0.25 becomes 0.75.
  static float wrap_uv(float v) {
    if (v >= 1.0f) return v - 1.0f;
    if (v < 0.0f) return v + 1.0f;
    return v;
  }

  // Carries out the one instruction. Jumped is returned where pc was already set, Next where the
  // script simply goes on, Stop where it waits, and End where it is finished.
  Step run() const {
    const std::uint16_t op = in.opcode;
    switch (op) {
      // ---- flow, timing and interrupts ----
      case 0: case 21: return Step::Next;
      case 1: case formats::ANM_END_OPCODE:
        vm.flags &= ~anm_flag::VISIBLE;
        return Step::End;
      // Ends the script but leaves VISIBLE as it was, whereas the case above hides the sprite as
      // well.
      case 2: return Step::End;
      case 4: return jump(I(0), I(1));
      case 5: {
        // The counter is lowered before the test, so a counter of 3 jumps twice (at 2 and 1) and
        // falls through at 0.
        const std::int32_t n = base::wrapping_sub(read_int_dest(), 1);
        store_int(n);
        return n >= 1 ? jump(I(1), I(2)) : Step::Next;
      }
      case 20: return wait_for_interrupt();
      case 22:
        vm.flags |= anm_flag::HALF_WIDTH_SHIFT | anm_flag::HALF_HEIGHT_SHIFT;
        return Step::Next;
      case 23:
        vm.flags &= ~anm_flag::VISIBLE;
        return wait_for_interrupt();
      case 67: case 69: case 71: case 73: case 75: case 77:
        // Integer comparisons have the odd opcodes and float comparisons the even ones. Opcode 73
        // gives (73 - 67) / 2 = 3, which is "less or equal".
        return compare(static_cast<std::uint16_t>((op - 67) / 2), I(0), I(1)) ? jump(I(2), I(3)) : Step::Next;
      case 68: case 70: case 72: case 74: case 76: case 78:
        return compare(static_cast<std::uint16_t>((op - 68) / 2), F(0), F(1)) ? jump(I(2), I(3)) : Step::Next;
      case 79: return wait(I(0));
      case 89:
        // The time is put back even if there is no return_pc, in which case the script ends here.
        vm.time = vm.return_time;
        if (!vm.return_pc) return Step::End;
        vm.pc = *vm.return_pc;
        return Step::Jumped;

      // ---- sprite and draw state ----
      case 3: set_sprite(I(0)); return Step::Next;
      case 16:
        // Any non-zero operand counts as 1 here, while instruction 82 keeps the low two bits: an
        // operand of 2 gives 1 here and 2 there.
        vm.flags = (vm.flags & ~anm_flag::BLEND_MASK) | ((I(0) != 0 ? 1u : 0u) << anm_flag::BLEND_SHIFT);
        return Step::Next;
      case 82:
        vm.flags = (vm.flags & ~anm_flag::BLEND_MASK) | ((static_cast<std::uint32_t>(I(0)) & 3u) << anm_flag::BLEND_SHIFT);
        return Step::Next;
      case 24: set_flag(anm_flag::USE_POSITION2, (I(0) & 1) != 0); return Step::Next;
      case 25: vm.layer = static_cast<std::uint16_t>(static_cast<std::uint32_t>(I(0)) & 0xFFFFu); return Step::Next;
      case 28: set_flag(anm_flag::VISIBLE, (I(0) & 1) != 0); return Step::Next;
      case 30: set_flag(anm_flag::NO_DEPTH_WRITE, (I(0) & 1) != 0); return Step::Next;
      case 31: set_flag(anm_flag::USE_CAMERA, (I(0) & 1) != 0); return Step::Next;
      // Takes the operand's bits as they are, so a variable id is not looked up here.
      case 83: vm.draw_mode = raw(0); return Step::Next;
      // The switch is bit 8 of the operand: 256 turns the flag on, and 1 turns it off.
      case 88: set_flag(anm_flag::USE_COLOR2, ((I(0) >> 8) & 1) != 0); return Step::Next;
      case 10:
        vm.scale[0] = -vm.scale[0];
        vm.flags ^= anm_flag::FLIP_X;
        // Without this flag update_matrix would keep the matrix built from the old scale. Flipping
        // twice restores both the scale and FLIP_X.
        vm.flags |= anm_flag::SCALE_CHANGED;
        return Step::Next;
      case 11:
        vm.scale[1] = -vm.scale[1];
        vm.flags ^= anm_flag::FLIP_Y;
        vm.flags |= anm_flag::SCALE_CHANGED;
        return Step::Next;

      // ---- position, rotation and scale ----
      case 6: position_field() = {F(0), F(1), F(2)}; return Step::Next;
      // Instructions 17 to 19 carry a fixed mode and put the duration last. Instruction 32 has the
      // duration and the mode first, then the target.
      case 17: move_to(I(3), 0, F(0), F(1), F(2)); return Step::Next;
      case 18: move_to(I(3), 4, F(0), F(1), F(2)); return Step::Next;
      case 19: move_to(I(3), 6, F(0), F(1), F(2)); return Step::Next;
      case 32: move_to(I(0), static_cast<std::uint8_t>(I(1)), F(2), F(3), F(4)); return Step::Next;
      case 12:
        vm.rotation = {F(0), F(1), F(2)};
        vm.flags |= anm_flag::ROTATION_CHANGED;
        return Step::Next;
      case 13:
        vm.angular_velocity = {F(0), F(1), F(2)};
        vm.flags |= anm_flag::ROTATION_CHANGED;
        return Step::Next;
      case 35: rotate_to(I(0), static_cast<std::uint8_t>(I(1)), F(2), F(3), F(4)); return Step::Next;
      case 7:
        vm.scale = {F(0), F(1)};
        vm.flags |= anm_flag::SCALE_CHANGED;
        return Step::Next;
      case 14:
        vm.scale_speed = {F(0), F(1)};
        vm.flags |= anm_flag::SCALE_CHANGED;
        return Step::Next;
      case 29: scale_to(I(2), 0, F(0), F(1)); return Step::Next;
      case 36: scale_to(I(0), static_cast<std::uint8_t>(I(1)), F(2), F(3)); return Step::Next;

      // ---- colour and alpha ----
      case 8: vm.color = with_alpha(vm.color, static_cast<std::uint32_t>(I(0))); return Step::Next;
      case 9: vm.color = with_rgb(vm.color, rgb_of(I(0), I(1), I(2))); return Step::Next;
      case 15:
        // The alpha comes first and the duration second here, the reverse of instruction 34.
        fade_alpha(anm_interp::ALPHA, vm.color, vm.color_from, vm.color_to, I(1), 0, I(0));
        return Step::Next;
      case 33:
        fade_rgb(anm_interp::COLOR, vm.color, vm.color_from, vm.color_to, I(0), static_cast<std::uint8_t>(I(1)),
                 rgb_of(I(2), I(3), I(4)));
        return Step::Next;
      case 34:
        fade_alpha(anm_interp::ALPHA, vm.color, vm.color_from, vm.color_to, I(0), static_cast<std::uint8_t>(I(1)), I(2));
        return Step::Next;
      case 84: vm.color2 = with_rgb(vm.color2, rgb_of(I(0), I(1), I(2))); return Step::Next;
      case 85: vm.color2 = with_alpha(vm.color2, static_cast<std::uint32_t>(I(0))); return Step::Next;
      case 86:
        fade_rgb(anm_interp::COLOR2, vm.color2, vm.color2_from, vm.color2_to, I(0), static_cast<std::uint8_t>(I(1)),
                 rgb_of(I(2), I(3), I(4)));
        return Step::Next;
      case 87:
        fade_alpha(anm_interp::ALPHA2, vm.color2, vm.color2_from, vm.color2_to, I(0), static_cast<std::uint8_t>(I(1)),
                   I(2));
        return Step::Next;

      // ---- texture scroll ----
      case 26: vm.uv_offset[0] = wrap_uv(vm.uv_offset[0] + F(0)); return Step::Next;
      case 27: vm.uv_offset[1] = wrap_uv(vm.uv_offset[1] + F(0)); return Step::Next;
      case 80: vm.uv_speed[0] = F(0); return Step::Next;
      case 81: vm.uv_speed[1] = F(0); return Step::Next;

      // ---- variables and arithmetic ----
      case 37: store_int(I(1)); return Step::Next;
      case 38: store_float(F(1)); return Step::Next;
      case 39: case 41: case 43: case 45: case 47:
        // Operand 0 is both the left value and the destination, so with a literal the running
        // result stays in the script. Opcode 43 gives kind 2, a multiplication.
        store_int(int_arith(static_cast<std::uint16_t>((op - 39) / 2), read_int_dest(), I(1)));
        return Step::Next;
      case 40: case 42: case 44: case 46: case 48:
        store_float(float_arith(static_cast<std::uint16_t>((op - 40) / 2), read_float_dest(), F(1)));
        return Step::Next;
      case 49: case 51: case 53: case 55: case 57:
        // Here the two inputs are operands 1 and 2, and operand 0 only receives the result.
        store_int(int_arith(static_cast<std::uint16_t>((op - 49) / 2), I(1), I(2)));
        return Step::Next;
      case 50: case 52: case 54: case 56: case 58:
        store_float(float_arith(static_cast<std::uint16_t>((op - 50) / 2), F(1), F(2)));
        return Step::Next;
      case 59: {
        // The range is unsigned, so -1 means 4294967295. A range of 0 stores 0 and draws no random
        // number, which leaves the generator's sequence untouched.
        const auto range = static_cast<std::uint32_t>(I(1));
        store_int(range == 0 ? 0 : static_cast<std::int32_t>(random_u32() % range));
        return Step::Next;
      }
      case 60: {
        const float range = F(1);
        // Scales the 32-bit number to a fraction, so 2^31 gives half the range. The largest
        // numbers round up to 2^32 as floats, so the result can equal the range itself.
        store_float(static_cast<float>(random_u32()) * 0x1p-32f * range);
        return Step::Next;
      }
      case 61: store_float(static_cast<float>(std::sin(static_cast<double>(F(1))))); return Step::Next;
      case 62: store_float(static_cast<float>(std::cos(static_cast<double>(F(1))))); return Step::Next;
      case 63: store_float(static_cast<float>(std::tan(static_cast<double>(F(1))))); return Step::Next;
      // Outside -1 to 1 the arc cosine is NaN, and that is what gets stored.
      case 64: store_float(static_cast<float>(std::acos(static_cast<double>(F(1))))); return Step::Next;
      case 65: store_float(static_cast<float>(std::atan(static_cast<double>(F(1))))); return Step::Next;
      case 66: store_float(anm_normalize_angle(read_float_dest())); return Step::Next;

      default:
        // An unknown opcode is logged and passed over, so the rest of the script still runs.
        base::log::warn(LOG_TARGET, "anm: unknown opcode {}", op);
        return Step::Next;
    }
  }
};

}  // namespace

Step execute(Exec& ex, const Instr& in) { return Ops{ex, in, ex.vm}.run(); }

}  // namespace velk::core::anm_detail
