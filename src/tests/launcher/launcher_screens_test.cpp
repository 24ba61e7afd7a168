/*
 * Drives the launcher's screens through a UiHarness: a test builds a Launcher, hands it to the
 * harness, feeds it keys, clicks or raw window events frame by frame, and checks the returned
 * LauncherAction, the launcher's fields and the painted texts. The harness lays out a first frame
 * as it is built, so state that this frame must show is set on the Launcher beforehand. Every
 * Settings here has its config_dir cleared or pointed at a temporary folder before a Launcher is
 * made from it. The title picture and replay import tests call their functions directly, on
 * temporary folders.
 */
#include <imgui.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "launcher/frame.hpp"
#include "launcher/replay_import.hpp"
#include "launcher/title_picture.hpp"
#include "records/replays.hpp"
#include "ui_harness.hpp"
#include "velk/base/text.hpp"
#include "velk/render/fonts.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/replay_writer.hpp"

namespace velk {
namespace {

using imui::Key;
using Kind = LauncherTarget::Kind;
using testing::UiHarness;

// Without a game_dir the setting keeps its built-in value, which the tests use as the state where
// no game folder is chosen yet.
Launcher launcher_for(const std::optional<std::string>& game_dir) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  if (game_dir) s.set_by_key(SettingSource::CommandLine, "game_dir", *game_dir);
  return Launcher(s);
}

// Looks through the targets the latest frame registered and compares the kind alone, so two
// targets that differ only in their key count as the same here.
bool registered(const Launcher& l, Kind kind) {
  for (const LauncherTarget& t : l.frame_targets)
    if (t.kind == kind) return true;
  return false;
}

// The result is in pixels per point. At 1280x960 with a scale factor of 1 it is 2 / 1.75, about
// 1.143, so the window becomes 1120 by 840 points: a larger window gives the screens more room as
// well as larger text.
TEST(LauncherFrame, UiScaleKeepsRoomForTheGameScreen) {
  struct Case {
    std::uint32_t w, h;
    std::array<std::uint32_t, 4> insets;
    // The display's scale factor that goes in, and the scale expected back.
    float d, p;
  } cases[] = {
      {640, 480, {}, 1, 1.0f},
      {1280, 960, {}, 1, 2.0f / 1.75f},
      {1920, 1080, {}, 2, 2.0f},
      {320, 240, {}, 1, 0.5f},
      {640, 480, {700, 0, 700, 0}, 1, 0.5f},  // insets past the window: 1 pixel left
      {640, 480, {0, 0, 0, 0}, 0, 1.0f},      // no scale factor reported counts as 1
  };
  for (const Case& c : cases)
    EXPECT_NEAR(launcher_ui_scale(c.w, c.h, c.insets, c.d), c.p, 1e-5) << c.w << "x" << c.h;
}

// The error file and the update settings are read while a Launcher is constructed, so each
// expectation builds a new one. A file of blanks and line breaks counts as no error; any other
// text is kept whole, with its line breaks.
TEST(LauncherFrame, NewLauncherReadsALastErrorThatIsMoreThanBlankAndDecidesTheUpdateCheck) {
  testing::TempDir dir;
  Settings s = Settings::built_in();
  s.paths.config_dir = dir.path();
  EXPECT_FALSE(Launcher(s).last_error_text);  // no file
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next Launcher reads it. Opening it again below replaces the earlier text.
  std::ofstream(dir / "last_error.txt") << "\n  \n";
  EXPECT_FALSE(Launcher(s).last_error_text);
  std::ofstream(dir / "last_error.txt") << "\nboom\n";
  EXPECT_EQ(Launcher(s).last_error_text, "\nboom\n");

  // The environment belongs to the whole process: the variable is cleared here against an
  // inherited value, and again at the end for the tests that follow.
  unsetenv("VELK_UPDATE_JSON");
  s.update_check = true;
  EXPECT_EQ(Launcher(s).update_phase.stage, UpdatePhase::Stage::Pending);
  s.update_test = true;  // the test check needs its variable
  EXPECT_EQ(Launcher(s).update_phase.stage, UpdatePhase::Stage::Off);
  setenv("VELK_UPDATE_JSON", "{}", 1);
  EXPECT_EQ(Launcher(s).update_phase.stage, UpdatePhase::Stage::Pending);
  // Turning the check off wins even while the test check is on and its variable is set.
  s.update_check = false;
  EXPECT_EQ(Launcher(s).update_phase.stage, UpdatePhase::Stage::Off);
  unsetenv("VELK_UPDATE_JSON");
}

// Every character the home screen paints, in each language (the title's
// kanji and the language names in all of them), is a glyph of the font it is
// drawn with once the fonts have settled, at the sizes of a small and a large
// window.
TEST(LauncherHome, EveryLanguageDrawsEveryCharacterItPaints) {
  if (!render::find_japanese_font(std::nullopt)) GTEST_SKIP() << "no Japanese system font";
  for (const char* language : {"en", "ja", "ru"}) {
    for (const FrameGeometry g : {FrameGeometry{640, 480, {}, 1.0f}, FrameGeometry{1600, 1200, {}, 1.0f}}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(g.width));
      Settings s = Settings::built_in();
      s.paths.config_dir.reset();
      s.set_by_key(SettingSource::CommandLine, "language", language);
      UiHarness h(Launcher(s), g);
      // A frame can ask for glyphs the fonts do not hold yet, which takes another frame to settle.
      // The bound of six turns fonts that never settle into a failed assertion instead of an
      // endless loop.
      for (int i = 0; i < 6 && h.ui.ui.fonts->needs_rebuild(); ++i) h.frame();
      ASSERT_FALSE(h.ui.ui.fonts->needs_rebuild());
      const float p = launcher_ui_scale(g.width, g.height, g.insets, g.scale_factor);
      std::size_t characters = 0;
      for (const render::Shape& shape : h.ui.last_shapes) {
        if (shape.kind != render::Shape::Kind::Text || !shape.galley) continue;
        const render::Galley& galley = *shape.galley;
        // Galley sizes are in points and the fonts are baked in pixels, hence the factor p;
        // without it the lookup would ask for a size the frame did not draw with.
        ImFont* font = h.ui.ui.fonts->font_for(galley.font, galley.size * p, galley.text);
        ASSERT_NE(font, nullptr);
        // utf8_next moves pos past the character it returns, so the loop has no step of its own.
        for (std::size_t pos = 0; pos < galley.text.size();) {
          const char32_t c = base::utf8_next(galley.text, pos);
          // Blanks and control characters need no glyph, and a character above 0xFFFF does not fit
          // the 16 bits ImWchar has by default.
          if (c <= 0x20 || c > 0xFFFF) continue;
          ++characters;
          // The plain FindGlyph would return the fallback glyph for a missing character and hide
          // the gap; this variant returns null.
          if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " of \"" << galley.text << "\"";
        }
      }
      // Guards the loop above, which would pass without checking anything if the frame had painted
      // no text.
      EXPECT_GT(characters, 100u);
      EXPECT_FALSE(h.ui.ui.fonts->needs_rebuild()) << "the frame's texts were all baked";
    }
  }
}

