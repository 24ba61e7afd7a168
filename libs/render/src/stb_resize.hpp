// stb_image_resize, compiled once in stb_resize.cpp.
#pragma once

#include <stb/stb_image_resize.h>
