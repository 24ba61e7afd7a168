// One headless GL ES device on Mesa's software rasteriser, shared by the GPU tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "velk/render/gpu/gles.hpp"
#include "velk/testing/texture_readback.hpp"

namespace velk::render::testing {

inline std::shared_ptr<gpu::Device> shared_device() {
  static std::shared_ptr<gpu::Device> device = [] {
    // Pictures must not depend on whichever GPU the machine has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto d = gpu::create_gles_headless_device();
    if (!d) {
      ADD_FAILURE() << "no headless GL ES device: " << d.error().message;
      return std::shared_ptr<gpu::Device>();
    }
    return *d;
  }();
  return device;
}

using ::velk::testing::read_texture;

}  // namespace velk::render::testing
