// The program's version, shown in the help text, the crash log and the launcher.
#include "version.hpp"

namespace velk {

std::string_view program_version() { return VELK_VERSION; }

}  // namespace velk
