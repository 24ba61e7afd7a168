/*
 * Builds small stages in memory and checks what they do frame by frame: script decoding and
 * timing, camera moves, and the draw records each phase produces. StageFixture turns script
 * records, objects and instances into a stage, and update() runs the script that sets the facing,
 * colours and moves, so tests that look through the camera update before they draw. Draw results
 * are mostly compared as rows of record tags, with the fields of single records looked at where
 * they matter. The reader of stage files is tested as well, from raw bytes.
 */
#include <gtest/gtest.h>

#include <bit>

#include "velk/base/log.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/rng.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/std_writer.hpp"

namespace velk::core {
namespace {

using formats::StdScriptRecord;
// Script operands are raw 32-bit words, so a float operand is passed as its bit pattern; a plain
// conversion would turn 1.0 into the word 1.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
StdScriptRecord rec(std::int32_t time, std::uint16_t op, std::array<std::uint32_t, 3> args = {}) {
  return StdScriptRecord{time, args, op};
}

// Owns what a stage needs to run. The animation manager and random generator stay the same from
// update to update, so a test can change `anm.speed` and have the following frames use it.
struct StageFixture {
  AnmManager anm;
  GameRng rng;
  Stage stage;

  explicit StageFixture(std::vector<StdScriptRecord> script, std::vector<formats::StdObject> objects = {},
                        std::vector<formats::StdInstance> instances = {}) {
    auto file = std::make_shared<formats::StdFile>();
    // The record of time -1 ends the script. It is added here so that no test can leave it out.
    script.push_back(rec(-1, 0));
    file->script = std::move(script);
    file->objects = std::move(objects);
    file->instances = std::move(instances);
    // Quad numbers run on across the objects: two objects of 2 and 3 quads get 0, 1 and 2, 3, 4.
    // The stage keeps its quad VMs under these numbers, so quad 0 of object 0 is quad_vms[0].
    std::uint64_t n = 0;
    for (auto& o : file->objects) {
      for (auto& q : o.quads) q.number = n++;
    }
    file->quad_count = n;
    stage = Stage::create(0, file);
  }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) stage.update(anm, rng, nullptr, 0, std::nullopt);
  }
};

TEST(StageOp, DecodesEveryOpcodeFamily) {
  struct Case {
    std::uint16_t opcode;
    StageOp::Kind kind;
    std::uint8_t slot;
  };
  using K = StageOp::Kind;
  // Several opcodes share one kind and differ only in the slot they act on; slot 3 is the field of
  // view, as 11 and 12 show. Opcodes 35 and 0xFFFF must decode as Unknown instead of failing.
  for (const Case c : {Case{0, K::SetOrigin, 0}, Case{3, K::Wait, 0}, Case{4, K::Jump, 0}, Case{9, K::SetTarget, 2},
                       Case{12, K::StartMove, 3}, Case{11, K::SetFovTarget, 3}, Case{19, K::SetStart, 1},
                       Case{25, K::SetEnd, 2}, Case{21, K::SetTangentA, 1}, Case{27, K::SetTangentB, 2},
                       Case{28, K::StartCurve, 2}, Case{34, K::SetSprite, 2}, Case{30, K::SetSprite, 1},
                       Case{33, K::SetSway, 0}, Case{35, K::Unknown, 0}, Case{0xFFFF, K::Unknown, 0}}) {
    SCOPED_TRACE(c.opcode);
    const StageOp op = StageOp::decode(c.opcode, {bits(1.0f), 2, 3});
    EXPECT_EQ(op.kind, c.kind);
    EXPECT_EQ(op.slot, c.slot);
  }
  // The first operand stays a raw word because it is a colour, while the other two are read as
  // floats.
  const StageOp fog = StageOp::decode(1, {0xff112233u, bits(10.0f), bits(20.0f)});
  EXPECT_EQ(fog.colour, 0xff112233u);
  EXPECT_EQ(fog.v[1], 10.0f);
  EXPECT_EQ(fog.v[2], 20.0f);
}

