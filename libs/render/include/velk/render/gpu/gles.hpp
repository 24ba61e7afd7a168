// The GL ES 3 back end of the GPU layer, on EGL. Headless devices use Mesa's
// surfaceless platform when the driver offers it, else a 1×1 pbuffer on the
// default display.
#pragma once

#include <memory>
#include <string>

#include "velk/base/expected.hpp"
#include "velk/render/gpu/device.hpp"

namespace velk::render::gpu {

struct DeviceError {
  std::string message;
  const std::string& display() const { return message; }
};

// Makes a GL ES 3.0 (or later) context without a window and wraps it as a
// device. Timestamp queries come from GL_EXT_disjoint_timer_query.
Expected<std::shared_ptr<Device>, DeviceError> create_gles_headless_device(const DeviceOptions& options = {});

}  // namespace velk::render::gpu
