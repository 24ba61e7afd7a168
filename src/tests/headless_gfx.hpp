// A renderer on Mesa's software device with no window (surfaceless EGL), for
// the tests that run the App or a session against a real Gfx.
#pragma once

#include <cstdlib>
#include <memory>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"

namespace velk::testing {

// Mesa's software device with no window, or why the machine has none.
inline auto headless_device() {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return render::gpu::create_gles_headless_device();
}

// None when the machine has no EGL device.
inline std::unique_ptr<render::Gfx> headless_gfx() {
  auto device = headless_device();
  if (!device) return nullptr;
  return std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
}

}  // namespace velk::testing
