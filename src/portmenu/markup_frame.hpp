// The declarative front end's frame as it is drawn, and its timing records:
// the present time and the pass with its gap to the previous pass on this
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk {
struct MarkupSession;
}
namespace velk::markupui {
struct FrameTarget;
}
namespace velk::render {
class Gfx;
namespace gpu {
class CommandEncoder;
}
}  // namespace velk::render

namespace velk::portmenu {

// The game picture at the renderer's picture rectangle (its insets as they
// are set) with the session's menu over it, recorded into `encoder` for the
// target (of non-zero size), the page shown and its tab. The compositor
// draws both again only when the picture, its presentation, the menu or the
// target changed; an unchanged frame is copied from the one it kept.
void compose_markup_frame(MarkupSession& s, render::Gfx& gfx, render::gpu::CommandEncoder& encoder,
                          const markupui::FrameTarget& target, std::string_view screen,
                          std::optional<std::int64_t> tab);

// The microseconds from `from` to `now` become the thread's latest present
// time and a sample of the present list; answers them.
std::uint64_t record_markup_present(std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point now);

// One pass that began at `start`, ending `now`: its time goes to the pass
// list, the gap since the previous pass's start to the frame list (1 to
// 249,999 µs); the pass line is logged when the pass took over 12,000 µs or
// the gap was 25,000 to 999,999 µs.
void record_markup_pass(std::string_view name, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now);

}  // namespace velk::portmenu
