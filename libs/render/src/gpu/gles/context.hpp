// The EGL side of the GL ES back end: one display, one context and, where the
// driver cannot run a context without a surface, a 1×1 pbuffer.
#pragma once

#include <EGL/egl.h>

#include <memory>
#include <string>

#include "velk/base/expected.hpp"

namespace velk::render::gpu::gles {

class EglContext {
 public:
  static Expected<std::unique_ptr<EglContext>, std::string> create_headless();
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes the context current on the calling thread when it is not already.
  void make_current();
  bool has_extension(const char* name) const;
  const std::string& description() const { return description_; }

 private:
  EglContext() = default;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  std::string extensions_;
  std::string description_;
};

}  // namespace velk::render::gpu::gles
