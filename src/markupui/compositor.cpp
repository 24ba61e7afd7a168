// The UI compositor: pipeline and UI texture caches, the UI render with its
// statistics, and the composite pass.
#include "markupui/compositor.hpp"

#include <algorithm>

#include "velk/base/log.hpp"
#include "velk/render/pipelines.hpp"

namespace velk::markupui {

namespace {

namespace gpu = render::gpu;

constexpr std::string_view COMPOSITE_LABEL = "markupui composite";
constexpr std::string_view OVERLAY_LABEL = "markupui overlay";
constexpr std::string_view KEPT_LABEL = "markupui kept frame";
// A render slower than this is logged.
constexpr std::uint64_t SLOW_RENDER_US = 8000;
// Renders per summary line.
constexpr std::uint32_t SUMMARY_RENDERS = 60;

const gpu::BindGroupLayout& composite_layout() {
  static const gpu::BindGroupLayout layout{{{gpu::BindingKind::TextureSampler, "t"}}};
  return layout;
}

// One full-screen triangle sampling a texture into a target of `format`.
std::shared_ptr<gpu::Pipeline> texture_pipeline(gpu::Device& device, std::string_view label, gpu::Format format,
                                                gpu::Blend blend) {
  gpu::PipelineDesc d;
  d.label = std::string(label);
  d.shader = render::fullscreen_texture_shader();
  d.groups = {composite_layout()};
  d.color_format = format;
  d.blend = blend;
  return device.create_pipeline(d);
}

std::array<std::int64_t, 3> report_counts(const gpu::Device& device) {
  const auto r = device.resource_report();
  if (!r) return {0, 0, 0};
  return {static_cast<std::int64_t>(r->pipelines), static_cast<std::int64_t>(r->programs),
          static_cast<std::int64_t>(r->textures)};
}

}  // namespace

std::string_view classify_render(std::string_view screen, std::optional<std::int64_t> tab,
                                 std::string_view last_screen, std::optional<std::int64_t> last_tab) {
  if (screen != last_screen) return "view";
  if (tab != last_tab) return "tab";
  return "change";
}

MarkupCompositor::MarkupCompositor(std::shared_ptr<MarkupWindow> window, GpuHandles gpu, Clock clock)
    : window_(std::move(window)), gpu_(std::move(gpu)), now_(std::move(clock)) {
  gpu::SamplerDesc s;
  s.mag = gpu::Filter::Nearest;
  s.min = gpu::Filter::Nearest;
  s.mip = gpu::Filter::Nearest;
  sampler_ = gpu_.device->create_sampler(s);
  clock_ = GpuClock::create(gpu_);
}

bool MarkupCompositor::prepare(const FrameTarget& target) {
  gpu::Device& device = *gpu_.device;
  // 1. The pipeline for the target's format; its bind groups go with it.
  if (!pipeline_ || pipeline_->first != target.format) {
    pipeline_.reset();
    pipeline_.emplace(target.format,
                      texture_pipeline(device, COMPOSITE_LABEL, target.format, gpu::Blend::Premultiplied));
    ui_target_.reset();
  }
  // 2. The UI texture at the target's size; a new one is drawn at once.
  const gpu::Extent size{target.width, target.height};
  if (!ui_target_ || ui_target_->size != size) {
    ui_target_.reset();
    auto texture = device.create_texture({std::string(OVERLAY_LABEL), size, gpu::Format::Rgba8Unorm,
                                          gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_DST |
                                              gpu::texture_usage::RENDER_ATTACHMENT});
    if (pipeline_) {
      auto group = device.create_bind_group(composite_layout(), {{texture, sampler_, nullptr}});
      ui_target_ = UiTarget{std::move(texture), size, std::move(group)};
    }
    window_->request_redraw();
  }
  if (!ui_target_) return false;
  // 4. A finished GPU measurement.
  if (clock_) clock_->read_back();
  // 5. The UI, when Qt asked for it or the texture is new.
  if (window_->take_redraw()) render_ui();
  return true;
}

void MarkupCompositor::draw_ui(const std::shared_ptr<gpu::Texture>& view, gpu::CommandEncoder& encoder) {
  // 6. The composite pass, over the part of the UI that holds anything: an
  // empty texel blends to the frame's own, so the rest is left as it is (the
  // pause card beside the picture covers a quarter of the window).
  const auto start = now();
  if (const auto& drawn = window_->renderer().drawn_bounds()) {
    auto pass = encoder.begin_render_pass({{view, gpu::LoadOp::Load, gpu::StoreOp::Store}, std::nullopt, std::nullopt});
    pass->set_pipeline(pipeline_->second);
    pass->set_bind_group(0, ui_target_->bind_group);
    pass->set_scissor(*drawn);
    pass->draw(3);
    pass->end();
  }
  ++composites_;
  composite_us_sum_ += micros_since(start, now());
  if (renders_ >= SUMMARY_RENDERS) {
    if (base::log::enabled(base::log::Level::Info, HOST_LOG)) {
      base::log::info(HOST_LOG, "markupui frame: {} renders avg {} us max {} us, {} composites avg {} us", renders_,
                      render_us_sum_ / renders_, render_us_max_, composites_,
                      composite_us_sum_ / std::max<std::uint32_t>(composites_, 1));
    }
    renders_ = 0;
    composites_ = 0;
    render_us_sum_ = 0;
    render_us_max_ = 0;
    composite_us_sum_ = 0;
  }
}

void MarkupCompositor::composite(const FrameTarget& target, gpu::CommandEncoder& encoder) {
  if (prepare(target)) draw_ui(target.view, encoder);
}

void MarkupCompositor::compose(const FrameTarget& target, gpu::CommandEncoder& encoder, const FramePicture& picture) {
  if (!prepare(target)) {
    last_stamp_.reset();
    kept_valid_ = false;
    picture.draw(encoder, target.view);
    return;
  }
  // The frame's stamp: the picture's, the UI's render count (the UI texture
  // changes only in a render) and the target's size and format.
  std::vector<std::uint64_t> stamp = picture.stamp;
  stamp.insert(stamp.end(), {nth_, std::uint64_t{target.width} << 32 | target.height,
                             static_cast<std::uint64_t>(target.format)});
  const bool same = last_stamp_ == stamp;
  last_stamp_ = std::move(stamp);
  if (same && kept_valid_) {
    copy_kept(target, encoder);
    ++copied_frames_;
    return;
  }
  if (!same) {
    // A frame unlike the last one (the UI animating, a new picture) is drawn
    // where it is shown: keeping it would cost a copy that no later frame uses.
    kept_valid_ = false;
    picture.draw(encoder, target.view);
    draw_ui(target.view, encoder);
    return;
  }
  // The second frame in a row that shows the same: drawn once more, kept.
  gpu::Device& device = *gpu_.device;
  const gpu::Extent size{target.width, target.height};
  if (!kept_ || kept_->size() != size || kept_->format() != target.format) {
    kept_group_.reset();
    kept_.reset();
    kept_ = device.create_texture({std::string(KEPT_LABEL), size, target.format,
                                   gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_SRC |
                                       gpu::texture_usage::RENDER_ATTACHMENT});
    kept_group_ = device.create_bind_group(composite_layout(), {{kept_, sampler_, nullptr}});
  }
  picture.draw(encoder, kept_);
  draw_ui(kept_, encoder);
  kept_valid_ = true;
  copy_kept(target, encoder);
}

void MarkupCompositor::copy_kept(const FrameTarget& target, gpu::CommandEncoder& encoder) {
  if ((target.view->desc().usage & gpu::texture_usage::COPY_DST) != 0) {
    encoder.copy_texture_to_texture(kept_, {0, 0}, target.view, {0, 0}, {target.width, target.height});
    return;
  }
  // A window's back buffer takes no copy: one texel per pixel, drawn.
  if (!copy_pipeline_ || copy_pipeline_->first != target.format) {
    copy_pipeline_.reset();
    copy_pipeline_.emplace(target.format,
                           texture_pipeline(*gpu_.device, KEPT_LABEL, target.format, gpu::Blend::Replace));
  }
  auto pass = encoder.begin_render_pass(
      {{target.view, gpu::LoadOp::Load, gpu::StoreOp::Store}, std::nullopt, std::nullopt});
  pass->set_pipeline(copy_pipeline_->second);
  pass->set_bind_group(0, kept_group_);
  pass->draw(3);
  pass->end();
}

void MarkupCompositor::render_ui() {
  gpu::Device& device = *gpu_.device;
  const auto before = report_counts(device);
  const bool measured = clock_ && clock_->idle();
  if (measured) clock_->start_pass();
  const auto start = now();
  if (auto rendered = window_->render(*ui_target_->texture); !rendered) {
    base::log::error(HOST_LOG, "markupui: render failed: {}", rendered.error());
  }
  const std::uint64_t us = micros_since(start, now());
  if (measured) clock_->end_pass();
  const bool first = nth_ == 0;
  ++nth_;
  const std::string_view after = classify_render(screen, tab, last_screen_, last_tab_);
  last_screen_ = screen;
  last_tab_ = tab;
  if (first || us > SLOW_RENDER_US) {
    const auto now_counts = report_counts(device);
    if (base::log::enabled(base::log::Level::Info, HOST_LOG)) {
      base::log::info(HOST_LOG,
                      "markupui render: {} us screen={} tab={} after={} nth={} pipelines=+{} shaders=+{} textures=+{}",
                      us, screen, tab.value_or(-1), after, nth_, now_counts[0] - before[0], now_counts[1] - before[1],
                      now_counts[2] - before[2]);
    }
  }
  last_render_us() = us;
  append_timing(ui_timings()->render, us);
  ++renders_;
  render_us_sum_ += us;
  render_us_max_ = std::max(render_us_max_, us);
}

}  // namespace velk::markupui
