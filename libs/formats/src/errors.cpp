/*
 * Turns the format readers' error values into text. Each error type carries a kind plus a few
 * payload fields, and the kind decides which of those fields are read; the others are ignored. The
 * display form is a sentence for people, while the diagnostic form spells out the kind and its
 * fields, with text quoted. Nested errors are rendered by calling the same form on the inner
 * value, so wording flows outward from the innermost failure. The data_file_error overloads build
 * on display, adding the file's name in front and a plain statement of what the failure means
 * behind.
 */
#include "velk/formats/errors.hpp"

#include <fmt/format.h>

namespace velk::formats {
namespace {

// Text fields in the diagnostic form are quoted, with quotes and backslashes escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // The backslash goes in before the character itself, so a"b comes out as "a\"b". Other
    // characters, line breaks included, pass through unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

namespace {

// What a reader's failure means for the file as a whole.
constexpr std::string_view NOT_GAME_DATA = "it is not this game's data file";
constexpr std::string_view DAMAGED = "the file is damaged or cut short";
constexpr std::string_view LACKS_MEMBER = "the game data lacks this file";
constexpr std::string_view UNREADABLE = "the file could not be read";

std::string_view pack_meaning(const PackError& e) {
  switch (e.kind) {
    case PackError::Kind::NotPack:
    case PackError::Kind::Version: return NOT_GAME_DATA;
    case PackError::Kind::NotFound: return LACKS_MEMBER;
    // Takes in BadManifest, ManifestHash, Truncated, Decode and Hash. A kind added later also
    // lands here without a compiler warning, so decide its meaning when adding it.
    default: return DAMAGED;
  }
}

// Joins the three parts in a fixed order: for a file x.dat and pack version 7 the message reads
// "x.dat: unsupported pack version 7; it is not this game's data file".
velk::Error named(std::string_view file, const std::string& text, std::string_view meaning) {
  return velk::Error(fmt::format("{}: {}; {}", file, text, meaning));
}

}  // namespace

velk::Error data_file_error(std::string_view file, const PackError& e) {
  return named(file, e.display(), pack_meaning(e));
}

velk::Error data_file_error(std::string_view file, const ArchiveError& e) {
  switch (e.kind) {
    case ArchiveError::Kind::NotDrva: return named(file, e.display(), NOT_GAME_DATA);
    case ArchiveError::Kind::NotFound: return named(file, e.display(), LACKS_MEMBER);
    // The meaning comes from the inner pack error, not from the archive kind, so a pack failure
    // reads the same whether it arrives wrapped or directly.
    case ArchiveError::Kind::Pack: return named(file, e.display(), pack_meaning(e.pack));
    case ArchiveError::Kind::ReadFailed: return named(file, e.display(), UNREADABLE);
    // Covers BadHeader, BadTable and Truncated: the archive was recognised, but its contents do
    // not hold together.
    default: return named(file, e.display(), DAMAGED);
  }
}

std::string PackError::display() const {
  switch (kind) {
    case Kind::NotPack: return "not a VKPK pack";
    case Kind::Version: return fmt::format("unsupported pack version {}", version);
    case Kind::BadManifest: return fmt::format("bad pack manifest: {}", reason);
    case Kind::ManifestHash: return "pack manifest hash mismatch";
    case Kind::Truncated: return "pack manifest: " + truncated.display();
    case Kind::NotFound: return name + " not in pack";
    case Kind::Decode: return fmt::format("pack frame {}: {}", frame, msg);
    case Kind::Hash: return name + ": decoded bytes do not match the manifest sha256";
  }
  // Every case above returns, so this is reached only by a kind without a case; the result is then
  // an empty string. Leaving out a default lets compilers that check enum switches point at a
  // forgotten kind.
  return {};
}

std::string PackError::diagnostic() const {
  switch (kind) {
    case Kind::NotPack: return "NotPack";
    // Doubled braces are fmt's escape for literal ones: version 7 gives "Version { version: 7 }".
    // The cases built by plain concatenation write single braces.
    case Kind::Version: return fmt::format("Version {{ version: {} }}", version);
    case Kind::BadManifest: return fmt::format("BadManifest {{ reason: {} }}", quoted(reason));
    case Kind::ManifestHash: return "ManifestHash";
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
    case Kind::NotFound: return "NotFound { name: " + quoted(name) + " }";
    case Kind::Decode: return fmt::format("Decode {{ frame: {}, msg: {} }}", frame, quoted(msg));
    case Kind::Hash: return "Hash { name: " + quoted(name) + " }";
  }
  return {};
}

// Compares only the payload that belongs to the kind, so leftover values in unrelated fields
// cannot make two equal errors differ. A new kind with a payload needs its own case, or the
// default would ignore that payload.
bool PackError::operator==(const PackError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Version: return version == o.version;
    // The view makes this a comparison of characters, whatever storage holds the text on either
    // side.
    case Kind::BadManifest: return std::string_view(reason) == o.reason;
    case Kind::Truncated: return truncated == o.truncated;
    case Kind::NotFound:
    case Kind::Hash: return name == o.name;
    case Kind::Decode: return frame == o.frame && msg == o.msg;
    default: return true;
  }
}

std::string ArchiveError::display() const {
  switch (kind) {
    case Kind::NotDrva: return "not a DRVA archive";
    // The offset is shown in hexadecimal with its prefix here and in decimal in the diagnostic
    // form: 4096 appears as 0x1000 and as 4096.
    case Kind::BadHeader: return fmt::format("bad DRVA header (count {}, table offset {:#x})", count, table_off);
    case Kind::BadTable: return "bad table";
    case Kind::NotFound: return name + " not in archive";
    case Kind::Truncated: return "archive table: " + truncated.display();
    // Passed on without a prefix, since the pack's own wording already says what failed.
    case Kind::Pack: return pack.display();
    case Kind::ReadFailed: return "archive read failed: " + name;
  }
  return {};
}

std::string ArchiveError::diagnostic() const {
  switch (kind) {
    case Kind::NotDrva: return "NotDrva";
    case Kind::BadHeader: return fmt::format("BadHeader {{ count: {}, table_off: {} }}", count, table_off);
    case Kind::BadTable: return "BadTable";
    case Kind::NotFound: return "NotFound { name: " + quoted(name) + " }";
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
    case Kind::Pack: return "Pack(" + pack.diagnostic() + ")";
    // This kind keeps its failure text in the name field, hence the different label from NotFound.
    case Kind::ReadFailed: return "ReadFailed { text: " + quoted(name) + " }";
  }
  return {};
}

bool ArchiveError::operator==(const ArchiveError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::BadHeader: return count == o.count && table_off == o.table_off;
    case Kind::NotFound:
    case Kind::ReadFailed: return name == o.name;
    case Kind::Truncated: return truncated == o.truncated;
    // Recurses into the pack comparison, so two wrapped errors match only when their inner kinds
    // and relevant payloads do.
    case Kind::Pack: return pack == o.pack;
    default: return true;
  }
}

