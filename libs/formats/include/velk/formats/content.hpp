// The content source: every game file the engine uses comes from one opened
// data file of the installed game, the game's archive "velk.dat" or the port's
// pack "velk.pak", read by name. Also the opening of that file from the game
// folder and the translation packs' replacement images.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/errors.hpp"
#include "velk/formats/game_storage.hpp"
#include "velk/formats/pack.hpp"

namespace velk::formats {

inline constexpr std::string_view PACK_FILE_NAME = "velk.pak";
inline constexpr std::string_view ARCHIVE_FILE_NAME = "velk.dat";

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A pack's replacement pictures, built once and then only read (several
// threads may read it at once). Keys are lower-cased: `by_path` holds the
// pictures under "images/" by their path below it (a leading "data/"
// dropped), `by_name` every other picture by its base name.
struct PackImages {
  std::unordered_map<std::string, SharedBytes> by_path;
  std::unordered_map<std::string, SharedBytes> by_name;

  // The look-ups fold the key's ASCII letters to lower case.
  SharedBytes find_by_path(std::string_view key) const;
  SharedBytes find_by_name(std::string_view key) const;
  std::size_t size() const { return by_path.size() + by_name.size(); }
  bool empty() const { return by_path.empty() && by_name.empty(); }
};

// The sites where game text is drawn, each with its own fit rule in a pack.
enum class PackTarget : std::uint8_t { Dialogue = 0, Spell = 1, Ending = 2, MusicRoom = 3, MenuList = 4, MenuDesc = 5 };
// How a translated line that is too wide is made to fit.
enum class FitMode : std::uint8_t { Clip = 0, Shrink = 1, Squeeze = 2, Wrap = 3 };

// The presentation (translation) pack mounted for a session, shared by
// reference counting; content reads use only its image table, which may
// outlive the rest of the record.
struct MountedPack {
  std::string id;
  std::string language;
  std::vector<std::vector<std::uint8_t>> fonts;  // whole font files, main font first
  std::unordered_map<std::string, std::string> texts;  // text key -> translated text (UTF-8)
  std::map<PackTarget, FitMode> targets;
  std::vector<std::string> warnings;
  std::shared_ptr<const PackImages> images;  // none: no pictures
};

// One opened data file, archive or pack; owns it and never changes.
class ContentSource {
 public:
  explicit ContentSource(Archive archive) : file_(std::move(archive)) {}
  explicit ContentSource(Pack pack) : file_(std::move(pack)) {}

  // A member by name, ASCII case ignored. Both kinds report a missing member
  // as ArchiveError NotFound; any other pack failure arrives wrapped as Pack.
  Expected<std::vector<std::uint8_t>, ArchiveError> read(std::string_view name) const;
  // The same bytes without a copy where the source allows one: a view into
  // the pack's decoded frame; an archive member is its own decoded buffer.
  Expected<PackBytes, ArchiveError> read_shared(std::string_view name) const;

  // The names of every file of the opened data, in the container's order.
  const std::vector<std::string>& names() const {
    if (const Archive* a = archive()) return a->names();
    return std::get<Pack>(file_).names();
  }

  const Pack* pack() const { return std::get_if<Pack>(&file_); }
  const Archive* archive() const { return std::get_if<Archive>(&file_); }
  // The game folder's file the data were opened from.
  std::string_view file_name() const { return archive() ? ARCHIVE_FILE_NAME : PACK_FILE_NAME; }

 private:
  std::variant<Archive, Pack> file_;
};

// The World's opened game data.
struct GameContent {
  ContentSource source;
  // Empty for exactly the game's data or an archive; else the verification's digest.
  std::vector<std::uint8_t> data_digest;
  std::shared_ptr<const MountedPack> overrides;
};

// Opens the game folder's data file: "velk.pak" when the folder lists it (in
// any ASCII case), else "velk.dat", never the other after that choice. Polled
// until it finishes; each poll may find the storage's read not ready yet.
class OpenGameData {
 public:
  explicit OpenGameData(std::shared_ptr<GameStorage> storage) : storage_(std::move(storage)) {}

  // Nothing while the data file is still being read, then the opened source
  // or the error (the storage's own, or the archive's or pack's boxed).
  // Polling again after that is a program error.
  std::optional<Expected<ContentSource, Error>> poll();

  // The chosen file name, once the first poll has made the choice.
  std::string_view data_file() const { return data_file_; }

 private:
  enum class State : std::uint8_t { NotStarted, Waiting, Finished };

  std::shared_ptr<GameStorage> storage_;
  State state_ = State::NotStarted;
  std::string_view data_file_;
  std::unique_ptr<StorageRead> read_;
};

// A member with the mounted pack's replacement for it, if any. The member
// itself must exist in the game data: a replacement alone is an error.
struct AssetBytes {
  std::vector<std::uint8_t> bytes;
  SharedBytes replacement;
};
Expected<AssetBytes, Error> read_asset_with_override(const ContentSource& source, const MountedPack* overrides,
                                                     std::string_view name);

// The ending scripts; the index is the ending's number.
inline constexpr std::array<std::string_view, 14> ENDING_FILES = {
    "end00a.end", "end00b.end", "end00c.end", "end01a.end", "end01b.end", "end01c.end",  "end02a.end",
    "end02b.end", "end02c.end", "end03a.end", "end03b.end", "end03c.end", "staff00.end", "staff00b.end",
};

// The text after the last "/" or "\", or the whole path.
std::string_view last_path_component(std::string_view path);
// The ending's number for one of the ending file names, compared exactly
// (case matters here, unlike in the data file's own look-ups).
std::optional<std::size_t> ending_index(std::string_view file_name);

}  // namespace velk::formats
