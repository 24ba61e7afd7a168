// The title picture panel at the left of the launcher's screens: a crop of
// the game's own title picture read and decoded on a loader thread, the
// title glyphs down its right side, the page background beside it, and the
// content margins of the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velk/render/paint_list.hpp"

namespace velk {

struct Launcher;

// The most pixels a side of the title picture may have; a larger one shows
// the placeholder.
inline constexpr std::uint32_t TITLE_PICTURE_MAX_SIDE = 8192;

// A decoded title picture: RGBA rows top-down, straight alpha (as the UI painter blends).
struct TitleImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads "title00.png" from the folder's game data ("velk.pak", else
// "velk.dat") and decodes it; none on any failure.
std::optional<TitleImage> load_title_picture(const std::string& folder, std::stop_token stop = {});

// Makes and releases the toolkit textures of the screens.
class UiTextures {
 public:
  virtual ~UiTextures() = default;
  virtual void* create(const TitleImage& image) = 0;
  virtual void release(void* texture) = 0;
  // False until textures can be made (before the first draw).
  virtual bool ready() const { return true; }
};

class TitlePicture {
 public:
  enum class State : std::uint8_t { NotStarted, Waiting, Loaded, Unavailable };

  TitlePicture() = default;
  ~TitlePicture();
  TitlePicture(TitlePicture&& other) noexcept { swap(other); }
  TitlePicture& operator=(TitlePicture&& other) noexcept {
    TitlePicture gone(std::move(other));
    swap(gone);
    return *this;
  }

  State state() const { return state_; }
  // Back to NotStarted: releases the texture, abandons a running load (its
  // result is discarded; the thread is asked to stop and joined at teardown).
  void reset();
  // Starts the loader thread for the folder; Waiting.
  void start(std::string folder);
  // Waiting: takes the loader's message without blocking; a picture becomes
  // a texture (Loaded), none Unavailable. True while still waiting.
  bool poll(UiTextures* textures);
  void* texture() const { return texture_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  struct Channel;
  void swap(TitlePicture& o) noexcept {
    std::swap(state_, o.state_);
    std::swap(channel_, o.channel_);
    std::swap(loaders_, o.loaders_);
    std::swap(owner_, o.owner_);
    std::swap(texture_, o.texture_);
    std::swap(width_, o.width_);
    std::swap(height_, o.height_);
  }
  State state_ = State::NotStarted;
  std::shared_ptr<Channel> channel_;
  std::vector<std::jthread> loaders_;  // the running one last; abandoned ones finish on their own
  UiTextures* owner_ = nullptr;
  void* texture_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

// The panel size S for the screen's area.
float title_panel_size(float area_width, float area_height);

struct TitlePanelLayout {
  render::PointRect content;  // PX, frame top, frame right, frame bottom
  float size = 0;             // S
  float left = 0, right = 0;  // the content column
};

// The texture coordinates of the panel's crop of a W × H picture.
render::PointRect title_crop(float picture_w, float picture_h, float panel_w, float panel_h);

// Advances the picture's state (starting a load when the folder holds game
// data), paints the panel, the page background and the double line, and
// gives the layout. `textures` may be null (no picture is made then).
TitlePanelLayout title_picture_panel(Launcher& launcher, render::Painter& painter, render::PointRect area,
                                     render::PointRect frame, UiTextures* textures);

}  // namespace velk
