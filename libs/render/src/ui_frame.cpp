/*
 * Draws one UI frame, either into a texture that is read back as an image or into the window's
 * frame target. Both paths clear the target to the page colour, then pass the same encoder and a
 * description of the whole target to the caller's callback. The callback only adds commands: they
 * are submitted or presented after it returns.
 */
#include "velk/render/ui_frame.hpp"

#include "velk/render/gfx.hpp"
#include "velk/render/readback.hpp"

namespace velk::render {

namespace {

// An empty pass is enough, since the clear happens as the pass begins. Page channels run from 0 to
// 255 and are divided down to 0 to 1.
void clear_pass(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& texture, PageColour page) {
  gpu::RenderPassDesc desc;
  desc.color.texture = texture;
  desc.color.load = gpu::LoadOp::Clear;
  desc.color.clear = {page[0] / 255.0f, page[1] / 255.0f, page[2] / 255.0f, page[3] / 255.0f};
  encoder.begin_render_pass(desc)->end();
}

}  // namespace

Expected<RgbaImage, std::string> render_ui_frame_offscreen(gpu::Device& device, std::uint32_t width,
                                                           std::uint32_t height, PageColour page,
                                                           const UiFrameDraw& draw) {
  const std::uint32_t limit = device.info().limits.max_texture_dimension_2d;
  // Refused up front, so that no texture is created with a zero side or one beyond the device's
  // limit.
  if (width == 0 || height == 0 || width > limit || height > limit)
    return unexpected(std::string("frame size ") + std::to_string(width) + "x" + std::to_string(height) +
                      " is not drawable");
  auto texture = device.create_texture(
      {"ui frame", {width, height}, gpu::Format::Rgba8Unorm,
       gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
  auto encoder = device.create_encoder();
  clear_pass(*encoder, texture, page);
  const OverlayTarget target{device, device.queue(), texture, width, height,
                             PictureRect{0, 0, static_cast<float>(width), static_cast<float>(height)},
                             gpu::Format::Rgba8Unorm};
  if (draw) draw(*encoder, target);

  // Rows in the buffer are pitch bytes apart, which may exceed width * 4; unpack_rows is given the
  // same pitch to undo that.
  const std::uint32_t pitch = row_pitch(width);
  const std::uint64_t size = std::uint64_t{pitch} * height;
  auto buffer = device.create_buffer(
      {"ui frame read-back", size, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST});
  encoder->copy_texture_to_buffer(texture, {0, 0}, {width, height}, buffer, 0, pitch);
  device.queue().submit(encoder->finish());
  bool mapped = false;
  buffer->map_read([&](bool ok) { mapped = ok; });
  // The map callback writes to a local, so the blocking poll has to come before mapped is read.
  device.poll(true);
  if (!mapped) return unexpected(std::string("the frame could not be read back"));
  RgbaImage image = unpack_rows(buffer->mapped(), width, height, pitch, false);
  buffer->unmap();
  return image;
}

bool render_ui_frame_window(Gfx& gfx, PageColour page, const UiFrameDraw& draw) {
  gfx.recover_device();
  std::shared_ptr<gpu::Texture> view = gfx.acquire_frame_target();
  // Without a frame target nothing is drawn or presented, and the callback is not called.
  if (!view) return false;
  gpu::Device& device = gfx.device();
  const gpu::Extent size = view->size();
  auto encoder = device.create_encoder();
  clear_pass(*encoder, view, page);
  const OverlayTarget target{device, device.queue(), view, size.width, size.height,
                             PictureRect{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)},
                             gfx.frame_target_format()};
  if (draw) draw(*encoder, target);
  gfx.present_frame_target(*encoder, view);
  gfx.maybe_force_device_loss();
  return true;
}

}  // namespace velk::render
