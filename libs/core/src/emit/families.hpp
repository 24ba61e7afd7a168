// One emitter per family of draw tasks, each in its own file of this folder.
// emit_frame (frame.cpp) picks the family by task kind; a family draws the
// objects of its manager for the sub-pass it was registered with.
#pragma once

#include <cstdint>

#include "velk/core/world/task.hpp"
#include "velk/output/draw_list.hpp"

namespace velk::core {

struct World;

void emit_supervisor(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);    // kind 0
void emit_front_end(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);     // kind 1
void emit_ascii(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);         // kind 2
void emit_anm_viewer(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);    // kind 3
void emit_player(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);        // kind 6
void emit_bullet(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);        // kind 7
void emit_enemy(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);         // kind 8
void emit_stage(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);         // kind 9
void emit_hud(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);           // kind 10
void emit_spell_banner(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);  // kind 11
void emit_effect(const World& world, TaskKey key, std::uint8_t sub, output::DrawList& list);        // kinds 12 and 13

}  // namespace velk::core
