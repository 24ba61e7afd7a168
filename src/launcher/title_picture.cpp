/*
 * Loads the title picture on a worker thread and paints it as the launcher's left panel. Each
 * frame title_picture_panel starts a load if none has begun and game data is present, then polls
 * for the result. The loader hands its image over through a mutex-guarded channel, and the texture
 * is made in poll, on the caller's thread. Until a picture is loaded, or if none can be, the panel
 * shows the title glyphs on a plain fill.
 */
#include "launcher/title_picture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "launcher/launcher.hpp"
#include "launcher/paint.hpp"
#include "platform/folder_source.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/verify.hpp"
#include "velk/render/image.hpp"

namespace velk {

using render::PointRect;
using render::Rgba;

namespace {

// The game's title, one glyph per line down the panel.
constexpr std::string_view TITLE_GLYPHS[5] = {"灯", "籠", "の", "夜", "伽"};
// The loader polls the game data's open at most this many times.
constexpr int OPEN_POLLS = 2000;

}  // namespace

// Owned jointly by the loader and the TitlePicture, so an abandoned loader can still write its
// result after reset has let go of it. sent tells "no answer yet" from "finished without a
// picture", and the mutex guards both fields.
struct TitlePicture::Channel {
  std::mutex mutex;
  bool sent = false;
  std::optional<TitleImage> image;
};

std::optional<TitleImage> load_title_picture(const std::string& folder, std::stop_token stop) {
  formats::OpenGameData open(std::make_shared<FolderSource>(folder));
  std::optional<Expected<formats::ContentSource, Error>> opened;
  // With 5 ms of sleep after each poll that gives no answer, the limit amounts to at least 10
  // seconds. A stop request is noticed before the next poll.
  for (int i = 0; i < OPEN_POLLS && !stop.stop_requested(); ++i) {
    opened = open.poll();
    if (opened) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An empty outer optional means the polling gave up or was stopped; an empty inner value means
  // the open itself failed.
  if (!opened || !*opened) return std::nullopt;
  const formats::ContentSource& source = **opened;
  // The pack is checked as the game's own set-up checks it; the outcome does not matter here.
  if (const formats::Pack* pack = source.pack()) (void)formats::verify_game_data(*pack);
  if (stop.stop_requested()) return std::nullopt;
  auto bytes = source.read("title00.png");
  if (!bytes) return std::nullopt;
  auto image = render::decode_image(*bytes, TITLE_PICTURE_MAX_SIDE);
  // Zero sides are refused because title_crop divides by the picture's width and height.
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  return TitleImage{image->width, image->height, std::move(image->pixels)};
}

TitlePicture::~TitlePicture() {
  reset();
  // All loaders are asked to stop before the first join, so they wind down together instead of one
  // after another.
  for (std::jthread& t : loaders_) t.request_stop();
  loaders_.clear();  // joins
}

void TitlePicture::reset() {
  // The texture goes back to the UiTextures that made it, which must therefore outlive the loaded
  // picture.
  if (texture_ && owner_) owner_->release(texture_);
  texture_ = nullptr;
  owner_ = nullptr;
  channel_.reset();
  if (!loaders_.empty()) loaders_.back().request_stop();
  state_ = State::NotStarted;
}

void TitlePicture::start(std::string folder) {
  reset();
  // Loaders that ended are joined now; running abandoned ones stay until they end.
  auto channel = std::make_shared<Channel>();
  channel_ = channel;
  // The thread captures the channel and the folder but not this object, so a TitlePicture can be
  // moved while its loader runs.
  loaders_.emplace_back([channel, folder = std::move(folder)](std::stop_token stop) {
    std::optional<TitleImage> image = load_title_picture(folder, stop);
    std::lock_guard guard(channel->mutex);
    channel->image = std::move(image);
    channel->sent = true;
  });
  state_ = State::Waiting;
}

bool TitlePicture::poll(UiTextures* textures) {
  if (state_ != State::Waiting || !channel_) return false;
  // The message stays in the channel until textures can be made, so an early result is not lost.
  if (textures && !textures->ready()) return true;
  std::optional<TitleImage> image;
  {
    std::lock_guard guard(channel_->mutex);
    if (!channel_->sent) return true;
    // Moved out under the lock, so that the texture is created without holding it.
    image = std::move(channel_->image);
  }
  channel_.reset();
  void* tex = image && textures ? textures->create(*image) : nullptr;
  if (tex) {
    texture_ = tex;
    owner_ = textures;
    width_ = image->width;
    height_ = image->height;
    state_ = State::Loaded;
  } else {
    // This state lasts until reset, as the panel starts a load only from NotStarted; a failed load
    // is not retried every frame.
    state_ = State::Unavailable;
  }
  return false;
}

// A 1280 by 720 area gives 440; 1000 by 400 is too low for the large panel and gives 120; 600 wide
// gives 72, raised to 80; below 480 wide there is no panel.
float title_panel_size(float w, float h) {
  float s = 0;
  if (w >= 760 && h >= 420) {
    s = 0.344f * w;
  } else if (w >= 480) {
    s = std::clamp(0.12f * w, 80.0f, 130.0f);
  }
  return std::round(s);
}

PointRect title_crop(float W, float H, float PW, float PH) {
  // The crop keeps the panel's aspect and is at most 390/640 of the picture wide. As 250 + 390 =
  // 640, the left limit at 250/640 and the right edge can both be met. A 640 by 480 picture in a
  // 440 by 720 panel gives vh 410 and hw about 125.3; cx moves from 365 to 375.3, so the crop runs
  // from 250 to about 500.6.
  const float vh = std::min(410.0f * H / 480.0f, (390.0f * W / 640.0f) * PH / PW);
  const float hw = 0.5f * vh * PW / PH;
  float cx = 365.0f * W / 640.0f;
  cx = std::max(cx, 250.0f * W / 640.0f + hw);
  cx = std::min(cx, W - hw);
  return PointRect{(cx - hw) / W, 0.0f, (cx + hw) / W, vh / H};
}

TitlePanelLayout title_picture_panel(Launcher& l, render::Painter& painter, PointRect area, PointRect frame,
                                     UiTextures* textures) {
  constexpr Rgba PANEL{14, 8, 9, 255}, DIMMING{3, 0, 1, 115}, PAGE{23, 12, 13, 255};
  const float s = title_panel_size(area.width(), area.height());
  const float px = area.x0 + s;
  const float p = painter.pixel();
  if (s > 0) {
    TitlePicture& tp = l.title_picture;
    if (tp.state() == TitlePicture::State::NotStarted && has_game_data(l)) {
      const SettingsRow* row = l.rows.row("game_dir");
      if (row) tp.start(row->value.text);
    }
    // Asks for another frame while waiting, so that the loader's result is picked up without any
    // input.
    if (tp.poll(textures)) l.frame.repaint = true;
    const PointRect panel{frame.x0, frame.y0, px, frame.y1};
    const float pw = panel.width(), ph = panel.height();
    painter.fill(panel, PANEL);
    const bool loaded = tp.state() == TitlePicture::State::Loaded;
    if (loaded && pw > 0 && ph > 0) {
      painter.image(panel, tp.texture(),
                    title_crop(static_cast<float>(tp.width()), static_cast<float>(tp.height()), pw, ph));
      painter.fill(panel, DIMMING);
    }
    const float f = std::min(0.35f * pw, 80.0f);
    painter.gradient({px - f, panel.y0, px, panel.y1}, Rgba{}, PAGE, PAGE, Rgba{});
    // The five glyphs start 0.45 g down and step by 1.17 g, ending near 6.13 g, so the limit of ph
    // / 9 keeps them inside the panel.
    const float g = std::min(ph / 9.0f, 0.42f * pw);
    const Rgba colour = loaded ? Rgba{210, 200, 216, 255} : Rgba{108, 100, 116, 255};
    const float x = loaded ? px - 1.3f * g : (panel.x0 + px) / 2.0f - 0.5f * g;
    for (int i = 0; i < 5; ++i) {
      auto galley = painter.layout(std::string(TITLE_GLYPHS[i]), {render::TextFont::Serif, g}, colour);
      paint_galley_glow(painter, galley, colour, true, x, frame.y0 + 0.45f * g + static_cast<float>(i) * 1.17f * g);
    }
  }
  painter.fill({px, frame.y0, frame.x1, frame.y1}, PAGE);
  painter.fill({px, frame.y0, px + p, frame.y1}, Rgba{90, 64, 56, 255});
  painter.fill({px + 3 * p, frame.y0, px + 4 * p, frame.y1}, Rgba{51, 34, 31, 255});
  TitlePanelLayout out;
  out.content = {px, frame.y0, frame.x1, frame.y1};
  out.size = s;
  // Separates the two panel forms: the large one is at least 261 wide, the narrow one at most 130.
  if (s >= 140) {
    out.left = px + 42;
    out.right = area.x1 - 38;
  } else {
    out.left = px + 24;
    out.right = area.x1 - 24;
  }
  return out;
}

}  // namespace velk