TEST(StageScript, TimesWaitsAndJumps) {
  {
    StageFixture f({});  // only the end record
    f.update(3);
    EXPECT_EQ(f.stage.moves[0].current, (Vec3{0, 0, 1000}));
  }
  {
    // Records of one time all run in one frame; once the script stands at
    // a wait, the stage clock stops there.
    StageFixture f({rec(0, 0, {bits(1), bits(2), bits(3)}), rec(0, 13, {0xff00ff00u}), rec(2, 13, {5}), rec(2, 3),
                    rec(2, 13, {7})});
    // Both records of time 0 run in this first frame, so the origin and the colour are set
    // together.
    f.update();
    EXPECT_EQ(f.stage.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(f.stage.stage_colour, 0xff00ff00u);
    f.update(10);
    EXPECT_EQ(f.stage.stage_colour, 5u);
    // Position 3 is the wait. The record behind it has the same time, 2, yet does not run, so the
    // colour stays 5 instead of becoming 7.
    EXPECT_EQ(f.stage.script_pos, 3u);
    EXPECT_EQ(f.stage.stage_time.current, 2);
  }
  {
    // A jump back with an earlier time runs those records again at once; one
    // past the last record ends the script.
    StageFixture f({rec(0, 13, {1}), rec(1, 13, {2}), rec(1, 4, {99, 0})});
    // The first frame sets colour 1, the second sets colour 2 and then jumps to record 99, which
    // does not exist. The frames after that must pass without reading beyond the script.
    f.update(2);
    EXPECT_EQ(f.stage.stage_colour, 2u);
    EXPECT_GE(f.stage.script_pos, 3u);
    f.update(5);
  }
  {
    // A jump to itself without time passing is cut off, once, with a warning.
    std::vector<std::string> warnings;
    // The hook is global and writes to a local vector, so it has to be removed before this block
    // ends.
    base::log::set_record_hook([&](base::log::Level l, std::string_view, std::string_view m) {
      if (l == base::log::Level::Warn) warnings.emplace_back(m);
    });
    StageFixture f({rec(0, 4, {0, 0})});
    // Getting past this call at all shows that the endless jump is cut off; the count below shows
    // that the second frame adds no second warning.
    f.update(2);
    base::log::set_record_hook({});
    EXPECT_LE(warnings.size(), 1u);
  }
}

TEST(StageScript, MovesEaseAndFollowTheTimeStep) {
  StageFixture f({rec(0, 5, {bits(0), bits(0), bits(1000)}), rec(0, 5, {bits(0), bits(0), bits(1060)}),
                  rec(0, 6, {60, 0}), rec(0, 11, {bits(1.0f)}), rec(0, 12, {10, 7})});
  // Moves advance by the speed, not by whole frames: at 0.5 a move of 60 takes 120 frames.
  f.anm.speed = 0.5f;
  f.update();
  f.update(59);
  EXPECT_GT(f.stage.moves[0].duration, 0);  // halfway at half speed
  // After 1 + 59 frames at half speed, 30 of the 60 units of time are gone, so z is halfway from
  // 1000 to 1060.
  EXPECT_NEAR(f.stage.moves[0].current[2], 1030.0f, 0.6f);
  f.update(61);
  EXPECT_EQ(f.stage.moves[0].duration, 0);
  // By now 121 frames have run, 60.5 units of time. The overshoot must not show: the move ends
  // exactly on its target.
  EXPECT_EQ(f.stage.moves[0].current[2], 1060.0f);
  EXPECT_FLOAT_EQ(f.stage.fov.current, 1.0f);  // mode 7 on the field of view is linear and done

  // A move of length zero with no target given keeps the starting position.
  StageFixture idle({rec(0, 6, {0, 1})});
  idle.update(3);
  EXPECT_EQ(idle.stage.moves[0].current, (Vec3{0, 0, 1000}));
}

TEST(StageCamera, LooksAlongTheFacingWithTheGameProjection) {
  StageFixture f({rec(0, 7, {bits(0), bits(0), bits(2)})});
  f.update();
  // The script gives a facing of length 2; the stage keeps it at length 1.
  EXPECT_EQ(f.stage.facing, (Vec3{0, 0, 1}));
  const StageCamera c = f.stage.camera();
  EXPECT_EQ(c.eye, (Vec3{0, 0, 1000}));
  EXPECT_FLOAT_EQ(c.view[0], 1.0f);   // right
  EXPECT_FLOAT_EQ(c.view[5], 1.0f);   // up
  EXPECT_FLOAT_EQ(c.view[10], 1.0f);  // forward
  EXPECT_FLOAT_EQ(c.view[14], -1000.0f);
  // 0.5235988 is a field of view of 30 degrees in radians, the value in use when the script sets
  // none.
  const float fv = 1.0f / std::tan(0.5235988f / 2.0f);
  EXPECT_FLOAT_EQ(c.projection[5], fv);
  // 0.85714287 is 384 / 448, the width of the play area over its height.
  EXPECT_FLOAT_EQ(c.projection[0], fv / 0.85714287f);
  // A near plane at 30 and a far plane at 1800 give 1800 / 1770 = 1.0169492, and -30 times that is
  // the -30.508476 below.
  EXPECT_FLOAT_EQ(c.projection[10], 1.0169492f);
  EXPECT_FLOAT_EQ(c.projection[14], -30.508476f);
}

// One object of one quad, placed `ahead` units in front of the default camera.
StageFixture one_quad_at(float ahead, std::uint32_t mode_bits = 0) {
  // The object has no size, so its distance is that of a single point. The camera stands at z 1000
  // and looks along +z, which makes `ahead` the distance along the view.
  formats::StdObject o;
  o.size = {0, 0, 0};
  formats::StdQuad q;
  q.kind = 0;
  o.quads = {q};
  StageFixture f({rec(0, 7, {bits(0), bits(0), bits(1)})}, {o}, {formats::StdInstance{0, {0, 0, 1000 + ahead}}});
  f.stage.quad_vms[0].draw_mode = mode_bits;
  f.update();
  return f;
}

TEST(StageDraw, CullsByDistanceAlongTheView) {
  // Both ends of the range are drawn: 80 and 960 are in, 79 and 961 are out.
  for (const auto& [ahead, drawn] : std::vector<std::pair<float, bool>>{{80.0f, true}, {79.0f, false}, {960.0f, true}, {961.0f, false}}) {
    SCOPED_TRACE(ahead);
    StageFixture f = one_quad_at(ahead);
    std::vector<StageDrawRecord> out;
    f.stage.draw(f.anm, 0, out);
    EXPECT_EQ(out.size(), drawn ? 1u : 0u);
    // Bit 2 of the object's flags tells whether it was drawn and must agree with the records.
    EXPECT_EQ((f.stage.object_flags[0] & 2) != 0, drawn);
  }
}

TEST(StageDraw, FacingSpritesFadeIntoTheFog) {
  struct Case {
    float near, far;
    bool drawn;
  };
  // At 500 units: before the fog, inside it, beyond it, and a fog whose far
  // end is not past its near one (everything beyond near is fully fogged).
  for (const Case c : {Case{600, 900, true}, Case{300, 900, true}, Case{100, 400, false}, Case{300, 300, false}, Case{300, 200, false}}) {
    SCOPED_TRACE(c.near);
    StageFixture f = one_quad_at(500.0f, 2);
    f.stage.fog = StageFog{c.near, c.far, 0xff000000u};
    f.stage.quad_vms[0].color = 0xffffffffu;
    std::vector<StageDrawRecord> out;
    f.stage.draw(f.anm, 0, out);
    ASSERT_EQ(out.size(), c.drawn ? 1u : 0u);
    if (c.drawn && c.near == 300) {
      const auto& sprite = std::get<stage_draw::Sprite>(out[0].value);
      // The record holds an index into the phase's sprite copies. The fade goes into the copy,
      // because in the VM itself it would add up frame after frame.
      EXPECT_LT(f.stage.sprite_copies[0].at(sprite.vm).color >> 24, 255u);  // the alpha fades with the fog
      EXPECT_EQ(f.stage.quad_vms[0].color, 0xffffffffu);  // the VM keeps its colour
    }
  }
}

TEST(StageDraw, PhaseItemsFollowTheBackgroundColourAndMode) {
  struct Case {
    std::uint32_t colour;
    std::vector<std::uint8_t> tags;  // phase 0 with no geometry
  };
  // The colour's alpha picks the background: 0xff clears to the colour, 0x80 fills over the
  // picture and then clears the depth, and 0 clears only the depth. The viewport and texture reset
  // come first, the depth test last.
  for (const Case& c : {Case{0xff102030u, {2, 3, 5, 4}}, Case{0x80102030u, {2, 3, 6, 7, 4}}, Case{0, {2, 3, 7, 4}}}) {
    StageFixture f({});
    f.stage.stage_colour = c.colour;
    f.stage.draw_phase(f.anm, 0);
    std::vector<std::uint8_t> tags;
    for (const auto& r : f.stage.draw_records[0]) tags.push_back(r.tag());
    EXPECT_EQ(tags, c.tags) << std::hex << c.colour;
  }
  // The spell-card background alone: no geometry, but the card sprites.
  StageFixture f = one_quad_at(200.0f);
  f.stage.background_mode = 2;
  f.stage.card_sprites.resize(1);
  f.stage.draw_phase(f.anm, 0);
  f.stage.draw_phase(f.anm, 1);
  for (const auto& r : f.stage.draw_records[0]) EXPECT_NE(r.tag(), 10);
  std::vector<std::uint8_t> tags;
  for (const auto& r : f.stage.draw_records[1]) tags.push_back(r.tag());
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{4, 2, 9, 2}));
  f.stage.background_mode = 1;
  f.stage.fade_frames = 30;
  // The phase's list is started afresh by each call, so the third record is now the fill and not
  // the card sprite of the first run.
  f.stage.draw_phase(f.anm, 1);
  const auto& fill = std::get<stage_draw::FillPlayArea>(f.stage.draw_records[1][2].value);
  // With 30 fade frames left the fill's alpha is 127, just under half of 255.
  EXPECT_EQ(fill.colour >> 24, 127u);
}