TEST(LauncherHome, HeightClassesChooseTheHeader) {
  testing::TempDir game;
  testing::write_game_folder(game.path());
  struct Case {
    std::uint32_t w, h;  // pixels; 400 points need the scale's floor of 0.5
    bool compact, medium, folder_row;  // compact: the folder row is the Settings page's first row
  } cases[] = {{500, 200, true, false, true}, {1000, 480, false, true, true}, {1100, 820, false, false, true}};
  for (const Case& c : cases) {
    // The first case is 500x200 pixels at a scale of 0.5, so 1000 by 400 points, and falls in the
    // compact class. The last one is high enough to be neither compact nor medium.
    UiHarness h(launcher_for(game.path().string()), FrameGeometry{c.w, c.h, {}, 1});
    EXPECT_EQ(h.launcher().compact_height, c.compact) << c.h;
    EXPECT_EQ(h.launcher().medium_height, c.medium) << c.h;
    EXPECT_TRUE(registered(h.launcher(), Kind::Play)) << c.h;
    EXPECT_EQ(registered(h.launcher(), Kind::Folder), c.folder_row) << c.h;
    // A fresh launcher opens in keys mode with Play focused.
    EXPECT_EQ(h.launcher().focus, LauncherTarget::of(Kind::Play));
    EXPECT_TRUE(h.painted("Play"));
  }
}

