#!/usr/bin/env python3
"""Generates the 16-bit Unicode tables of the text utilities and of the
host's character-data extension from the Unicode character database.

Inputs: UnicodeData.txt (Debian's `unicode-data` package installs it as
/usr/share/unicode/UnicodeData.txt). Outputs (committed, so that the build
does not need the package):

  support/text/wide_tables.cpp           upper-case table, ASCII class table,
                                          letter and decimal-digit ranges
  host/ext/vqchardata/char_class_table.cpp
                                          class bits of every BMP code point

Usage: gen_wide_tables.py [--ucd UnicodeData.txt] [--root repo-root]

The upper-case table has a fixed shape: one delta byte per code point in a
fixed set of 128-code blocks, a delta of -128 marking the few code points
whose capital is more than 127 away; those are listed as explicit pairs.
Mappings that are far but not in the pair list, and the code points listed
in NO_UPCASE, get no mapping. Python 3 standard library only.
"""
import argparse
import os
import sys

BMP = 0x10000
BLOCK = 128

# Blocks of 128 code points that carry case data (first code of each block).
CASE_BLOCKS = ([b for b in range(0x0000, 0x0600, BLOCK) if b != 0x0300] +
               [0x1080, 0x1E00, 0x1E80, 0x1F00, 0x1F80, 0x2100, 0x2480, 0xFF00])

# The code points whose capital lies more than 127 away and that the table
# maps: (code, upper case), in this order.
FAR_PAIRS = [
    (0x017F, 0x0053), (0x0253, 0x0181), (0x0254, 0x0186), (0x0257, 0x018A),
    (0x0258, 0x018E), (0x0259, 0x018F), (0x025B, 0x0190), (0x0260, 0x0193),
    (0x0263, 0x0194), (0x0268, 0x0197), (0x0269, 0x0196), (0x026F, 0x019C),
    (0x0272, 0x019D), (0x0283, 0x01A9), (0x0288, 0x01AE), (0x028A, 0x01B1),
    (0x028B, 0x01B2), (0x0292, 0x01B7), (0x1F78, 0x1FF8), (0x1F79, 0x1FF9),
]

# Letters that keep their own form: micro sign, dotless i, final sigma,
# Greek prosgegrammeni and the Georgian Mkhedruli letters.
NO_UPCASE = {0x00B5, 0x0131, 0x03C2, 0x1FBE} | set(range(0x10D0, 0x1100))

# Greek letters with iota subscript map to their title-case forms.
IOTA_SUBSCRIPT = {c: c + 8 for c in range(0x1F80, 0x1FB0) if c & 0xF < 8}
IOTA_SUBSCRIPT.update({c: c for c in range(0x1F80, 0x1FB0) if c & 0xF >= 8})
IOTA_SUBSCRIPT.update({0x1FB3: 0x1FBC, 0x1FC3: 0x1FCC, 0x1FF3: 0x1FFC})

FAR_MARK = -128

# Character class bits of the host (hostif/ext/vqchardata.h).
CLASS_BITS = {
    'Lu': 0x00001, 'Ll': 0x00002, 'Nd': 0x00004, 'Lt': 0x00040,
    'Lm': 0x20000, 'Lo': 0x40000,
    'Zs': 0x00008, 'Zl': 0x00008, 'Zp': 0x00008,
    'Cc': 0x00020,
    'Mn': 0x00080, 'Mc': 0x00080, 'Me': 0x00080,
    'Sm': 0x00100, 'Sc': 0x00100, 'Sk': 0x00100, 'So': 0x00100,
    'Nl': 0x00200, 'No': 0x00200,
}
for p in ('Pc', 'Pd', 'Ps', 'Pe', 'Pi', 'Pf', 'Po'):
    CLASS_BITS[p] = 0x00010
SPACE_BIT = 0x00008
C_WHITESPACE = range(0x09, 0x0E)  # tab, line feed, vertical tab, form feed, return


def read_ucd(path):
    """Returns (category by code, simple upper case by code) for the BMP."""
    category, upper = {}, {}
    first = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            code = int(fields[0], 16)
            if code >= BMP:
                break
            name, cat = fields[1], fields[2]
            if name.endswith(', First>'):
                first = code
                continue
            if name.endswith(', Last>'):
                for c in range(first, code + 1):
                    category[c] = cat
                continue
            category[code] = cat
            if fields[12]:
                upper[code] = int(fields[12], 16)
    return category, upper


def upcase_deltas(upper):
    """Delta bytes per case block, plus the far mappings that were dropped."""
    far = dict(FAR_PAIRS)
    deltas, dropped = [], []
    for block in CASE_BLOCKS:
        row = []
        for c in range(block, block + BLOCK):
            if c in far:
                # The fixed pairs win over the database (U+0258 has no capital
                # there today).
                if upper.get(c) != far[c]:
                    print(f'note: U+{c:04X} maps to U+{far[c]:04X} by the fixed pairs; '
                          f'the database gives {upper.get(c, c):04X}', file=sys.stderr)
                row.append(FAR_MARK)
                continue
            u = upper.get(c, c)
            if c in NO_UPCASE:
                u = c
            if c in IOTA_SUBSCRIPT:
                u = IOTA_SUBSCRIPT[c]
            d = u - c
            if not -127 <= d <= 127:
                dropped.append((c, u))
                d = 0
            row.append(d)
        deltas.append(row)
    return deltas, dropped


