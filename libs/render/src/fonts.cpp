// Faces over FreeType, the font file cache, the dialogue font's discovery and
// the font chain.
#include "velk/render/fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "velk/base/log.hpp"
#include "velk/base/text.hpp"
#include "velk/base/unique_fd.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::render {

namespace {

constexpr std::string_view FONTS_LOG = "velk_render::text";
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Bytes the parser cannot open as a face are "InvalidFont", whatever table
// or stream check failed; other failures keep FreeType's code.
std::string ft_error_text(FT_Error e, bool opening) {
  if (opening && e != FT_Err_Out_Of_Memory) return "InvalidFont";
  if (const char* s = FT_Error_String(e)) return s;
  return fmt::format("FreeType error {}", e);
}

}  // namespace

FontData::FontData(std::vector<std::uint8_t> bytes)
    : FontData(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

FontData::FontData(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : owned_(std::move(bytes)) {
  if (owned_) {
    data_ = owned_->data();
    size_ = owned_->size();
  }
}

std::shared_ptr<const FontData> FontData::map_file(int fd, std::size_t size, std::string path) {
  if (size == 0) return nullptr;
  auto m = base::MappedFile::map(fd, size, std::move(path));
  if (!m) return nullptr;
  std::shared_ptr<FontData> d(new FontData());
  d->mapping_.emplace(std::move(*m));
  d->data_ = d->mapping_->bytes().data();
  d->size_ = d->mapping_->bytes().size();
  return d;
}

void FontData::release_resident_pages() const {
  if (mapping_) mapping_->release_resident_pages();
}

bool FontData::cut_short() const {
  if (!mapping_ || !mapping_->cut_short()) return false;
  if (!cut_reported_.exchange(true)) {
    base::log::error(FONTS_LOG, "{}: the font file was cut short while in use; text it no longer holds stays blank",
                     mapping_->path());
  }
  return true;
}

FontData::~FontData() = default;

// Each face has its own FreeType library, so faces used on different threads
// never share a FreeType object.
struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::uint32_t units_per_em = 1000;

  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl, FontBytes bytes) : impl_(std::move(impl)), bytes_(std::move(bytes)) {}
FontFace::~FontFace() = default;

Expected<std::shared_ptr<FontFace>, std::string> FontFace::parse(FontBytes bytes) {
  if (!bytes || bytes->empty()) return fail(std::string("InvalidFont"));
  auto impl = std::make_unique<Impl>();
  if (FT_Error e = FT_Init_FreeType(&impl->library)) return fail(ft_error_text(e, false));
  // Face 0 only: a collection's other faces are never used.
  if (FT_Error e = FT_New_Memory_Face(impl->library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0,
                                      &impl->face)) {
    impl->face = nullptr;
    return fail(ft_error_text(e, true));
  }
  if (FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0 || impl->face->charmap == nullptr) {
    return fail(std::string("no Unicode character map"));
  }
  if (impl->face->units_per_EM != 0) impl->units_per_em = impl->face->units_per_EM;
  return std::shared_ptr<FontFace>(new FontFace(std::move(impl), std::move(bytes)));
}

// A font file cut short while mapped reads zeros past the cut: whatever
// FreeType made of a read that met it is dropped, and the face has no glyphs
// from then on. The check follows each FreeType call, the one that met the
// cut included.
bool FontFace::cut_short() const { return bytes_ && bytes_->cut_short(); }

std::uint32_t FontFace::glyph_index(char32_t c) const {
  if (cut_short()) return 0;
  const std::uint32_t g = FT_Get_Char_Index(impl_->face, c);
  return cut_short() ? 0 : g;
}

std::vector<char32_t> FontFace::characters() const {
  std::vector<char32_t> out;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(impl_->face, &glyph); glyph != 0; c = FT_Get_Next_Char(impl_->face, c, &glyph)) {
    out.push_back(static_cast<char32_t>(c));
    if (out.size() > 0x110000) break;  // a broken map cannot loop for ever
  }
  if (cut_short()) out.clear();
  return out;
}

std::uint32_t FontFace::units_per_em() const { return impl_->units_per_em; }

std::int32_t FontFace::advance(std::uint32_t glyph) const {
  FT_Fixed a = 0;
  if (cut_short() || FT_Get_Advance(impl_->face, glyph, LOAD_FLAGS, &a) != 0 || cut_short()) return 0;
  return static_cast<std::int32_t>(std::clamp<FT_Fixed>(a, INT32_MIN, INT32_MAX));
}

