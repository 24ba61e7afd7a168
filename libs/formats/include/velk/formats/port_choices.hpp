// Constants of the game's formats that are this port's own choice.
//
// The game's files are not available to this project, so the values below
// (scramble parameter sets, header offsets, text masks, checksum seeds) are
// chosen here, once, and every reader, writer and fixture takes them from this
// header. Real game files open only when these equal the game's own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velk/formats/archive.hpp"

namespace velk::formats::port_choices {

// ---- DRVA archive -------------------------------------------------------
// The scramble sets and header offsets below are this port's choice.

// Each header field is stored as its value plus its own offset, wrapping.
inline constexpr std::uint32_t DRVA_COUNT_OFFSET = 0x00A3'1F59;
inline constexpr std::uint32_t DRVA_TABLE_OFFSET_OFFSET = 0x07C4'02E8;
inline constexpr std::uint32_t DRVA_TABLE_SIZE_OFFSET = 0x1B6E'9A43;

inline constexpr ScrambleParams DRVA_HEADER_SCRAMBLE{.block_size = 12, .limit = 12, .key = 0x1B, .step = 0x37};
inline constexpr ScrambleParams DRVA_TABLE_SCRAMBLE{.block_size = 0x80, .limit = 0x3000, .key = 0x99, .step = 0x15};

struct DrvaMemberScramble {
  char letter = 0;  // the fourth byte of an "edz" member head
  ScrambleParams params;
};
inline constexpr DrvaMemberScramble DRVA_MEMBER_SCRAMBLES[] = {
    {'*', {.block_size = 0x40, .limit = 0x2800, .key = 0x4A, .step = 0x3D}},
    {'-', {.block_size = 0x200, .limit = 0x1000, .key = 0x7C, .step = 0x11}},
    {'A', {.block_size = 0x400, .limit = 0x4000, .key = 0xE1, .step = 0x61}},
    {'E', {.block_size = 0x80, .limit = 0x2000, .key = 0x35, .step = 0x47}},
    {'J', {.block_size = 0x400, .limit = 0x7800, .key = 0x1F, .step = 0x19}},
    {'M', {.block_size = 0x100, .limit = 0x1800, .key = 0x58, .step = 0x83}},
    {'T', {.block_size = 0x40, .limit = 0x2800, .key = 0x6D, .step = 0x2B}},
    {'W', {.block_size = 0x1000, .limit = 0x6000, .key = 0xB3, .step = 0xC7}},
};

// ---- MSG dialogue scripts ------------------------------------------------

// Every byte of a dialogue text operand is XORed with this byte; a text ends
// before the first byte equal to it (which would unmask to 0).
inline constexpr std::uint8_t MSG_TEXT_MASK = 0x77;

// ---- ECL interpreter -----------------------------------------------------
// Instructions one script context may run in one frame; reaching it ends the
// frame's instruction loop, so a script that jumps to itself cannot hang.
inline constexpr std::uint32_t ECL_MAX_INSTRUCTIONS_PER_RUN = 65536;

// The name the spell banner shows for the resurrection card (native routine
// 22); Shift-JIS bytes (plain ASCII here).
inline constexpr std::string_view RESURRECTION_CARD_NAME = "Rekindling \"Lantern That Will Not Go Out\"";

// Sprites of a spell card's stage background (scripts from the stage's
// first background script on, in the effects' extra sprite set).
inline constexpr std::size_t SPELL_BACKGROUND_SPRITES = 2;

// ---- ECL spell-card texts -----------------------------------------------

// Each text field of the spell-card instruction is XORed byte by byte with its
// own mask: the card name, the second, third and fourth texts.
inline constexpr std::uint8_t ECL_SPELL_NAME_MASK = 0x4d;
inline constexpr std::uint8_t ECL_SPELL_SECOND_MASK = 0xb2;
inline constexpr std::uint8_t ECL_SPELL_THIRD_MASK = 0x6e;
inline constexpr std::uint8_t ECL_SPELL_FOURTH_MASK = 0x91;

// ---- Score file and replays ---------------------------------------------
// "score.dat": the block scramble over the whole file, and the running XOR
// key over bytes 2 onwards (k = rotl(k + previous plain byte, rotation)).
inline constexpr ScrambleParams SCORE_DAT_SCRAMBLE{.block_size = 0x100, .limit = 0x40000, .key = 0x5C, .step = 0xE1};
inline constexpr std::uint8_t SCORE_DAT_KEY_START = 0x9D;
inline constexpr unsigned SCORE_DAT_KEY_ROTATION = 3;

// Replays: the additive key of byte 21 grows by this step per byte; the
// checksum starts from a fixed value; the stored key is the first draw plus
// an offset.
inline constexpr std::uint8_t REPLAY_SCRAMBLE_STEP = 0x07;
inline constexpr std::uint32_t REPLAY_CHECKSUM_START = 0x3F00'0318;
inline constexpr std::uint8_t REPLAY_KEY_OFFSET = 0x4B;

// Input words reserved for a stage when its recording starts: about 18
// minutes at 60 frames a second; a longer stage grows its list by doubling.
inline constexpr std::size_t REPLAY_STAGE_RESERVED_WORDS = std::size_t{1} << 16;

// The executable size and checksum of version "0100d", written into new
// score files and replays only when the game data brings no version list
// line for it (the list's own numbers win, so the files pass its check).
inline constexpr std::uint32_t VERSION_EXE_SIZE = 0x000B'D000;
inline constexpr std::uint32_t VERSION_EXE_CHECKSUM = 0x5A3C'91E7;

// ---- Enemies -------------------------------------------------------------
// The scatter counts of an enemy's drops come from its script; more items
// than the item pool holds (2096) cannot land, so each count is capped there
// (with one warning) and a broken script cannot stall a frame.
inline constexpr std::int32_t ENEMY_DROP_SCATTER_CAP = 2096;

// ---- VKPK pack ----------------------------------------------------------

// The largest decoded frame a pack may ask for. The raw size comes from the
// file, so it is capped absolutely (never relative to the stored size: a
// frame of repeated bytes is tiny and legitimate); two cached frames and one
// being decoded stay well inside a desktop's memory.
inline constexpr std::uint64_t PACK_FRAME_RAW_MAX = std::uint64_t(256) << 20;

// ---- emission -----------------------------------------------------------

// An effect ring's segment count comes from the effect's values; the game's
// rings use a few dozen, so a ring stops at this many (with one warning).
inline constexpr std::int32_t EFFECT_RING_MAX_SEGMENTS = 1024;

// ---- Audio engine ---------------------------------------------------------

// The most events one millisecond step of the MIDI sequencer applies; the
// rest wait for the next step, so a loop jump onto its own tick or a damaged
// track cannot hold the mixer lock forever.
inline constexpr std::uint32_t MIDI_EVENTS_PER_STEP_MAX = 4096;
// The largest SoundFont file read into memory.
inline constexpr std::uint64_t SOUNDFONT_FILE_MAX = std::uint64_t(1) << 30;
// The largest manifest of the music pack that is read.
inline constexpr std::uint32_t BGM_PACK_MANIFEST_MAX = 16u << 20;

// ---- game text drawing ---------------------------------------------------

// The tallest text band the renderer draws, in texture pixels at scale 1. The
// game's bands are 15 to 32 rows; a taller request is refused with a warning.
inline constexpr std::uint32_t TEXT_BAND_HEIGHT_MAX = 256;
// The largest font file read from disk (a Japanese collection weighs tens of MiB).
inline constexpr std::uint64_t FONT_FILE_MAX = std::uint64_t(128) << 20;
// The most cells one glyph's coverage raster may have; a glyph whose bounding
// box asks for more (a broken font) is not drawn.
inline constexpr std::uint64_t GLYPH_RASTER_CELLS_MAX = std::uint64_t(1) << 23;

}  // namespace velk::formats::port_choices
