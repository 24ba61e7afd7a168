/*
 * Present cells become working records in double precision that start at their preferred length;
 * the difference between their sum and the room is spread over them, and positions are then added
 * up from the start padding. Each record keeps its cell's index, so a result lands in the cell's
 * own slot and an absent cell keeps a zero one. Nothing is kept between calls.
 */
#include "markupui/box_layout.hpp"

#include <algorithm>
#include <cmath>

namespace velk::markupui {
namespace {

struct Work {
  std::size_t index;
  double minimum, preferred, maximum, stretch, size;
};

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Moves `amount` (positive grows, negative shrinks) into the cells by their
// stretch, a cell stopping at its bound; the cells that stop hand their share
// to the rest. When no open cell has a stretch the open cells share equally.
void distribute(std::vector<Work>& cells, double amount) {
  const bool grow = amount > 0;
  std::vector<bool> open(cells.size(), true);
  // The round limit ends the loop even if rounding leaves a clipped cell a hair short of its bound
  // and so still open.
  for (int round = 0; round <= static_cast<int>(cells.size()) && std::abs(amount) > 1e-9; ++round) {
    double weights = 0;
    bool any_stretch = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const double room = grow ? cells[i].maximum - cells[i].size : cells[i].size - cells[i].minimum;
      if (room <= 0) open[i] = false;
      if (open[i] && cells[i].stretch > 0) any_stretch = true;
    }
    // Growing gives room only to cells with a stretch; shrinking takes from
    // every cell above its minimum.
    if (grow && !any_stretch) return;
    // While an open cell has a stretch, cells without one weigh nothing, so in a shrink they give
    // way only once the stretched cells are at their minimums.
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (open[i]) weights += any_stretch ? cells[i].stretch : 1.0;
    if (weights <= 0) return;
    double left = amount;
    bool clipped = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (!open[i]) continue;
      const double w = any_stretch ? cells[i].stretch : 1.0;
      if (w <= 0) continue;
      // Two cells of 50 with stretch 1 and minimums 40 and 0, shrunk by 30: each is due -15, the
      // first stops at -10, and the -5 left goes to the second in the next round, giving 40 and
      // 30.
      double share = amount * w / weights;
      if (grow && cells[i].size + share > cells[i].maximum) {
        share = cells[i].maximum - cells[i].size;
        clipped = true;
      } else if (!grow && cells[i].size + share < cells[i].minimum) {
        share = cells[i].minimum - cells[i].size;
        clipped = true;
      }
      cells[i].size += share;
      left -= share;
    }
    amount = left;
    if (!clipped) return;
  }
}

}  // namespace

std::vector<BoxSlot> solve_box(std::span<const BoxCell> cells, const BoxParams& params) {
  std::vector<BoxSlot> out(cells.size());
  std::vector<Work> work;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const BoxCell& c = cells[i];
    if (!c.present) continue;
    const double minimum = std::max(0.0, finite_or(c.minimum, 0.0));
    // An infinite maximum is kept as unbounded, so finite_or is not used here; NaN falls to the
    // minimum. The result is never below the minimum, which std::clamp needs below.
    const double maximum = std::max(minimum, std::isnan(c.maximum) ? minimum : static_cast<double>(c.maximum));
    const double preferred = std::clamp(finite_or(c.preferred, 0.0), minimum, maximum);
    const double stretch = std::max(0.0, finite_or(c.stretch, 0.0));
    work.push_back({i, minimum, preferred, maximum, stretch, preferred});
  }
  // Past this point there is a cell, so size() - 1 cannot wrap.
  if (work.empty()) return out;

  const double spacing = finite_or(params.spacing, 0.0);
  const double pad_start = finite_or(params.padding_start, 0.0);
  const double pad_end = finite_or(params.padding_end, 0.0);
  const double gaps = spacing * static_cast<double>(work.size() - 1);
  const double room = finite_or(params.length, 0.0) - pad_start - pad_end - gaps;

  double total = 0;
  for (const Work& w : work) total += w.size;
  if (total > room)
    distribute(work, room - total);
  else if (total < room && params.align == BoxAlign::Stretch)
    distribute(work, room - total);

  total = 0;
  for (const Work& w : work) total += w.size;
  // Held at zero when the cells overflow, so that End and Center then begin at the padding too.
  const double spare = std::max(0.0, room - total);
  double position = pad_start;
  double gap = spacing;
  switch (params.align) {
    case BoxAlign::Stretch:
    case BoxAlign::Start:
      break;
    case BoxAlign::End:
      position += spare;
      break;
    case BoxAlign::Center:
      position += spare / 2;
      break;
    case BoxAlign::SpaceBetween:
      // Three cells of 20 over 100 with spacing 5 leave 30 spare: the gap becomes 20 and the
      // positions 0, 40 and 80. A single cell stays at the start.
      if (work.size() > 1) gap += spare / static_cast<double>(work.size() - 1);
      break;
  }
  for (const Work& w : work) {
    out[w.index] = {static_cast<float>(position), static_cast<float>(w.size)};
    position += w.size + gap;
  }
  return out;
}

}  // namespace velk::markupui