namespace {

struct Walk {
  OutlineSink* sink;
  bool open = false;
};
int ft_move(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->sink->move_to(static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int ft_line(const FT_Vector* to, void* user) {
  static_cast<Walk*>(user)->sink->line_to(static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<Walk*>(user)->sink->quad_to(static_cast<float>(c->x), static_cast<float>(c->y),
                                          static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<Walk*>(user)->sink->cubic_to(static_cast<float>(c1->x), static_cast<float>(c1->y),
                                           static_cast<float>(c2->x), static_cast<float>(c2->y),
                                           static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}

}  // namespace

bool FontFace::outline(std::uint32_t glyph, OutlineSink& sink, GlyphBox& box) const {
  FT_Face f = impl_->face;
  if (cut_short() || FT_Load_Glyph(f, glyph, LOAD_FLAGS) != 0 || cut_short()) return false;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f->glyph->outline.n_points <= 0) return false;
  FT_Outline& o = f->glyph->outline;
  FT_BBox b;
  FT_Outline_Get_CBox(&o, &b);
  box = {static_cast<float>(b.xMin), static_cast<float>(b.yMin), static_cast<float>(b.xMax),
         static_cast<float>(b.yMax)};
  static const FT_Outline_Funcs funcs = {ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
  Walk w{&sink};
  return FT_Outline_Decompose(&o, &funcs, &w) == 0;
}

// ---------------------------------------------------------------- the cache

namespace {

struct CacheEntry {
  std::string path;
  FontBytes bytes;
  bool usable = false;  // the bytes parse as a face (checked once, on the read)
};

struct FontFileCache {
  std::mutex lock;
  std::vector<CacheEntry> entries;
};

FontFileCache& cache() {
  static FontFileCache c;
  return c;
}

// The whole file when it is a regular file within the cap: mapped, or read
// where it cannot be mapped.
FontBytes read_regular_file(const std::string& path) {
  const base::UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!opened) return nullptr;
  const int fd = opened.get();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const std::uint64_t cap = formats::port_choices::FONT_FILE_MAX;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return nullptr;
  if (auto mapped = FontData::map_file(fd, static_cast<std::size_t>(st.st_size), path)) return mapped;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // The file grew while being read: take what fits under the cap.
      if (out.size() >= cap) break;
      out.resize(std::min<std::uint64_t>(cap, out.size() + 65536));
    }
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return std::make_shared<const FontData>(std::move(out));
}

}  // namespace

std::optional<FontBytes> load_font_file(std::string_view path) {
  // Reading and the parse check happen under the lock, so concurrent callers
  // read and check a file once; later calls only look the answer up (a large
  // collection takes a noticeable time to parse).
  FontFileCache& c = cache();
  std::lock_guard guard(c.lock);
  // A file found cut short is read again (and checked again) by the next load.
  std::erase_if(c.entries, [](const CacheEntry& e) { return e.bytes->cut_short(); });
  for (const auto& e : c.entries) {
    if (e.path == path) return e.usable ? std::optional<FontBytes>(e.bytes) : std::nullopt;
  }
  FontBytes bytes = read_regular_file(std::string(path));
  if (!bytes) return std::nullopt;
  const auto face = FontFace::parse(bytes);
  const bool usable = face.has_value();
  // The line calls the file a CJK font only when it is one: a face with kana.
  const bool cjk = usable && (*face)->glyph_index(U'\u3042') != 0;
  base::log::info(FONTS_LOG, "{}: {} ({} KiB)", cjk ? "CJK font" : "font file without Japanese glyphs", path,
                  bytes->size() / 1024);
  c.entries.push_back({std::string(path), bytes, usable});
  return usable ? std::optional<FontBytes>(std::move(bytes)) : std::nullopt;
}

std::optional<FontBytes> find_japanese_font(const std::optional<std::string>& user_path,
                                            std::span<const std::string_view> candidates) {
  if (user_path) {
    if (auto b = load_font_file(*user_path)) return b;
  }
  for (std::string_view p : candidates) {
    if (auto b = load_font_file(p)) return b;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the chain

std::vector<const FontFace*> FontChain::faces() const {
  std::vector<const FontFace*> out;
  out.reserve(pack_faces.size() + 1);
  for (const auto& f : pack_faces) out.push_back(f.get());
  if (dialogue_face) out.push_back(dialogue_face.get());
  return out;
}

FontChain build_font_chain(const std::optional<std::string>& user_path, std::vector<std::vector<std::uint8_t>> pack_files,
                           std::span<const std::string_view> candidates) {
  FontChain chain;
  if (auto bytes = find_japanese_font(user_path, candidates)) {
    if (auto face = FontFace::parse(*bytes)) chain.dialogue_face = std::move(*face);
  }
  if (!chain.dialogue_face)
    base::log::warn(FONTS_LOG, "no Japanese font found (set VELK_FONT); dialogue text stays blank");
  for (auto& file : pack_files) {
    auto face = FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(std::move(file)));
    if (face) {
      chain.pack_faces.push_back(std::move(*face));
    } else {
      base::log::warn(FONTS_LOG, "pack font: {}", face.error());
    }
  }
  return chain;
}

FaceChoice choose_face(std::span<const FontFace* const> faces, char32_t c) {
  if (faces.empty()) return {};
  for (const FontFace* f : faces) {
    if (const std::uint32_t g = f->glyph_index(c); g != 0) return {f, g};
  }
  return {faces.front(), 0};
}

float measure_text_width(std::span<const FontFace* const> faces, std::string_view text, float size) {
  float width = 0;
  if (faces.empty()) return width;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::utf8_next(text, pos);
    const FaceChoice ch = choose_face(faces, c);
    width += static_cast<float>(ch.face->advance(ch.glyph)) * size / static_cast<float>(ch.face->units_per_em());
  }
  return width;
}

float measure_text_width(const FontChain& chain, std::string_view text, float size) {
  const auto faces = chain.faces();
  return measure_text_width(faces, text, size);
}

}  // namespace velk::render
