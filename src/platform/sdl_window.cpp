// The SDL2 window system on Wayland or X11.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "platform/window_system.hpp"
#include "platform/x11_errors.hpp"

namespace velk {
namespace {

class SdlWindowSystem final : public WindowSystem {
 public:
  SdlWindowSystem(std::uint32_t wake_type, bool wayland) : wake_type_(wake_type), wayland_(wayland) {}
  ~SdlWindowSystem() override {
    // The icon's objects live on the window's connection, which SDL closes.
    wayland_icon_.reset();
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    if (window_) SDL_DestroyWindow(window_);
    if (!wayland_) {
      SDL_Quit();
      return;
    }
    // The Wayland connection stays open until the process ends: GPU
    // contexts made on it may still be released after the window system is
    // gone (the declarative menu keeps its device until its thread ends), and
    // releasing one on a closed connection breaks inside the driver.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  void wake() override {
    SDL_Event e{};
    e.type = wake_type_;
    SDL_PushEvent(&e);  // SDL's event queue takes pushes from any thread
  }

  bool create_window(const WindowOptions& options) override {
    if (window_) return true;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               static_cast<int>(options.size.width), static_cast<int>(options.size.height), flags);
    if (window_) {
      size_ = inner_size();
      scale_ = scale_factor();
    }
    return window_ != nullptr;
  }
  bool has_window() const override { return window_ != nullptr; }
  // The buffer's size in pixels: on Wayland the window's logical size times
  // the output's scale; on X11 the window's size.
  WindowSize inner_size() const override {
    if (!window_) return {};
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(w > 0 ? w : 0), static_cast<std::uint32_t>(h > 0 ? h : 0)};
  }
  // Pixels per point. X11 windows have no scale of their own under SDL 2.
  double scale_factor() const override {
    if (!window_ || !wayland_) return 1.0;
    int points = 0, pixels = 0, h = 0;
    SDL_GetWindowSize(window_, &points, &h);
    SDL_GetWindowSizeInPixels(window_, &pixels, &h);
    if (points <= 0 || pixels <= 0) return 1.0;
    return static_cast<double>(pixels) / static_cast<double>(points);
  }
  bool set_fullscreen(bool on) override {
    if (!window_) return false;
    return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }
  std::optional<double> refresh_rate() const override {
    if (!window_) return std::nullopt;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window_, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
    return static_cast<double>(mode.refresh_rate);
  }
  void request_inner_size(std::uint32_t width, std::uint32_t height) override {
    if (window_) SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
  }
  void set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override {
    if (!window_ || width == 0 || height == 0 || width > 1024 || height > 1024) return;
    if (rgba.size() < std::size_t{width} * height * 4) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()),
                                                              static_cast<int>(width), static_cast<int>(height), 32,
                                                              static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
  }
  NativeWindowHandles native_handles() const override {
    NativeWindowHandles h;
    if (!window_) return h;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) return h;
    if (info.subsystem == SDL_SYSWM_X11) {
      h.x11_display = info.info.x11.display;
      h.x11_window = info.info.x11.window;
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
      h.wayland_display = info.info.wl.display;
      h.wayland_surface = info.info.wl.surface;
      h.wayland_toplevel = info.info.wl.xdg_toplevel;
    }
    return h;
  }
  WaylandIconOutcome set_wayland_icon(std::span<const IconImage> images) override {
    const NativeWindowHandles h = native_handles();
    if (!h.wayland_display) return {WaylandIconOutcome::Kind::Error, "the window is not on Wayland"};
    WaylandIconResult r = set_wayland_toplevel_icon(h.wayland_display, h.wayland_toplevel, images);
    if (r.icon) wayland_icon_ = std::move(r.icon);
    return r.outcome;
  }

 protected:
  std::optional<SystemEvent> next_event(bool block, std::optional<LoopClock::time_point> deadline) override {
    for (;;) {
      if (!queued_.empty()) {
        SystemEvent e = std::move(queued_.front());
        queued_.pop_front();
        return e;
      }
      SDL_Event e;
      int got = 0;
      if (!block) {
        got = SDL_PollEvent(&e);
      } else if (!deadline) {
        got = SDL_WaitEvent(&e);
      } else {
        const auto left = *deadline - LoopClock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (ms <= 0) {
          got = SDL_PollEvent(&e);
        } else {
          got = SDL_WaitEventTimeout(&e, static_cast<int>(ms > 1000000 ? 1000000 : ms));
        }
      }
      if (!got) return std::nullopt;
      translate(e);
      if (queued_.empty()) {
        // An event the App never sees: keep the batch going without blocking.
        block = false;
        deadline.reset();
        continue;
      }
    }
  }

 private:
  void window(WindowEvent event) {
    SystemEvent e;
    e.kind = SystemEvent::Kind::Window;
    e.window = std::move(event);
    queued_.push_back(std::move(e));
  }
  void controller(ControllerEvent event) {
    SystemEvent e;
    e.kind = SystemEvent::Kind::Controller;
    e.controller = event;
    queued_.push_back(e);
  }
  void modifiers() {
    const SDL_Keymod m = SDL_GetModState();
    ModifiersChanged now{(m & KMOD_SHIFT) != 0, (m & KMOD_ALT) != 0, (m & KMOD_CTRL) != 0};
    if (now.shift != mods_.shift || now.alt != mods_.alt || now.ctrl != mods_.ctrl) {
      mods_ = now;
      window(now);
    }
  }

  void translate(const SDL_Event& e) {
    if (e.type == wake_type_) {
      SystemEvent w;
      w.kind = SystemEvent::Kind::Wake;
      queued_.push_back(w);
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        window(CloseRequested{});
        break;
      case SDL_APP_WILLENTERBACKGROUND: {
        SystemEvent s;
        s.kind = SystemEvent::Kind::Suspend;
        queued_.push_back(s);
        break;
      }
      case SDL_APP_DIDENTERFOREGROUND: {
        SystemEvent s;
        s.kind = SystemEvent::Kind::Resume;
        queued_.push_back(s);
        break;
      }
      case SDL_WINDOWEVENT:
        // The output's scale may change under a window that keeps its
        // logical size (it moved to another output, or the output changed).
        if (const double scale = scale_factor(); scale != scale_) {
          scale_ = scale;
          window(ScaleFactorChanged{scale});
          if (e.window.event != SDL_WINDOWEVENT_SIZE_CHANGED && inner_size() != size_) {
            size_ = inner_size();
            window(Resized{size_});
          }
        }
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The event's own numbers are points; the window's buffer is in pixels.
            size_ = inner_size();
            window(Resized{size_});
            break;
          case SDL_WINDOWEVENT_MOVED:
            window(Moved{});
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            window(FocusChanged{true});
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            window(FocusChanged{false});
            break;
          case SDL_WINDOWEVENT_CLOSE:
            window(CloseRequested{});
            break;
          case SDL_WINDOWEVENT_LEAVE:
            window(PointerLeft{});
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            window(RedrawRequested{});
            break;
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED:
            window(OccludedChanged{true});
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            window(OccludedChanged{false});
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        modifiers();
        KeyEvent k;
        k.scancode = static_cast<std::uint16_t>(e.key.keysym.scancode);
        k.pressed = e.type == SDL_KEYDOWN;
        k.repeat = e.key.repeat != 0;
        if (e.key.keysym.sym == SDLK_AC_BACK) k.named = NamedKey::BrowserBack;
        window(k);
        break;
      }
      case SDL_MOUSEMOTION:
        // SDL's pointer positions are points.
        if (e.motion.which != SDL_TOUCH_MOUSEID)
          window(PointerMoved{static_cast<float>(e.motion.x * scale_), static_cast<float>(e.motion.y * scale_)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID)
          window(MouseButton{e.button.button, e.type == SDL_MOUSEBUTTONDOWN});
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which != SDL_TOUCH_MOUSEID) {
          const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
          window(MouseWheel{flip * e.wheel.preciseX, flip * e.wheel.preciseY});
        }
        break;
      case SDL_TEXTINPUT:
        window(TextInput{std::string(e.text.text)});
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger positions are fractions of the window; the touch input works in pixels.
        int pw = 0, ph = 0;
        if (window_) SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        const WindowSize size{static_cast<std::uint32_t>(pw > 0 ? pw : 0), static_cast<std::uint32_t>(ph > 0 ? ph : 0)};
        TouchEvent t;
        t.phase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                  : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                           : TouchPhase::Moved;
        t.id = static_cast<std::uint64_t>(e.tfinger.fingerId);
        t.x = e.tfinger.x * static_cast<float>(size.width);
        t.y = e.tfinger.y * static_cast<float>(size.height);
        window(t);
        break;
      }
      case SDL_CONTROLLERDEVICEADDED: {
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) controllers_.push_back(c);
        controller({ControllerEvent::Kind::Added, e.cdevice.which, 0, false, 0});
        break;
      }
      case SDL_CONTROLLERDEVICEREMOVED: {
        for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
          if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
            SDL_GameControllerClose(*it);
            controllers_.erase(it);
            break;
          }
        }
        controller({ControllerEvent::Kind::Removed, e.cdevice.which, 0, false, 0});
        break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        controller({ControllerEvent::Kind::Button, e.cbutton.which, e.cbutton.button,
                    e.type == SDL_CONTROLLERBUTTONDOWN, 0});
        break;
      case SDL_CONTROLLERAXISMOTION:
        controller({ControllerEvent::Kind::Axis, e.caxis.which, e.caxis.axis, false, e.caxis.value});
        break;
      default:
        break;
    }
  }

  std::uint32_t wake_type_;
  bool wayland_;
  SDL_Window* window_ = nullptr;
  WindowSize size_;
  double scale_ = 1.0;
  std::unique_ptr<WaylandIcon> wayland_icon_;
  std::deque<SystemEvent> queued_;
  ModifiersChanged mods_;
  std::vector<SDL_GameController*> controllers_;
};

}  // namespace

