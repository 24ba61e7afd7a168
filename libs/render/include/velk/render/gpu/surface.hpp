// A window surface of the GPU layer and the instance that makes surfaces and
// devices for one display connection. The surface hands out one texture per
// frame to draw into and presents it; its answers say when the window changed
// size (outdated), when the surface is gone (lost), or when nothing can be
// shown now (timeout, occluded).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/render/gpu/device.hpp"

namespace velk::render::gpu {

struct SurfaceError {
  std::string message;
  const std::string& display() const { return message; }
};

struct SurfaceConfig {
  Format format = Format::Rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool vsync = true;  // swap interval 1; off: 0
};

enum class AcquireStatus : std::uint8_t { Success, Suboptimal, Outdated, Lost, Timeout, Occluded };

struct SurfaceTexture {
  std::shared_ptr<Texture> texture;  // none unless Success or Suboptimal
  AcquireStatus status = AcquireStatus::Timeout;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // The colour formats the surface offers, preferred first.
  virtual std::vector<Format> formats() const = 0;
  // Binds the surface to the device at the configuration's size.
  virtual void configure(Device& device, const SurfaceConfig& config) = 0;
  virtual SurfaceTexture acquire() = 0;
  // Shows the texture of the last acquire.
  virtual void present() = 0;
};

struct AdapterInfo {
  enum class Backend : std::uint8_t { Gl };
  enum class Type : std::uint8_t { Cpu, Other };
  std::string name;
  Backend backend = Backend::Gl;
  Type type = Type::Other;
};

// The adapter's type from its name: the software rasterisers are Cpu.
AdapterInfo::Type adapter_type_of(std::string_view name);

// The native window a surface shows in, on the instance's display
// connection: an X11 window (an XID) or a Wayland surface (a wl_surface*).
struct NativeWindow {
  unsigned long x11_window = 0;
  void* wayland_surface = nullptr;
};

class Instance {
 public:
  virtual ~Instance() = default;
  // A native window may hold only one surface: drop the old one first.
  virtual Expected<std::unique_ptr<Surface>, SurfaceError> create_surface(const NativeWindow& window) = 0;
  // A device that can draw on surfaces of this instance.
  virtual Expected<std::shared_ptr<Device>, SurfaceError> request_device(const DeviceOptions& options = {}) = 0;
  virtual AdapterInfo adapter_info(const Device& device) const = 0;
};

// The GL ES instance on an X11 display connection (an Xlib Display*).
Expected<std::unique_ptr<Instance>, SurfaceError> create_gles_x11_instance(void* x11_display);
// The GL ES instance on a Wayland connection (a wl_display*). Its surfaces
// draw into a buffer of their own on the wl_surface, which they resize to
// each configured size themselves; sizes are buffer pixels.
Expected<std::unique_ptr<Instance>, SurfaceError> create_gles_wayland_instance(void* wayland_display);

}  // namespace velk::render::gpu