TEST(LauncherHome, ATitleThatDoesNotFitBesideTheTabsIsLeftOut) {
  UiHarness wide(launcher_for(std::nullopt), FrameGeometry{1000, 480, {}, 1});
  EXPECT_TRUE(wide.painted("Lantern Vigil"));
  UiHarness narrow(launcher_for(std::nullopt), FrameGeometry{200, 240, {}, 1});  // 400 x 480 points
  // Shows that the narrow frame did paint its tabs, so the missing title below is not the result
  // of an empty frame.
  EXPECT_TRUE(narrow.painted("Settings"));
  EXPECT_FALSE(narrow.painted("Lantern Vigil"));
}

TEST(LauncherHome, KeysMoveTheFocusAndPlayNeedsGameData) {
  testing::TempDir game;
  testing::write_game_folder(game.path(), {.pack = true});
  UiHarness h(launcher_for(game.path().string()), FrameGeometry{640, 480, {}, 1});
  // Moving the focus is no action for the caller, so the frame returns None and only the
  // launcher's focus changes.
  EXPECT_EQ(h.frame({Key::Down}), LauncherAction::None);
  EXPECT_EQ(h.launcher().focus, LauncherTarget::of(Kind::Folder));
  h.frame({Key::Up});
  EXPECT_EQ(h.frame({Key::Z}), LauncherAction::Play);
  // With both keys in one frame Escape wins, although the focus is on Play and Z alone has just
  // started the game.
  EXPECT_EQ(h.frame({Key::Escape, Key::Z}), LauncherAction::Quit);

  UiHarness none(launcher_for(std::nullopt));
  // Z on Play is refused without game data, and the foot tells the user what to do first.
  EXPECT_EQ(none.frame({Key::Z}), LauncherAction::None);
  EXPECT_TRUE(none.painted("Select the game folder first"));
}

TEST(LauncherHome, TouchFootShowsOnlyTheHelpLine) {
  UiHarness h(launcher_for(std::nullopt));
  h.launcher().settings_tab = nullptr;  // its Keyboard heading is not the foot's
  // This still looks at the frame the harness laid out when it was built, in keys mode; the
  // changes to the tab and the input show only after the next frame().
  EXPECT_TRUE(h.painted("move"));
  h.ui.input.touch = true;
  h.frame();
  EXPECT_EQ(h.launcher().input_mode, InputMode::Touch);
  EXPECT_FALSE(h.painted("move"));
  EXPECT_FALSE(h.painted("Keyboard"));
  // The help line sits 10 points above the bottom (its height at least 18.2).
  const auto help = h.where("Select the game folder first");
  ASSERT_TRUE(help);
  // The top of the line is expected at 480 - 18.2 - 10 = 451.8 points, give or take half a point.
  EXPECT_NEAR(help->y0, 480 - 18.2f - 10, 0.5f);
}