std::string AnmError::display() const {
  switch (kind) {
    case Kind::BadVktxMagic: return "bad VKTX magic";
    case Kind::UnknownVktxFormat: return fmt::format("unknown VKTX format {}", format);
    case Kind::VersionMismatch: return "anm version mismatch";
    // Both truncation kinds use the same inner field; only the prefix tells a cut texture from a
    // cut entry.
    case Kind::Truncated: return "vktx texture: " + truncated.display();
    case Kind::EntryTruncated: return "anm entry: " + truncated.display();
    case Kind::TooLarge: return "anm file expands beyond its size cap";
  }
  return {};
}

std::string AnmError::diagnostic() const {
  switch (kind) {
    case Kind::BadVktxMagic: return "BadVktxMagic";
    case Kind::UnknownVktxFormat: return fmt::format("UnknownVktxFormat {{ format: {} }}", format);
    case Kind::VersionMismatch: return "VersionMismatch";
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
    case Kind::EntryTruncated: return "EntryTruncated(" + truncated.diagnostic() + ")";
    case Kind::TooLarge: return "TooLarge";
  }
  return {};
}

std::string EclError::display() const {
  switch (kind) {
    case Kind::NotEcl: return "not an ECL file";
    case Kind::BadTimeline: return fmt::format("timeline {}: bad offset {:#x}", timeline, offset);
    case Kind::SubTableTruncated: return "sub table truncated";
    case Kind::BadSub: return fmt::format("sub {}: bad offset {:#x}", sub, offset);
  }
  return {};
}

std::string EclError::diagnostic() const {
  switch (kind) {
    case Kind::NotEcl: return "NotEcl";
    // Positional form, index first and offset second in decimal: timeline 2 at offset 64 gives
    // "BadTimeline(2, 64)", where display shows 0x40.
    case Kind::BadTimeline: return fmt::format("BadTimeline({}, {})", timeline, offset);
    case Kind::SubTableTruncated: return "SubTableTruncated";
    case Kind::BadSub: return fmt::format("BadSub({}, {})", sub, offset);
  }
  return {};
}

