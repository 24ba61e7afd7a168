// The declarative UI's Qt side as the program reaches it: one table of
// functions over the menu's session. The program itself does not link Qt; it
// opens the Qt side (the module velk-markupui.so: beside the program in a
// build tree, in lib/velk/ of an installed one) the first time the declarative menu is built, and keeps it loaded to the
// end. A program or test that links the Qt side directly (linking
// velk-markupui with its entry) uses that one and opens no file.
//
// The table crosses between two binaries of one build: its functions take the
// program's own C++ types, so a module is used only when its seam number and
// its stamp (a digest of the headers these types come from, and the
// compiler's version) equal the program's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markupui/compositor.hpp"
#include "markupui/host.hpp"
#include "markupui/input.hpp"
#include "markupui/menu_globals.hpp"
#include "velk/base/expected.hpp"

namespace velk {
struct MarkupSession;
}

namespace velk::markupui {

// Raised whenever the table's layout or its functions' meaning changes.
inline constexpr std::uint32_t MARKUP_MODULE_ABI = 2;
// The module's file name, in the program's own folder or its library folder.
inline constexpr std::string_view MARKUP_MODULE_FILE = "velk-markupui.so";
// The module's one exported symbol: a function of no arguments answering
// the table (extern "C", so that its name is not mangled).
inline constexpr const char* MARKUP_MODULE_ENTRY = "velk_markupui_module";

// abi and stamp come first and keep their places in every version, so that a
// module of another version is told apart before anything else is read.
struct MarkupModule {
  std::uint32_t abi;
  const char* stamp;
  // A new session on the device: its menu window, markup window and
  // compositor (the bridges are the program's to add); nullptr with the
  // reason in `error` when the platform, Qt or the host fails.
  MarkupSession* (*create_session)(const GpuHandles& gpu, std::string& error);
  // Ends a session made by create_session (its bridges too).
  void (*destroy_session)(MarkupSession* session);
  // The menu window's four globals.
  MenuGlobals& (*globals)(MarkupSession& session);
  // Records the frame (a target of non-zero size) into the frame's encoder:
  // the picture with the menu over it, the page shown and its tab
  // (MarkupCompositor::compose).
  void (*composite)(MarkupSession& session, const FrameTarget& target, render::gpu::CommandEncoder& encoder,
                    const FramePicture& picture, std::string_view screen, std::optional<std::int64_t> tab);
  // Lets Qt run what it queued once, without waiting.
  void (*run_ui_events)();
  // forward_pointer_event and send_pointer_exit on the session's markup
  // window and pointer.
  std::optional<ForwardedInput> (*forward_pointer_event)(MarkupSession& session, const WindowEvent& event,
                                                         std::uint32_t modifiers);
  void (*send_pointer_exit)(MarkupSession& session);
};

// This build's stamp.
std::string_view markup_module_stamp();

// Why the table cannot be used by this program (none, another seam number,
// another stamp); nullopt when it can.
std::optional<std::string> markup_module_mismatch(const MarkupModule* module);

// Opens the module at `path` (all its symbols bound at once) and answers its
// table once it matches; else the reason, naming the path. A file once
// opened stays open, whatever it held: its initialisers may have registered
// themselves with libraries that outlive it.
Expected<const MarkupModule*, std::string> open_markup_module(const std::filesystem::path& path);

// Where the module of the program at `program` (an absolute path) is looked
// for, in this order: beside the program (a build tree, or the two copied
// together), then the installed program's library folder (bin/../lib/velk).
// Only these absolute paths: never the current folder or the library path.
std::vector<std::filesystem::path> markup_module_candidates(const std::filesystem::path& program);

// The Qt side linked into this program, else the first of the candidates of
// the running program's file that exists (the first when none does), opened
// on the first call; the answer, a failure too, is kept.
const Expected<const MarkupModule*, std::string>& markup_module();

}  // namespace velk::markupui
