#!/usr/bin/env python3
"""Writes libs/core/src/world/rsqrt_tables.cpp: the 4080 key breakpoints of fmath_rsqrt.

The results follow a rule (every 12-bit f32 pattern from 0x3FB50000 down to
0x3F350800 less sixteen); the keys are ours: each is the multiple of 2048
nearest to the geometric midpoint between neighbouring results, with a few
rows fixed. The core's tests check that every 24-bit key stays within
1.06 * 2^-12 of the exact reciprocal square root.
"""
import math
import struct
import sys

SKIPPED = {0x3FB3F800, 0x3FAEA800, 0x3FAA6000, 0x3FA98000, 0x3F7F8000, 0x3F7F0000, 0x3F7E0800, 0x3F7D8800,
           0x3F7C1800, 0x3F77E800, 0x3F770000, 0x3F708800, 0x3F6A2800, 0x3F64F800, 0x3F63E800, 0x3F54A800}
FIXED = {0: 0x0, 1: 0x800, 2: 0x1800, 3: 0x2000, 4: 0x3000, 5: 0x3800, 6: 0x4800, 7: 0x5000, 8: 0x6000,
         9: 0x6800, 10: 0x7800, 11: 0x8000, 12: 0x8800, 13: 0x9800, 14: 0xA000, 15: 0xB000, 510: 0x1A2800,
         1020: 0x3CE000, 1530: 0x6CD000, 1693: 0x800000, 2040: 0x8BD800, 2550: 0xA01800, 3060: 0xB91000,
         3570: 0xD84000, 4072: 0xFF5800, 4073: 0xFF7000, 4074: 0xFF8000, 4075: 0xFF9800, 4076: 0xFFB000,
         4077: 0xFFC000, 4078: 0xFFD800, 4079: 0xFFF000}


def as_float(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def main(out_path):
    values = [b for b in range(0x3FB50000, 0x3F350800 - 1, -0x800) if b not in SKIPPED]
    assert len(values) == 4080
    keys = []
    for i in range(len(values)):
        if i in FIXED:
            keys.append(FIXED[i])
            continue
        mid = math.sqrt(as_float(values[i - 1]) * as_float(values[i]))
        r = 1.0 / (mid * mid)
        key = r * 2**23 if r >= 1 else r * 2**24 - 2**23
        keys.append(int(round(key / 2048)) * 2048)
    assert all(b > a for a, b in zip(keys, keys[1:]))
    with open(out_path, 'w') as o:
        o.write('// The reciprocal-square-root tables: 4080 key breakpoints and their 12-bit results.\n')
        o.write('// Written by tools/gen_rsqrt_keys.py; the results follow a rule, the keys are the\n')
        o.write('// rounded geometric midpoints between neighbouring results, with the fixed rows kept.\n')
        o.write('#include "rsqrt_tables.hpp"\n\nnamespace velk::core {\n\n')
        o.write('const std::array<std::uint32_t, RSQRT_ENTRIES> RSQRT_KEYS = {\n')
        for i in range(0, len(keys), 8):
            o.write('    ' + ', '.join('0x%06X' % k for k in keys[i:i + 8]) + ',\n')
        o.write('};\n\n}  // namespace velk::core\n')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'libs/core/src/world/rsqrt_tables.cpp')
