// One sprite-script VM: a sprite of a loaded ANM slot, its script position and
// the values the script animates. Game objects embed VMs by value; the World's
// deep copy copies them field by field and shares the script handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace velk::formats {
struct AnmFile;
}

namespace velk::core {

// The fields the core's own records rely on; the ANM interpreter adds the rest.
struct AnmVm {
  std::int16_t script_number = -1;  // -1: none
  std::uint16_t slot = 0;
  std::uint16_t sprite_number = 0;
  std::uint16_t pending_interrupt = 0;
  std::array<float, 3> position{};
  std::array<float, 2> scale = {1.0f, 1.0f};
  std::uint32_t colour = 0xFFFFFFFF;
  std::uint32_t flags = 0;  // bit 0 visible
  std::shared_ptr<const formats::AnmFile> script;  // set while the VM is in use
};

}  // namespace velk::core