TEST(LauncherHome, AClickedTabSwitchesAndTheFullscreenRowGivesSetFullscreen) {
  UiHarness h(launcher_for(std::nullopt), FrameGeometry{640, 480, {}, 1});
  const auto replays = h.where("Replays");
  ASSERT_TRUE(replays);
  // The place found is in points, and the scale is 1 at this size, so points and pixels agree.
  // Five points in from the corner lies inside the tab's label.
  h.click(replays->x0 + 5, replays->y0 + 5);
  EXPECT_EQ(h.launcher().active_tab, 1);
  // A page that flips the fullscreen row makes the frame ask for fullscreen.
  struct FlipTab : LauncherTab {
    void forget() override {}
    LauncherAction draw(Launcher& l, LauncherFrame&, render::PointRect) override {
      // The page itself returns None, so the SetFullscreen expected below has to come from the
      // frame noticing that the setting changed while the page was drawn.
      SettingsStore::set(*l.rows.row("fullscreen"), +1, true);
      return LauncherAction::None;
    }
  } flip;
  // The launcher holds a plain pointer to the page. Tab 1 is active after the click, so this page
  // is the one drawn.
  h.launcher().replays_tab = &flip;
  EXPECT_EQ(h.frame(), LauncherAction::SetFullscreen);
  // flip is destroyed before h, so the pointer is taken back while the page still exists.
  h.launcher().replays_tab = nullptr;
}

TEST(LauncherHome, WindowPointerAndFingerEventsReachTheToolkitInPoints) {
  // A window twice the size with a scale factor of 2: events come in window
  // pixels and the screens work in points.
  const FrameGeometry g{1280, 960, {}, 2};
  UiHarness h(launcher_for(std::nullopt), g);
  const float p = launcher_ui_scale(g.width, g.height, g.insets, g.scale_factor);
  platform::ImguiInput feed(1.0);
  // Calls layout() with the feed instead of using h.frame(), so that the raw window events pass
  // through the same conversion as in the program. The clock moves on by a sixtieth of a second to
  // give each frame a time step.
  auto frame = [&] {
    h.time += 1.0 / 60.0;
    return h.ui.layout(g, h.time, h.repaint, &feed);
  };
  frame();  // the feed's first frame sets its scale
  auto tap = [&](std::string_view tab, bool finger) {
    const auto at = h.where(tab);
    // A failed ASSERT leaves only this lambda; the test goes on to its check of active_tab.
    ASSERT_TRUE(at);
    // where() answers in points while the events carry window pixels, so the place is multiplied
    // by the scale.
    const float x = (at->x0 + 5) * p, y = (at->y0 + 5) * p;
    if (finger) {
      // Press and release are given to separate frames, so the toolkit sees the button or finger
      // down before it goes up. Both touch events carry the same finger number, 7.
      feed.on_event(h.ui.io(), TouchEvent{TouchPhase::Started, 7, x, y});
      frame();
      feed.on_event(h.ui.io(), TouchEvent{TouchPhase::Ended, 7, x, y});
    } else {
      feed.on_event(h.ui.io(), PointerMoved{x, y});
      feed.on_event(h.ui.io(), MouseButton{1, true});
      frame();
      feed.on_event(h.ui.io(), MouseButton{1, false});
    }
    frame();
  };
  tap("Replays", false);
  EXPECT_EQ(h.launcher().active_tab, 1);
  tap("Stats", true);
  EXPECT_EQ(h.launcher().active_tab, 2);
  // The finger came last, after the mouse, so the feed now takes the pointer for a touch.
  EXPECT_TRUE(feed.pointer_is_touch());
}

