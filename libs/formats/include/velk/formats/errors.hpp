// The error values of the game-data and save-format readers, one small type
// per format. Each has the variant (`kind`) with its fields, `display()` (the
// one-line text the user sees, lower case, no final full stop), `diagnostic()`
// (the variant's name and fields, for logs and test failures) and `cause()`
// (the nested Truncated, where the variant wraps one). The display texts are
// part of the program's vocabulary: callers add prefixes, never parse them.
#pragma once

#include <cstdint>
#include <string>

#include "velk/base/byte_reader.hpp"
#include "velk/base/error.hpp"

namespace velk::formats {

using base::Truncated;

class PackError {
 public:
  enum class Kind : std::uint8_t { NotPack, Version, BadManifest, ManifestHash, Truncated, NotFound, Decode, Hash };

  Kind kind = Kind::NotPack;
  std::uint32_t version = 0;         // Version
  const char* reason = "";           // BadManifest: one of the nine static check names
  base::Truncated truncated;         // Truncated
  std::string name;                  // NotFound, Hash
  std::uint32_t frame = 0;           // Decode
  std::string msg;                   // Decode

  static PackError not_pack() { return {}; }
  static PackError unsupported_version(std::uint32_t v) { PackError e; e.kind = Kind::Version; e.version = v; return e; }
  static PackError bad_manifest(const char* reason) { PackError e; e.kind = Kind::BadManifest; e.reason = reason; return e; }
  static PackError manifest_hash() { PackError e; e.kind = Kind::ManifestHash; return e; }
  static PackError from(base::Truncated t) { PackError e; e.kind = Kind::Truncated; e.truncated = t; return e; }
  static PackError not_found(std::string n) { PackError e; e.kind = Kind::NotFound; e.name = std::move(n); return e; }
  static PackError decode(std::uint32_t frame, std::string msg) { PackError e; e.kind = Kind::Decode; e.frame = frame; e.msg = std::move(msg); return e; }
  static PackError hash(std::string n) { PackError e; e.kind = Kind::Hash; e.name = std::move(n); return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return kind == Kind::Truncated ? &truncated : nullptr; }
  bool operator==(const PackError& o) const;
};

class ArchiveError {
 public:
  // ReadFailed: a file read in place could not give the bytes (cut short
  // since it was opened, or the system's read failed).
  enum class Kind : std::uint8_t { NotDrva, BadHeader, BadTable, NotFound, Truncated, Pack, ReadFailed };

  Kind kind = Kind::NotDrva;
  std::int32_t count = 0;        // BadHeader
  std::uint64_t table_off = 0;   // BadHeader
  std::string name;              // NotFound; ReadFailed: the storage's text
  base::Truncated truncated;     // Truncated
  PackError pack;                // Pack

  static ArchiveError not_drva() { return {}; }
  static ArchiveError bad_header(std::int32_t count, std::uint64_t table_off) { ArchiveError e; e.kind = Kind::BadHeader; e.count = count; e.table_off = table_off; return e; }
  static ArchiveError bad_table() { ArchiveError e; e.kind = Kind::BadTable; return e; }
  static ArchiveError not_found(std::string n) { ArchiveError e; e.kind = Kind::NotFound; e.name = std::move(n); return e; }
  static ArchiveError read_failed(std::string text) { ArchiveError e; e.kind = Kind::ReadFailed; e.name = std::move(text); return e; }
  static ArchiveError from(base::Truncated t) { ArchiveError e; e.kind = Kind::Truncated; e.truncated = t; return e; }
  // A pack failure reaches the content source's callers in the archive's type;
  // a name missing from a pack becomes NotFound there.
  static ArchiveError from(PackError p) {
    if (p.kind == PackError::Kind::NotFound) return not_found(std::move(p.name));
    ArchiveError e; e.kind = Kind::Pack; e.pack = std::move(p); return e;
  }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const {
    if (kind == Kind::Truncated) return &truncated;
    if (kind == Kind::Pack) return pack.cause();
    return nullptr;
  }
  bool operator==(const ArchiveError& o) const;
};

class AnmError {
 public:
  // The last three are this port's additions for damaged files: a VKTX block
  // whose pixel data is cut short, an entry whose header, tables, records or
  // scripts run past the end of the file, and a file whose overlapping entries
  // would expand into far more memory than the file holds.
  enum class Kind : std::uint8_t { BadVktxMagic, UnknownVktxFormat, VersionMismatch, Truncated, EntryTruncated, TooLarge };