TEST(StageFileReader, Rows) {
  using formats::StdFileError;
  auto header = [](std::size_t size) {
    testing::Bytes b(size, 0);
    return b;
  };
  // Each error names the place: a cut header gives the offset of the read that ran out, so 11
  // bytes fail at 8 and 3 bytes at 2.
  struct Case {
    const char* name;
    testing::Bytes bytes;
    std::optional<StdFileError> error;
  };
  testing::StdSpec quad2;
  quad2.objects.resize(1);
  testing::StdSpec skipped = quad2;
  skipped.objects[0].quads = {{5, {}, 12}, {0, testing::std_quad0(0, 0, 0, 0, 1, 1)}};
  // Seven objects have the indices 0 to 6, so an instance of object 7 is the first one out of
  // range.
  testing::StdSpec seven;
  seven.objects.resize(7);
  seven.instances = {{7, {}}};
  std::vector<Case> cases = {
      {"11 bytes", header(11), StdFileError::from(base::Truncated{8})},
      {"3 bytes", header(3), StdFileError::from(base::Truncated{2})},
      {"object 7 of 7", testing::write_std(seven), StdFileError::instance(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = formats::parse_std_file(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.error);
  }
  // A skipped type takes no global index; the hint wins when larger.
  skipped.declared_quads = 9;
  // Type 5 is skipped, which leaves one quad with number 0. The file declares 9 quads, more than
  // the one found, so the count becomes 9.
  auto ok = formats::parse_std_file(testing::write_std(skipped));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->objects[0].quads.size(), 1u);
  EXPECT_EQ(ok->objects[0].quads[0].number, 0u);
  EXPECT_EQ(ok->quad_count, 9u);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(StageDraw, PlacesTheEffectsOfThe3DList) {
  StageFixture f({rec(0, 7, {bits(0), bits(0), bits(1)})});
  f.update();
  EffectManager fx;
  // An effect is placed only if its index is in the particle draw list, and the records come out
  // in the order of the pushes.
  auto add_effect = [&](std::uint16_t index, std::uint8_t kind, Vec3 pos) {
    fx.effects[index].kind = kind;
    fx.effects[index].pos = pos;
    fx.draw_lists[effect_motion::PARTICLE].push(index);
  };
  add_effect(1, 4, {0, 0, 0});           // drawn plainly, wherever it is
  add_effect(2, 10, {0, 0, 1500});       // ahead of the camera
  add_effect(3, 10, {0, 0, 500});        // behind it: no record
  add_effect(4, '3', {0, 0, 1500});      // drifts toward its target
  // The target is in play-area pixels, hence the 32 and 16 taken off the screen point (224, 250).
  fx.effects[4].drift_target = {224.0f - 32.0f, 250.0f - 16.0f};  // 10 pixels below it on screen
  fx.stage_view.player = {1000.0f, 1000.0f, 0};
  std::vector<StageDrawRecord> out;
  // Placing the effects also moves the drifting ones: it changes their speed and offset, so the
  // effects differ after each call.
  f.stage.place_3d_effects(f.anm, fx, out);
  ASSERT_EQ(out.size(), 3u);
  const auto& plain = std::get<stage_draw::EffectSprite>(out[0].value);
  EXPECT_EQ(plain.form, 0);
  const auto& ahead = std::get<stage_draw::EffectSprite>(out[1].value);
  EXPECT_EQ(ahead.form, 1);
  // The effect is straight ahead, so it lands in the middle: 32 + 384 / 2 = 224 across and 16 +
  // 448 / 2 = 240 down.
  EXPECT_NEAR(ahead.point[0], 224.0f, 0.01f);  // the middle of the play area
  EXPECT_NEAR(ahead.point[1], 240.0f, 0.01f);
  const auto& drifting = std::get<stage_draw::EffectSprite>(out[2].value);
  EXPECT_GT(fx.effects[4].drift_speed, 0.0f);
  EXPECT_GT(drifting.point[1], ahead.point[1]);  // moved toward the target below
  // With drift switched off, a second placement must leave the offset where the first one put it.
  fx.no_drift = 1;
  const auto offset = fx.effects[4].drift_offset;
  out.clear();
  f.stage.place_3d_effects(f.anm, fx, out);
  EXPECT_EQ(fx.effects[4].drift_offset, offset);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(StageDraw, RingAndMirroredCardSprites) {
  StageFixture f({});
  f.stage.background_mode = 2;
  f.stage.ring_active = 1;
  f.stage.card_sprites.resize(2);
  f.stage.card_sprites[1].rotation[2] = 0.5f;
  // The ring takes its sizes and place from the effects, so without them this phase gives the same
  // list as an inactive ring.
  f.stage.draw_phase(f.anm, 1);  // without the effects: no ring, no abort
  std::vector<std::uint8_t> tags;
  for (const auto& r : f.stage.draw_records[1]) tags.push_back(r.tag());
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{4, 2, 9, 9, 2}));

  EffectManager fx;
  fx.effects[649].vm.position[0] = 100.0f;
  fx.effects[650].vm.position[0] = 50.0f;
  fx.effects[649].pos = {10.0f, 20.0f, 0.0f};
  f.stage.draw_phase(f.anm, 1, &fx);
  tags.clear();
  for (const auto& r : f.stage.draw_records[1]) tags.push_back(r.tag());
  // The ring adds its part after the two card sprites: the band, a texture reset, a depth test,
  // both cards once more as mirrored copies, and another depth test, all before the closing
  // viewport.
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{4, 2, 9, 9, 14, 3, 4, 9, 9, 4, 2}));
  const auto& band = std::get<stage_draw::Band>(f.stage.draw_records[1][4].value);
  // The radius is 100 / sqrt(2), from the position in the VM of effect 649; the band's point is
  // that effect's own position.
  EXPECT_FLOAT_EQ(band.r1, 70.710677f);
  EXPECT_EQ(band.point, (std::array<float, 2>{10.0f, 20.0f}));
  const auto& mirrored = std::get<stage_draw::Sprite>(f.stage.draw_records[1][7].value);
  const AnmVm& mirrored_vm = f.stage.sprite_copies[1].at(mirrored.vm);
  // The negative scale mirrors the copy, and it is read from phase 1's copies, the phase this
  // record belongs to.
  EXPECT_EQ(mirrored_vm.scale, (std::array<float, 2>{-1.5f, -1.75f}));
  EXPECT_EQ(mirrored_vm.color, 0xFFE0C0C0u);
  // The rotation changes sign in the stage's own card sprite, not in a copy. It did so once in two
  // calls, so the call without effects left it alone.
  EXPECT_EQ(f.stage.card_sprites[1].rotation[2], -0.5f);  // flipped for this frame
}

}  // namespace
}  // namespace velk::core
