/*
 * Assembles enemy scripts in binary form. The instruction assemblers append to a byte writer, each
 * instruction carrying its time, opcode, size, rank mask and a mask telling which arguments are
 * registers; the timeline assembler does the same for the stage's schedule. write_ecl then joins
 * the finished subs and timelines behind a header of offsets. The sample functions at the end use
 * all of this to build a small complete stage script, with its card text and laser available
 * separately so that expected values and script share one source.
 */
#include "velk/testing/ecl_writer.hpp"

#include <array>
#include <string>

#include "velk/base/panic.hpp"

namespace velk::testing {
namespace {

// ecl_opcode scans the table from the top, so if a name were entered twice the first entry would
// win.
struct Named {
  std::string_view name;
  std::uint16_t opcode;
};

// The instruction set by name: flow, variables, motion, enemy, bullets,
// lasers, spell cards.
constexpr Named ECL_NAMES[] = {
    {"nop", 0}, {"delete", 1}, {"wait", 2}, {"nop_3", 3}, {"jump", 4}, {"loop", 5},
    {"set_i", 6}, {"set_f", 7}, {"random_sign_i", 8}, {"random_sign_f", 9},
    {"add_i", 10}, {"subtract_i", 11}, {"multiply_i", 12}, {"divide_i", 13}, {"modulo_i", 14},
    {"add_f", 15}, {"subtract_f", 16}, {"multiply_f", 17}, {"divide_f", 18}, {"modulo_f", 19},
    {"add3_i", 20}, {"subtract3_i", 21}, {"multiply3_i", 22}, {"divide3_i", 23}, {"modulo3_i", 24},
    {"add3_f", 25}, {"subtract3_f", 26}, {"multiply3_f", 27}, {"divide3_f", 28}, {"modulo3_f", 29},
    {"inc_i", 30}, {"dec_i", 31}, {"sin_f", 32}, {"cos_f", 33}, {"angle_to", 34}, {"mix_f", 35},
    {"interpolate", 36}, {"normalize_angle", 37}, {"polar", 38}, {"distance", 39},
    {"jump_eq_i", 40}, {"jump_eq_f", 41}, {"jump_ne_i", 42}, {"jump_ne_f", 43}, {"jump_lt_i", 44},
    {"jump_lt_f", 45}, {"jump_le_i", 46}, {"jump_le_f", 47}, {"jump_gt_i", 48}, {"jump_gt_f", 49},
    {"jump_ge_i", 50}, {"jump_ge_f", 51}, {"call", 52}, {"return", 53},
    {"set_sprite", 54}, {"set_dir_sprites_from", 55}, {"set_dir_sprites", 56}, {"set_extra_sprite", 57},
    {"set_stage_sprite", 58}, {"set_stage_dir_sprites_from", 59}, {"set_stage_dir_sprites", 60},
    {"set_stage_extra_sprite", 61}, {"reset_sprite", 62},
    {"set_pos", 63}, {"move_to", 64}, {"set_angle_speed", 65}, {"move_by_angle", 66}, {"wander", 67},
    {"aim_player", 68}, {"move_aimed", 69}, {"set_angular_velocity", 70}, {"set_acceleration", 71},
    {"orbit", 72}, {"orbit_here", 73}, {"orbit_adjust", 74}, {"set_bounds", 75}, {"clear_bounds", 76},
    {"set_hit_box", 77}, {"set_shot_box", 78},
    {"set_features", 79}, {"disable_features", 80}, {"enable_features", 81}, {"set_radius", 82},
    {"set_particle_trail", 83}, {"nop_84", 84}, {"nop_85", 85}, {"boss_get_i", 86}, {"boss_get_f", 87},
    {"boss_call", 88}, {"boss_interrupt", 89},
    {"spawn_child", 90}, {"spawn_child_rel", 91}, {"spawn_child_follow", 92}, {"spawn_enemy", 93},
    {"spawn_enemy_rel", 94}, {"cancel_all_enemies", 95},
    {"shoot_aimed_fan", 96}, {"shoot_fan", 97}, {"shoot_aimed_ring", 98}, {"shoot_ring", 99},
    {"shoot_aimed_ring_offset", 100}, {"shoot_ring_offset", 101}, {"shoot_random_angle", 102},
    {"shoot_random_speed", 103}, {"shoot_random_angle_speed", 104}, {"set_shot_interval", 105},
    {"set_shot_interval_random", 106}, {"record_shots_on", 107}, {"record_shots_off", 108},
    {"fire_shooter", 109}, {"set_shot_offset", 110}, {"set_bullet_ex", 111}, {"bullets_to_items", 112},
    {"set_shot_sounds", 113},
    {"laser_at_angle", 114}, {"laser_aimed", 115}, {"set_laser_slot", 116}, {"laser_rotate", 117},
    {"laser_aim", 118}, {"laser_follow", 119}, {"laser_alive_to_var", 120}, {"laser_end", 121},
    {"declare_spell_card", 122}, {"end_spell_card", 123}, {"play_sound", 124}, {"interrupt", 125},
    {"set_interrupt", 126}, {"set_boss_slot", 127}, {"add_aura", 128}, {"set_death_mode", 129},
    {"set_death_sub", 130}, {"set_life", 131}, {"set_clock", 132}, {"set_life_mark", 133},
    {"set_timeout", 134}, {"start_context", 135}, {"native_once", 136}, {"set_native", 137},
    {"set_death_effects", 138}, {"spawn_effects", 139}, {"spawn_effects_ex", 140}, {"drop_item_now", 141},
    {"drop_power_items", 142}, {"set_drop_item", 143}, {"set_extra_drops", 144}, {"set_trail_rotates", 145},
    {"add_time", 146}, {"signal_stage", 147}, {"hud_event_148", 148}, {"sprite_interrupt", 149},
    {"extra_sprite_interrupt", 150}, {"set_no_call_stack", 151}, {"set_rank_scaling", 152},
    {"timeout_to_death_sub", 153}, {"forget_lasers", 154}, {"set_survival_card", 155}, {"set_grazable", 156},
    {"set_trail", 157}, {"set_gauge_segment", 158}, {"set_layer", 159}, {"set_invulnerable", 160},
    {"bullets_near_to_items", 161}, {"cancel_bullets", 162}, {"set_hud_value", 163},
    {"detach_spell_effect", 164}, {"set_sprite_rotation", 165}, {"polar_raw", 166}, {"laser_set_angle", 167},
    {"drop_point_items", 168}, {"random_side_angle", 169}, {"laser_hide_source", 170},
    {"laser_set_max_length", 171}, {"laser_set_extent", 172}, {"set_freeze_with_player", 173},
    {"set_linked_effect", 174}, {"set_spawn_block", 175}, {"final_spell_mode", 176},
    {"set_mark_base_life", 177}, {"wander_any", 178}, {"hud_event_179", 179}, {"hud_event_180", 180},
    {"hud_event_181", 181}, {"set_shared_offset", 182}, {"set_no_collision_in_bomb", 183},
    {"set_no_graze_bonus", 184},
};

// Each argument takes four bytes. A register writes its id in the type it stands for:
// EclReg{10001} becomes the integer 10001, while an EclFReg id is written as a float. Nothing in
// the value itself marks it as a register, so the caller must set the matching mask bit.
void put_args(ByteWriter& w, const std::vector<EclValue>& args) {
  for (const EclValue& a : args) {
    if (auto* i = std::get_if<std::int32_t>(&a)) w.i32(*i);
    else if (auto* f = std::get_if<float>(&a)) w.f32(*f);
    else if (auto* r = std::get_if<EclReg>(&a)) w.i32(r->id);
    else w.f32(std::get<EclFReg>(a).id);
  }
}

bool is_reg(const EclValue& v) { return std::holds_alternative<EclReg>(v) || std::holds_alternative<EclFReg>(v); }

// A 16-bit field of the first word: literals and register ids alike.
std::uint16_t half(const EclValue& v) {
  // The cast keeps the low 16 bits, so -1 is stored as 0xFFFF. Floats and float registers match
  // neither test and end in the panic.
  if (auto* i = std::get_if<std::int32_t>(&v)) return static_cast<std::uint16_t>(*i);
  if (auto* r = std::get_if<EclReg>(&v)) return static_cast<std::uint16_t>(r->id);
  base::panic("EclAssembler: a 16-bit field takes an integer or a register");
}

// The first word's two halves, then the later fields with mask bits from 2 up.
void put_paired(ByteWriter& w, std::int32_t time, std::uint16_t opcode, std::uint16_t size, std::uint8_t rank_mask,
                const EclValue& a, const EclValue& b, const std::vector<EclValue>& rest,
                const std::vector<std::uint32_t>& literals) {
  // Bits 0 and 1 belong to the two halves of the first word, although they share four bytes.
  std::uint16_t mask = static_cast<std::uint16_t>((is_reg(a) ? 1u : 0u) | (is_reg(b) ? 2u : 0u));
  // Later fields start at bit 2. In a shot, speed1 is rest[2], so a register there sets bit 4, a
  // mask of 0x10.
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (is_reg(rest[i])) mask = static_cast<std::uint16_t>(mask | (1u << (i + 2)));
  // These fields make up the 12-byte instruction header that the sizes passed in must include.
  w.i32(time).u16(opcode).u16(size).u8(0).u8(rank_mask).u16(mask);
  w.u16(half(a)).u16(half(b));
  put_args(w, rest);
  // Literals get no mask bit, so flags and hit times cannot come from a register.
  for (std::uint32_t l : literals) w.u32(l);
}

}  // namespace

EclAssembler& EclAssembler::shot(std::uint16_t opcode, std::int32_t time, const EclShot& s, std::uint8_t rank_mask) {
  // 44 bytes is 12 of header, 4 for type and colour, 24 for the six fields and 4 for the flags.
  // The size is passed by hand, so a change to the field list has to change it too.
  put_paired(w_, time, opcode, 44, rank_mask, s.type, s.colour,
             {s.ways, s.layers, s.speed1, s.speed2, s.angle1, s.angle2}, {s.flags});
  return *this;
}

EclAssembler& EclAssembler::laser(std::uint16_t opcode, std::int32_t time, const EclLaser& l, std::uint8_t rank_mask) {
  // 64 bytes is 12 of header, 4 for type and colour, 36 for the nine fields and 12 for the three
  // literals.
  put_paired(w_, time, opcode, 64, rank_mask, l.type, l.colour,
             {l.angle, l.speed, l.start, l.end, l.max_length, l.width, l.warn_frames, l.active_frames, l.fade_frames},
             {static_cast<std::uint32_t>(l.hit_from), static_cast<std::uint32_t>(l.hit_until), l.flags});
  return *this;
}

std::optional<std::uint16_t> ecl_opcode(std::string_view name) {
  for (const Named& n : ECL_NAMES) {
    if (n.name == name) return n.opcode;
  }
  // An unknown name gives an empty result here, so callers can test for one; ins() panics on it
  // instead.
  return std::nullopt;
}

EclAssembler& EclAssembler::ins(std::string_view name, std::int32_t time, const std::vector<EclValue>& args,
                                std::uint8_t rank_mask) {
  auto opcode = ecl_opcode(name);
  if (!opcode) base::panic("EclAssembler: no instruction named " + std::string(name));
  return op(*opcode, time, args, rank_mask);
}

EclAssembler& EclAssembler::op(std::uint16_t opcode, std::int32_t time, const std::vector<EclValue>& args,
                               std::uint8_t rank_mask) {
  std::uint16_t mask = 0;
  // Argument 0 owns bit 0, and the bound keeps the shift within the 16-bit mask. Arguments {20,
  // offset, EclReg{10001}} give a mask of 4.
  for (std::size_t i = 0; i < args.size() && i < 16; ++i) {
    if (std::holds_alternative<EclReg>(args[i]) || std::holds_alternative<EclFReg>(args[i])) mask = static_cast<std::uint16_t>(mask | (1u << i));
  }
  // The size counts the header as well as the arguments, which lets the next instruction be found
  // from the start of this one.
  w_.i32(time).u16(opcode).u16(static_cast<std::uint16_t>(formats::ECL_INSTR_HEADER_SIZE + 4 * args.size()));
  w_.u8(0).u8(rank_mask).u16(mask);
  put_args(w_, args);
  return *this;
}

EclAssembler& EclAssembler::spell_card(std::int32_t time, const formats::SpellCardText& text, std::uint8_t rank_mask) {
  auto bytes = formats::encode_spell_card_text(text);
  // The encoded text already begins with room for an instruction header. The size field therefore
  // takes the full byte count, while the copy below skips that room, as the header has just been
  // written with this call's time and rank mask. The parameter mask is 0 because card text holds
  // no registers.
  w_.i32(time).u16(formats::ECL_SPELL_CARD_OPCODE).u16(static_cast<std::uint16_t>(bytes.size()));
  w_.u8(0).u8(rank_mask).u16(0);
  w_.bytes(std::span(bytes).subspan(formats::ECL_INSTR_HEADER_SIZE));
  return *this;
}

EclAssembler& EclAssembler::end() {
  // A bare header with no arguments. The rank mask of 0xFF sets all eight bits, so the end is not
  // tied to particular ranks.
  w_.i32(0).u16(formats::ECL_END_OPCODE).u16(formats::ECL_INSTR_HEADER_SIZE).u8(0).u8(0xFF).u16(0);
  return *this;
}

EclTimelineAssembler& EclTimelineAssembler::at(std::int32_t time, std::uint16_t operation, std::int32_t sub,
                                               const std::vector<EclValue>& args, std::uint8_t difficulty_mask) {
  // Timeline entries have a layout of their own: the size is a single byte and the sub index
  // belongs to the 12-byte fixed part. Five arguments give a size of 32. There is no parameter
  // mask, so a register passed here would be written as its bare id.
  w_.i32(time).u16(operation).u8(static_cast<std::uint8_t>(12 + 4 * args.size())).u8(difficulty_mask).i32(sub);
  put_args(w_, args);
  return *this;
}

EclTimelineAssembler& EclTimelineAssembler::end() {
  // The time of -1 sets the closing entry apart from scheduled ones, which use times from 0 up.
  w_.i32(-1).u16(0).u8(8).u8(0).i32(0);
  return *this;
}

Bytes write_ecl(const EclSpec& spec) {
  // The header has a fixed number of timeline slots, so one more would be patched over the sub
  // table.
  if (spec.timelines.size() > formats::ECL_TIMELINE_SLOTS) base::panic("write_ecl: more than 16 timelines");
  ByteWriter w;
  // Reserves both offset tables as zeros, since the offsets are known only once the blocks are
  // placed. Timeline slots left unused stay zero. The sub table has one entry per sub and starts
  // right after the timeline slots, where ECL_HEADER_SIZE must point for the patches below to hit
  // it.
  w.u32(formats::ECL_FORMAT_WORD)
      .i16(static_cast<std::int16_t>(spec.subs.size()))
      .i16(static_cast<std::int16_t>(spec.timelines.size()))
      .zeros(4 * formats::ECL_TIMELINE_SLOTS)
      .zeros(4 * spec.subs.size());
  // Pads to a multiple of four. At size 73 it adds 3 zeros; at 76 the outer remainder turns 4 into
  // 0, so an aligned buffer does not grow.
  auto align = [&w] { w.zeros((4 - w.size() % 4) % 4); };
  for (std::size_t i = 0; i < spec.timelines.size(); ++i) {
    // Align before recording the offset; the other way round, the table would point at the
    // padding.
    align();
    // The slots begin at byte 8, after the format word and the two 16-bit counts.
    w.patch_u32(8 + 4 * i, static_cast<std::uint32_t>(w.size()));
    w.bytes(spec.timelines[i]);
  }
  for (std::size_t j = 0; j < spec.subs.size(); ++j) {
    align();
    // The position in spec.subs is the sub's number in the file, the one that calls, spawns and
    // timelines use.
    w.patch_u32(formats::ECL_HEADER_SIZE + 4 * j, static_cast<std::uint32_t>(w.size()));
    w.bytes(spec.subs[j]);
  }
  return w.take();
}

namespace {

// A relative jump operand from the instruction about to be written to an
// earlier position of the same sub.
std::int32_t back_to(const EclAssembler& a, std::size_t target) {
  // The result is negative or zero. In sub 0 the fire position is 80 and the loop starts at 140,
  // after a 44-byte shot and a 16-byte wait, so the operand is -60. Inserting instructions between
  // the two needs no change by hand.
  return -static_cast<std::int32_t>(a.size() - target);
}

// In these scripts a positive angle points down the screen, so HALF_PI sinks and -HALF_PI climbs.
constexpr float HALF_PI = 1.5707964f;

}  // namespace

formats::SpellCardText sample_card_text() {
  formats::SpellCardText card;
  // The quotes inside the name make it useful for checking text that has to be escaped.
  card.name = "Sample Sign \"Lantern Ring\"";
  card.second = "a sample card";
  card.card_number = 0;
  card.bonus = 500000;
  return card;
}

EclLaser sample_card_beam() {
  EclLaser beam;
  beam.colour = 3;
  // A quarter turn plus 0.5, about 2.07 radians, which tilts the beam away from straight down.
  beam.angle = HALF_PI + 0.5f;
  beam.speed = 4.0f;
  beam.max_length = 200.0f;
  beam.width = 12.0f;
  beam.warn_frames = 30;
  beam.active_frames = 120;
  beam.fade_frames = 20;
  return beam;
}

EclSpec sample_ecl_spec() {
  // Subs are numbered by the order they are pushed, and the scripts refer to each other by those
  // numbers: sub 1 spawns sub 2, sub 3 moves on to 4, sub 4 to 5, and the timeline starts 0, 1 and
  // 3. Inserting or reordering a sub means updating those references.
  EclSpec spec;
  // Sub 0: a fairy that drifts down, fires two fans straddling the player
  // and leaves sideways.
  {
    EclShot fan;
    fan.ways = 2;
    fan.speed1 = 3.0f;
    fan.speed2 = 1.0f;
    fan.angle2 = 0.6f;
    EclAssembler a;
    a.ins("set_sprite", 0, {0})
        .ins("set_hit_box", 0, {16.0f, 16.0f, 16.0f})
        .ins("set_angle_speed", 0, {HALF_PI, 1.5f})
        .ins("set_i", 0, {EclReg{10001}, 2});
    // Taken after the counter is set, so that looping back does not reset it to 2.
    const std::size_t fire = a.size();
    a.shot(96, 20, fan).ins("wait", 20, {20});
    // Arguments are evaluated before the call writes, so back_to measures from the start of the
    // loop instruction itself. The 20 passed along is the time of the shot it returns to.
    a.ins("loop", 20, {20, back_to(a, fire), EclReg{10001}})
        .ins("set_angle_speed", 60, {-1.0f, 2.0f})
        .ins("delete", 200)
        .end();
    spec.subs.push_back(a.take());
  }
  // Sub 1: a chain leader that crosses the screen and drops three children
  // behind it, then leaves.
  spec.subs.push_back(EclAssembler()
                          .ins("set_sprite", 0, {0})
                          .ins("set_hit_box", 0, {16.0f, 16.0f, 16.0f})
                          .ins("set_angle_speed", 0, {0.0f, 1.0f})
                          .ins("spawn_child_rel", 20, {2, 0.0f, 8.0f, 20, 0, 50})
                          .ins("spawn_child_rel", 40, {2, 0.0f, 8.0f, 20, 0, 50})
                          .ins("spawn_child_rel", 60, {2, 0.0f, 8.0f, 20, 0, 50})
                          .ins("delete", 400)
                          .end()
                          .take());
  // Sub 2: a child that sinks slowly and fires a recorded pair of shots to
  // either side at an interval until it leaves.
  {
    EclShot drop;
    drop.ways = 2;
    drop.speed1 = 1.5f;
    drop.colour = 1;
    // All of these up to the interval run at time 0, so their order is what counts: the shot has
    // to sit between switching recording on and off, and the interval of 45 comes after it.
    spec.subs.push_back(EclAssembler()
                            .ins("set_sprite", 0, {0})
                            .ins("set_hit_box", 0, {12.0f, 12.0f, 12.0f})
                            .ins("set_angle_speed", 0, {HALF_PI, 0.5f})
                            .ins("record_shots_on", 0)
                            .shot(99, 0, drop)
                            .ins("record_shots_off", 0)
                            .ins("set_shot_interval", 0, {45})
                            .ins("delete", 360)
                            .end()
                            .take());
  }
  // Sub 3: the boss's first phase, a ring every 40 frames until its first
  // life mark or its time-out moves it to the card of sub 4.
  {
    EclShot ring;
    ring.ways = 12;
    ring.speed1 = 1.0f;
    ring.speed2 = 1.0f;
    ring.colour = 2;
    EclAssembler a;
    // The 4 ending both set_life_mark and set_timeout is the number of the card's sub. The
    // timeline starts this boss with 4000, so the mark at 2000 is half of that.
    a.ins("set_sprite", 0, {0})
        .ins("set_hit_box", 0, {24.0f, 24.0f, 24.0f})
        .ins("set_boss_slot", 0, {0})
        .ins("move_to", 0, {60, 0, 192.0f, 128.0f})
        .ins("set_life_mark", 0, {0, 2000, 4})
        .ins("set_timeout", 0, {480, 4});
    const std::size_t fire = a.size();
    a.shot(99, 60, ring);
    // Jumping at time 100 back to time 60 gives the 40 frames between rings.
    a.ins("jump", 100, {60, back_to(a, fire)}).end();
    spec.subs.push_back(a.take());
  }
  // Sub 4: the boss's timed spell card: a laser down to one side after the
  // card's cancel window, and aimed fans on a wait loop. Its time-out
  // ends the card in sub 5.
  {
    const formats::SpellCardText card = sample_card_text();
    const EclLaser beam = sample_card_beam();
    EclShot fan;
    fan.ways = 4;
    fan.speed1 = 2.5f;
    fan.speed2 = 1.0f;
    fan.angle2 = 0.35f;
    EclAssembler a;
    a.spell_card(0, card).ins("set_timeout", 0, {600, 5}).laser(114, 30, beam);
    const std::size_t fire = a.size();
    a.shot(96, 60, fan).ins("wait", 60, {50});
    // The jump has the same time as the shot, 60, so the spacing of the fans comes from the wait
    // of 50 and not from the clock.
    a.ins("jump", 60, {60, back_to(a, fire)}).end();
    spec.subs.push_back(a.take());
  }
  // Sub 5: the card's end; the boss gives up its slot and flies off.
  spec.subs.push_back(EclAssembler()
                          .ins("end_spell_card", 0)
                          .ins("set_boss_slot", 0, {-1})
                          .ins("set_angle_speed", 30, {-HALF_PI, 2.0f})
                          .ins("delete", 150)
                          .end()
                          .take());
  // The timeline: two fairies, a chain, the boss (the stage waits while it
  // is present), then two last fairies.
  spec.timelines.push_back(EclTimelineAssembler()
                               .at(30, 0, 0, {96.0f, 32.0f, 40, 0, 100})
                               .at(50, 0, 0, {288.0f, 32.0f, 40, 0, 100})
                               .at(150, 0, 1, {16.0f, 64.0f, 60, 0, 200})
                               .at(300, 0, 3, {192.0f, 32.0f, 4000, 0, 10000})
                               .at(310, 10, 0)
                               .at(320, 0, 0, {96.0f, 32.0f, 40, 0, 100})
                               .at(340, 0, 0, {288.0f, 32.0f, 40, 0, 100})
                               .end()
                               .take());
  return spec;
}

// Packed from the same spec that tests can read, so both stay in step.
Bytes sample_ecl() { return write_ecl(sample_ecl_spec()); }

}  // namespace velk::testing