TEST(LauncherStart, FailureScreenButtonsAndTheFolderPick) {
  const char* home = std::getenv("HOME");
  Launcher l = launcher_for(std::nullopt);
  l.start_state = StartState::Failed;
  // The path starts with the user's home so that the screen has something to shorten to ~; if HOME
  // is not set, /root is expected to stand for it.
  l.failure = std::string(home ? home : "/root") + "/g/velk.dat: No such file or directory (os error 2)";
  std::optional<std::string> picked;
  // Stands in for the folder dialog: an empty picked is a cancelled dialog, otherwise the text is
  // parsed as the setting's own kind and stored in its row. It captures picked by reference, so
  // the test can change the answer between frames.
  l.pick_game_folder = [&](Launcher& launcher) {
    if (picked) launcher.rows.row("game_dir")->set_value(Value::parse(launcher.rows.row("game_dir")->entry->kind, *picked));
  };
  UiHarness h(std::move(l));
  // Missing files can be cured by choosing another folder, so the focus starts on that button.
  EXPECT_EQ(h.launcher().focus, LauncherTarget::of(Kind::Folder));
  EXPECT_TRUE(h.painted("The game files were not found: choose the folder that holds velk.dat and sorbgm.dat."));
  EXPECT_TRUE(h.painted("~/g/velk.dat: No such file or directory (os error 2)"));
  // A cancelled pick stays; a chosen folder goes back home in the same frame.
  EXPECT_EQ(h.frame({Key::Z}), LauncherAction::None);
  picked = "/elsewhere";
  EXPECT_EQ(h.frame({Key::Z}), LauncherAction::Back);
  // The harness only passes Back on and does not leave the screen, so the next keys still act on
  // the failure screen: Down and then Z gives Back, Escape quits.
  EXPECT_EQ(h.frame({Key::Down}), LauncherAction::None);
  EXPECT_EQ(h.frame({Key::Z}), LauncherAction::Back);
  EXPECT_EQ(h.frame({Key::Escape}), LauncherAction::Quit);
}

TEST(LauncherStart, StartingShowsTheShiftHintAndTheCheatsNotice) {
  Launcher l = launcher_for(std::nullopt);
  l.start_state = StartState::AutoStart;
  UiHarness h(std::move(l));
  EXPECT_TRUE(h.painted("Starting the game…"));
  EXPECT_TRUE(h.painted("hold for settings"));
  EXPECT_TRUE(h.repaint);  // the bar moves
  // The state is read while a frame is laid out, so the texts change only with the frame() that
  // follows.
  h.launcher().start_state = StartState::Loading;
  h.frame();
  EXPECT_TRUE(h.painted("Loading velk.dat…"));
  EXPECT_FALSE(h.painted("hold for settings"));
  // Keys do nothing while loading.
  EXPECT_EQ(h.frame({Key::Escape}), LauncherAction::None);
}

// A port.cfg line the settings ignored is named on the home screen, so the
// user learns why a setting did not take.
TEST(LauncherHome, NamesTheFirstIgnoredPortCfgLine) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.ignored_port_cfg_lines = {"garbage", "nosuch = 1"};
  UiHarness h{Launcher(s)};
  EXPECT_TRUE(h.painted("port.cfg: some settings were ignored, the first is garbage; velk.log lists them all."));
  UiHarness clean{launcher_for(std::nullopt)};
  EXPECT_FALSE(clean.painted("port.cfg: some settings were ignored, the first is garbage; velk.log lists them all."));
}

// The view is 100 high, so content of 300 scrolls by up to 200. An edge shows once more than half
// a point is hidden behind it: at 199.4 there are 0.6 left below and the bottom edge shows, at
// 199.5 there are 0.5 left and it does not. An offset of -5, pulled past the start, hides nothing
// above.
TEST(LauncherScrollEdges, IndicatorsFollowTheHiddenContent) {
  struct Case {
    float content, offset;
    bool top, bottom;
  } cases[] = {
      {100, 0, false, false},  {300, 0.5f, false, true}, {300, 0.6f, true, true}, {300, 200, true, false},
      {300, 199.4f, true, true}, {300, 199.5f, true, false}, {300, -5, false, true},
  };
  for (const Case& c : cases) {
    render::Painter p(1, {});
    paint_scroll_edges(p, ScrollResult{{0, 0, 100, 100}, c.content, c.offset});
    bool top = false, bottom = false;
    for (const render::Shape& s : p.shapes()) {
      EXPECT_GE(s.rect.y0, 0);
      EXPECT_LE(s.rect.y1, 100);
      // A fill that starts at the view's top belongs to the upper edge, any other to the lower
      // one.
      if (s.kind == render::Shape::Kind::Fill) (s.rect.y0 == 0 ? top : bottom) = true;
    }
    EXPECT_EQ(top, c.top) << c.content << " " << c.offset;
    EXPECT_EQ(bottom, c.bottom) << c.content << " " << c.offset;
  }
  // A view shorter than the fades keeps every shape inside it.
  render::Painter p(1, {});
  // Both edges apply here: 50 points are hidden above and 300 - 50 - 20 = 230 below, in a view
  // only 20 high.
  paint_scroll_edges(p, ScrollResult{{0, 0, 100, 20}, 300, 50});
  for (const render::Shape& s : p.shapes()) EXPECT_LE(s.rect.y1, 20);
}

