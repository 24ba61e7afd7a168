// Pixels kept compressed while the GPU holds the texture built from them: the
// source a texture is built again from on a new device. Sprite sheets are
// mostly transparent and compress many times over, so a texture's CPU copy
// costs a fraction of its GPU storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velk::render {

class PackedPixels {
 public:
  PackedPixels() = default;
  explicit PackedPixels(std::span<const std::uint8_t> pixels);

  // The bytes as they were given.
  std::vector<std::uint8_t> unpack() const;
  // Their count unpacked, and what they take packed.
  std::size_t size() const { return size_; }
  std::size_t packed_size() const { return packed_.size(); }

 private:
  std::vector<std::uint8_t> packed_;
  std::size_t size_ = 0;
  bool raw_ = false;  // the compressor refused them: kept as given
};

}  // namespace velk::render