  Kind kind = Kind::BadVktxMagic;
  std::uint16_t format = 0;     // UnknownVktxFormat
  base::Truncated truncated;    // Truncated, EntryTruncated

  static AnmError bad_vktx_magic() { return {}; }
  static AnmError unknown_vktx_format(std::uint16_t f) { AnmError e; e.kind = Kind::UnknownVktxFormat; e.format = f; return e; }
  static AnmError version_mismatch() { AnmError e; e.kind = Kind::VersionMismatch; return e; }
  static AnmError from(base::Truncated t) { AnmError e; e.kind = Kind::Truncated; e.truncated = t; return e; }
  static AnmError entry_truncated(base::Truncated t) { AnmError e; e.kind = Kind::EntryTruncated; e.truncated = t; return e; }
  static AnmError too_large() { AnmError e; e.kind = Kind::TooLarge; return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const {
    return kind == Kind::Truncated || kind == Kind::EntryTruncated ? &truncated : nullptr;
  }
  bool operator==(const AnmError& o) const = default;
};

class EclError {
 public:
  enum class Kind : std::uint8_t { NotEcl, BadTimeline, SubTableTruncated, BadSub };

  Kind kind = Kind::NotEcl;
  std::uint64_t timeline = 0;  // BadTimeline
  std::uint64_t sub = 0;       // BadSub
  std::uint64_t offset = 0;    // BadTimeline (64-bit), BadSub (32-bit)

  static EclError not_ecl() { return {}; }
  static EclError bad_timeline(std::uint64_t t, std::uint64_t off) { EclError e; e.kind = Kind::BadTimeline; e.timeline = t; e.offset = off; return e; }
  static EclError sub_table_truncated() { EclError e; e.kind = Kind::SubTableTruncated; return e; }
  static EclError bad_sub(std::uint64_t s, std::uint32_t off) { EclError e; e.kind = Kind::BadSub; e.sub = s; e.offset = off; return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return nullptr; }
  bool operator==(const EclError& o) const = default;
};

class MsgError {
 public:
  enum class Kind : std::uint8_t { TooShort, TableTruncated, OffsetOutOfRange };
  Kind kind = Kind::TooShort;

  static MsgError too_short() { return {}; }
  static MsgError table_truncated() { return {Kind::TableTruncated}; }
  static MsgError offset_out_of_range() { return {Kind::OffsetOutOfRange}; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return nullptr; }
  bool operator==(const MsgError& o) const = default;
};

class StdFileError {
 public:
  // QuadLimit is this port's addition: object offsets that repeat or quad
  // chains that overlap would walk more quad records than the file can hold.
  enum class Kind : std::uint8_t { Truncated, QuadSize, Instance, QuadLimit };

  Kind kind = Kind::Truncated;
  base::Truncated truncated;   // Truncated
  std::uint64_t size = 0;      // QuadSize
  std::uint64_t at = 0;        // QuadSize, QuadLimit (the object's offset)
  std::int16_t object = 0;     // Instance

  static StdFileError from(base::Truncated t) { StdFileError e; e.truncated = t; return e; }
  static StdFileError quad_size(std::uint64_t size, std::uint64_t at) { StdFileError e; e.kind = Kind::QuadSize; e.size = size; e.at = at; return e; }
  static StdFileError instance(std::int16_t object) { StdFileError e; e.kind = Kind::Instance; e.object = object; return e; }
  static StdFileError quad_limit(std::uint64_t at) { StdFileError e; e.kind = Kind::QuadLimit; e.at = at; return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return kind == Kind::Truncated ? &truncated : nullptr; }
  bool operator==(const StdFileError& o) const = default;
};

class ShtError {
 public:
  enum class Kind : std::uint8_t { Truncated, Unterminated };

  Kind kind = Kind::Truncated;
  base::Truncated truncated;  // Truncated
  std::uint64_t level = 0;    // Unterminated

