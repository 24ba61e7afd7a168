// The settings table: the 100 entries in row order with their English texts.
// Everything that lists settings (help, port.cfg, the environment pass, the
// settings pages) walks these rows in this order.
#include "settings.hpp"
#include "settings_setters.hpp"

namespace velk {
namespace {

using namespace setters;

// The language row passes this list as its set of values, and its default, auto, has to appear
// here letter for letter. A constexpr array at namespace scope lives as long as the program, so a
// row may refer to it without keeping a copy.
constexpr std::string_view CHOICES_language[] = {"auto", "ja", "en", "ru"};
// Pairs each stored value with the text shown for it. Both sides are plain strings, so a key that
// differs from the choice list by one letter still compiles and simply leaves that choice without
// its word. Japanese and Russian are written in their own script, so a reader can find them while
// the screens are in another language.
constexpr ValueWord WORDS_language[] = {
    {"auto", "System"},
    {"ja", "日本語"},
    {"en", "English"},
    {"ru", "Русский"},
};
// Holds just the two values that exist on any installation. The row also takes the code of an
// installed translation, such as de or pt-br, so this list is not the full set of valid values and
// must not be used to reject the rest.
constexpr std::string_view CHOICES_game_text[] = {"follow", "ja"};
// With language at ru and this setting at follow, the game text is asked for in Russian; ja keeps
// the original whatever the screens use. A translation code such as de has no word here.
constexpr ValueWord WORDS_game_text[] = {
    {"follow", "Same as the screens"},
    {"ja", "日本語 (original)"},
};
// Zero is both the low end of the 0 to 200 range and the default, so an untouched setting has the
// word Off. Other margins have no word and rely on the row's unit, " dp", whose leading space
// separates it from the number.
constexpr ValueWord WORDS_screen_margin[] = {
    {"0", "Off"},
};
// The row's default is sharp, the second item. Defaults are named by text and not by position, so
// reordering this list does not change what a new user gets.
constexpr std::string_view CHOICES_scale_filter[] = {"smooth", "sharp", "nearest"};
// The key nearest is the value to type or store, while Pixelated is just its label. Labels can be
// reworded freely, but a changed key would no longer match text already set in port.cfg or
// VELK_SCALE_FILTER.
constexpr ValueWord WORDS_scale_filter[] = {
    {"smooth", "Smooth"},
    {"sharp", "Sharp"},
    {"nearest", "Pixelated"},
};
// These are strings although three of them look like numbers, because auto has to sit in the same
// list. That makes the row a Choice and not a Range, which takes numeric bounds and has no room
// for a word as a value.
constexpr std::string_view CHOICES_render_scale[] = {"1", "2", "3", "auto"};
// The sizes are the base picture times the factor: 2 gives 640*2 by 480*2, which is 1280×960, and
// 3 gives 1920×1440. Fit window names no size because the factor then depends on the window.
constexpr ValueWord WORDS_render_scale[] = {
    {"1", "640×480"},
    {"2", "1280×960"},
    {"3", "1920×1440"},
    {"auto", "Fit window"},
};
// The key is the text "0", not the number, so it has to be written just as the value is, without
// padding or a percent sign.
constexpr ValueWord WORDS_volume_master[] = {
    {"0", "Off"},
};
// Zero has its own word because it silences the music alone; the master and effect volumes are
// separate rows with the same 0 to 100 range and the same default of 100.
constexpr ValueWord WORDS_volume_bgm[] = {
    {"0", "Off"},
};
// Same single word as for the other two volumes, kept as a separate array so that this row's
// wording can change without touching theirs.
constexpr ValueWord WORDS_volume_se[] = {
    {"0", "Off"},
};
// Zero does not mean an empty buffer: it leaves the size to the device, hence Auto and not Off.
// Values from 1 to 8192 are frame counts, where a larger buffer crackles less but delays the sound
// more; at 48000 frames per second, 4800 frames last 100 ms.
constexpr ValueWord WORDS_audio_buffer[] = {
    {"0", "Auto"},
};
// The colour-vision corrections and the contrast mode share one setting, so they exclude each
// other: choosing high_contrast gives up deutan, for example. Note the underscore in that value,
// where the input display values use hyphens.
constexpr std::string_view CHOICES_color_filter[] = {"off", "protan", "deutan", "tritan", "high_contrast"};
// The short keys are what gets stored; the full names of the conditions appear only as labels, so
// they can be translated or reworded without affecting a saved setting.
constexpr ValueWord WORDS_color_filter[] = {
    {"off", "Off"},
    {"protan", "Protanopia"},
    {"deutan", "Deuteranopia"},
    {"tritan", "Tritanopia"},
    {"high_contrast", "High contrast"},
};
// The neutral value is 100, in the middle of a 50 to 200 range, so it is the one that gets a word.
// There is no Off entry because 0 lies outside the range.
constexpr ValueWord WORDS_brightness[] = {
    {"100", "Normal"},
};
// The values widen step by step: player covers the hit box and graze area, and all adds bullets,
// lasers and enemies to those. The off value comes first and is the default.
constexpr std::string_view CHOICES_hitboxes[] = {"off", "player", "all"};
// Names the three states also reached with F3 or from the port menu, so a state added to the list
// above needs a word here as well.
constexpr ValueWord WORDS_hitboxes[] = {
    {"off", "Off"},
    {"player", "Player"},
    {"all", "All"},
};
// For the key rows, none is an explicit value meaning that no key is bound. It is a word of its
// own and not an empty string, which other rows use for a default or for a feature that is off.
constexpr ValueWord WORDS_key_up[] = {
    {"none", "Not bound"},
};
// A binding such as "ArrowDown,Numpad2" has no word, since the combinations are open-ended; none
// is the one value with a fixed meaning.
constexpr ValueWord WORDS_key_down[] = {
    {"none", "Not bound"},
};
// The default for left binds two keys, ArrowLeft and Numpad4, and either one is enough. Choosing
// none drops both of them, not just one.
constexpr ValueWord WORDS_key_left[] = {
    {"none", "Not bound"},
};
// The row's setter is picked by the member named in set_keys<&KeyMap::right>. Nothing ties that
// member to the row's name, so a copied row that still names the old member compiles and binds the
// wrong action.
constexpr ValueWord WORDS_key_right[] = {
    {"none", "Not bound"},
};
// The default is KeyZ. In the W3C scheme such a name stands for a key's position and not its
// printed letter: on a French AZERTY keyboard, KeyZ is the key marked W. Setting none still leaves
// the separate enter action for confirming in menus.
constexpr ValueWord WORDS_key_shot[] = {
    {"none", "Not bound"},
};
// This action also cancels in menus, so none takes away the cancel key along with the spell card.
constexpr ValueWord WORDS_key_bomb[] = {
    {"none", "Not bound"},
};
// The two Shift keys are separate names in the W3C scheme, which is why the default lists
// ShiftLeft and ShiftRight; naming one of them leaves the other free.
constexpr ValueWord WORDS_key_focus[] = {
    {"none", "Not bound"},
};
// With none here the keyboard has no pause key, and the quit and retry shortcuts belong to the
// pause menu, so they are out of the keyboard's reach too unless the menu is opened some other
// way.
constexpr ValueWord WORDS_key_pause[] = {
    {"none", "Not bound"},
};
// As with Shift, both Control keys are listed by name in the default, so a binding for one side
// has to name just that side.
constexpr ValueWord WORDS_key_skip[] = {
    {"none", "Not bound"},
};
// Confirming in menus is shared with the shot action. Setting this to none therefore leaves shot,
// KeyZ by default, able to confirm.
constexpr ValueWord WORDS_key_enter[] = {
    {"none", "Not bound"},
};
// The Q in the row's label reflects the default, KeyQ. The label is fixed text and stays the same
// when another key is bound.
constexpr ValueWord WORDS_key_quit[] = {
    {"none", "Not bound"},
};
// Like quit, this is a pause menu shortcut with a default letter of its own, KeyR. The twelve key
// rows start out with no key in common, which is worth keeping when a default changes.
constexpr ValueWord WORDS_key_retry[] = {
    {"none", "Not bound"},
};
// The pad rows form a group: once one of them differs from its default, they replace the pad
// config in velk.cfg. Changing a default text in the table therefore also changes which saved
// setups count as edited.
constexpr ValueWord WORDS_pad_shot[] = {
    {"none", "Not bound"},
};
// Choosing none here is a change from the default, East, so it also makes the pad rows take over
// from velk.cfg.
constexpr ValueWord WORDS_pad_bomb[] = {
    {"none", "Not bound"},
};
// There are eight pad rows against twelve key rows: the four directions have no pad row, so
// movement on a pad is not set from this table.
constexpr ValueWord WORDS_pad_focus[] = {
    {"none", "Not bound"},
};
// The default, LeftTrigger, is a different button name from LeftTrigger2. A name without its digit
// selects another button instead of being a shorter form of the same one.
constexpr ValueWord WORDS_pad_pause[] = {
    {"none", "Not bound"},
};
// North is the last face button to be given out; with South, East and West on shot, bomb and
// focus, the four of them are in use by default.
constexpr ValueWord WORDS_pad_skip[] = {
    {"none", "Not bound"},
};
// Here none is the default, so a fresh setup already has the words Not bound. Confirming still
// works on a pad because the shot button does it too.
constexpr ValueWord WORDS_pad_enter[] = {
    {"none", "Not bound"},
};
// Also unbound by default. Because none is the default text, choosing it again is no edit and does
// not by itself displace the pad config in velk.cfg.
constexpr ValueWord WORDS_pad_quit[] = {
    {"none", "Not bound"},
};
// The third pad row that starts as none. Giving it a button is an edit like any other, so the
// other seven pad rows then apply as well, with their defaults where they were not changed.
constexpr ValueWord WORDS_pad_retry[] = {
    {"none", "Not bound"},
};
// Governs the pictures taken with F12 or from the port menu. The shot and shot_size rows further
// down are a separate tool that captures one chosen frame.
constexpr std::string_view CHOICES_screenshot_size[] = {"game", "window"};
// The game size can be given as numbers because that frame is fixed at 640×480, while the window
// size is known only at run time and has to be described in words.
constexpr ValueWord WORDS_screenshot_size[] = {
    {"game", "640×480"},
    {"window", "Window size"},
};
// One setting holds both the switch and the place, so there can be no state in which the display
// is on without a corner. The opacity is a separate row and matters only when a corner is chosen.
constexpr std::string_view CHOICES_input_display[] = {"off", "top-left", "top-right", "bottom-left", "bottom-right"};
// The keys use hyphens and the labels use spaces. Only the hyphenated form is a value, so "Top
// left" typed into port.cfg would not match a choice.
constexpr ValueWord WORDS_input_display[] = {
    {"off", "Off"},
    {"top-left", "Top left"},
    {"top-right", "Top right"},
    {"bottom-left", "Bottom left"},
    {"bottom-right", "Bottom right"},
};
// This is a Choice and not a Bool because of auto, which turns the overlay on for touch platforms.
// Making it a Bool would lose the difference between an explicit off and no preference.
constexpr std::string_view CHOICES_touch[] = {"auto", "on", "off"};
// Because the row is a Choice, its on and off need words of their own here; the Bool rows of the
// table pass an empty word list.
constexpr ValueWord WORDS_touch[] = {
    {"auto", "Auto"},
    {"on", "On"},
    {"off", "Off"},
};
// The first two work from wherever the finger lands: drag follows its movement and stick centres
// itself there. With fixed, the place comes from the layout editor. The default is stick, not the
// first item.
constexpr std::string_view CHOICES_touch_move[] = {"drag", "stick", "fixed"};
// Both stick labels spell out their kind, since the bare value stick means the floating one and
// fixed does not say that it is a stick.
constexpr ValueWord WORDS_touch_move[] = {
    {"drag", "Drag"},
    {"stick", "Floating stick"},
    {"fixed", "Fixed stick"},
};
// Names the side of the action buttons, so left puts movement on the right. It affects the default
// layout only: once a layout has been edited, its places hold until it is reset.
constexpr std::string_view CHOICES_touch_side[] = {"right", "left"};
// The words describe where the buttons are and not which hand moves the player; swapping the two
// pairs would reverse the setting for the user without any error.
constexpr ValueWord WORDS_touch_side[] = {
    {"right", "Right"},
    {"left", "Left"},
};
// With hold, focus lasts as long as the finger stays on the button; with toggle, one tap turns it
// on and the next turns it off, which frees the finger for other buttons.
constexpr std::string_view CHOICES_touch_focus[] = {"hold", "toggle"};
// Hold is the default and comes first, matching how a key for focus behaves.
constexpr ValueWord WORDS_touch_focus[] = {
    {"hold", "Hold"},
    {"toggle", "Toggle"},
};
// An empty string is the value for the default layout, and the row's default text is empty too.
// Any other value is a long text with separate L: and P: parts, written by the layout editor, for
// which no word would make sense.
constexpr ValueWord WORDS_touch_layout[] = {
    {"", "Default"},
};
// Empty means that no folder was chosen, and the port config folder is used. The label names that
// fallback so that the user sees where scores and replays go; it is not itself a path.
constexpr ValueWord WORDS_save_dir[] = {
    {"", "Port config folder (default)"},
};
// The empty value leaves the choice of font to the game, so no path to a font file needs to be
// stored in the table.
constexpr ValueWord WORDS_font[] = {
    {"", "Default"},
};
// When this is empty, the pack follows the game text language, which in turn may follow the screen
// language. A pack named here breaks that chain, so a later change of language no longer picks the
// pack.
constexpr ValueWord WORDS_pack[] = {
    {"", "By game text language"},
};
// Empty falls back to the system's soundfont folders. The setting matters only when the music mode
// is MIDI.
constexpr ValueWord WORDS_soundfont[] = {
    {"", "Default"},
};
// Zero is a valid seed, so "no seed" cannot be written as 0 and is the empty string instead. The
// row uses set_optional to keep that difference: "0" fixes the seed at zero, while empty leaves it
// random. The range ends at 65535, the largest std::uint16_t.
constexpr ValueWord WORDS_seed[] = {
    {"", "Random"},
};
// Nine values, because stages 4 and 6 each come in two routes. The row's setter takes more than
// these, such as stageN or idx:N, so the list is what a settings page can offer and not a full
// check of the input.
constexpr std::string_view CHOICES_stage[] = {"1", "2", "3", "4a", "4b", "5", "6a", "6b", "ex"};
// Ten words for nine choices: the extra one is the empty default, which leaves the normal start
// through the menus. Since empty is missing from the choice list, code that offers only the
// choices would give no way back to Off.
constexpr ValueWord WORDS_stage[] = {
    {"", "Off"},
    {"1", "Stage 1"},
    {"2", "Stage 2"},
    {"3", "Stage 3"},
    {"4a", "Stage 4A"},
    {"4b", "Stage 4B"},
    {"5", "Stage 5"},
    {"6a", "Final A"},
    {"6b", "Final B"},
    {"ex", "Extra"},
};
// Zero can stand for Off here without a special empty value, because skipping zero frames is the
// same as not skipping. A value of 600 moves the stage on by 600 frames, or ten seconds at 60
// frames per second.
constexpr ValueWord WORDS_stage_frame[] = {
    {"0", "Off"},
};
// The four pairs come first, then the eight characters on their own, twelve in total, which agrees
// with the 0-11 in the row's help. The ampersand is part of the value, so a shell command line
// needs quotes around it.
constexpr std::string_view CHOICES_player[] = {"arlen&veska", "corra&linnet", "tamsin&oriel", "hazel&wenna", "arlen", "veska", "corra", "linnet", "tamsin", "oriel", "hazel", "wenna"};
// Empty means Default and not Off, because a direct start has to use some shot type. The row has
// an effect only together with a direct stage or ending start.
constexpr ValueWord WORDS_player[] = {
    {"", "Default"},
    {"arlen&veska", "Arlen & Veska"},
    {"corra&linnet", "Corra & Linnet"},
    {"tamsin&oriel", "Tamsin & Oriel"},
    {"hazel&wenna", "Hazel & Wenna"},
    {"arlen", "Arlen"},
    {"veska", "Veska"},
    {"corra", "Corra"},
    {"linnet", "Linnet"},
    {"tamsin", "Tamsin"},
    {"oriel", "Oriel"},
    {"hazel", "Hazel"},
    {"wenna", "Wenna"},
};
// These full names are the values to offer; the row also takes the letters e, n, h, l and x and
// the numbers 0 to 4, so a valid setting need not appear in this list.
constexpr std::string_view CHOICES_rank[] = {"easy", "normal", "hard", "lunatic", "extra"};
// A short form such as h has no entry, so a lookup by the typed text finds nothing for it; the
// lookup has to use the full name, hard.
constexpr ValueWord WORDS_rank[] = {
    {"", "Default"},
    {"easy", "Easy"},
    {"normal", "Normal"},
    {"hard", "Hard"},
    {"lunatic", "Lunatic"},
    {"extra", "Extra"},
};
// Zero is a real power level in the 0 to 128 range, so leaving the power alone needs the empty
// value. Setting "0" asks for a start with no power, which is not the same as Default.
constexpr ValueWord WORDS_power[] = {
    {"", "Default"},
};
// Unlike power, zero here is both the default and the plain meaning, no continues used, so no
// empty value is needed. The upper end, 255, is the largest number a std::uint8_t holds.
constexpr ValueWord WORDS_continues[] = {
    {"0", "None"},
};
// A value names the shot type followed by a letter: a for the bad ending, b for the good one after
// 6A and c for the good one after 6B. A name ending in .end is taken as a file instead.
constexpr ValueWord WORDS_ending[] = {
    {"", "Off"},
};
// Empty plays nothing. The row takes either a file or one of demo0 to demo3, and the speed and
// rate rows below apply to the replay chosen here.
constexpr ValueWord WORDS_replay[] = {
    {"", "Off"},
};
// Though the row is a Range of 0 to 2, each of its numbers has a word because they are mode
// numbers and not multipliers: 2 is Fast, not twice the speed, and 1 is slower than 0. Multipliers
// belong to replay_rate.
constexpr ValueWord WORDS_replay_speed[] = {
    {"0", "Normal"},
    {"1", "Slowdown"},
    {"2", "Fast"},
};
// Rates below one are written as fractions, so the value is the text "1/4" and not 0.25. The items
// run from slowest to fastest, and the default, 1, is the fourth of them.
constexpr std::string_view CHOICES_replay_rate[] = {"1/4", "1/2", "3/4", "1", "2", "4", "8"};
// These words already contain the × sign that the row also gives as its unit. Code that shows a
// word should leave the unit off, or 1/2 would come out with two signs.
constexpr ValueWord WORDS_replay_rate[] = {
    {"1/4", "¼×"},
    {"1/2", "½×"},
    {"3/4", "¾×"},
    {"1", "1×"},
    {"2", "2×"},
    {"4", "4×"},
    {"8", "8×"},
};
// The slots run from 1 to 15, and the empty default means that nothing is saved. Zero is outside
// the range and is not another way to say Off.
constexpr ValueWord WORDS_replay_save[] = {
    {"", "Off"},
};
// Empty means no scripted input. The same setting takes a file name or the script itself as
// frames:mask pairs separated by commas, so the text has to be told apart when it is used.
constexpr ValueWord WORDS_input[] = {
    {"", "Off"},
};
// Zero damage has no effect, so 0 serves as Off and as the default. The field is a signed
// std::int32_t, but the row's range starts at 0 and leaves out negative damage.
constexpr ValueWord WORDS_enemy_dmg[] = {
    {"0", "Off"},
};
// Index 0 is a bomb like the others, so Off has to be the empty value; setting "0" forces bomb 0
// on each shot type. Of the indices 0 to 4, just the last has a name of its own here, and 1 to 3
// are left as numbers.
constexpr ValueWord WORDS_bomb[] = {
    {"", "Off"},
    {"4", "Dissolve spell"},
};
// The text needs a shot and one mask, with a second mask optional, as the brackets in
// SHOT,ANY[,NC] show. Empty leaves the clear masks as they are.
constexpr ValueWord WORDS_clrd[] = {
    {"", "Off"},
};
// A value has the form F:T,P0,P1,P2,P3. For example, 120:2,0,0,0,0 queues effect 2 at game frame
// 120 with four zero parameters.
constexpr ValueWord WORDS_screen_fx[] = {
    {"", "Off"},
};
// Frame 0 is in the range, so it cannot mean Off. Once a frame is set, the run ends there on
// native, or freezes on the web, so a leftover value cuts later sessions short. The range stops at
// the largest signed 64-bit number although the setter's type is unsigned.
constexpr ValueWord WORDS_shot[] = {
    {"", "Off"},
};
// Says Default and not Off, because the value adjusts the picture taken by the shot row and takes
// none itself. A size is written as in 1280x960, with a plain letter x and not the × used in
// labels.
constexpr ValueWord WORDS_shot_size[] = {
    {"", "Default"},
};
// A value of 8 runs eight logic frames for each one drawn. Frame pacing is dropped at the same
// time, so the speed is no longer tied to 60 frames per second; zero keeps the normal loop.
constexpr ValueWord WORDS_turbo[] = {
    {"0", "Off"},
};
// Zero cannot mean Off here, since the rate gives the spacing of the ticks and the range starts at
// 1. At 50 Hz each present waits for the next point on a 20 ms grid; at 240, the upper limit, the
// grid is about 4.2 ms.
constexpr ValueWord WORDS_present_hz[] = {
    {"", "Off"},
};
// Slot 0 is a valid slot, so the empty value is what turns the test off.
constexpr ValueWord WORDS_slot_test[] = {
    {"", "Off"},
};
// Empty runs the game as usual; a value replaces it with the viewer. The interrupt, position and
// draw mode rows below add to this one and have nothing to act on without it.
constexpr ValueWord WORDS_anm[] = {
    {"", "Off"},
};
// A list of frame and interrupt pairs: 30:1,90:2 sends interrupt 1 at frame 30 and interrupt 2 at
// frame 90 of the viewer.
constexpr ValueWord WORDS_anm_int[] = {
    {"", "Off"},
};
// Animation number i is drawn at (x + i*dx, y), counting from 0. With 100,200,50 the first is at
// (100, 200) and the third at (100 + 2*50, 200), which is (200, 200).
constexpr ValueWord WORDS_anm_pos[] = {
    {"", "Default"},
};
// The range covers every std::int32_t, negative ones included, so no number is left over to mean
// "not forced"; the empty value has to do that.
constexpr ValueWord WORDS_anm_mode[] = {
    {"", "Off"},
};
// The value is a path with an optional frame range after a comma, stored as one text by the plain
// set_text setter. A path that itself contains a comma could therefore be mistaken for one with a
// range.
constexpr ValueWord WORDS_drawlog[] = {
    {"", "Off"},
};
// Takes a list of frames and not a single one, so one test run can capture several moments of the
// result screen. Empty captures none.
constexpr ValueWord WORDS_result_shots[] = {
    {"", "Off"},
};
// This row's range spans the whole of std::int64_t, so Off must be the empty value. Its lower
// bound comes from numeric_limits because C++ reads -9223372036854775808 as a minus sign applied
// to a number that does not fit the type.
constexpr ValueWord WORDS_session_rng[] = {
    {"", "Off"},
};
// A range of menu frames with both ends included: 10-12 logs frames 10, 11 and 12, each after its
// calc.
constexpr ValueWord WORDS_session_dump[] = {
    {"", "Off"},
};
// Effect types 0 to 255 use up a whole std::uint8_t, so there is no spare number for Off, and 0
// asks for the effects of type 0.
constexpr ValueWord WORDS_edump[] = {
    {"", "Off"},
};

}  // namespace

// Rows are filled by position, so two neighbouring fields of the same type can be swapped without
// an error. More rows than ENTRY_COUNT fail to compile, but fewer leave blank rows at the end, so
// the count must change with the table. In each row the first two flags are opposites, and the
// third is set only where the second is. Variable names are VELK_ plus the name in capitals,
// except VELK_DIR and SHT_DUMP. As a const, the array is visible to other sources only through an
// earlier extern declaration.
const std::array<Entry, ENTRY_COUNT> ENTRIES = {
    Entry{"game_dir", "VELK_DIR", EntryKind{EntryTag::Dir}, "",
          "Game folder",
          "Folder with velk.dat and sorbgm.dat",
          "game folder with velk.dat and sorbgm.dat (also the first plain argument)",
          "", {}, set_text<&Settings::game_dir>, false, true, false, 0, 1},
    Entry{"language", "VELK_LANGUAGE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_language}, "auto",
          "Language",
          "Language of the settings screens",
          "language of this screen and the port menu; System follows the device",
          "", WORDS_language, set_language, false, true, true, 1, 7},
    Entry{"game_text", "VELK_GAME_TEXT", EntryKind{EntryTag::Choice, 0, 0, CHOICES_game_text}, "follow",
          "Game text language",
          "Language of the in-game text",
          "language of dialogue and other game text: follow (the screen language), ja (original) or the code of an installed translation (en, ru, de, pt-br…)",
          "", WORDS_game_text, set_game_text, false, true, false, 1, 7},
    Entry{"scale", "VELK_SCALE", EntryKind{EntryTag::Range, 1, 4}, "1",
          "Window size",
          "Window size as a multiple of 640×480",
          "window size 640x480 times this (native)",
          "×", {}, set_scale, false, true, false, 2, 1},
    Entry{"fullscreen", "VELK_FULLSCREEN", EntryKind{EntryTag::Bool}, "off",
          "Fullscreen",
          "Start in fullscreen",
          "start fullscreen (native; F11 or Alt+Enter toggles and saves)",
          "", {}, set_bool<&Settings::fullscreen>, false, true, false, 2, 1},
    Entry{"vsync", "VELK_VSYNC", EntryKind{EntryTag::Bool}, "on",
          "VSync",
          "Sync frames to the display",
          "present with vsync (default on); on displays below 60 Hz logic still runs at 60 frames per second",
          "", {}, set_bool<&Settings::vsync>, false, true, false, 2, 7},
    Entry{"screen_margin", "VELK_SCREEN_MARGIN", EntryKind{EntryTag::Range, 0, 200}, "0",
          "Screen margin (dp)",
          "Extra space kept clear at the screen edges",
          "extra margin on every screen edge in dp, for phones whose cutout / corner insets are wrong",
          " dp", WORDS_screen_margin, set_number<std::uint32_t, &Settings::screen_margin>, false, true, false, 2, 6},
    Entry{"launcher", "VELK_LAUNCHER", EntryKind{EntryTag::Bool}, "on",
          "Show this screen at start",
          "Show this screen before the game starts",
          "show this screen at start; when off, hold Shift while velk starts (web: ?launcher=1) to see it again",
          "", {}, set_bool<&Settings::launcher>, false, true, false, 2, 3},
    Entry{"update_check", "VELK_UPDATE_CHECK", EntryKind{EntryTag::Bool}, "on",
          "Check for updates",
          "Show on this screen when a newer version is out",
          "check at most once a day, from this screen only, whether the project's release host has a newer release; nothing is sent but the request itself",
          "", {}, set_bool<&Settings::update_check>, false, true, false, 2, 5},
    Entry{"discord", "VELK_DISCORD", EntryKind{EntryTag::Bool}, "off",
          "Discord status",
          "Show your game in Discord; talks only to the local app",
          "show the character, difficulty and stage (or replay / menu) in your Discord status; only the Discord app running on this computer is contacted, nothing goes to the internet from the game",
          "", {}, set_bool<&Settings::discord>, false, true, false, 2, 1},
    Entry{"pause_unfocused", "VELK_PAUSE_UNFOCUSED", EntryKind{EntryTag::Bool}, "on",
          "Pause when unfocused",
          "Open the port menu when you switch away in a stage",
          "open the port menu when the window, browser tab or Android app loses focus during a stage (notification shade, split screen)",
          "", {}, set_bool<&Settings::pause_unfocused>, false, true, true, 2, 7},
    Entry{"scale_filter", "VELK_SCALE_FILTER", EntryKind{EntryTag::Choice, 0, 0, CHOICES_scale_filter}, "sharp",
          "Scaling filter",
          "How the picture is scaled to the window",
          "window scaling: smooth (bilinear), sharp (crisp pixels with smooth edges) or nearest",
          "", WORDS_scale_filter, set_scale_filter, false, true, true, 2, 7},
    Entry{"integer_scale", "VELK_INTEGER_SCALE", EntryKind{EntryTag::Bool}, "off",
          "Integer scaling",
          "Scale only by whole multiples of 640×480",
          "scale the picture by the largest whole multiple of 640x480 that fits",
          "", {}, set_bool<&Settings::integer_scale>, false, true, true, 2, 7},
    Entry{"render_scale", "VELK_RENDER_SCALE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_render_scale}, "1",
          "Render resolution",
          "Draw the game at 1×, 2× or 3× of 640×480",
          "internal resolution: 2× or 3× gives sharper rotated sprites, 3D backgrounds and text on large screens; auto picks the largest that fits the window; 1 is the original picture",
          "", WORDS_render_scale, set_render_scale, false, true, true, 2, 7},
    Entry{"volume_master", "VELK_VOLUME_MASTER", EntryKind{EntryTag::Range, 0, 100}, "100",
          "Master volume",
          "Volume of all game sound",
          "port master volume in percent (the game's own BGM volume option stays as it is)",
          "%", WORDS_volume_master, set_percent<&Settings::volume_master>, false, true, true, 3, 7},
    Entry{"volume_bgm", "VELK_VOLUME_BGM", EntryKind{EntryTag::Range, 0, 100}, "100",
          "Music volume",
          "Volume of the music",
          "port music volume in percent",
          "%", WORDS_volume_bgm, set_percent<&Settings::volume_bgm>, false, true, true, 3, 7},
    Entry{"volume_se", "VELK_VOLUME_SE", EntryKind{EntryTag::Range, 0, 100}, "100",
          "Sound effects volume",
          "Volume of the sound effects",
          "port sound effect volume in percent",
          "%", WORDS_volume_se, set_percent<&Settings::volume_se>, false, true, true, 3, 7},
    Entry{"mute_unfocused", "VELK_MUTE_UNFOCUSED", EntryKind{EntryTag::Bool}, "on",
          "Mute when unfocused",
          "Silence the game while another window is active",
          "mute the sound while the window or browser tab is not focused",
          "", {}, set_bool<&Settings::mute_unfocused>, false, true, true, 3, 3},
    Entry{"now_playing", "VELK_NOW_PLAYING", EntryKind{EntryTag::Bool}, "off",
          "Now playing",
          "Show the track title when the music changes",
          "show the music room title of a BGM track (translated by the active pack) for a few seconds when it starts",
          "", {}, set_bool<&Settings::now_playing>, false, true, true, 3, 7},
    Entry{"audio_buffer", "VELK_AUDIO_BUFFER", EntryKind{EntryTag::Range, 0, 8192}, "0",
          "Audio buffer",
          "Output buffer size; larger fixes crackling",
          "audio output buffer in frames (0 = the device default); raise it if the sound crackles",
          " frames", WORDS_audio_buffer, set_audio_buffer, false, true, false, 3, 3},
    Entry{"color_filter", "VELK_COLOR_FILTER", EntryKind{EntryTag::Choice, 0, 0, CHOICES_color_filter}, "off",
          "Colour filter",
          "Colours adjusted for colour vision or contrast",
          "recolours the window picture for colour-vision deficiencies, or raises its contrast",
          "", WORDS_color_filter, set_color_filter, false, true, true, 4, 7},
    Entry{"brightness", "VELK_BRIGHTNESS", EntryKind{EntryTag::Range, 50, 200}, "100",
          "Brightness",
          "Gamma of the picture; higher brightens dark areas",
          "picture gamma in percent (100 = unchanged; higher brightens dark areas)",
          "%", WORDS_brightness, set_percent<&Settings::brightness>, false, true, true, 4, 7},
    Entry{"hitboxes", "VELK_HITBOXES", EntryKind{EntryTag::Choice, 0, 0, CHOICES_hitboxes}, "off",
          "Hitboxes",
          "Outline the collision shapes (replays stay the same)",
          "hitbox viewer: off, player (the player's hit box and graze area) or all (plus bullets, lasers and enemies); F3 or the port menu switches it in the game",
          "", WORDS_hitboxes, set_hitboxes, false, true, false, 4, 7},
    Entry{"key_up", "VELK_KEY_UP", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ArrowUp,Numpad8",
          "Up",
          "Move up; menu cursor up",
          "keys for up: W3C key names such as ArrowUp, KeyW or Numpad8, comma-separated, or none",
          "", WORDS_key_up, set_keys<&KeyMap::up>, false, true, false, 5, 3},
    Entry{"key_down", "VELK_KEY_DOWN", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ArrowDown,Numpad2",
          "Down",
          "Move down; menu cursor down",
          "keys for down (key names, comma-separated, or none)",
          "", WORDS_key_down, set_keys<&KeyMap::down>, false, true, false, 5, 3},
    Entry{"key_left", "VELK_KEY_LEFT", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ArrowLeft,Numpad4",
          "Left",
          "Move left",
          "keys for left (key names, comma-separated, or none)",
          "", WORDS_key_left, set_keys<&KeyMap::left>, false, true, false, 5, 3},
    Entry{"key_right", "VELK_KEY_RIGHT", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ArrowRight,Numpad6",
          "Right",
          "Move right",
          "keys for right (key names, comma-separated, or none)",
          "", WORDS_key_right, set_keys<&KeyMap::right>, false, true, false, 5, 3},
    Entry{"key_shot", "VELK_KEY_SHOT", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "KeyZ",
          "Shot",
          "Shoot; confirm in menus",
          "keys for shot (key names, comma-separated, or none)",
          "", WORDS_key_shot, set_keys<&KeyMap::shot>, false, true, false, 5, 3},
    Entry{"key_bomb", "VELK_KEY_BOMB", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "KeyX",
          "Bomb",
          "Spell card; cancel in menus",
          "keys for bomb (key names, comma-separated, or none)",
          "", WORDS_key_bomb, set_keys<&KeyMap::bomb>, false, true, false, 5, 3},
    Entry{"key_focus", "VELK_KEY_FOCUS", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ShiftLeft,ShiftRight",
          "Focus",
          "Slow movement and the partner's shot",
          "keys for focus (key names, comma-separated, or none)",
          "", WORDS_key_focus, set_keys<&KeyMap::focus>, false, true, false, 5, 3},
    Entry{"key_pause", "VELK_KEY_PAUSE", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "Escape",
          "Pause",
          "Pause menu",
          "keys for pause (key names, comma-separated, or none)",
          "", WORDS_key_pause, set_keys<&KeyMap::pause>, false, true, false, 5, 3},
    Entry{"key_skip", "VELK_KEY_SKIP", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "ControlLeft,ControlRight",
          "Skip",
          "Fast-forward dialogue",
          "keys for skip (key names, comma-separated, or none)",
          "", WORDS_key_skip, set_keys<&KeyMap::skip>, false, true, false, 5, 3},
    Entry{"key_enter", "VELK_KEY_ENTER", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "Enter",
          "Enter",
          "Confirm in menus",
          "keys for enter (key names, comma-separated, or none)",
          "", WORDS_key_enter, set_keys<&KeyMap::enter>, false, true, false, 5, 3},
    Entry{"key_quit", "VELK_KEY_QUIT", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "KeyQ",
          "Quit (Q)",
          "Quit from the pause menu",
          "keys for the pause menu's quit shortcut (key names, comma-separated, or none)",
          "", WORDS_key_quit, set_keys<&KeyMap::quit>, false, true, false, 5, 3},
    Entry{"key_retry", "VELK_KEY_RETRY", EntryKind{EntryTag::Text, 0, 0, {}, "KEY[,KEY…] | none"}, "KeyR",
          "Retry (R)",
          "Restart from the pause menu",
          "keys for the pause menu's retry shortcut (key names, comma-separated, or none)",
          "", WORDS_key_retry, set_keys<&KeyMap::retry>, false, true, false, 5, 3},
    Entry{"pad_shot", "VELK_PAD_SHOT", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "South",
          "Pad shot",
          "Shoot; confirm in menus",
          "pad buttons for shot: South, East, West, North, LeftTrigger, RightTrigger, LeftTrigger2, RightTrigger2, Start, LeftThumb, RightThumb, LeftZ, RightZ or RightStickUp / Down / Left / Right, comma-separated, or none; any row off its default replaces velk.cfg's pad config",
          "", WORDS_pad_shot, set_pads<&PadMap::shot>, false, true, false, 6, 1},
    Entry{"pad_bomb", "VELK_PAD_BOMB", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "East",
          "Pad bomb",
          "Spell card; cancel in menus",
          "pad buttons for bomb (button names, comma-separated, or none)",
          "", WORDS_pad_bomb, set_pads<&PadMap::bomb>, false, true, false, 6, 1},
    Entry{"pad_focus", "VELK_PAD_FOCUS", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "West",
          "Pad focus",
          "Slow movement and the partner's shot",
          "pad buttons for focus (button names, comma-separated, or none)",
          "", WORDS_pad_focus, set_pads<&PadMap::focus>, false, true, false, 6, 1},
    Entry{"pad_pause", "VELK_PAD_PAUSE", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "LeftTrigger",
          "Pad pause",
          "Pause menu",
          "pad buttons for pause (button names, comma-separated, or none)",
          "", WORDS_pad_pause, set_pads<&PadMap::pause>, false, true, false, 6, 1},
    Entry{"pad_skip", "VELK_PAD_SKIP", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "North",
          "Pad skip",
          "Fast-forward dialogue",
          "pad buttons for skip (button names, comma-separated, or none)",
          "", WORDS_pad_skip, set_pads<&PadMap::skip>, false, true, false, 6, 1},
    Entry{"pad_enter", "VELK_PAD_ENTER", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "none",
          "Pad enter",
          "Confirm in menus",
          "pad buttons for enter (button names, comma-separated, or none)",
          "", WORDS_pad_enter, set_pads<&PadMap::enter>, false, true, false, 6, 1},
    Entry{"pad_quit", "VELK_PAD_QUIT", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "none",
          "Pad quit (Q)",
          "Quit from the pause menu",
          "pad buttons for the pause menu's quit shortcut (button names, comma-separated, or none)",
          "", WORDS_pad_quit, set_pads<&PadMap::quit>, false, true, false, 6, 1},
    Entry{"pad_retry", "VELK_PAD_RETRY", EntryKind{EntryTag::Text, 0, 0, {}, "BUTTON[,BUTTON…] | none"}, "none",
          "Pad retry (R)",
          "Restart from the pause menu",
          "pad buttons for the pause menu's retry shortcut (button names, comma-separated, or none)",
          "", WORDS_pad_retry, set_pads<&PadMap::retry>, false, true, false, 6, 1},
    Entry{"screenshot_size", "VELK_SCREENSHOT_SIZE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_screenshot_size}, "game",
          "Screenshot resolution",
          "F12 and the port menu save a PNG into screenshots/",
          "screenshot size: game (the 640x480 frame) or window (scaled like the window)",
          "", WORDS_screenshot_size, set_screenshot_size, false, true, true, 2, 7},
    Entry{"input_display", "VELK_INPUT_DISPLAY", EntryKind{EntryTag::Choice, 0, 0, CHOICES_input_display}, "off",
          "Input display",
          "Show each frame's game inputs in a corner, replays too",
          "input display: off, or the window corner where the arrows, shot, bomb, focus and pause of each frame are shown",
          "", WORDS_input_display, set_input_display, false, true, true, 2, 7},
    Entry{"input_display_opacity", "VELK_INPUT_DISPLAY_OPACITY", EntryKind{EntryTag::Range, 10, 100}, "80",
          "Input display opacity",
          "How visible the input display is",
          "input display opacity in percent",
          "%", {}, set_percent<&Settings::input_display_opacity>, false, true, true, 2, 7},
    Entry{"touch", "VELK_TOUCH", EntryKind{EntryTag::Choice, 0, 0, CHOICES_touch}, "auto",
          "Touch overlay",
          "On-screen buttons for touch screens",
          "touch overlay: auto (touch platforms), on, off",
          "", WORDS_touch, set_touch, false, true, false, 7, 7},
    Entry{"touch_move", "VELK_TOUCH_MOVE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_touch_move}, "stick",
          "Movement",
          "How your finger moves the player",
          "movement: drag (the player follows the finger's movement), a floating stick (centred where the finger lands) or a fixed stick (placed in the layout editor)",
          "", WORDS_touch_move, set_touch_move, false, true, false, 7, 7},
    Entry{"touch_side", "VELK_TOUCH_SIDE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_touch_side}, "right",
          "Button side",
          "Where the default layout puts SHOT, FOCUS and BOMB",
          "side of the action buttons in the default layout (left: movement on the right); an edited layout keeps its places until Reset in the layout editor",
          "", WORDS_touch_side, set_touch_side, false, true, false, 7, 7},
    Entry{"touch_sens", "VELK_TOUCH_SENS", EntryKind{EntryTag::Range, 25, 400}, "100",
          "Drag sensitivity",
          "How far the player moves per finger move",
          "drag sensitivity in percent (100 = the player follows the finger 1:1 on the game picture)",
          "%", {}, set_percent<&Settings::touch_sens>, false, true, false, 7, 7},
    Entry{"touch_focus", "VELK_TOUCH_FOCUS", EntryKind{EntryTag::Choice, 0, 0, CHOICES_touch_focus}, "hold",
          "Focus button",
          "Hold the button or tap to switch focus",
          "FOCUS button: held, or a toggle",
          "", WORDS_touch_focus, set_touch_focus, false, true, false, 7, 7},
    Entry{"touch_autofire", "VELK_TOUCH_AUTOFIRE", EntryKind{EntryTag::Bool}, "on",
          "Auto-fire",
          "Shoot without holding a button",
          "auto-fire at start (in play only; the AUTO button toggles it)",
          "", {}, set_bool<&Settings::touch_autofire>, false, true, false, 7, 7},
    Entry{"touch_opacity", "VELK_TOUCH_OPACITY", EntryKind{EntryTag::Range, 10, 100}, "50",
          "Overlay opacity",
          "How visible the on-screen buttons are",
          "overlay opacity in percent",
          "%", {}, set_percent<&Settings::touch_opacity>, false, true, true, 7, 7},
    Entry{"touch_layout", "VELK_TOUCH_LAYOUT", EntryKind{EntryTag::Text, 0, 0, {}, "L:name,x,y,w,h,opacity,visible;…|P:…"}, "",
          "Overlay layout",
          "Button positions from the layout editor",
          "overlay layout per orientation (empty = default; written by the layout editor)",
          "", WORDS_touch_layout, set_touch_layout, false, true, false, 7, 0},
    Entry{"save_dir", "VELK_SAVE_DIR", EntryKind{EntryTag::Dir}, "",
          "Save folder",
          "Where scores and replays are saved",
          "where score.dat and replays are saved (default: the port config dir)",
          "", WORDS_save_dir, set_text<&Settings::save_dir>, false, true, false, 0, 1},
    Entry{"stats", "VELK_STATS", EntryKind{EntryTag::Bool}, "on",
          "Play statistics",
          "Record runs, deaths, bombs and spell cards for the Stats tab",
          "append play events (runs, deaths, bombs, spell cards, continues, play time) to stats.jsonl in the save folder; local only, never for replays, demos or tool runs",
          "", {}, set_bool<&Settings::stats>, false, true, false, 0, 5},
    Entry{"font", "VELK_FONT", EntryKind{EntryTag::File}, "",
          "Dialogue font",
          "Japanese font for dialogue text",
          "Japanese font for dialogue text (native)",
          "", WORDS_font, set_text<&Settings::font>, false, true, false, 0, 1},
    Entry{"markup_ui", "VELK_MARKUP_UI", EntryKind{EntryTag::Bool}, "false",
          "Declarative settings page",
          "Port menu settings on the new UI toolkit",
          "draw the port menu's settings page with the declarative UI toolkit instead of the immediate-mode one (UI migration; developers only)",
          "", {}, set_bool<&Settings::markup_ui>, true, false, false, 10, 7},
    Entry{"pack", "VELK_PACK", EntryKind{EntryTag::Dir}, "",
          "Presentation pack",
          "Translation pack folder or zip",
          "presentation pack to mount: a folder or .zip, or a pack id in <game folder>/packs or <config folder>/packs; empty = the pack of the game text language (texts, fonts, images only)",
          "", WORDS_pack, set_pack, true, false, false, 10, 1},
    Entry{"soundfont", "VELK_SOUNDFONT", EntryKind{EntryTag::File}, "",
          "MIDI SoundFont",
          "SoundFont for MIDI music",
          "General MIDI SoundFont (.sf2) for music mode MIDI (native; default: system soundfonts dirs)",
          "", WORDS_soundfont, set_text<&Settings::soundfont>, false, true, false, 0, 1},
    Entry{"seed", "VELK_SEED", EntryKind{EntryTag::Range, 0, 65535}, "",
          "RNG seed",
          "Fixed random seed at boot",
          "fixed boot RNG seed (0-65535)",
          "", WORDS_seed, set_optional<std::uint16_t, &Settings::seed>, true, false, false, 8, 7},
    Entry{"stage", "VELK_STAGE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_stage}, "",
          "Start at stage",
          "Skip the menus and start at a stage",
          "start a game at that stage (also stageN[.std], idx:N)",
          "", WORDS_stage, set_stage, true, false, false, 8, 7},
    Entry{"stage_frame", "VELK_STAGE_FRAME", EntryKind{EntryTag::Range, 0, 4294967295}, "0",
          "Stage start frame",
          "Skip ahead into the stage",
          "fast-forward the stage n frames on its first calc",
          " frames", WORDS_stage_frame, set_number<std::uint32_t, &Settings::stage_frame>, true, false, false, 8, 7},
    Entry{"player", "VELK_PLAYER", EntryKind{EntryTag::Choice, 0, 0, CHOICES_player}, "",
          "Shot type",
          "Shot type for a direct stage or ending start",
          "shot type 0-11 or a name (arlen&veska, av, corra, ...) for --stage/--ending",
          "", WORDS_player, set_player, true, false, false, 8, 7},
    Entry{"rank", "VELK_RANK", EntryKind{EntryTag::Choice, 0, 0, CHOICES_rank}, "",
          "Difficulty",
          "Difficulty for a direct stage or ending start",
          "difficulty for --stage/--ending (also e/n/h/l/x, 0-4)",
          "", WORDS_rank, set_rank, true, false, false, 8, 7},
    Entry{"power", "VELK_POWER", EntryKind{EntryTag::Range, 0, 128}, "",
          "Starting power",
          "Player power at the first stage",
          "player power at the first stage",
          "", WORDS_power, set_power, true, false, false, 8, 7},
    Entry{"continues", "VELK_CONTINUES", EntryKind{EntryTag::Range, 0, 255}, "0",
          "Continues used",
          "Continues counted when an ending starts",
          "continues used, for --ending",
          "", WORDS_continues, set_number<std::uint8_t, &Settings::continues>, true, false, false, 8, 7},
    Entry{"ending", "VELK_ENDING", EntryKind{EntryTag::Text, 0, 0, {}, "<shot><a|b|c> | FILE.end"}, "",
          "Play ending",
          "Watch an ending directly",
          "start an ending: <shot><a|b|c> (bad / good 6A / good 6B) or a .end file",
          "", WORDS_ending, set_ending, true, false, false, 8, 7},
    Entry{"replay", "VELK_REPLAY", EntryKind{EntryTag::Text, 0, 0, {}, "FILE | demo0-3"}, "",
          "Play replay",
          "Play a replay file or a demo",
          "play a replay file or an attract demo",
          "", WORDS_replay, set_text<&Settings::replay>, true, false, false, 8, 7},
    Entry{"replay_speed", "VELK_REPLAY_SPEED", EntryKind{EntryTag::Range, 0, 2}, "0",
          "Replay speed",
          "Playback speed of that replay",
          "replay playback speed",
          "", WORDS_replay_speed, set_number<std::uint8_t, &Settings::replay_speed>, true, false, false, 8, 7},
    Entry{"replay_rate", "VELK_REPLAY_RATE", EntryKind{EntryTag::Choice, 0, 0, CHOICES_replay_rate}, "1",
          "Replay rate",
          "Port playback rate a replay starts at",
          "port replay transport rate at the start of playback (F7 / F8 change it while it plays)",
          "×", WORDS_replay_rate, set_replay_rate, true, false, false, 8, 7},
    Entry{"replay_save", "VELK_REPLAY_SAVE", EntryKind{EntryTag::Range, 1, 15}, "",
          "Save replay to slot",
          "Save the recording when the game ends",
          "save the recording to that replay slot when the game ends",
          "", WORDS_replay_save, set_optional<std::uint32_t, &Settings::replay_save>, true, false, false, 10, 5},
    Entry{"input", "VELK_INPUT", EntryKind{EntryTag::Text, 0, 0, {}, "FILE | frames:mask,..."}, "",
          "Input script",
          "Scripted button presses",
          "input script file or inline `frames:mask,...`",
          "", WORDS_input, set_text<&Settings::input>, true, false, false, 10, 5},
    Entry{"invuln", "VELK_INVULN", EntryKind{EntryTag::Bool}, "off",
          "Invulnerable",
          "The player can't die",
          "the player can't die",
          "", {}, set_bool<&Settings::invuln>, true, false, false, 9, 7},
    Entry{"unlock", "VELK_UNLOCK", EntryKind{EntryTag::Bool}, "off",
          "Unlock everything",
          "Unlock everything in the menus",
          "unlock everything in the menus",
          "", {}, set_bool<&Settings::unlock>, true, false, false, 9, 7},
    Entry{"enemy_dmg", "VELK_ENEMY_DMG", EntryKind{EntryTag::Range, 0, 2147483647}, "0",
          "Enemy damage per frame",
          "Damage dealt to every enemy each frame",
          "damage per frame to every on-screen shootable enemy",
          "", WORDS_enemy_dmg, set_number<std::int32_t, &Settings::enemy_dmg>, true, false, false, 9, 7},
    Entry{"bomb", "VELK_BOMB", EntryKind{EntryTag::Range, 0, 4}, "",
          "Force bomb",
          "Use this bomb for every shot type",
          "force the bomb index (4 = dissolve spell)",
          "", WORDS_bomb, set_bomb, true, false, false, 9, 7},
    Entry{"clrd", "VELK_CLRD", EntryKind{EntryTag::Text, 0, 0, {}, "SHOT,ANY[,NC]"}, "",
          "Clear masks",
          "Mark a shot type as cleared",
          "set that shot's clear masks on every difficulty",
          "", WORDS_clrd, set_clrd, true, false, false, 9, 7},
    Entry{"screen_fx", "VELK_SCREEN_FX", EntryKind{EntryTag::Text, 0, 0, {}, "F:T,P0,P1,P2,P3"}, "",
          "Screen effect",
          "Play a screen effect at a frame",
          "queue screen effect T at game frame F",
          "", WORDS_screen_fx, set_screen_fx, true, false, false, 9, 7},
    Entry{"shot", "VELK_SHOT", EntryKind{EntryTag::Range, 0, 9223372036854775807}, "",
          "Screenshot at frame",
          "Save a screenshot at a frame and quit",
          "save /tmp/velk_shot.png at that frame and exit (web: freeze)",
          "", WORDS_shot, set_optional<std::uint64_t, &Settings::shot>, true, false, false, 10, 3},
    Entry{"shot_size", "VELK_SHOT_SIZE", EntryKind{EntryTag::Text, 0, 0, {}, "WxH"}, "",
          "Screenshot size",
          "Size of that screenshot",
          "send --shot through the window's scaling blit at that size",
          "", WORDS_shot_size, set_shot_size, true, false, false, 10, 3},
    Entry{"touch_mouse", "VELK_TOUCH_MOUSE", EntryKind{EntryTag::Bool}, "off",
          "Mouse as touch",
          "Use the mouse as a finger",
          "the mouse acts as one finger and the touch overlay is shown (test touch without a phone)",
          "", {}, set_bool<&Settings::touch_mouse>, true, false, false, 10, 1},
    Entry{"turbo", "VELK_TURBO", EntryKind{EntryTag::Range, 0, 4294967295}, "0",
          "Turbo",
          "Logic frames per drawn frame",
          "N logic frames per drawn frame, no frame pacing",
          "", WORDS_turbo, set_number<std::uint32_t, &Settings::turbo>, true, false, false, 10, 5},
    Entry{"present_hz", "VELK_PRESENT_HZ", EntryKind{EntryTag::Range, 1, 240}, "",
          "Simulated display",
          "Present as on a display of this refresh rate",
          "each present waits for the next tick of an N Hz grid (test pacing on slow displays); pace is logged",
          " Hz", WORDS_present_hz, set_optional<std::uint32_t, &Settings::present_hz>, true, false, false, 10, 5},
    Entry{"slot_test", "VELK_SLOT_TEST", EntryKind{EntryTag::Range, 0, 2147483647}, "",
          "ANM slot test",
          "Show one sprite sheet in a grid",
          "draw that ANM slot's sprites in a grid",
          "", WORDS_slot_test, set_slot_test, true, false, false, 10, 3},
    Entry{"anm", "VELK_ANM", EntryKind{EntryTag::Text, 0, 0, {}, "FILE:SCRIPTS[:pf]"}, "",
          "ANM viewer",
          "Run animation scripts instead of the game",
          "run ANM scripts live instead of the game",
          "", WORDS_anm, set_text<&Settings::anm>, true, false, false, 10, 3},
    Entry{"anm_int", "VELK_ANM_INT", EntryKind{EntryTag::Text, 0, 0, {}, "F:ID,..."}, "",
          "ANM interrupts",
          "Animation interrupts at frames",
          "--anm interrupts at those frames",
          "", WORDS_anm_int, set_anm_int, true, false, false, 10, 3},
    Entry{"anm_pos", "VELK_ANM_POS", EntryKind{EntryTag::Text, 0, 0, {}, "X,Y[,DX]"}, "",
          "ANM positions",
          "Where the animations are drawn",
          "--anm VM i at (x + i*dx, y)",
          "", WORDS_anm_pos, set_anm_pos, true, false, false, 10, 3},
    Entry{"anm_mode", "VELK_ANM_MODE", EntryKind{EntryTag::Range, -2147483648, 2147483647}, "",
          "ANM draw mode",
          "Forced draw mode for the animations",
          "--anm forced draw mode",
          "", WORDS_anm_mode, set_optional<std::int32_t, &Settings::anm_mode>, true, false, false, 10, 3},
    Entry{"se_log", "VELK_SE_LOG", EntryKind{EntryTag::Bool}, "off",
          "Log sound effects",
          "Log the sound effects of each frame",
          "log each frame's flushed sound effect ids",
          "", {}, set_bool<&Settings::se_log>, true, false, false, 10, 5},
    Entry{"drawlog", "VELK_DRAWLOG", EntryKind{EntryTag::Text, 0, 0, {}, "PATH[,A-B | ,dA-B]"}, "",
          "Draw log",
          "Write a text log of every draw",
          "write a plain-text draw log: <path>[,from-to] (.xz logs: session / drawrun tools)",
          "", WORDS_drawlog, set_text<&Settings::drawlog>, true, false, false, 10, 3},
    Entry{"result_shots", "VELK_RESULT_SHOTS", EntryKind{EntryTag::Text, 0, 0, {}, "K,..."}, "",
          "Result screenshots",
          "Result screen screenshots for tests",
          "tests: result-screen screenshots at those frames",
          "", WORDS_result_shots, set_result_shots, true, false, false, 10, 5},
    Entry{"test_frames", "VELK_TEST_FRAMES", EntryKind{EntryTag::Range, 0, 4294967295}, "4000",
          "Test frames per shot",
          "Frames per shot type in the player test",
          "tests: frames per shot type in the scripted player test",
          " frames", {}, set_number<std::uint32_t, &Settings::test_frames>, true, false, false, 10, 5},
    Entry{"session_rng", "VELK_SESSION_RNG", EntryKind{EntryTag::Range, std::numeric_limits<std::int64_t>::min(), 9223372036854775807}, "",
          "Session RNG sites",
          "Log random calls of a menu frame",
          "session tool: RNG call sites of that menu frame",
          "", WORDS_session_rng, set_optional<std::int64_t, &Settings::session_rng>, true, false, false, 10, 5},
    Entry{"session_dump", "VELK_SESSION_DUMP", EntryKind{EntryTag::Text, 0, 0, {}, "A-B"}, "",
          "Session dump",
          "Log player and items over menu frames",
          "session tool: player and items after each calc of menu frames A..B",
          "", WORDS_session_dump, set_session_dump, true, false, false, 10, 5},
    Entry{"session_pb", "VELK_SESSION_PB", EntryKind{EntryTag::Bool}, "off",
          "Session player bullets",
          "Also log player bullets",
          "session tool: also dump player bullets",
          "", {}, set_bool<&Settings::session_pb>, true, false, false, 10, 5},
    Entry{"bdump", "VELK_BDUMP", EntryKind{EntryTag::Bool}, "off",
          "Bullet dump",
          "Log enemies and bullets each frame",
          "demosync tool: enemies and bullets per frame",
          "", {}, set_bool<&Settings::bdump>, true, false, false, 10, 5},
    Entry{"idump", "VELK_IDUMP", EntryKind{EntryTag::Bool}, "off",
          "Item dump",
          "Log player and items each frame",
          "demosync tool: player and items per frame",
          "", {}, set_bool<&Settings::idump>, true, false, false, 10, 5},
    Entry{"edump", "VELK_EDUMP", EntryKind{EntryTag::Range, 0, 255}, "",
          "Effect dump",
          "Log effects of one type each frame",
          "demosync tool: effects of that type per frame",
          "", WORDS_edump, set_optional<std::uint8_t, &Settings::edump>, true, false, false, 10, 5},
    Entry{"sht_dump", "SHT_DUMP", EntryKind{EntryTag::Bool}, "off",
          "Shot file dump",
          "Print every parsed shot file",
          "tests: print every parsed .sht file",
          "", {}, set_bool<&Settings::sht_dump>, true, false, false, 10, 5},
};

}  // namespace velk
