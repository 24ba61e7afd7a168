// Fonts for game text: parsed faces over whole font files, the process-wide
// cache of font files read from disk, the Japanese dialogue font's discovery
// and the font chain (the translation pack's faces, then the dialogue face)
// that decides which face draws each character.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/base/file.hpp"

namespace velk::render {

// A font file's bytes: held in memory, or a read-only mapping of the file, so
// that only the tables and glyphs in use become resident (a Japanese system
// font is some 20 MB, of which a session touches a small part).
class FontData {
 public:
  explicit FontData(std::vector<std::uint8_t> bytes);
  explicit FontData(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  // The first `size` bytes of an open regular file, mapped; none when the
  // file cannot be mapped. The mapping is guarded: a file cut short while it
  // is in use reads zeros past the cut (no glyph comes from there) and is
  // reported once, naming `path`, as an unreadable font.
  static std::shared_ptr<const FontData> map_file(int fd, std::size_t size, std::string path = {});
  ~FontData();
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool mapped() const { return mapping_.has_value(); }
  // The mapped file was found cut short; the first call that sees it logs
  // the error.
  bool cut_short() const;
  // Lets the system take back the pages of a mapping that reads have made
  // resident: the mapping stays, and a later read brings its page in from the
  // file again (the file's page cache, as a rule). For a font read in bursts,
  // such as the glyph builder's bake, between which nothing reads it. Bytes
  // held in memory are left as they are.
  void release_resident_pages() const;

 private:
  FontData() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> owned_;
  std::optional<base::MappedFile> mapping_;
  mutable std::atomic<bool> cut_reported_{false};
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
using FontBytes = std::shared_ptr<const FontData>;

// Receives a glyph outline in font units, y up. Every contour starts with a
// move and is closed by the receiver.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
};

struct GlyphBox {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // font units, y up
};

// One parsed face (face 0 of a collection) with a Unicode character map.
// Not safe for two threads at once; share it only within one thread.
class FontFace {
 public:
  // The face over the bytes, which it keeps alive; the error is the parser's
  // text ("InvalidFont" for bytes that are no font).
  static Expected<std::shared_ptr<FontFace>, std::string> parse(FontBytes bytes);
  static Expected<std::shared_ptr<FontFace>, std::string> parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    return parse(std::make_shared<const FontData>(std::move(bytes)));
  }
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // 0 when the face has no glyph for the character.
  std::uint32_t glyph_index(char32_t c) const;
  // 1000 when the face declares none.
  std::uint32_t units_per_em() const;
  // The glyph's advance width in font units (0 for a glyph it cannot load).
  std::int32_t advance(std::uint32_t glyph) const;
  // Walks the glyph's outline; false (and nothing walked) when it has none.
  bool outline(std::uint32_t glyph, OutlineSink& sink, GlyphBox& box) const;
  // Every character its Unicode map covers, ascending.
  std::vector<char32_t> characters() const;
  const FontBytes& bytes() const { return bytes_; }
  // The face's file was cut short while in use: it gives no glyphs.
  bool cut_short() const;

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl, FontBytes bytes);
  std::unique_ptr<Impl> impl_;
  FontBytes bytes_;
};

// The system font files tried for the Japanese dialogue font, in order.
inline constexpr std::array<std::string_view, 16> JAPANESE_FONT_CANDIDATES = {
    "C:\\Windows\\Fonts\\msgothic.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Medium.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/droid/DroidSansJapanese.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/System/Library/Fonts/\u30d2\u30e9\u30ae\u30ce\u89d2\u30b4\u30b7\u30c3\u30af W6.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/system/fonts/NotoSansCJK-Regular.ttc",
    "/system/fonts/NotoSansCJKjp-Regular.otf",
    "/system/fonts/NotoSansJP-Regular.otf",
    "/system/fonts/DroidSansJapanese.ttf",
    "/system/fonts/DroidSansFallback.ttf",
    "/system/fonts/DroidSansFallbackFull.ttf",
};

// The cached, validated read of one font file. The file is mapped, or read
// where it cannot be (under the cache's lock, once per exact path text, only
// when it is a regular file no larger than the cap) and kept for the rest of the process; the answer is
// none when it cannot be read or does not parse as a usable face.
std::optional<FontBytes> load_font_file(std::string_view path);

// The Japanese dialogue font: the user's path first, then the candidates in
// order; the first that loads wins.
std::optional<FontBytes> find_japanese_font(const std::optional<std::string>& user_path,
                                            std::span<const std::string_view> candidates = JAPANESE_FONT_CANDIDATES);

struct FontChain {
  std::vector<std::shared_ptr<FontFace>> pack_faces;
  std::shared_ptr<FontFace> dialogue_face;

  // The fallback order: the pack's faces, then the dialogue face.
  std::vector<const FontFace*> faces() const;
};

// Never fails: warns when no Japanese font is found and for each pack file
// that is no usable font.
FontChain build_font_chain(const std::optional<std::string>& user_path, std::vector<std::vector<std::uint8_t>> pack_files,
                           std::span<const std::string_view> candidates = JAPANESE_FONT_CANDIDATES);

struct FaceChoice {
  const FontFace* face = nullptr;  // null when there are no faces
  std::uint32_t glyph = 0;
};
// The first face with a glyph for the character, else the first face's glyph 0.
FaceChoice choose_face(std::span<const FontFace* const> faces, char32_t c);

// The width of one line at an em size of `size` pixels, in f32; no kerning.
float measure_text_width(std::span<const FontFace* const> faces, std::string_view text, float size);
float measure_text_width(const FontChain& chain, std::string_view text, float size);

}  // namespace velk::render
