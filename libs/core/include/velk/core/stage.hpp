// The stage (task kind 9): the stage script's camera, fog and background
// geometry, and the draw passes that lay out the play area.
#pragma once

#include <cstdint>
#include <memory>

namespace velk::formats {
struct StdFile;
}

namespace velk::core {

struct Stage {
  std::int32_t background_mode = 0;
  std::int32_t fade_frames = 0;
  bool camera_dirty = false;
  std::shared_ptr<const formats::StdFile> script;
};

}  // namespace velk::core
