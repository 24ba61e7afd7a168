// The result screen's sprites of the synthetic game folder ("result00.anm"):
// its 72 scripts show the words of its menus, the replay question and the
// score panel's labels, each answering the interrupts the screen sends it,
// and place the lists the screen writes as text lines (the high scores, the
// spell cards and the replay slots).
#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/picture.hpp"

namespace velk::testing {
namespace {

// The menus' words in the order of the screen's VMs 0 to 39 (the top menu,
// the five difficulties, the six spell-card groups, the twelve shot types and
// the thirteen character columns), then Yes (VM 50) and No (VM 51).
constexpr std::array<std::string_view, 42> WORDS = {
    "High Scores", "Spell Cards", "Statistics", "Exit",
    "Easy", "Normal", "Hard", "Lunatic", "Extra",
    "Easy", "Normal", "Hard", "Lunatic", "Extra", "All Cards",
    "Ar & Ve", "Co & Ln", "Ta & Ol", "Hz & We", "Arlen", "Veska", "Corra", "Linnet", "Tamsin", "Oriel", "Hazel", "Wenna",
    "Ar & Ve", "Co & Ln", "Ta & Ol", "Hz & We", "Arlen", "Veska", "Corra", "Linnet", "Tamsin", "Oriel", "Hazel", "Wenna", "All",
    "Yes", "No"};
// Sprites are numbered in the order of the sheet's table: 0 a blank cell,
// then the words' 128x16 boxes, except that sprite 32 is the spell-card
// list's row bar, which the screen stretches across each row; then the
// messages and the score panel.
constexpr std::uint32_t ROW_BAR_SPRITE = 32;
constexpr std::uint32_t BLANK_SPRITE = 0;
constexpr std::uint32_t word_sprite(std::uint32_t w) { return w + 1 < ROW_BAR_SPRITE ? w + 1 : w + 2; }

// The replay question's messages (256x16 boxes) and the VMs that show them.
struct Message {
  std::uint32_t vm;
  std::string_view text;
  std::int32_t shown_by;
};
constexpr std::array<Message, 5> MESSAGES = {{{52, "Save the replay?", 11},
                                              {53, "Overwrite this replay?", 13},
                                              {54, "Continues were used: no replay", 14},
                                              {49, "Replays are not being saved", 19},
                                              {42, "Enter your name", 17}}};
constexpr std::uint32_t MESSAGE_SPRITES = 44;

// The score panel's row labels, right-aligned beside the numbers the screen
// writes 210 pixels right of VM 71, one row every 22 pixels from 32 down.
constexpr std::array<std::string_view, 8> PANEL_LABELS = {"Score",   "Difficulty", "Progress", "Continues",
                                                          "Misses",  "",           "",         "Slow-down"};
constexpr std::uint32_t PANEL_SPRITE = MESSAGE_SPRITES + 5;

const Rgba LIT{255, 240, 160, 255}, DIM{150, 150, 170, 255};

// Where the list panel (VM 40) puts the lists, and where it waits, off the
// screen, while no list is open: the screen writes them only while it is
// left of x 640.
constexpr float LIST_X = 32.0f, LIST_Y = 96.0f, AWAY_X = 700.0f;

// The script pieces: each interrupt label leads to a body that ends waiting
// for the next interrupt.
AnmAssembler& labels(AnmAssembler& a, std::initializer_list<std::int32_t> interrupts) {
  for (std::int32_t n : interrupts) a.op(21, 0, {n});
  return a;
}
AnmAssembler& show(AnmAssembler& a, float x, float y, Rgba c) {
  return a.op(6, 0, {x, y, 0.0f}).op(9, 0, {std::int32_t{c.r}, std::int32_t{c.g}, std::int32_t{c.b}}).op(28, 0, {1}).op(20, 0);
}
AnmAssembler& hide(AnmAssembler& a) { return a.op(28, 0, {0}).op(20, 0); }

// A hidden sprite at a place, deaf to interrupts.
Bytes placed(std::uint32_t sprite, float x, float y) {
  return AnmAssembler().op(3, 0, {static_cast<std::int32_t>(sprite)}).op(6, 0, {x, y, 0.0f}).op(28, 0, {0}).op(20, 0).end().take();
}

// A menu word. The top menu is a bar across the top, shown from the screen's
// start; the other menus share a column on the left, where a menu shows
// while it is the running one; its chosen word moves up beside the top bar
// (`header`), as does the shot type or column a list shows.
Bytes menu_word(std::uint32_t vm, std::uint32_t index, std::optional<float> header) {
  AnmAssembler a;
  a.op(3, 0, {static_cast<std::int32_t>(word_sprite(vm))});
  if (!header) {
    const float x = 104.0f + 144.0f * static_cast<float>(index), y = 40.0f;
    a.op(6, 0, {x, y, 0.0f}).op(28, 0, {0}).op(20, 0);
    show(labels(a, {1, 21, 22}), x, y, DIM);
    show(labels(a, {20, 23}), x, y, LIT);
    hide(labels(a, {2}));
    return a.end().take();
  }
  const float x = 96.0f, y = 104.0f + 18.0f * static_cast<float>(index);
  a.op(6, 0, {x, y, 0.0f}).op(28, 0, {0}).op(20, 0);
  show(labels(a, {20}), x, y, LIT);
  show(labels(a, {21, 22}), x, y, DIM);
  show(labels(a, {23, 25}), *header, 72.0f, LIT);
  hide(labels(a, {1, 2, 3, 4, 5, 6, 7, 8, 24}));
  return a.end().take();
}

AnmEntrySpec result_entry() {
  AnmEntrySpec e;
  e.name = "data/result00.png";
  e.width = 512;
  e.height = 512;
  Picture pic(512, 512);
  e.sprites.resize(PANEL_SPRITE + 1);
  auto sprite = [&](std::uint32_t id, float x, float y, float w, float h) { e.sprites[id] = {id, x, y, w, h}; };
  sprite(BLANK_SPRITE, 496.0f, 496.0f, 16.0f, 16.0f);
  for (std::uint32_t w = 0; w < WORDS.size(); ++w) {
    const float x = 128.0f * static_cast<float>(w % 4), y = 16.0f * static_cast<float>(w / 4);
    sprite(word_sprite(w), x, y, 128.0f, 16.0f);
    // White words, coloured by the scripts (and by the screen for Yes and No).
    pic.text_centred(WORDS[w], x + 64.0f, y + 8.0f, 14.0f, {255, 255, 255, 255});
  }
  for (std::uint32_t m = 0; m < MESSAGES.size(); ++m) {
    const float y = 192.0f + 16.0f * static_cast<float>(m);
    sprite(MESSAGE_SPRITES + m, 0.0f, y, 256.0f, 16.0f);
    pic.text_centred(MESSAGES[m].text, 128.0f, y + 8.0f, 14.0f, {255, 255, 255, 255});
  }
  sprite(PANEL_SPRITE, 256.0f, 192.0f, 208.0f, 208.0f);
  pic.box(256.0f, 192.0f, 208.0f, 208.0f, {10, 10, 30, 150});
  for (std::size_t k = 0; k < PANEL_LABELS.size(); ++k) {
    const float y = 192.0f + 32.0f + 22.0f * static_cast<float>(k);
    pic.text(PANEL_LABELS[k], 256.0f + 196.0f - pic.text_width(PANEL_LABELS[k], 14.0f), y, 14.0f, {200, 220, 255, 255});
  }
  sprite(ROW_BAR_SPRITE, 0.0f, 400.0f, 256.0f, 32.0f);
  pic.box(0.0f, 402.0f, 256.0f, 28.0f, {20, 20, 60, 140});
  pic.box(0.0f, 429.0f, 256.0f, 1.0f, {120, 140, 220, 200});

  for (std::uint32_t k = 0; k < 72; ++k) {
    Bytes script;
    if (k < 4) {
      script = menu_word(k, k, std::nullopt);
    } else if (k < 40) {
      // The difficulties and spell-card groups head a list on the left of
      // the top bar's second half, the shot types and columns on its right.
      const bool second = k >= 15;
      const std::uint32_t first = k < 9 ? 4 : k < 15 ? 9 : k < 27 ? 15 : 27;
      script = menu_word(k, k - first, second ? 392.0f : 248.0f);
    } else if (k == 40) {
      AnmAssembler a;
      a.op(3, 0, {static_cast<std::int32_t>(BLANK_SPRITE)}).op(6, 0, {AWAY_X, LIST_Y, 0.0f}).op(28, 0, {0}).op(20, 0);
      labels(a, {3, 4, 5, 6, 7, 8, 10}).op(6, 0, {LIST_X, LIST_Y, 0.0f}).op(20, 0);
      labels(a, {1, 2}).op(6, 0, {AWAY_X, LIST_Y, 0.0f}).op(20, 0);
      script = a.end().take();
    } else if (k == 50 || k == 51) {
      AnmAssembler a;
      const float x = k == 50 ? 256.0f : 384.0f, y = 400.0f;
      a.op(3, 0, {static_cast<std::int32_t>(word_sprite(40 + (k - 50)))}).op(6, 0, {x, y, 0.0f}).op(28, 0, {0}).op(20, 0);
      show(labels(a, {11, 13}), x, y, DIM);
      hide(labels(a, {2, 12, 14, 17, 19}));
      script = a.end().take();
    } else if (k == 55) {
      script = placed(BLANK_SPRITE, 96.0f, 84.0f);  // the replay slots' header line
    } else if (k >= 56 && k <= 70) {
      script = placed(BLANK_SPRITE, 96.0f, 102.0f + 16.0f * static_cast<float>(k - 56));
    } else if (k == 71) {
      // The score panel: its labels, and the numbers beside them, fade in
      // and out with it.
      AnmAssembler a;
      a.op(3, 0, {static_cast<std::int32_t>(PANEL_SPRITE)}).op(22, 0).op(6, 0, {100.0f, 110.0f, 0.0f}).op(8, 0, {0}).op(28, 0, {0});
      a.op(20, 0);
      labels(a, {18}).op(8, 0, {255}).op(28, 0, {1}).op(20, 0);
      labels(a, {2}).op(15, 0, {0, 20}).op(20, 0);
      script = a.end().take();
    } else {
      script = placed(BLANK_SPRITE, 320.0f, 372.0f);
      for (std::size_t m = 0; m < MESSAGES.size(); ++m) {
        if (MESSAGES[m].vm != k) continue;
        AnmAssembler a;
        const float y = k == 42 ? 336.0f : 372.0f;
        a.op(3, 0, {static_cast<std::int32_t>(MESSAGE_SPRITES + m)}).op(6, 0, {320.0f, y, 0.0f}).op(28, 0, {0}).op(20, 0);
        // The name-entry heading also shows with the high-score list of a
        // new entry (interrupts 3 to 8, one per difficulty).
        if (k == 42) labels(a, {3, 4, 5, 6, 7, 8});
        show(labels(a, {MESSAGES[m].shown_by}), 320.0f, y, {255, 255, 255, 255});
        a.op(21, 0, {2});
        for (std::int32_t n : {11, 12, 13, 14, 17, 19}) {
          if (n != MESSAGES[m].shown_by) a.op(21, 0, {n});
        }
        hide(a);
        script = a.end().take();
      }
    }
    e.scripts.push_back({static_cast<std::int32_t>(k), std::move(script)});
  }
  e.texture = AnmTextureSpec{1, 512, 512, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

}  // namespace

Bytes result_screen_anm() { return write_anm({result_entry()}); }

}  // namespace velk::testing
