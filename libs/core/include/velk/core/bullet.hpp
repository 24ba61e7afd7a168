// The bullet manager (task kind 7): bullets, lasers and the item pool.
#pragma once

#include <cstdint>
#include <memory>

#include "velk/core/item.hpp"

namespace velk::core {

// The bullet tables every copy of the World shares read-only.
struct BulletShared;

struct BulletManager {
  std::uint64_t live_count = 0;  // live bullets; read by slow mode and the frame trace
  std::shared_ptr<const BulletShared> shared;
  ItemManager items;
};

}  // namespace velk::core