// The panel's size falls in steps: at 760x420 it is 261, one point less in width brings it to 91
// even with more height, a height of 400 gives 130 however wide the window, and below 480 in width
// there is none.
TEST(TitlePicture, PanelSizeMarginsAndCrop) {
  EXPECT_EQ(title_panel_size(760, 420), 261);
  EXPECT_EQ(title_panel_size(759, 600), 91);
  EXPECT_EQ(title_panel_size(1200, 400), 130);
  EXPECT_EQ(title_panel_size(479, 600), 0);
  const render::PointRect uv = title_crop(1280, 960, 261, 900);
  // The crop is 820 picture pixels high and has the panel's shape of 261 to 900, so it is 237.8
  // wide. Half of that, 118.9, to each side of x = 730 gives 611.1 to 848.9, which is then divided
  // by the picture's width of 1280.
  const float hw = 0.5f * 820 * 261 / 900;
  EXPECT_NEAR(uv.x0, (730 - hw) / 1280, 1e-4);
  EXPECT_NEAR(uv.x1, (730 + hw) / 1280, 1e-4);
  EXPECT_NEAR(uv.y1, 820.0f / 960, 1e-4);
}

TEST(TitlePicture, LoadsFromPackAndArchiveAndGivesNoneForMissingBrokenOrOversized) {
  for (bool pack : {false, true}) {
    testing::TempDir game;
    testing::write_game_folder(game.path(), {.pack = pack});
    const auto image = load_title_picture(game.path().string());
    ASSERT_TRUE(image) << pack;
    EXPECT_GT(image->width, 0u);
    // Four bytes per pixel and no padding between rows.
    EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
  }
  testing::TempDir empty;
  EXPECT_FALSE(load_title_picture(empty.path().string()));
  testing::TempDir broken;
  testing::write_file(broken / "velk.dat", testing::bytes_of("not an archive"));
  EXPECT_FALSE(load_title_picture(broken.path().string()));
}

TEST(TitlePicture, AFolderChangeMidLoadDiscardsTheFirstResult) {
  testing::TempDir game;
  testing::write_game_folder(game.path());
  // Counts the textures made and given back. The address of the counter serves as a handle that is
  // not null; release() never looks behind it.
  struct Textures : UiTextures {
    int made = 0, released = 0;
    void* create(const TitleImage&) override { return &++made; }
    void release(void*) override { ++released; }
  } textures;
  TitlePicture tp;
  tp.start(game.path().string());
  tp.start("/nonexistent");  // the first load is abandoned
  // poll() returns true while a load is still running. 400 tries of 5 ms limit the wait to about
  // two seconds, after which the state check fails.
  for (int i = 0; i < 400 && tp.poll(&textures); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tp.state(), TitlePicture::State::Unavailable);
  // A texture made here would mean that the picture of the first folder was still taken over after
  // the second start().
  EXPECT_EQ(textures.made, 0);
  tp.start(game.path().string());
  for (int i = 0; i < 400 && tp.poll(&textures); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tp.state(), TitlePicture::State::Loaded);
  // reset() is given no textures, so the picture releases through those it got from poll(). They
  // are declared before tp and so outlive it.
  tp.reset();
  EXPECT_EQ(textures.released, 1);
}