std::unique_ptr<WindowSystem> make_sdl_window_system(std::string* error) {
  // SDL 2 reads the X11 window class and the Wayland application id from
  // the environment.
  ::setenv("SDL_VIDEO_X11_WMCLASS", "velk", 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", "velk", 0);
  // Wayland when a Wayland display is named (X11 after it, for a compositor
  // SDL cannot use), else X11 (XWayland included).
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  const char* wayland_socket = std::getenv("WAYLAND_SOCKET");
  const bool wayland_named =
      (wayland_display != nullptr && *wayland_display != '\0') || (wayland_socket != nullptr && *wayland_socket != '\0');
  SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland_named ? "wayland,x11" : "x11");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Before SDL opens its connections: SDL's own handler passes each error on
  // to the one it found installed, which would otherwise be Xlib's, and that
  // ends the process at the first refused request.
  install_x11_error_handlers();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
    if (error) *error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  const Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) {
    if (error) *error = "no user event type left";
    SDL_Quit();
    return nullptr;
  }
  // SDL_VIDEODRIVER in the environment wins over the hint: the driver in use
  // is what SDL chose.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool wayland = driver != nullptr && std::string_view(driver) == "wayland";
  return std::make_unique<SdlWindowSystem>(wake, wayland);
}

}  // namespace velk
