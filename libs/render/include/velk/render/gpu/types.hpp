// The plain records of the GPU layer: formats, usages and the descriptions from
// which the device makes its objects. Shared by every back end; nothing here
// names a graphics API.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::render::gpu {

// Colour formats are 8 bits per channel, unsigned normalised, no sRGB
// encoding; depth is 32-bit float.
enum class Format : std::uint8_t { Rgba8Unorm, Bgra8Unorm, Depth32Float };

// Bytes of one texel (every format here is a 1×1 block).
constexpr std::uint32_t bytes_per_texel(Format) { return 4; }
constexpr bool is_bgra(Format f) { return f == Format::Bgra8Unorm; }

namespace texture_usage {
inline constexpr std::uint32_t COPY_SRC = 1;
inline constexpr std::uint32_t COPY_DST = 2;
inline constexpr std::uint32_t SAMPLED = 4;
inline constexpr std::uint32_t RENDER_ATTACHMENT = 8;
}  // namespace texture_usage

namespace buffer_usage {
inline constexpr std::uint32_t VERTEX = 1;
inline constexpr std::uint32_t INDEX = 2;
inline constexpr std::uint32_t UNIFORM = 4;
inline constexpr std::uint32_t COPY_DST = 8;
inline constexpr std::uint32_t MAP_READ = 16;
inline constexpr std::uint32_t QUERY_RESOLVE = 32;
inline constexpr std::uint32_t COPY_SRC = 64;
}  // namespace buffer_usage

struct Extent {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  friend bool operator==(const Extent&, const Extent&) = default;
};

struct Origin {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// A rectangle in target pixels, origin at the top-left corner, rows growing
// downward (the back end turns it round where its API counts from the bottom).
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Viewport {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float min_depth = 0;
  float max_depth = 1;
};

struct TextureDesc {
  std::string label;
  Extent size;
  Format format = Format::Rgba8Unorm;
  std::uint32_t usage = 0;
};

struct BufferDesc {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
};

enum class Filter : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat };

struct SamplerDesc {
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  Filter mag = Filter::Linear;
  Filter min = Filter::Linear;
  Filter mip = Filter::Nearest;
  float lod_min = 0;
  float lod_max = 32;
};

// Textures are bound together with their sampler (one binding, as both the
// GLSL ES and the Vulkan GLSL sources declare a sampler2D); uniform buffers
// hold std140 records.
enum class BindingKind : std::uint8_t { TextureSampler, UniformBuffer };

struct BindingLayout {
  BindingKind kind = BindingKind::TextureSampler;
  // The identifier the shader declares for the binding: the GL back end binds
  // by name, a back end with numbered sets by position.
  std::string name;
};

struct BindGroupLayout {
  std::vector<BindingLayout> entries;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x4, Unorm8x4 };

struct VertexAttribute {
  std::uint32_t location = 0;
  std::uint32_t offset = 0;
  VertexFormat format = VertexFormat::Float32x4;
};

struct VertexLayout {
  std::uint32_t stride = 0;
  std::vector<VertexAttribute> attributes;
};

enum class Topology : std::uint8_t { TriangleList, TriangleStrip };

// Alpha: colour = src × src.a + dst × (1 − src.a); Additive: colour = src ×
// src.a + dst. Both keep alpha = src + dst × (1 − src.a). Premultiplied (a
// source whose colour is already multiplied by its alpha): colour and alpha =
// src + dst × (1 − src.a). Replace writes the source as it is.
enum class Blend : std::uint8_t { Replace, Alpha, Additive, Premultiplied };
enum class Compare : std::uint8_t { Always, LessEqual };

struct DepthState {
  Compare compare = Compare::Always;
  bool write = false;
};

// A specialization constant of the program (SCALE of the snapping quads).
// Every constant a program declares must be given.
struct SpecConstant {
  std::uint32_t id = 0;
  float value = 0;
};

// One program: the vertex and fragment stage sources, written once in the
// project's portable GLSL (see libs/render/shaders/README.md).
struct ShaderSource {
  std::string_view vertex;
  std::string_view fragment;
};

struct PipelineDesc {
  std::string label;
  ShaderSource shader;
  std::vector<BindGroupLayout> groups;
  std::optional<VertexLayout> vertex;  // none: the program makes positions from the vertex index
  Topology topology = Topology::TriangleList;
  Format color_format = Format::Rgba8Unorm;
  Blend blend = Blend::Replace;
  bool color_write = true;
  std::optional<DepthState> depth;  // in Depth32Float; none: no depth attachment
  std::vector<SpecConstant> constants;
};

enum class LoadOp : std::uint8_t { Load, Clear };
enum class StoreOp : std::uint8_t { Store, Discard };

enum class IndexFormat : std::uint8_t { Uint32, Uint16 };

// What the device offers; the renderer checks sizes from game data against it.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 2048;
  std::uint64_t max_buffer_size = 268435456;
};

struct DeviceInfo {
  std::string backend;   // "gles", "vulkan"
  std::string renderer;  // the driver's own name for the device
  Limits limits;
  // Timestamp query sets can be made and written by render passes.
  bool timestamp_query = false;
};

// What a device is asked for when it is made.
struct DeviceOptions {
  // Timestamp queries, when the driver offers them; off: never.
  bool timestamp_query = true;
};

// A set of timestamp queries, each a 64-bit tick count once resolved.
struct QuerySetDesc {
  std::string label;
  std::uint32_t count = 1;
};

// The objects of a device alive now (what a frame made shows as a
// difference of two reports).
struct ResourceReport {
  std::uint64_t pipelines = 0;
  std::uint64_t programs = 0;  // compiled shader programs
  std::uint64_t textures = 0;
  // Whether the driver holds its shader compiler's state (megabytes on a
  // software driver): from a compile until the next submission.
  bool compiler_held = false;
};

// Status of a buffer mapping: 0 while pending, 1 mapped, 2 failed (the byte
// the asynchronous snapshot shares with its caller).
enum class MapStatus : std::uint8_t { Pending = 0, Mapped = 1, Failed = 2 };

}  // namespace velk::render::gpu
