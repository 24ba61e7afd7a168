// The GPU layer's objects: a device with one queue, buffers, textures,
// samplers, bind groups, pipelines and command encoders with render passes.
// The renderer speaks only to these classes; each back end (GL ES through EGL,
// Vulkan) implements them. The protocol is the explicit one of Vulkan: work is
// recorded into an encoder, finished into a command buffer and submitted to
// the queue, which answers a fence; reading results back goes through a
// buffer that is mapped once the fence of the work that filled it signals.
//
// Objects are shared: a command keeps what it uses alive until the GPU has run
// it. A device and its objects are used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/render/gpu/types.hpp"

namespace velk::render::gpu {

class Texture {
 public:
  virtual ~Texture() = default;
  const TextureDesc& desc() const { return desc_; }
  Extent size() const { return desc_.size; }
  Format format() const { return desc_.format; }

 protected:
  explicit Texture(TextureDesc desc) : desc_(std::move(desc)) {}

 private:
  TextureDesc desc_;
};

class Sampler {
 public:
  virtual ~Sampler() = default;
};

// Called once with true when the mapping succeeded, false when it failed.
using MapCallback = std::function<void(bool ok)>;

class Buffer {
 public:
  virtual ~Buffer() = default;
  const BufferDesc& desc() const { return desc_; }
  std::uint64_t size() const { return desc_.size; }

  // Asks for the whole buffer mapped for reading (usage MAP_READ). The mapping
  // completes inside Device::poll once every submission that writes the buffer
  // has finished; the callback runs there, on the polling thread. Asking again
  // while a mapping is pending or held fails the new request.
  virtual void map_read(MapCallback done) = 0;
  // The mapped bytes: valid between a successful callback and unmap().
  virtual std::span<const std::uint8_t> mapped() const = 0;
  virtual void unmap() = 0;

 protected:
  explicit Buffer(BufferDesc desc) : desc_(std::move(desc)) {}

 private:
  BufferDesc desc_;
};

// One binding of a bind group, in the layout's order: a texture with its
// sampler, or a uniform buffer.
struct BindEntry {
  std::shared_ptr<Texture> texture;
  std::shared_ptr<Sampler> sampler;
  std::shared_ptr<Buffer> buffer;
};

class QuerySet {
 public:
  virtual ~QuerySet() = default;
  const QuerySetDesc& desc() const { return desc_; }
  std::uint32_t count() const { return desc_.count; }

 protected:
  explicit QuerySet(QuerySetDesc desc) : desc_(std::move(desc)) {}

 private:
  QuerySetDesc desc_;
};

class BindGroup {
 public:
  virtual ~BindGroup() = default;
};

class Pipeline {
 public:
  virtual ~Pipeline() = default;
};

// Signals once the GPU has finished a submission.
class Fence {
 public:
  virtual ~Fence() = default;
  // Non-blocking.
  virtual bool signaled() = 0;
  // Blocks until signalled or the device is lost; false when lost.
  virtual bool wait() = 0;
};

// Recorded commands, ready to be submitted once.
class CommandBuffer {
 public:
  virtual ~CommandBuffer() = default;
};

struct ColorAttachment {
  std::shared_ptr<Texture> texture;  // usage RENDER_ATTACHMENT
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  std::array<float, 4> clear{0, 0, 0, 1};
};

struct DepthAttachment {
  std::shared_ptr<Texture> texture;  // Depth32Float, usage RENDER_ATTACHMENT
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Discard;
  float clear = 1;
};

// Timestamps a pass writes into a query set: at its beginning, at its end.
struct PassTimestamps {
  std::shared_ptr<QuerySet> set;
  std::optional<std::uint32_t> beginning;
  std::optional<std::uint32_t> end;
};

struct RenderPassDesc {
  ColorAttachment color;
  std::optional<DepthAttachment> depth;
  std::optional<PassTimestamps> timestamps = std::nullopt;  // only on a device with timestamp_query
};

// Draws into the attachments of one pass. The viewport starts as the whole
// target with depth 0 to 1, the scissor as the whole target. Positions written
// by the vertex stage are in the convention of the portable shaders: y up in
// clip space, the top of the picture at the first row of the target, depth 0
// to 1.
class RenderPass {
 public:
  virtual ~RenderPass() = default;
  virtual void set_pipeline(std::shared_ptr<Pipeline> pipeline) = 0;
  virtual void set_bind_group(std::uint32_t index, std::shared_ptr<BindGroup> group) = 0;
  virtual void set_vertex_buffer(std::shared_ptr<Buffer> buffer, std::uint64_t offset = 0) = 0;
  virtual void set_index_buffer(std::shared_ptr<Buffer> buffer, IndexFormat format = IndexFormat::Uint32) = 0;
  virtual void set_viewport(const Viewport& viewport) = 0;
  virtual void set_scissor(const PixelRect& rect) = 0;
  virtual void draw(std::uint32_t vertex_count, std::uint32_t first_vertex = 0) = 0;
  virtual void draw_indexed(std::uint32_t index_count, std::uint32_t first_index = 0,
                            std::int32_t base_vertex = 0) = 0;
  // Hands the draws recorded so far to the GPU once the pass runs, without
  // ending the pass: a software rasteriser starts drawing them while the
  // CPU is still preparing the later draws. The picture is the same either
  // way; a back end without such a point does nothing.
  virtual void flush() {}
  // Closes the pass; the encoder takes further commands after it.
  virtual void end() = 0;
};

class CommandEncoder {
 public:
  virtual ~CommandEncoder() = default;
  // Only one pass is open at a time; copies wait until it has ended.
  virtual std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDesc& desc) = 0;
  // Texel copy between two different textures of the same format (COPY_SRC
  // on the source, COPY_DST on the destination); the rectangle must lie
  // inside both.
  virtual void copy_texture_to_texture(std::shared_ptr<Texture> src, Origin src_origin,
                                       std::shared_ptr<Texture> dst, Origin dst_origin,
                                       Extent size) = 0;
  // Copies a rectangle of a colour texture into the buffer at the offset, rows
  // from the top down, each bytes_per_row long (a multiple of 256, at least
  // width × 4). Bytes come in the texture's own channel order.
  virtual void copy_texture_to_buffer(std::shared_ptr<Texture> src, Origin origin, Extent size,
                                      std::shared_ptr<Buffer> dst, std::uint64_t offset,
                                      std::uint32_t bytes_per_row) = 0;
  // Bytes between two different buffers (COPY_SRC on the source, COPY_DST on
  // the destination); both ranges must lie inside their buffers.
  virtual void copy_buffer_to_buffer(std::shared_ptr<Buffer> src, std::uint64_t src_offset,
                                     std::shared_ptr<Buffer> dst, std::uint64_t dst_offset,
                                     std::uint64_t size) = 0;
  // Writes queries first .. first + count − 1 of the set into the buffer
  // (QUERY_RESOLVE) at the offset as little-endian 64-bit tick counts; a
  // query never written gives 0. When the GPU's clock was disturbed in the
  // meantime (a disjoint period), mapping the bytes fails.
  virtual void resolve_query_set(std::shared_ptr<QuerySet> set, std::uint32_t first, std::uint32_t count,
                                 std::shared_ptr<Buffer> dst, std::uint64_t offset) = 0;
  virtual std::unique_ptr<CommandBuffer> finish() = 0;

