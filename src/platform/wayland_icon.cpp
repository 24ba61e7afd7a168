/*
 * Gives a Wayland toplevel its icon by talking to the compositor directly, using message tables
 * written out here for the toplevel-icon protocol. set_wayland_toplevel_icon creates a Client,
 * whose run finds and binds the globals, copies the images into shared memory and attaches the
 * buffers to a new icon, stopping at the first step that fails. The Client keeps what it makes in
 * its fields, so its destructor can clean up wherever run stopped. On success the Client itself
 * becomes the handle that keeps the buffers alive.
 */
#include "platform/wayland_icon.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace velk {
namespace {

// The protocol's messages in libwayland's notation. Requests of the manager:
// destroy, create_icon (new icon), set_icon (toplevel, icon or null); its
// events: icon_size (a preferred edge), done. Requests of an icon: destroy,
// set_name (a theme icon's name), add_buffer (a square shm buffer, scale).
constexpr std::uint32_t MANAGER_DESTROY = 0;
constexpr std::uint32_t MANAGER_CREATE_ICON = 1;
constexpr std::uint32_t MANAGER_SET_ICON = 2;
constexpr std::uint32_t ICON_DESTROY = 0;
constexpr std::uint32_t ICON_ADD_BUFFER = 2;

// Declared ahead because the tables form a circle: TYPES points at these interfaces, and
// ICON_INTERFACE reaches TYPES again through its requests.
extern const wl_interface ICON_INTERFACE;
extern const wl_interface TOPLEVEL_NAME_INTERFACE;

// Each message points at the entry of its first argument, and the following arguments take the
// following entries. set_icon starts at TYPES + 2, so its two objects are read from entries 2 and
// 3; reordering the list means changing those offsets.
const wl_interface* TYPES[] = {  // libwayland takes the list without const
    nullptr,                   // arguments without an object type
    &ICON_INTERFACE,           // create_icon: new_id
    &TOPLEVEL_NAME_INTERFACE,  // set_icon: toplevel
    &ICON_INTERFACE,           //           icon
    &wl_buffer_interface,      // add_buffer: buffer
    nullptr,                   //             scale
};

// A request's position is its opcode, so the order must match the MANAGER_ constants above. In the
// signatures n is a new object, o an object, ? marks the next argument as nullable, i an integer
// and s a string.
const wl_message MANAGER_REQUESTS[] = {
    {"destroy", "", TYPES},
    {"create_icon", "n", TYPES + 1},
    {"set_icon", "o?o", TYPES + 2},
};
// No listener is added to the manager, but libwayland still needs these signatures to decode the
// events when they arrive.
const wl_message MANAGER_EVENTS[] = {
    {"icon_size", "i", TYPES},
    {"done", "", TYPES},
};
const wl_message ICON_REQUESTS[] = {
    {"destroy", "", TYPES},
    {"set_name", "s", TYPES},
    {"add_buffer", "oi", TYPES + 4},
};

// The numbers are the version, the request count and the event count; the counts must follow the
// tables' lengths.
const wl_interface MANAGER_INTERFACE = {"xdg_toplevel_icon_manager_v1", 1, 3, MANAGER_REQUESTS, 2, MANAGER_EVENTS};
const wl_interface ICON_INTERFACE = {"xdg_toplevel_icon_v1", 1, 3, ICON_REQUESTS, 0, nullptr};
const wl_interface TOPLEVEL_NAME_INTERFACE = {"xdg_toplevel", 1, 0, nullptr, 0, nullptr};

// Also keeps the pool size and every buffer offset within the signed 32-bit integers the protocol
// uses. A 1024-pixel image takes 4 MiB, so sixteen of them just fit.
constexpr std::size_t MAX_ICON_BYTES = 64u << 20;

struct Globals {
  std::uint32_t manager = 0;
  std::uint32_t shm = 0;
};

// Runs during the first round trip, once per announced global. Zero means not found yet, and the
// first match of each kind is kept.
void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, MANAGER_INTERFACE.name) == 0 && g->manager == 0) g->manager = name;
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && g->shm == 0) g->shm = name;
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER = {on_global, on_global_remove};

