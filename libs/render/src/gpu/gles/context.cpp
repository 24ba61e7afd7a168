// Headless EGL: Mesa's surfaceless platform first (no display server needed),
// then the default display with a pbuffer.
#include "gpu/gles/context.hpp"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>

#include <fmt/format.h>

namespace velk::render::gpu::gles {

namespace {

// Opens an EGL display, chooses a config and makes a GL ES 3 context current on it. Headless and
// window-system creation both end in create, and window_config also serves whoever makes window
// surfaces, so that context and surface agree on a config. From then on make_current and
// set_window_surface bind the window surface if one is set, and otherwise the context's own
// pbuffer or no surface at all. Extension lists are searched for whole space-separated words,
// because one extension's name can be the beginning of another's.
bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The flag is set only when the surfaceless display was really initialised; a failure at any step
// falls through to the default display. The extension query without a display may answer null,
// which has_word takes as an empty list.
EGLDisplay open_display(bool& surfaceless_platform) {
  surfaceless_platform = false;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (has_word(client, "EGL_MESA_platform_surfaceless")) {
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display != nullptr) {
      EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
        surfaceless_platform = true;
        return d;
      }
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

}  // namespace

Expected<std::unique_ptr<EglContext>, std::string> EglContext::create_headless() {
  bool surfaceless_platform = false;
  EGLDisplay d = open_display(surfaceless_platform);
  if (d == EGL_NO_DISPLAY) return fail(std::string("no EGL display"));
  // Asks for pbuffer configs so that a 1x1 surface can still be made where contexts cannot run
  // without one.
  return create(d, EGL_PBUFFER_BIT, surfaceless_platform, false);
}

Expected<std::unique_ptr<EglContext>, std::string> EglContext::create_on(EGLDisplay display, bool wayland) {
  // create only looks for EGL_WINDOW_BIT in these bits; the surface types really requested are
  // chosen again in window_config.
  return create(display, wayland ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT | EGL_WINDOW_BIT, false, wayland);
}

EGLConfig EglContext::window_config(EGLDisplay display, bool wayland) {
  if (!wayland) {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                              EGL_PBUFFER_BIT | EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
    if (!eglChooseConfig(display, attribs, &config, 1, &count) || count < 1) return nullptr;
    return config;
  }
  const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  if (!eglChooseConfig(display, attribs, configs, 64, &count)) return nullptr;
  for (EGLint i = 0; i < count && i < 64; ++i) {
    bool exact = true;
    // The sizes requested above are minimums: a config with 16 bits per channel satisfies them but
    // is dropped here at red, as 16 is not 8. After the first mismatch the remaining channels are
    // not queried.
    for (EGLint attrib : {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE}) {
      EGLint bits = 0;
      exact = exact && eglGetConfigAttrib(display, configs[i], attrib, &bits) && bits == 8;
    }
    if (exact) return configs[i];
  }
  return nullptr;
}

// Each handle is stored in ctx as soon as it exists, so an early return releases it through the
// destructor.
Expected<std::unique_ptr<EglContext>, std::string> EglContext::create(EGLDisplay display, EGLint surface_bits,
                                                                      bool surfaceless_platform, bool wayland) {
  auto ctx = std::unique_ptr<EglContext>(new EglContext());
  ctx->display_ = display;
  const char* ext = eglQueryString(ctx->display_, EGL_EXTENSIONS);
  ctx->extensions_ = ext != nullptr ? ext : "";
  // eglCreateContext makes a context for the API bound on the calling thread, so the binding has
  // to come first.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(std::string("EGL cannot bind the GL ES API"));

  EGLConfig config = nullptr;
  if ((surface_bits & EGL_WINDOW_BIT) != 0) {
    config = window_config(ctx->display_, wayland);
    if (config == nullptr) return fail(std::string("no EGL window config for GL ES 3"));
  } else {
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(ctx->display_, config_attribs, &config, 1, &count) || count < 1) {
      return fail(std::string("no EGL config for GL ES 3"));
    }
  }
  ctx->config_ = config;
  // Ask for reset notification so a lost GPU shows as a loss rather than as
  // silently wrong pictures; drivers without it get a plain context.
  const bool robust = has_word(ext, "EGL_EXT_create_context_robustness");
  // With this strategy a GPU reset loses the context, and the reset status that the device polls
  // can report it.
  const EGLint robust_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                   EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                                   EGL_LOSE_CONTEXT_ON_RESET_EXT, EGL_NONE};
  const EGLint plain_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  if (robust) ctx->context_ = eglCreateContext(ctx->display_, config, EGL_NO_CONTEXT, robust_attribs);
  // Covers two cases: the extension is missing, so nothing was tried yet, or the driver refused
  // the robust attributes.
  if (ctx->context_ == EGL_NO_CONTEXT) {
    ctx->context_ = eglCreateContext(ctx->display_, config, EGL_NO_CONTEXT, plain_attribs);
  }
  if (ctx->context_ == EGL_NO_CONTEXT) {
    return fail(fmt::format("eglCreateContext failed (0x{:x})", eglGetError()));
  }

  if (!has_word(ext, "EGL_KHR_surfaceless_context")) {
    // Wayland configs make no pbuffers: such a display must run contexts
    // without a surface.
    if (wayland) return fail(std::string("the EGL display on Wayland lacks EGL_KHR_surfaceless_context"));
    // One pixel is enough: the surface only gives eglMakeCurrent something to bind until a window
    // surface is set.
    const EGLint pbuffer_attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    ctx->surface_ = eglCreatePbufferSurface(ctx->display_, config, pbuffer_attribs);
    if (ctx->surface_ == EGL_NO_SURFACE) return fail(std::string("no pbuffer surface"));
  }
  if (!eglMakeCurrent(ctx->display_, ctx->surface_, ctx->surface_, ctx->context_)) {
    return fail(fmt::format("eglMakeCurrent failed (0x{:x})", eglGetError()));
  }
  // glGetString answers only with a context current, so the names are read after eglMakeCurrent.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ctx->renderer_name_ = renderer != nullptr ? renderer : "?";
  ctx->description_ = fmt::format("{} ({}{})", renderer != nullptr ? renderer : "?",
                                  version != nullptr ? version : "?",
                                  surfaceless_platform ? ", surfaceless" : "");
  return ctx;
}

EglContext::~EglContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  // EGL puts off destroying a context that is still current, so it is released from this thread
  // first.
  if (eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // A window surface belongs to its owner, who drops it.
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  // The display stays initialised: EGL displays are shared per process, and
  // terminating one would end every other context on it.
}

// Draw and read surfaces are always bound as a pair, so comparing the draw surface is enough to
// skip a needless switch.
void EglContext::make_current() {
  const EGLSurface draw = window_surface_ != EGL_NO_SURFACE ? window_surface_ : surface_;
  if (eglGetCurrentContext() != context_ || eglGetCurrentSurface(EGL_DRAW) != draw) {
    eglMakeCurrent(display_, draw, draw, context_);
  }
}

// Rebinds at once, without comparing first. The owner must set EGL_NO_SURFACE before destroying
// its surface, or make_current would go on binding a dead handle.
void EglContext::set_window_surface(EGLSurface surface) {
  window_surface_ = surface;
  const EGLSurface draw = surface != EGL_NO_SURFACE ? surface : surface_;
  eglMakeCurrent(display_, draw, draw, context_);
}

bool EglContext::has_extension(const char* name) const { return has_word(extensions_.c_str(), name); }

}  // namespace velk::render::gpu::gles
