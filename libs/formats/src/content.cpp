// The content source, the opening of the game's data file and replacement images.
#include "velk/formats/content.hpp"

#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk::formats {

namespace {
// Only the key is lower-cased here, so the map's own keys must already be lower-case to be found.
// Null means no image.
SharedBytes find_lower(const std::unordered_map<std::string, SharedBytes>& map, std::string_view key) {
  if (map.empty()) return nullptr;
  auto it = map.find(base::ascii_lower(key));
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

SharedBytes PackImages::find_by_path(std::string_view key) const { return find_lower(by_path, key); }
SharedBytes PackImages::find_by_name(std::string_view key) const { return find_lower(by_name, key); }

Expected<std::vector<std::uint8_t>, ArchiveError> ContentSource::read(std::string_view name) const {
  // A null archive() is taken to mean that file_ holds a Pack; the get would throw otherwise. Pack
  // errors are converted, so callers handle one error type.
  if (const Archive* a = archive()) return a->read(name);
  auto bytes = std::get<Pack>(file_).read(name);
  if (!bytes) return fail(ArchiveError::from(std::move(bytes.error())));
  return std::move(*bytes);
}

Expected<PackBytes, ArchiveError> ContentSource::read_shared(std::string_view name) const {
  if (const Archive* a = archive()) {
    auto bytes = a->read(name);
    if (!bytes) return fail(std::move(bytes.error()));
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    // The view is taken before owned is moved from. It stays valid afterwards because moving the
    // shared_ptr does not move the vector it points to.
    const std::span<const std::uint8_t> view(*owned);
    return PackBytes{std::move(owned), view};
  }
  auto view = std::get<Pack>(file_).read_shared(name);
  if (!view) return fail(ArchiveError::from(std::move(view.error())));
  return std::move(*view);
}

// Call until it gives a value: an empty optional means the read is still under way. The single
// result, success or error, moves the state to Finished, and a further call panics. Storage that
// can open the archive in place finishes in the first call; otherwise the whole file is read and
// later calls continue in Waiting.
std::optional<Expected<ContentSource, Error>> OpenGameData::poll() {
  switch (state_) {
    case State::NotStarted: {
      data_file_ = ARCHIVE_FILE_NAME;
      for (const std::string& name : storage_->list()) {
        // A pack is preferred over the archive whenever the folder lists both, in either order.
        if (base::ascii_iequals(name, PACK_FILE_NAME)) data_file_ = PACK_FILE_NAME;
      }
      // The literal lower-case name is read, whatever case the folder lists.
      // An archive is read in place where the storage allows, so the file's
      // bytes are never all in memory at once.
      if (data_file_ == ARCHIVE_FILE_NAME) {
        if (auto file = storage_->open_file(data_file_)) {
          state_ = State::Finished;
          auto archive = Archive::open(std::move(file));
          if (!archive) return Expected<ContentSource, Error>(fail(data_file_error(data_file_, archive.error())));
          return Expected<ContentSource, Error>(ContentSource(std::move(*archive)));
        }
      }
      read_ = read_game_file(*storage_, data_file_);
      state_ = State::Waiting;
      [[fallthrough]];
    }
    case State::Waiting: {
      std::optional<StorageResult> bytes = read_->poll();
      if (!bytes) return std::nullopt;
      state_ = State::Finished;
      // bytes holds the result by value, so the read can be released before the file is parsed.
      read_.reset();
      if (!*bytes) return Expected<ContentSource, Error>(fail(std::move(bytes->error())));
      if (data_file_ == PACK_FILE_NAME) {
        auto pack = Pack::open(std::move(**bytes));
        if (!pack) return Expected<ContentSource, Error>(fail(data_file_error(data_file_, pack.error())));
        return Expected<ContentSource, Error>(ContentSource(std::move(*pack)));
      }
      auto archive = Archive::open(std::move(**bytes));
      if (!archive) return Expected<ContentSource, Error>(fail(data_file_error(data_file_, archive.error())));
      return Expected<ContentSource, Error>(ContentSource(std::move(*archive)));
    }
    case State::Finished: break;
  }
  base::panic("game data open polled after it finished");
}

Expected<AssetBytes, Error> read_asset_with_override(const ContentSource& source, const MountedPack* overrides,
                                                     std::string_view name) {
  AssetBytes out;
  // The replacement goes along with the original bytes, not instead of them: a name missing from
  // the source is an error even when an image exists for it.
  if (overrides != nullptr && overrides->images) out.replacement = overrides->images->find_by_name(name);
  auto bytes = source.read(name);
  if (!bytes) return fail(box(bytes.error()));
  out.bytes = std::move(*bytes);
  return out;
}

std::string_view last_path_component(std::string_view path) {
  // Either kind of slash separates, and a path that ends in one gives an empty name: "a/b" gives
  // "b" and "a/" gives nothing.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::optional<std::size_t> ending_index(std::string_view file_name) {
  // The match is exact, including case.
  for (std::size_t i = 0; i < ENDING_FILES.size(); ++i) {
    if (ENDING_FILES[i] == file_name) return i;
  }
  return std::nullopt;
}

}  // namespace velk::formats