  // A number no other encoder of the process carries, so that a user can
  // tell a second recording into the same encoder from a new one.
  std::uint64_t serial() const { return serial_; }

 private:
  static inline std::atomic<std::uint64_t> next_serial_{1};
  std::uint64_t serial_ = next_serial_.fetch_add(1, std::memory_order_relaxed);
};

class Queue {
 public:
  virtual ~Queue() = default;
  // Writes take effect before any command buffer submitted after them.
  virtual void write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Writes a rectangle of texels, rows of bytes_per_row from the top down. A
  // byte span shorter than the rectangle needs is a broken invariant (panic).
  virtual void write_texture(Texture& texture, Origin origin, Extent size,
                             std::span<const std::uint8_t> bytes, std::uint32_t bytes_per_row) = 0;
  virtual std::shared_ptr<Fence> submit(std::unique_ptr<CommandBuffer> commands) = 0;
  // Reads a rectangle of an RGBA colour texture straight into host memory,
  // rows of bytes_per_row from the top down, once every submission so far
  // has finished (it blocks). Answers false when the back end offers no such
  // path, the device is lost or the request does not fit (nothing written
  // then), or the driver reported an error; the caller then copies through a
  // mapped buffer.
  virtual bool read_texture(Texture& texture, Origin origin, Extent size, std::span<std::uint8_t> into,
                            std::uint32_t bytes_per_row) {
    (void)texture, (void)origin, (void)size, (void)into, (void)bytes_per_row;
    return false;
  }
  // Nanoseconds per tick of resolved timestamps.
  virtual float timestamp_period() const = 0;
};

// Receives validation failures ("gpu error: ..." in the renderer's log) and
// the reason of a device loss; may run on any thread.
using ErrorCallback = std::function<void(std::string_view message)>;

class Device {
 public:
  virtual ~Device() = default;
  virtual const DeviceInfo& info() const = 0;
  virtual Queue& queue() = 0;

  virtual std::shared_ptr<Buffer> create_buffer(const BufferDesc& desc) = 0;
  virtual std::shared_ptr<Texture> create_texture(const TextureDesc& desc) = 0;
  virtual std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) = 0;
  virtual std::shared_ptr<BindGroup> create_bind_group(const BindGroupLayout& layout,
                                                       std::vector<BindEntry> entries) = 0;
  // A program that does not compile or link is reported through the error
  // callback and gives a pipeline that draws nothing.
  virtual std::shared_ptr<Pipeline> create_pipeline(const PipelineDesc& desc) = 0;
  // Timestamp queries; on a device without timestamp_query this is reported
  // through the error callback and gives a set that records nothing.
  virtual std::shared_ptr<QuerySet> create_query_set(const QuerySetDesc& desc) = 0;
  virtual std::unique_ptr<CommandEncoder> create_encoder() = 0;
  // The objects alive now; none when the back end does not count them.
  virtual std::optional<ResourceReport> resource_report() const = 0;

  // Completes the buffer mappings whose work has finished; with wait, blocks
  // until every submission so far has finished. Answers whether no mapping is
  // left pending.
  virtual bool poll(bool wait) = 0;

  // Lost devices stay lost: every later submission is dropped, pending
  // mappings fail, fences report signalled.
  virtual bool lost() const = 0;
  virtual void set_error_callback(ErrorCallback callback) = 0;
  virtual void set_lost_callback(ErrorCallback callback) = 0;
  // Ends the device on purpose (the forced device loss of the debug controls).
  virtual void destroy() = 0;
};

}  // namespace velk::render::gpu
