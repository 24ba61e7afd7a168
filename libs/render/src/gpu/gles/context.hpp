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
  // A context on an initialised display of a window system whose config also
  // draws into windows; current without a surface (or on a 1×1 pbuffer) until
  // a window surface is set. X11 configs draw into pbuffers too; Wayland
  // configs draw into windows only.
  static Expected<std::unique_ptr<EglContext>, std::string> create_on(EGLDisplay display, bool wayland);
  // The config of contexts and window surfaces on the display: on Wayland the
  // first one of exactly 8 bits per channel (a bare request for 8 bits at
  // least lists deeper ones first).
  static EGLConfig window_config(EGLDisplay display, bool wayland);
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes the context current on the calling thread when it is not already.
  void make_current();
  bool has_extension(const char* name) const;
  const std::string& description() const { return description_; }
  // The device's name exactly as GL_RENDERER gives it.
  const std::string& renderer_name() const { return renderer_name_; }
  EGLDisplay display() const { return display_; }
  EGLConfig config() const { return config_; }
  // Draws on this window surface from now on (EGL_NO_SURFACE: back to the
  // context's own); the caller keeps the surface.
  void set_window_surface(EGLSurface surface);
  EGLSurface window_surface() const { return window_surface_; }

 private:
  EglContext() = default;
  static Expected<std::unique_ptr<EglContext>, std::string> create(EGLDisplay display, EGLint surface_bits,
                                                                   bool surfaceless_platform, bool wayland);
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLConfig config_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLSurface window_surface_ = EGL_NO_SURFACE;
  std::string extensions_;
  std::string description_;
  std::string renderer_name_;
};

}  // namespace velk::render::gpu::gles