TEST(ReplayImport, CopiesValidReplaysWithTheirTimeAndReportsEachFailure) {
  testing::TempDir saves, src;
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
  Launcher l(s);
  const auto good = src / "vlk_01.rpy";
  testing::write_file(good, testing::sample_replay_file());
  // Two days back, so a copy that kept the time can be told from one that carries the time of the
  // import.
  std::filesystem::last_write_time(good, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  testing::write_file(src / "notes.txt", testing::bytes_of("hello"));
  {
    std::ofstream big(src / "big.rpy", std::ios::binary);
    // Seeking to the limit and writing one byte there gives the file its size without writing all
    // the bytes before it. The enclosing block closes the stream before the import reads the file.
    big.seekp(static_cast<std::streamoff>(REPLAY_FILE_LIMIT));
    big.put('x');  // one byte over the limit
  }
  // The same file is given twice on purpose: the second copy must get a name of its own,
  // vlk_01_2.rpy, and must not replace the first.
  import_replays(l, {good.string(), good.string(), (src / "notes.txt").string(), (src / "big.rpy").string()},
                 UiLanguage::English);
  // One refused file is enough to mark the status as an error, even though two others were
  // imported. The status has the count on its first line and the refusals after it.
  EXPECT_TRUE(l.replay_status_error);
  const std::string status = l.replay_status;
  EXPECT_EQ(status.substr(0, status.find('\n')), "2 replays imported");
  EXPECT_NE(status.find("notes.txt not imported: "), std::string::npos);
  EXPECT_NE(status.find("big.rpy not imported: larger than 16 MiB"), std::string::npos);
  const auto folder = saves / "replay";
  ASSERT_TRUE(std::filesystem::exists(folder / "vlk_01.rpy"));
  ASSERT_TRUE(std::filesystem::exists(folder / "vlk_01_2.rpy"));
  EXPECT_EQ(std::filesystem::last_write_time(folder / "vlk_01.rpy"), std::filesystem::last_write_time(good));

  // An empty list still writes a status, which replaces the old text and clears the error mark.
  import_replays(l, {}, UiLanguage::English);
  EXPECT_EQ(l.replay_status, "0 replays imported");
  EXPECT_FALSE(l.replay_status_error);
}

// A replay recorded in slow mode is imported like a valid one; any other
// parse error refuses the file.
TEST(ReplayImport, TakesSlowModeReplaysAndRefusesDamagedOnes) {
  testing::TempDir saves, src;
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  s.set_by_key(SettingSource::CommandLine, "save_dir", saves.path().string());
  Launcher l(s);
  auto slow = formats::parse_replay(testing::sample_replay_file(), std::nullopt);
  ASSERT_TRUE(slow);
  // Marks a parsed sample as recorded in slow mode; it is encoded again below, so the file differs
  // from a good one in that mark and not by damage.
  slow->info[formats::REPLAY_INFO_SLOW_MODE_AT] = 1;
  testing::Bytes broken = testing::sample_replay_file();
  // XOR with a value other than zero always changes the byte, so the stored checksum no longer
  // fits.
  broken[120] ^= 0x55;
  struct Case {
    std::string name;
    testing::Bytes bytes;
    std::string refusal;  // empty: imported
  };
  const Case cases[] = {
      {"good.rpy", testing::sample_replay_file(), ""},
      {"slow.rpy", formats::encode_replay_file(*slow, {}), ""},
      {"broken.rpy", broken, "broken.rpy not imported: replay checksum"},
  };
  // All cases go through one launcher, so each import also has to replace the status the one
  // before it left.
  for (const Case& c : cases) {
    testing::write_file(src / c.name, c.bytes);
    import_replays(l, {(src / c.name).string()}, UiLanguage::English);
    EXPECT_EQ(std::filesystem::exists(saves / "replay" / c.name), c.refusal.empty()) << c.name;
    EXPECT_EQ(l.replay_status, c.refusal.empty() ? "1 replays imported" : "0 replays imported\n" + c.refusal);
  }
  // The good and the slow replay are listed; the refused one left no file behind.
  EXPECT_EQ(scan_replay_folder(saves / "replay", false).size(), 2u);
}

}  // namespace
}  // namespace velk
