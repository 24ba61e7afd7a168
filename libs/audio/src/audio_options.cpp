/*
 * Pins the buffer limit at 8192 frames when compiling.
 */
#include "velk/audio/audio_options.hpp"

namespace velk::audio {
static_assert(kMaxBufferFrames == 8192);
}  // namespace velk::audio
