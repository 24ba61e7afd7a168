// The Wayland window icon against a stand-in compositor on libwayland-server,
// in process over a socket pair: it offers wl_shm, a toplevel to set the icon
// on and, when asked, the toplevel-icon manager, and records what it gets.
#include "platform/wayland_icon.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace velk {
namespace {

// What the compositor saw, filled on its thread and read by the tests as a copy.
struct Recorded {
  int icons_created = 0;
  struct Buffer {
    std::int32_t width = 0, height = 0, scale = 0;
    std::uint32_t format = 0;
    // The first pixel's four bytes as they lie in shared memory, which shows both the byte order
    // and the premultiplied alpha.
    std::array<std::uint8_t, 4> first{};
  };
  std::vector<Buffer> buffers;
  int sets = 0;
  std::uint32_t set_toplevel = 0;  // the toplevel's object id
  bool set_with_icon = false;
};

// The server side runs on its own thread, while the test's thread is the client, so calls that
// wait for an answer can finish. Only recorded_ is used by both sides during a test, and mutex_
// guards it.
class StandIn {
 public:
  explicit StandIn(bool offer_manager) : server_(wl_display_create()) {
    wl_display_init_shm(server_);
    // In the real protocol a toplevel is made from a surface. Here it is a plain global, so that a
    // test can bind one without a window.
    wl_global_create(server_, &xdg_toplevel_name_interface(), 1, this, bind_toplevel);
    if (offer_manager) wl_global_create(server_, &toplevel_icon_manager_interface(), 1, this, bind_manager);
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The server's client takes over the first descriptor and the connection the second, so
    // neither is closed by hand.
    wl_client_create(server_, fds[0]);
    client_ = wl_display_connect_to_fd(fds[1]);
    // Started last, when the globals exist and all members are initialised, because the loop uses
    // them at once.
    thread_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(server_);
      while (!stop_) {
        // The 20 ms limit lets the loop notice stop_ even when no request arrives. Events are only
        // queued when posted, so the flush after it is what sends them to the client.
        wl_event_loop_dispatch(loop, 20);
        wl_display_flush_clients(server_);
      }
    });
  }
  ~StandIn() {
    // The thread has to be joined before the display is destroyed, as its loop still uses the
    // display until then.
    if (client_) wl_display_disconnect(client_);
    stop_ = true;
    thread_.join();
    // The server may not have seen the client's hang-up before it stopped:
    // its client and their resources go with it here, not left behind.
    wl_display_destroy_clients(server_);
    wl_display_destroy(server_);
  }

  wl_display* client() { return client_; }
  Recorded recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

  // The toplevel as the window library would hold it: bound on the default queue.
  wl_proxy* bind_toplevel_proxy() {
    wl_registry* registry = wl_display_get_registry(client_);
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
          if (std::strcmp(iface, "xdg_toplevel") == 0)
            *static_cast<wl_proxy**>(data) =
                static_cast<wl_proxy*>(wl_registry_bind(r, name, &xdg_toplevel_name_interface(), 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_proxy* toplevel = nullptr;
    wl_registry_add_listener(registry, &listener, &toplevel);
    // The globals are announced during this round trip, and the callback writes to the local
    // variable through its address. The registry is destroyed before that variable goes out of
    // scope. The result stays null if no toplevel was announced; otherwise the caller must destroy
    // it before the connection closes.
    wl_display_roundtrip(client_);
    wl_registry_destroy(registry);
    return toplevel;
  }

 private:
  static StandIn* self(wl_resource* r) { return static_cast<StandIn*>(wl_resource_get_user_data(r)); }

  static void bind_toplevel(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &xdg_toplevel_name_interface(), static_cast<int>(version), id);
    // No request handler is set: the tests use this object only as an argument to the manager.
    wl_resource_set_user_data(r, data);
  }

  static void bind_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &toplevel_icon_manager_interface(), static_cast<int>(version), id);
    // The second data argument becomes the resource's user data, which self() reads back in the
    // handlers.
    wl_resource_set_dispatcher(r, manager_request, data, data, nullptr);
    wl_resource_post_event(r, 0, 64);  // icon_size
    wl_resource_post_event(r, 1);      // done
  }

  // One dispatcher takes all the manager's requests, told apart by their position in the
  // interface: 0 destroys it, 1 creates an icon and 2 sets an icon on a toplevel.
  static int manager_request(const void*, void* target, std::uint32_t opcode, const wl_message*, wl_argument* args) {
    auto* r = static_cast<wl_resource*>(target);
    StandIn* s = self(r);
    std::lock_guard lock(s->mutex_);
    if (opcode == 0) {
      wl_resource_destroy(r);
    } else if (opcode == 1) {
      // The client has already chosen the new object's id, so the resource must be created with
      // that id for later requests to reach it.
      wl_resource* icon = wl_resource_create(wl_resource_get_client(r), &toplevel_icon_interface(),
                                             wl_resource_get_version(r), args[0].n);
      wl_resource_set_dispatcher(icon, icon_request, s, s, nullptr);
      s->recorded_.icons_created += 1;
    } else if (opcode == 2) {
      s->recorded_.sets += 1;
      auto* toplevel = reinterpret_cast<wl_resource*>(args[0].o);
      s->recorded_.set_toplevel = toplevel ? wl_resource_get_id(toplevel) : 0;
      // A null icon is a valid argument, so its presence is recorded apart from the count of
      // calls.
      s->recorded_.set_with_icon = args[1].o != nullptr;
    }
    return 0;
  }

  static int icon_request(const void*, void* target, std::uint32_t opcode, const wl_message*, wl_argument* args) {
    auto* r = static_cast<wl_resource*>(target);
    StandIn* s = self(r);
    std::lock_guard lock(s->mutex_);
    if (opcode == 0) {
      wl_resource_destroy(r);
    } else if (opcode == 2) {
      // A buffer that is not shared memory is still recorded, with zero width and height, so the
      // number of buffers matches the number of requests.
      Recorded::Buffer b;
      b.scale = args[1].i;
      if (wl_shm_buffer* shm = wl_shm_buffer_get(reinterpret_cast<wl_resource*>(args[0].o))) {
        b.width = wl_shm_buffer_get_width(shm);
        b.height = wl_shm_buffer_get_height(shm);
        b.format = wl_shm_buffer_get_format(shm);
        // The memory belongs to the client, which could shrink it; libwayland guards reads between
        // begin and end against the fault this would cause.
        wl_shm_buffer_begin_access(shm);
        std::memcpy(b.first.data(), wl_shm_buffer_get_data(shm), 4);
        wl_shm_buffer_end_access(shm);
      }
      s->recorded_.buffers.push_back(b);
    }
    return 0;
  }

  wl_display* server_;
  wl_display* client_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Recorded recorded_;
};