def ranges(codes):
    out = []
    for c in sorted(codes):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def class_of(c, category):
    bits = CLASS_BITS.get(category.get(c, 'Cn'), 0)
    if c in C_WHITESPACE:
        bits |= SPACE_BIT
    return bits


HEADER = '// generated by tools/unicode/gen_wide_tables.py; do not edit\n'


def write_wide_tables(path, category, deltas):
    index = [-1] * (BMP // BLOCK)
    for i, block in enumerate(CASE_BLOCKS):
        index[block // BLOCK] = i * BLOCK
    letters = ranges(c for c, k in category.items() if k.startswith('L'))
    digits = ranges(c for c, k in category.items() if k == 'Nd')
    o = [HEADER,
         '// Built-in 16-bit Unicode tables of wide_upcase and wide_is_alnum, from\n'
         '// the Unicode character database (UnicodeData.txt).\n',
         '#include "support/text/wide_tables.h"\n\n',
         f'const int16_t kWideUpcaseBlockIndex[{len(index)}] = {{\n']
    for i in range(0, len(index), 16):
        o.append('    ' + ', '.join(str(v) for v in index[i:i + 16]) + ',\n')
    o.append('};\n\n')
    o.append(f'const int8_t kWideUpcaseDeltas[{len(deltas) * BLOCK}] = {{\n')
    for block, row in zip(CASE_BLOCKS, deltas):
        o.append(f'    // U+{block:04X}-U+{block + BLOCK - 1:04X}\n')
        for i in range(0, BLOCK, 16):
            o.append('    ' + ', '.join(str(v) for v in row[i:i + 16]) + ',\n')
    o.append('};\n\n')
    o.append(f'const WideCasePair kWideUpcaseFarPairs[{len(FAR_PAIRS) + 1}] = {{\n')
    for c, u in FAR_PAIRS:
        o.append(f'    {{0x{c:04X}, 0x{u:04X}}},\n')
    o.append('    {0x0000, 0x0000},\n};\n\n')
    o.append('const uint32_t kAsciiClassTable[128] = {\n')
    ascii_bits = [class_of(c, category) for c in range(128)]
    for i in range(0, 128, 8):
        o.append('    ' + ', '.join(f'0x{v:05X}' for v in ascii_bits[i:i + 8]) + ',\n')
    o.append('};\n\n')
    for name, rs in (('Letter', letters), ('Digit', digits)):
        o.append(f'const WideRange kWide{name}Ranges[{len(rs)}] = {{\n')
        for i in range(0, len(rs), 4):
            o.append('    ' + ' '.join(f'{{0x{a:04X}, 0x{b:04X}}},' for a, b in rs[i:i + 4]) + '\n')
        o.append('};\n')
        o.append(f'const int32_t kWide{name}RangeCount = {len(rs)};\n\n')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(''.join(o).rstrip('\n') + '\n')
    return len(letters), len(digits)


def write_class_table(path, category):
    runs = []
    for c in range(BMP):
        bits = class_of(c, category)
        if runs and runs[-1][2] == bits and runs[-1][1] == c - 1:
            runs[-1][1] = c
        else:
            runs.append([c, c, bits])
    runs = [r for r in runs if r[2]]
    o = [HEADER,
         '// Class bits of every BMP code point, as sorted runs of equal bits;\n'
         '// code points outside every run have no class.\n',
         '#include "host/ext/vqchardata/char_class_table.h"\n\n',
         f'const CharClassRun kCharClassRuns[{len(runs)}] = {{\n']
    for i in range(0, len(runs), 3):
        o.append('    ' + ' '.join(f'{{0x{a:04X}, 0x{b:04X}, 0x{k:05X}}},' for a, b, k in runs[i:i + 3])
                 + '\n')
    o.append('};\n')
    o.append(f'const int32_t kCharClassRunCount = {len(runs)};\n')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(''.join(o))
    return len(runs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--ucd', default='/usr/share/unicode/UnicodeData.txt')
    ap.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    args = ap.parse_args()
    category, upper = read_ucd(args.ucd)
    deltas, dropped = upcase_deltas(upper)
    n_letters, n_digits = write_wide_tables(
        os.path.join(args.root, 'support', 'text', 'wide_tables.cpp'), category, deltas)
    n_runs = write_class_table(
        os.path.join(args.root, 'host', 'ext', 'vqchardata', 'char_class_table.cpp'), category)
    print(f'{n_letters} letter ranges, {n_digits} digit ranges, {n_runs} class runs')
    print('far mappings left unmapped: ' +
          ' '.join(f'U+{c:04X}->U+{u:04X}' for c, u in dropped))


if __name__ == '__main__':
    main()
