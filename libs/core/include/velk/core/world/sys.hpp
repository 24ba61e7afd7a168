// The context a dispatcher hands to a manager's update: references into the
// World for exactly the parts a manager may reach, built fresh for each call.
// The manager being called is held apart from the World for the call, so its
// own member is absent here.
#pragma once

#include <cstdint>
#include <vector>

#include "velk/base/panic.hpp"

namespace velk::core {

struct WorldState;
class SeQueue;
struct EffectManager;
struct ShotParams;
struct AsciiLayer;
struct AreaRequest;
struct BannerRequest;
struct GameRng;
struct Player;
struct BulletManager;
struct Stage;
struct DialogueBox;

struct Sys {
  SeQueue& se_queue;
  EffectManager& effects;
  std::uint32_t& flags;
  ShotParams& shot_params;
  AsciiLayer& ascii_layer;
  std::uint32_t& wait_frames;
  std::uint8_t& hud_refresh_lives;
  std::uint8_t& hud_refresh_bombs;
  std::vector<AreaRequest>& circle_updates;
  std::uint32_t& shared_flag;
  std::uint32_t& sys_countdown;
  std::vector<BannerRequest>& banner_requests;
  GameRng& rng;
  Player* player_ = nullptr;
  BulletManager* bullets_ = nullptr;
  Stage* stage_ = nullptr;
  DialogueBox* dialogue_box_ = nullptr;

  // The references of a state, with every optional member the state holds;
  // the caller clears the member of the manager it calls.
  static Sys of(WorldState& state);

  Player& player() const {
    if (player_ == nullptr) base::panic("no player in this Sys");
    return *player_;
  }
  BulletManager& bullets() const {
    if (bullets_ == nullptr) base::panic("no bullet manager in this Sys");
    return *bullets_;
  }
};

}  // namespace velk::core