// Tightly packed RGBA with straight alpha, 1024 bytes for size 16 and 4096 for size 32. One colour
// throughout makes the first pixel stand for the rest.
std::vector<IconImage> two_images() {
  std::vector<IconImage> images;
  for (std::uint32_t size : {16u, 32u}) {
    IconImage img;
    img.size = size;
    for (std::uint32_t i = 0; i < size * size; ++i) img.rgba.insert(img.rgba.end(), {200, 100, 50, 128});
    images.push_back(std::move(img));
  }
  return images;
}

TEST(WaylandIcon, SetsEveryImageAsPremultipliedShmBuffersOnItsOwnQueue) {
  StandIn compositor(true);
  ASSERT_NE(compositor.client(), nullptr);
  wl_proxy* toplevel = compositor.bind_toplevel_proxy();
  ASSERT_NE(toplevel, nullptr);
  const auto images = two_images();
  WaylandIconResult r = set_wayland_toplevel_icon(compositor.client(), toplevel, images);
  ASSERT_EQ(r.outcome.kind, WaylandIconOutcome::Kind::Set) << r.outcome.error;
  EXPECT_NE(r.icon, nullptr);
  // Read at once without a wait, so the test relies on the requests having been handled when the
  // call returns.
  const Recorded got = compositor.recorded();
  EXPECT_EQ(got.icons_created, 1);
  ASSERT_EQ(got.buffers.size(), 2u);
  // At alpha 128 the channels become 200 * 128 / 255 = 100, 100 * 128 / 255 = 50 and 50 * 128 /
  // 255 = 25. The buffers must also arrive in the order of the images.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.buffers[i].width, static_cast<std::int32_t>(images[i].size));
    EXPECT_EQ(got.buffers[i].height, got.buffers[i].width);
    EXPECT_EQ(got.buffers[i].scale, 1);
    EXPECT_EQ(got.buffers[i].format, static_cast<std::uint32_t>(WL_SHM_FORMAT_ARGB8888));
    // (200, 100, 50) at alpha 128, premultiplied, in B G R A byte order.
    EXPECT_EQ(got.buffers[i].first, (std::array<std::uint8_t, 4>{25, 50, 100, 128}));
  }
  EXPECT_EQ(got.sets, 1);
  EXPECT_EQ(got.set_toplevel, wl_proxy_get_id(toplevel));
  EXPECT_TRUE(got.set_with_icon);
  // The manager's events went to the icon's own queue: the window library's
  // queue has nothing to dispatch.
  EXPECT_EQ(wl_display_dispatch_pending(compositor.client()), 0);
  // The icon and the toplevel are released while the connection is still open; the compositor's
  // destructor closes it.
  r.icon.reset();
  wl_proxy_destroy(toplevel);
}

TEST(WaylandIcon, WithoutTheManagerItIsNotOfferedAndNothingIsSent) {
  StandIn compositor(false);
  wl_proxy* toplevel = compositor.bind_toplevel_proxy();
  ASSERT_NE(toplevel, nullptr);
  const WaylandIconResult r = set_wayland_toplevel_icon(compositor.client(), toplevel, two_images());
  EXPECT_EQ(r.outcome.kind, WaylandIconOutcome::Kind::NotOffered);
  EXPECT_EQ(r.icon, nullptr);
  EXPECT_EQ(compositor.recorded().icons_created, 0);
  // An image whose bytes are short is an error, and no icon is made.
  StandIn offering(true);
  wl_proxy* other = offering.bind_toplevel_proxy();
  auto broken = two_images();
  // Size 32 needs 4096 bytes and gets 10. The first image is still good, so an icon count of 0
  // shows that all images are checked before anything is created.
  broken[1].rgba.resize(10);
  const WaylandIconResult e = set_wayland_toplevel_icon(offering.client(), other, broken);
  EXPECT_EQ(e.outcome.kind, WaylandIconOutcome::Kind::Error);
  EXPECT_EQ(offering.recorded().icons_created, 0);
  EXPECT_EQ(offering.recorded().sets, 0);
  wl_proxy_destroy(other);
  wl_proxy_destroy(toplevel);
}

}  // namespace
}  // namespace velk