// Every object made here, destroyed in reverse; the queue goes last, once
// nothing on it is left.
class Client final : public WaylandIcon {
 public:
  explicit Client(wl_display* display) : display_(display), queue_(wl_display_create_queue(display)) {}
  ~Client() override {
    for (wl_buffer* b : buffers_) wl_buffer_destroy(b);
    if (pool_) wl_shm_pool_destroy(pool_);
    // The destroy flag sends the request and frees the proxy in one call, so the pointer must not
    // be used afterwards.
    if (icon_) wl_proxy_marshal_flags(icon_, ICON_DESTROY, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (manager_) wl_proxy_marshal_flags(manager_, MANAGER_DESTROY, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    // Unmapping and closing the descriptor end only this process's hold on the memory.
    if (memory_ != MAP_FAILED) munmap(memory_, memory_size_);
    if (fd_ >= 0) close(fd_);
    if (queue_) {
      // Destroy requests are merely buffered until a flush, and nothing later in this class would
      // send them. The display itself belongs to the caller and stays open.
      wl_display_flush(display_);
      wl_event_queue_destroy(queue_);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  WaylandIconOutcome::Kind run(void* toplevel, std::span<const IconImage> images, std::string& error) {
    if (!queue_) return fail(error, "no event queue");
    // Through a wrapper the registry is created already on the private queue. Moving it there
    // after creation would leave a moment in which another thread could dispatch its events on the
    // default queue.
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (!wrapper_) return fail(error, "no display wrapper");
    // Proxies inherit the queue of the object that creates them, so everything made from the
    // registry onwards lands on this queue as well.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    if (!registry_) return fail(error, "no registry");
    Globals globals;
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, &globals);
    if (!roundtrip(error)) return WaylandIconOutcome::Kind::Error;
    // Tested before the shm and image checks, so a compositor without the manager gives NotOffered
    // rather than Error, even when there are no images.
    if (globals.manager == 0) return WaylandIconOutcome::Kind::NotOffered;
    if (globals.shm == 0) return fail(error, "the compositor offers no wl_shm");
    if (images.empty()) return fail(error, "no icon images");
    manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry_, globals.manager, &MANAGER_INTERFACE, 1));
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, globals.shm, &wl_shm_interface, 1));
    if (!manager_ || !shm_) return fail(error, "binding the globals failed");
    if (!make_buffers(images, error)) return WaylandIconOutcome::Kind::Error;
    // The nullptr is the placeholder for the new object's id, which libwayland fills in.
    icon_ = wl_proxy_marshal_flags(manager_, MANAGER_CREATE_ICON, &ICON_INTERFACE, 1, 0, nullptr);
    if (!icon_) return fail(error, "create_icon failed");
    // The final 1 is the buffer scale, so an image's pixel edge is also its logical edge.
    for (wl_buffer* b : buffers_) wl_proxy_marshal_flags(icon_, ICON_ADD_BUFFER, nullptr, 1, 0, b, 1);
    wl_proxy_marshal_flags(manager_, MANAGER_SET_ICON, nullptr, 1, 0, static_cast<wl_proxy*>(toplevel), icon_);
    // The compositor has taken the requests (or ended the connection) once
    // this round trip is back.
    if (!roundtrip(error)) return WaylandIconOutcome::Kind::Error;
    return WaylandIconOutcome::Kind::Set;
  }

 private:
  static WaylandIconOutcome::Kind fail(std::string& error, std::string_view text) {
    error = text;
    return WaylandIconOutcome::Kind::Error;
  }

  bool roundtrip(std::string& error) {
    // The result is the number of events dispatched, so zero is still a success and only a
    // negative value is a failure. Events of other queues are left for their own dispatchers.
    if (wl_display_roundtrip_queue(display_, queue_) >= 0) return true;
    const int code = wl_display_get_error(display_);
    error = fmt::format("the connection failed ({})", std::strerror(code));
    return false;
  }

  // One pool holds every image as premultiplied ARGB (little-endian B, G, R,
  // A bytes), one buffer each.
  bool make_buffers(std::span<const IconImage> images, std::string& error) {
    // All images are checked and totalled before anything is allocated. Extra bytes at the end of
    // an image's data are accepted and ignored.
    std::size_t total = 0;
    for (const IconImage& img : images) {
      const std::size_t bytes = std::size_t{img.size} * img.size * 4;
      if (img.size == 0 || img.size > 1024 || img.rgba.size() < bytes) {
        error = fmt::format("icon image of size {} is unusable", img.size);
        return false;
      }
      total += bytes;
    }
    if (total > MAX_ICON_BYTES) {
      error = "icon images too large";
      return false;
    }
    fd_ = memfd_create("velk-icon", MFD_CLOEXEC);
    // fd_ is already stored when ftruncate runs, so a failed resize still has its descriptor
    // closed by the destructor.
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(total)) != 0) {
      error = fmt::format("icon memory: {}", std::strerror(errno));
      return false;
    }
    memory_ = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (memory_ == MAP_FAILED) {
      error = fmt::format("icon memory: {}", std::strerror(errno));
      return false;
    }
    // Set only after the mapping succeeded; the destructor passes it to munmap.
    memory_size_ = total;
    pool_ = wl_shm_create_pool(shm_, fd_, static_cast<std::int32_t>(total));
    auto* out = static_cast<std::uint8_t*>(memory_);
    std::size_t offset = 0;
    for (const IconImage& img : images) {
      const std::size_t pixels = std::size_t{img.size} * img.size;
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &img.rgba[i * 4];
        const unsigned a = p[3];
        std::uint8_t* q = out + offset + i * 4;
        // Swaps RGBA to BGRA and scales each colour by alpha. Adding 127 rounds to the nearest
        // value: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha itself is copied
        // unchanged.
        q[0] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
        q[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
        q[2] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
        q[3] = static_cast<std::uint8_t>(a);
      }
      const auto edge = static_cast<std::int32_t>(img.size);
      // Rows are tightly packed, so the stride is edge * 4; a 16-pixel image has 64-byte rows and
      // moves the offset on by 1024.
      buffers_.push_back(wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(offset), edge, edge, edge * 4,
                                                   WL_SHM_FORMAT_ARGB8888));
      offset += pixels * 4;
    }
    return true;
  }

  // Borrowed from the caller; the connection must still be open when this object is destroyed.
  wl_display* display_;
  wl_event_queue* queue_;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_shm_pool* pool_ = nullptr;
  wl_proxy* icon_ = nullptr;
  std::vector<wl_buffer*> buffers_;
  int fd_ = -1;
  void* memory_ = MAP_FAILED;
  std::size_t memory_size_ = 0;
};

}  // namespace

const wl_interface& toplevel_icon_manager_interface() { return MANAGER_INTERFACE; }
const wl_interface& toplevel_icon_interface() { return ICON_INTERFACE; }
const wl_interface& xdg_toplevel_name_interface() { return TOPLEVEL_NAME_INTERFACE; }

WaylandIconResult set_wayland_toplevel_icon(void* display, void* toplevel, std::span<const IconImage> images) {
  WaylandIconResult result;
  // Returns with the outcome's default kind, Error, and no icon.
  if (display == nullptr || toplevel == nullptr) {
    result.outcome.error = "no Wayland toplevel";
    return result;
  }
  auto client = std::make_unique<Client>(static_cast<wl_display*>(display));
  result.outcome.kind = client->run(toplevel, images, result.outcome.error);
  // With any other outcome the client is destroyed on return, which releases whatever run had
  // made.
  if (result.outcome.kind == WaylandIconOutcome::Kind::Set) result.icon = std::move(client);
  return result;
}

}  // namespace velk