std::string MsgError::display() const {
  switch (kind) {
    case Kind::TooShort: return "msg file too short";
    case Kind::TableTruncated: return "msg entry table truncated";
    case Kind::OffsetOutOfRange: return "msg entry offset out of range";
  }
  return {};
}

std::string MsgError::diagnostic() const {
  switch (kind) {
    case Kind::TooShort: return "TooShort";
    case Kind::TableTruncated: return "TableTruncated";
    case Kind::OffsetOutOfRange: return "OffsetOutOfRange";
  }
  return {};
}

std::string StdFileError::display() const {
  switch (kind) {
    case Kind::Truncated: return "std: " + truncated.display();
    // The size is decimal and the position hexadecimal, so the two numbers are not formatted
    // alike.
    case Kind::QuadSize: return fmt::format("std: quad record size {} at {:#x}", size, at);
    case Kind::Instance: return fmt::format("std: instance of object {}", object);
    case Kind::QuadLimit: return fmt::format("std: object at {:#x} has more quads than the file holds", at);
  }
  return {};
}

std::string StdFileError::diagnostic() const {
  switch (kind) {
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
    case Kind::QuadSize: return fmt::format("QuadSize {{ size: {}, at: {} }}", size, at);
    case Kind::Instance: return fmt::format("Instance {{ object: {} }}", object);
    case Kind::QuadLimit: return fmt::format("QuadLimit {{ at: {} }}", at);
  }
  return {};
}

std::string ShtError::display() const {
  switch (kind) {
    case Kind::Truncated: return "sht: " + truncated.display();
    case Kind::Unterminated: return fmt::format("sht: unterminated level {}", level);
  }
  return {};
}

std::string ShtError::diagnostic() const {
  switch (kind) {
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
    case Kind::Unterminated: return fmt::format("Unterminated {{ level: {} }}", level);
  }
  return {};
}

std::string ImageSniffError::display() const {
  // A two-way choice: any kind other than Format is reported as a truncated header.
  return kind == Kind::Format ? "not a png or jpeg image" : "image header truncated";
}

std::string ImageSniffError::diagnostic() const { return kind == Kind::Format ? "Format" : "Truncated"; }

std::string MidiError::display() const {
  switch (kind) {
    // read_midi_file uses this kind for several causes: input under four bytes, an unknown
    // identifier, a RIFF wrapper without a usable data chunk, and a header that is absent or
    // refused.
    case Kind::NotMidi: return "not a MIDI file";
    case Kind::Smpte: return "SMPTE timing is not used by velk";
    // Reported only after the tracks have been collected, whereas timecode timing is refused
    // before any track is read.
    case Kind::ZeroDivision: return "division 0";
  }
  return {};
}

std::string ReplayError::display() const {
  switch (kind) {
    case Kind::NotReplay: return "not a velk replay";
    case Kind::Size: return "replay size";
    case Kind::Checksum: return "replay checksum";
    case Kind::TooShort: return "replay too short";
    case Kind::SlowMode: return "replay recorded in slow mode";
    case Kind::ExeCheck: return "replay exe check";
    case Kind::StageRecord: return fmt::format("replay stage {} record", stage);
    // The inner error supplies the detail, and the prefix names the format being read.
    case Kind::Truncated: return "replay: " + truncated.display();
  }
  return {};
}

std::string ReplayError::diagnostic() const {
  switch (kind) {
    case Kind::NotReplay: return "NotReplay";
    case Kind::Size: return "Size";
    case Kind::Checksum: return "Checksum";
    case Kind::TooShort: return "TooShort";
    case Kind::SlowMode: return "SlowMode";
    case Kind::ExeCheck: return "ExeCheck";
    case Kind::StageRecord: return fmt::format("StageRecord {{ stage: {} }}", stage);
    case Kind::Truncated: return "Truncated(" + truncated.diagnostic() + ")";
  }
  return {};
}

std::string ScoreDatError::display() const {
  switch (kind) {
    case Kind::TooSmall: return "score.dat too small";
    case Kind::Checksum: return "score.dat checksum";
    case Kind::Header: return "score.dat header";
    case Kind::ExeCheck: return "score.dat exesumcheck error";
    case Kind::EmptyChunk: return "score.dat: empty chunk";
    case Kind::NoHeaderChunk: return "score.dat: no VKSK chunk";
    // Unlike the fixed texts above, this one depends on the inner error, which must be filled in
    // whenever this kind is set.
    case Kind::Truncated: return "score.dat: " + truncated.display();
  }
  return {};
}

}  // namespace velk::formats
