// Follows a World from frame to frame and notes each change of scene, each
// new play session (a stage start, also the one that a next-stage switch makes
// within a single frame) and each ending script the ending screen plays (the
// staff roll is chained from an ending, in the same scene), for the tools and
// tests that run whole games headless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::core {

struct World;

struct SceneEvent {
  enum class Kind : std::uint8_t { Scene, Stage, Ending };
  Kind kind = Kind::Scene;
  std::uint64_t frame = 0;  // the World's frame counter after the frame
  std::int32_t from = 0;    // scenes of a Scene event
  std::int32_t to = 0;
  std::uint64_t stage = 0;  // stage index of a Stage event
  std::uint8_t shot_type = 0;
  std::int32_t difficulty = 0;
  std::int32_t ending = -1;  // the ending script's number (ENDING_FILES), -1 for a file not among them

  // "frame 300: scene 1 -> 2 (game)", "frame 300: stage 4A (shot 1, difficulty 1)"
  // or "frame 9000: ending script staff00.end".
  std::string text() const;
  bool operator==(const SceneEvent&) const = default;
};

// "title", "game", "ending", ...; a number no scene has gives "?".
std::string_view scene_name(std::int32_t scene);
// "1", "2", "3", "4A", "4B", "5", "6A", "6B", "Extra" by stage index modulo 9.
std::string_view stage_slot_name(std::uint64_t stage);

class SceneWatch {
 public:
  SceneWatch() = default;
  // Starts from the World's scene and session count as they stand.
  explicit SceneWatch(const World& world);

  // The changes since the previous call (a scene change first, then a stage
  // start or an ending script); call it after every update of the World.
  std::vector<SceneEvent> after_frame(const World& world);

 private:
  std::int32_t scene_ = 0;
  std::uint32_t sessions_ = 0;
  const void* ending_ = nullptr;  // the ending screen last seen, and its script
  std::int32_t ending_script_ = -2;
};

}  // namespace velk::core
