// Pixels kept compressed while the GPU holds the texture built from them: the
// source a texture is built again from on a new device. Sprite sheets are
// mostly transparent and compress many times over, so a texture's CPU copy
// costs a fraction of its GPU storage.
//
// The packing is not done by the caller: the bytes are kept as given and one
// packer thread of the process compresses them soon after, so an upload costs
// its GPU write and no more. Until then the bytes are held whole (within a
// bound on what waits: past it the caller packs); reading them back gives the
// same bytes either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velk::render {

class PackedPixels {
 public:
  PackedPixels() = default;
  // A copy of the bytes, packed later.
  explicit PackedPixels(std::span<const std::uint8_t> pixels);
  // The bytes themselves, shared until they are packed.
  explicit PackedPixels(std::shared_ptr<const std::vector<std::uint8_t>> pixels);

  // The bytes as they were given.
  std::vector<std::uint8_t> unpack() const;
  // Their count unpacked, and what they take packed (packing them now when
  // the packer has not yet).
  std::size_t size() const { return size_; }
  std::size_t packed_size() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::size_t size_ = 0;
};

}  // namespace velk::render
