// The ANM viewer's setting value, its VMs and its calc and draw steps.
#include "velk/core/anm/anm_viewer.hpp"

#include "velk/base/log.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/rng.hpp"

namespace velk::core {
namespace {

constexpr const char* VIEWER_LOG = "velk_core::anmdebug";

}  // namespace

// Splits "file:scripts:pf" at its colons, so "a.anm:0-3:pf" gives the file a.anm, the list 0-3 and
// play_area true. Parts that are absent keep their defaults, and whatever follows a third colon is
// ignored.
AnmViewerTarget split_anm_viewer_value(std::string_view value) {
  AnmViewerTarget t;
  std::size_t part = 0;
  while (true) {
    const std::size_t cut = value.find(':');
    const std::string_view piece = value.substr(0, cut);
    if (part == 0) t.file = std::string(piece);
    else if (part == 1) t.scripts = std::string(piece);
    else if (part == 2) t.play_area = piece == "pf";
    if (cut == std::string_view::npos || part == 2) break;
    value.remove_prefix(cut + 1);
    ++part;
  }
  return t;
}

// Accepts digits with one optional leading '+'. An empty text and a lone '+' give different
// errors.
Expected<std::uint64_t, Error> parse_anm_script_number(std::string_view text) {
  if (text.empty()) return fail(Error(std::string(ANM_VIEWER_EMPTY_NUMBER)));
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fail(Error(std::string(ANM_VIEWER_INVALID_DIGIT)));
  std::uint64_t v = 0;
  // The overflow is only noted, so that a bad character further along is still the error reported.
  bool too_large = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return fail(Error(std::string(ANM_VIEWER_INVALID_DIGIT)));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because v * 10 + d would wrap around unnoticed.
    if (v > (UINT64_MAX - d) / 10) too_large = true;
    else v = v * 10 + d;
  }
  if (too_large) return fail(Error(std::string(ANM_VIEWER_NUMBER_TOO_LARGE)));
  return v;
}

// Expands "1,3-5" to 1, 3, 4, 5, keeping order and duplicates. A backward range such as "5-3" adds
// nothing, and an empty item is an error.
Expected<std::vector<std::uint64_t>, Error> parse_anm_script_list(std::string_view list) {
  std::vector<std::uint64_t> out;
  bool capped = false;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // A leading minus is no range separator: "-1" is a number with a bad digit.
    const std::size_t dash = item.empty() ? std::string_view::npos : item.find('-', 1);
    if (dash == std::string_view::npos) {
      auto n = parse_anm_script_number(item);
      if (!n) return fail(n.error());
      // Items beyond the cap are still parsed, so a mistake late in the list is reported even
      // though those scripts would not be shown.
      if (out.size() < ANM_VIEWER_MAX_VMS) out.push_back(*n);
      else capped = true;
    } else {
      auto a = parse_anm_script_number(item.substr(0, dash));
      if (!a) return fail(a.error());
      auto b = parse_anm_script_number(item.substr(dash + 1));
      if (!b) return fail(b.error());
      for (std::uint64_t i = *a; i <= *b; ++i) {
        if (out.size() >= ANM_VIEWER_MAX_VMS) {
          capped = true;
          break;
        }
        out.push_back(i);
        // With an upper end of UINT64_MAX the increment would wrap to 0 and the loop condition
        // would always hold.
        if (i == UINT64_MAX) break;
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (capped) base::log::warn(VIEWER_LOG, "anm viewer: only the first {} scripts of the list are shown", ANM_VIEWER_MAX_VMS);
  return out;
}

Expected<AnmViewer, Error> AnmViewer::create(AnmManager& manager, output::DrawList& draw_list,
                                             const formats::ContentSource& content, const formats::MountedPack* pack,
                                             GameRng& rng, std::string_view anm_value, std::span<const float> positions,
                                             std::span<const AnmViewerInterrupt> interrupts,
                                             std::optional<std::int32_t> forced_mode) {
  const AnmViewerTarget target = split_anm_viewer_value(anm_value);
  // The file has to be in the slot before start runs, because the scripts are taken from there.
  auto loaded = manager.load(draw_list, content, pack, ANM_VIEWER_SLOT, target.file);
  if (!loaded) return fail(loaded.error());
  auto scripts = parse_anm_script_list(target.scripts);
  if (!scripts) return fail(scripts.error());
  AnmViewer viewer;
  viewer.play_area = target.play_area;
  viewer.start(manager, rng, *scripts, positions);
  viewer.interrupts.assign(interrupts.begin(), interrupts.end());
  viewer.forced_mode = forced_mode;
  return viewer;
}

void AnmViewer::start(AnmManager& manager, GameRng& rng, std::span<const std::uint64_t> scripts,
                      std::span<const float> positions) {
  vms.clear();
  vms.reserve(scripts.size());
  for (const std::uint64_t index : scripts) {
    AnmVm vm;
    // Keeps only the low 16 bits of the index.
    vm.owner_tag = static_cast<std::int16_t>(index);
    // A bad index leaves the cleared record, which draws nothing.
    vm.set_script(manager, rng, ANM_VIEWER_SLOT, index);
    vms.push_back(vm);
  }
  // Positions are x, y and an optional step in x: 100, 50, 32 places the third VM at x 164. With
  // fewer than two values the VMs stay where their scripts put them.
  if (positions.size() < 2) return;
  const float dx = positions.size() >= 3 ? positions[2] : 0.0f;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    vms[i].position = {positions[0] + static_cast<float>(i) * dx, positions[1], 0.0f};
  }
}

void AnmViewer::calc(AnmManager& manager, GameRng& rng) {
  // The count goes up first, so interrupts are compared with the new frame number.
  ++frame;
  for (const AnmViewerInterrupt& i : interrupts) {
    if (i.frame != frame) continue;
    // Set before the VMs run, so the interrupt is seen in this same step. If several entries name
    // one frame, the last one wins.
    for (AnmVm& vm : vms) vm.pending_interrupt = i.interrupt;
  }
  for (AnmVm& vm : vms) vm.run(manager, rng);
}

void AnmViewer::draw(const AnmManager& manager) {
  // For a mode other than 5 update_matrix returns at once, so only VMs in that mode get a new
  // matrix.
  for (AnmVm& vm : vms) vm.update_matrix(manager, mode_of(vm));
}

}  // namespace velk::core
