/*
 * Serialises a stage description to bytes: header and music names, an object table, the objects
 * with their quads, the instances, and the script. Positions of later sections are written as zero
 * and patched once reached, so the order of the sections matters. The std_ helpers build quads and
 * script records from plain values, and sample_std_spec combines them into a small stage.
 */
#include "velk/testing/std_writer.hpp"

#include <bit>

#include "velk/base/panic.hpp"

namespace velk::testing {

Bytes write_std(const StdSpec& spec) {
  ByteWriter w;
  // The two zero words at bytes 4 and 8 are patched later with the offsets of the instances and of
  // the script.
  w.i16(static_cast<std::int16_t>(spec.objects.size())).i16(spec.declared_quads).u32(0).u32(0);
  w.zeros(formats::STD_MUSIC_NAMES_AT - w.size());
  for (const std::string& name : spec.music_names) {
    // A longer name would also make the padding count below wrap round to a huge number.
    if (name.size() > formats::STD_MUSIC_NAME_SIZE) base::panic("write_std: music name longer than its field");
    w.str(name).zeros(formats::STD_MUSIC_NAME_SIZE - name.size());
  }
  // This table has to begin at STD_OBJECT_TABLE_AT, where the patches below write, so the names
  // before it must fill the space exactly.
  w.zeros(4 * spec.objects.size());
  for (std::size_t i = 0; i < spec.objects.size(); ++i) {
    const StdObjectSpec& o = spec.objects[i];
    w.patch_u32(formats::STD_OBJECT_TABLE_AT + 4 * i, static_cast<std::uint32_t>(w.size()));
    w.u16(o.id).u8(o.byte).u8(0);
    for (float v : o.position) w.f32(v);
    for (float v : o.size) w.f32(v);
    for (const StdQuadSpec& q : o.quads) {
      // Such a quad is only a type, a size and filler. skipped_size includes the 4 header bytes
      // and must be at least 4; 12 gives 8 zero bytes.
      if (q.type >= 2) {
        w.i16(q.type).u16(q.skipped_size).zeros(q.skipped_size - 4u);
        continue;
      }
      // The outer type decides the length, not quad.kind: type 0 records 8 + 20 = 28 bytes, type 1
      // records 8 + 28 = 36.
      const std::size_t n = q.type == 1 ? 7 : 5;
      w.i16(q.type).u16(static_cast<std::uint16_t>(8 + 4 * n)).u16(q.quad.sprite_index).u16(0);
      for (std::size_t k = 0; k < n; ++k) w.u32(q.quad.words[k]);
    }
    // Ends the object's quad list, with type -1 and its own size of 4.
    w.i16(-1).u16(4);
  }
  w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
  for (const formats::StdInstance& in : spec.instances) {
    w.u16(in.object).u16(0);
    for (float v : in.position) w.f32(v);
  }
  // The closing instance has object -1 and is padded to the full instance size.
  w.i16(-1).zeros(formats::STD_INSTANCE_SIZE - 2);
  w.patch_u32(8, static_cast<std::uint32_t>(w.size()));
  for (const formats::StdScriptRecord& r : spec.script) {
    w.i32(r.time).u16(r.opcode).u16(0);
    for (std::uint32_t a : r.args) w.u32(a);
  }
  // The end record has the same 20 bytes as the others: 8 of head and 12 for three arguments.
  w.i32(-1).u16(spec.end_opcode).u16(0).zeros(12);
  return w.take();
}

formats::StdQuad std_quad0(std::uint16_t sprite, float x, float y, float z, float w, float h) {
  formats::StdQuad q;
  q.kind = 0;
  q.sprite_index = sprite;
  const float v[] = {x, y, z, w, h};
  // The words keep the bit patterns of the floats, so write_std can put them out as integers
  // without changing them.
  for (std::size_t k = 0; k < 5; ++k) q.words[k] = std::bit_cast<std::uint32_t>(v[k]);
  return q;
}

formats::StdQuad std_quad1(std::uint16_t sprite, float x, float y, float z, float w, float h, std::uint32_t extra_u32,
                           float extra_f32) {
  formats::StdQuad q = std_quad0(sprite, x, y, z, w, h);
  q.kind = 1;
  q.words[5] = extra_u32;
  q.words[6] = std::bit_cast<std::uint32_t>(extra_f32);
  return q;
}

formats::StdScriptRecord std_record(std::int32_t time, std::uint16_t opcode, std::array<std::uint32_t, 3> args) {
  // The fields are in the order time, args, opcode, which differs from the parameters.
  return {time, args, opcode};
}

StdSpec sample_std_spec() {
  StdSpec s;
  s.music_names = {"bgm/stage1.mid", "bgm/boss1.mid", "", ""};
  StdObjectSpec road;
  road.id = 0;
  road.size = {256.0f, 0.0f, 256.0f};
  road.quads = {{0, std_quad0(0, 0.0f, 0.0f, 0.0f, 256.0f, 256.0f)},
                {1, std_quad1(1, 0.0f, 0.0f, 128.0f, 256.0f, 64.0f, 0xFF808080u, 0.5f)}};
  StdObjectSpec tree;
  tree.id = 1;
  tree.byte = 1;
  tree.position = {-96.0f, 0.0f, 0.0f};
  tree.size = {64.0f, 128.0f, 64.0f};
  // The second entry has type 4, so write_std emits it as 12 bytes of header and filler.
  tree.quads = {{0, std_quad0(2, 0.0f, -128.0f, 0.0f, 64.0f, 128.0f)}, {4, {}, 12}};
  s.objects = {road, tree};
  // Four steps along z, at 0, 256, 512 and 768, each with one road and one tree.
  for (int k = 0; k < 4; ++k) {
    s.instances.push_back({0, {0.0f, 0.0f, 256.0f * static_cast<float>(k)}});
    s.instances.push_back({1, {-96.0f, 0.0f, 256.0f * static_cast<float>(k)}});
  }
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Camera position, then a fog change and a camera move over time.
  s.script = {std_record(0, 0, {bits(0.0f), bits(-400.0f), bits(0.0f)}),
              std_record(0, 2, {0xFF202040u, bits(300.0f), bits(900.0f)}),
              std_record(600, 0, {bits(0.0f), bits(-400.0f), bits(1024.0f)})};
  // Counts two road quads and one tree quad, without the type 4 entry. write_std copies this
  // number as given, so it must be kept in step by hand.
  s.declared_quads = 3;
  return s;
}

Bytes sample_std() { return write_std(sample_std_spec()); }

}  // namespace velk::testing