  static ShtError from(base::Truncated t) { ShtError e; e.truncated = t; return e; }
  static ShtError unterminated(std::uint64_t level) { ShtError e; e.kind = Kind::Unterminated; e.level = level; return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return kind == Kind::Truncated ? &truncated : nullptr; }
  bool operator==(const ShtError& o) const = default;
};

class ImageSniffError {
 public:
  enum class Kind : std::uint8_t { Format, Truncated };
  Kind kind = Kind::Format;

  static ImageSniffError format() { return {}; }
  static ImageSniffError truncated() { return {Kind::Truncated}; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return nullptr; }
  bool operator==(const ImageSniffError& o) const = default;
};

// Only displayed: no diagnostic form, no cause.
class MidiError {
 public:
  enum class Kind : std::uint8_t { NotMidi, Smpte, ZeroDivision };
  Kind kind = Kind::NotMidi;

  static MidiError not_midi() { return {}; }
  static MidiError smpte() { return {Kind::Smpte}; }
  static MidiError zero_division() { return {Kind::ZeroDivision}; }

  std::string display() const;
  bool operator==(const MidiError& o) const = default;
};

class ReplayError {
 public:
  enum class Kind : std::uint8_t { NotReplay, Size, Checksum, TooShort, SlowMode, ExeCheck, StageRecord, Truncated };

  Kind kind = Kind::NotReplay;
  std::uint64_t stage = 0;    // StageRecord
  base::Truncated truncated;  // Truncated

  static ReplayError not_replay() { return {}; }
  static ReplayError size() { ReplayError e; e.kind = Kind::Size; return e; }
  static ReplayError checksum() { ReplayError e; e.kind = Kind::Checksum; return e; }
  static ReplayError too_short() { ReplayError e; e.kind = Kind::TooShort; return e; }
  static ReplayError slow_mode() { ReplayError e; e.kind = Kind::SlowMode; return e; }
  static ReplayError exe_check() { ReplayError e; e.kind = Kind::ExeCheck; return e; }
  static ReplayError stage_record(std::uint64_t s) { ReplayError e; e.kind = Kind::StageRecord; e.stage = s; return e; }
  static ReplayError from(base::Truncated t) { ReplayError e; e.kind = Kind::Truncated; e.truncated = t; return e; }

  std::string display() const;
  std::string diagnostic() const;
  const base::Truncated* cause() const { return kind == Kind::Truncated ? &truncated : nullptr; }
  bool operator==(const ReplayError& o) const = default;
};

// Only displayed: no diagnostic form.
class ScoreDatError {
 public:
  enum class Kind : std::uint8_t { TooSmall, Checksum, Header, ExeCheck, EmptyChunk, NoHeaderChunk, Truncated };

  Kind kind = Kind::TooSmall;
  base::Truncated truncated;  // Truncated

  static ScoreDatError too_small() { return {}; }
  static ScoreDatError checksum() { ScoreDatError e; e.kind = Kind::Checksum; return e; }
  static ScoreDatError header() { ScoreDatError e; e.kind = Kind::Header; return e; }
  static ScoreDatError exe_check() { ScoreDatError e; e.kind = Kind::ExeCheck; return e; }
  static ScoreDatError empty_chunk() { ScoreDatError e; e.kind = Kind::EmptyChunk; return e; }
  static ScoreDatError no_header_chunk() { ScoreDatError e; e.kind = Kind::NoHeaderChunk; return e; }
  static ScoreDatError from(base::Truncated t) { ScoreDatError e; e.kind = Kind::Truncated; e.truncated = t; return e; }

  std::string display() const;
  const base::Truncated* cause() const { return kind == Kind::Truncated ? &truncated : nullptr; }
  bool operator==(const ScoreDatError& o) const = default;
};

// Boxes a reader's error into the program's general error value, keeping its
// display text and its Truncated cause.
template <class E>
velk::Error box(const E& e) {
  if constexpr (requires { e.cause(); }) {
    if (const base::Truncated* t = e.cause()) return velk::Error(e.display(), velk::Error(t->display()));
  }
  return velk::Error(e.display());
}

// A data file's reader error as it reaches the user: the file's name, the
// reader's own text, and what it means, as "velk.dat: not a DRVA archive; it
// is not this game's data file".
velk::Error data_file_error(std::string_view file, const ArchiveError& e);
velk::Error data_file_error(std::string_view file, const PackError& e);

}  // namespace velk::formats
