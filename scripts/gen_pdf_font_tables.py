#!/usr/bin/env python3
"""Writes pdf/fonts/LPDFFontTables.cpp: the base encodings of simple fonts (glyph names and
Unicode values per code) and the advance widths of the fourteen standard fonts.

The widths and the built-in encodings come from the Core 14 AFM files (free to use, copy and
distribute; Debian ships them in the matplotlib data package); the glyph names of
MacExpertEncoding (the code table every PDF reader knows) from the encoding vector Debian's
Ghostscript data package defines. Unicode values of glyph names are worked out from the Unicode
character names, with a table for the names that do not follow them; expert glyphs (small
capitals, old-style and positioned figures) give the character they stand for. Run once when the tables change: scripts/gen_pdf_font_tables.py > pdf/fonts/LPDFFontTables.cpp
"""
import codecs
import os
import sys
import unicodedata

AFM_DIR = '/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts'
MAC_EXPERT = '/usr/share/ghostscript/10.00.0/Resource/Init/gs_mex_e.ps'

SPECIAL = {
    'space': 0x20, 'exclam': 0x21, 'quotedbl': 0x22, 'numbersign': 0x23, 'dollar': 0x24,
    'percent': 0x25, 'ampersand': 0x26, 'quoteright': 0x2019, 'quotesingle': 0x27,
    'parenleft': 0x28, 'parenright': 0x29, 'asterisk': 0x2A, 'plus': 0x2B, 'comma': 0x2C,
    'hyphen': 0x2D, 'period': 0x2E, 'slash': 0x2F, 'zero': 0x30, 'one': 0x31, 'two': 0x32,
    'three': 0x33, 'four': 0x34, 'five': 0x35, 'six': 0x36, 'seven': 0x37, 'eight': 0x38,
    'nine': 0x39, 'colon': 0x3A, 'semicolon': 0x3B, 'less': 0x3C, 'equal': 0x3D,
    'greater': 0x3E, 'question': 0x3F, 'at': 0x40, 'bracketleft': 0x5B, 'backslash': 0x5C,
    'bracketright': 0x5D, 'asciicircum': 0x5E, 'underscore': 0x5F, 'quoteleft': 0x2018,
    'grave': 0x60, 'braceleft': 0x7B, 'bar': 0x7C, 'braceright': 0x7D, 'asciitilde': 0x7E,
    'exclamdown': 0xA1, 'cent': 0xA2, 'sterling': 0xA3, 'fraction': 0x2044, 'yen': 0xA5,
    'florin': 0x192, 'section': 0xA7, 'currency': 0xA4, 'quotedblleft': 0x201C,
    'guillemotleft': 0xAB, 'guilsinglleft': 0x2039, 'guilsinglright': 0x203A, 'fi': 0xFB01,
    'fl': 0xFB02, 'endash': 0x2013, 'dagger': 0x2020, 'daggerdbl': 0x2021,
    'periodcentered': 0xB7, 'paragraph': 0xB6, 'bullet': 0x2022, 'quotesinglbase': 0x201A,
    'quotedblbase': 0x201E, 'quotedblright': 0x201D, 'guillemotright': 0xBB,
    'ellipsis': 0x2026, 'perthousand': 0x2030, 'questiondown': 0xBF, 'acute': 0xB4,
    'circumflex': 0x2C6, 'tilde': 0x2DC, 'macron': 0xAF, 'breve': 0x2D8, 'dotaccent': 0x2D9,
    'dieresis': 0xA8, 'ring': 0x2DA, 'cedilla': 0xB8, 'hungarumlaut': 0x2DD, 'ogonek': 0x2DB,
    'caron': 0x2C7, 'emdash': 0x2014, 'AE': 0xC6, 'ordfeminine': 0xAA, 'Lslash': 0x141,
    'Oslash': 0xD8, 'OE': 0x152, 'ordmasculine': 0xBA, 'ae': 0xE6, 'dotlessi': 0x131,
    'lslash': 0x142, 'oslash': 0xF8, 'oe': 0x153, 'germandbls': 0xDF, 'Euro': 0x20AC,
    'onesuperior': 0xB9, 'twosuperior': 0xB2, 'threesuperior': 0xB3, 'onehalf': 0xBD,
    'onequarter': 0xBC, 'threequarters': 0xBE, 'registered': 0xAE, 'copyright': 0xA9,
    'trademark': 0x2122, 'degree': 0xB0, 'mu': 0xB5, 'multiply': 0xD7, 'divide': 0xF7,
    'plusminus': 0xB1, 'minus': 0x2212, 'logicalnot': 0xAC, 'brokenbar': 0xA6, 'Eth': 0xD0,
    'eth': 0xF0, 'Thorn': 0xDE, 'thorn': 0xFE, 'notequal': 0x2260, 'lessequal': 0x2264,
    'greaterequal': 0x2265, 'partialdiff': 0x2202, 'summation': 0x2211, 'Delta': 0x2206,
    'radical': 0x221A, 'lozenge': 0x25CA, 'commaaccent': 0xF6C3, 'dcroat': 0x111,
    'Dcroat': 0x110, 'infinity': 0x221E, 'product': 0x220F, 'pi': 0x3C0, 'integral': 0x222B,
    'Omega': 0x2126, 'approxequal': 0x2248, 'apple': 0xF8FF, 'nbspace': 0xA0,
    'sfthyphen': 0xAD,
}
ACCENTS = {
    'acute': 'ACUTE', 'grave': 'GRAVE', 'circumflex': 'CIRCUMFLEX', 'dieresis': 'DIAERESIS',
    'tilde': 'TILDE', 'ring': 'RING ABOVE', 'cedilla': 'CEDILLA', 'caron': 'CARON',
    'breve': 'BREVE', 'macron': 'MACRON', 'ogonek': 'OGONEK', 'dotaccent': 'DOT ABOVE',
    'hungarumlaut': 'DOUBLE ACUTE',
}


def unicode_of(name):
    if name in SPECIAL:
        return SPECIAL[name]
    if len(name) == 1 and name.isalpha():
        return ord(name)
    base, rest = name[0], name[1:]
    case = 'CAPITAL' if base.isupper() else 'SMALL'
    if rest == 'commaaccent':
        mark = 'COMMA BELOW' if base in 'SsTt' else 'CEDILLA'
        return ord(unicodedata.lookup('LATIN %s LETTER %s WITH %s' % (case, base.upper(), mark)))
    if rest in ACCENTS:
        return ord(unicodedata.lookup('LATIN %s LETTER %s WITH %s' %
                                      (case, base.upper(), ACCENTS[rest])))
    raise KeyError(name)


EXPERT = {
    'twodotenleader': 0x2025, 'onedotenleader': 0x2024, 'threequartersemdash': 0x2014,
    'figuredash': 0x2012, 'colonmonetary': 0x20A1, 'rupiah': 0x20A8, 'onefitted': 0x31,
    'ff': 0xFB00, 'ffi': 0xFB03, 'ffl': 0xFB04, 'oneeighth': 0x215B, 'threeeighths': 0x215C,
    'fiveeighths': 0x215D, 'seveneighths': 0x215E, 'onethird': 0x2153, 'twothirds': 0x2154,
    'parenleftsuperior': 0x207D, 'parenrightsuperior': 0x207E, 'parenleftinferior': 0x208D,
    'parenrightinferior': 0x208E, 'nsuperior': 0x207F, 'Hungarumlautsmall': 0x2DD,
    'Acutesmall': 0xB4, 'Gravesmall': 0x60, 'Circumflexsmall': 0x2C6, 'Tildesmall': 0x2DC,
    'Dieresissmall': 0xA8, 'Caronsmall': 0x2C7, 'Brevesmall': 0x2D8, 'Ringsmall': 0x2DA,
    'Cedillasmall': 0xB8, 'Macronsmall': 0xAF, 'Dotaccentsmall': 0x2D9, 'Ogoneksmall': 0x2DB,
}
SUPERIOR_DIGITS = [0x2070, 0xB9, 0xB2, 0xB3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079]
DIGITS = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine']


def expert_unicode_of(name):
    """The character an expert glyph stands for (0 when none is known)."""
    if name in EXPERT:
        return EXPERT[name]
    for suffix in ('oldstyle', 'superior', 'inferior', 'small'):
        if name.endswith(suffix) and len(name) > len(suffix):
            base = name[:-len(suffix)]
            if base in DIGITS and suffix == 'superior':
                return SUPERIOR_DIGITS[DIGITS.index(base)]
            if base in DIGITS and suffix == 'inferior':
                return 0x2080 + DIGITS.index(base)
            try:
                value = unicode_of(base)
            except KeyError:
                return 0
            # Small capitals set lower-case text.
            return ord(chr(value).lower()) if suffix == 'small' else value
    try:
        return unicode_of(name)
    except KeyError:
        return 0


def read_mac_expert():
    names, started = [], False
    with open(MAC_EXPERT, encoding='latin-1') as f:
        for line in f:
            line = line.split('%', 1)[0]
            if '/MacExpertEncoding' in line:
                started = True
                continue
            if not started:
                continue
            for token in line.split():
                if token.startswith('/'):
                    names.append(None if token == '/.notdef' else token[1:])
            if len(names) >= 256:
                break
    assert len(names) >= 256, 'MacExpertEncoding has %d names' % len(names)
    return names[:256]


def read_afm(name):
    glyphs = []
    with open(os.path.join(AFM_DIR, name + '.afm'), encoding='latin-1') as f:
        for line in f:
            if not line.startswith('C '):
                continue
            fields = dict(part.strip().split(' ', 1) for part in line.split(';') if part.strip())
            glyphs.append((int(fields['C']), int(fields['WX']), fields['N']))
    return glyphs


def c_string(name):
    return 'nullptr' if name is None else '"%s"' % name


def table(out, ctype, name, values, fmt):
    out.append('const %s %s[256] = {' % (ctype, name))
    for row in range(0, 256, 8):
        out.append('    ' + ' '.join(fmt(v) + ',' for v in values[row:row + 8]))
    out.append('};')


def main():
    out = ['// Generated by scripts/gen_pdf_font_tables.py from the Core 14 AFM metrics; do not',
           '// edit. Glyph names per code (null: none) and Unicode values (0: none) of the base',
           '// encodings, and the advance widths of the standard fonts sorted by glyph name.',
           '#include "pdf/fonts/LPDFFontTables.h"', '']
    latin = read_afm('Helvetica')
    by_unicode = {}
    for _, _, n in latin:
        by_unicode.setdefault(unicode_of(n), n)

    standard = [None] * 256
    for code, _, n in latin:
        if code >= 0:
            standard[code] = n
    standard_uni = [unicode_of(n) if n else 0 for n in standard]

    # WinAnsi: code page 1252, names of the characters; 0..31 map to themselves.
    win_uni = [0] * 256
    win_names = [None] * 256
    for code in range(256):
        if code < 32:
            win_uni[code] = code
            continue
        try:
            ch = bytes([code]).decode('cp1252')
        except UnicodeDecodeError:
            continue
        if code == 127:
            continue
        win_uni[code] = ord(ch)
        win_names[code] = by_unicode.get(ord(ch))
    win_names[39], win_names[96] = 'quotesingle', 'grave'
    win_names[160], win_names[173] = 'space', 'hyphen'
    for code in range(33, 256):
        if win_names[code] is None:
            win_names[code] = 'bullet'
        if win_uni[code] == 0:
            win_uni[code] = 0x2022

    # Mac OS Roman.
    mac_uni = [0] * 256
    mac_names = [None] * 256
    for code in range(256):
        ch = ord(bytes([code]).decode('mac_roman'))
        mac_uni[code] = ch
        if 32 <= code < 127 or code > 127:
            mac_names[code] = by_unicode.get(ch)
    mac_names[39], mac_names[96] = 'quotesingle', 'grave'
    for code in (173, 176, 178, 179, 182, 183, 184, 185, 186, 189, 195, 197, 198, 215, 240):
        mac_names[code] = None
    mac_names[219] = 'currency'
    mac_names[202] = 'space'

    # PDFDocEncoding.
    doc_uni = [0] * 256
    doc_names = [None] * 256
    accents = [0x2D8, 0x2C7, 0x2C6, 0x2D9, 0x2DD, 0x2DB, 0x2DA, 0x2DC]
    for i, u in enumerate(accents):
        doc_uni[24 + i] = u
    for code in range(32, 127):
        doc_uni[code] = code
    high = [0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x192, 0x2044, 0x2039, 0x203A,
            0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01,
            0xFB02, 0x141, 0x152, 0x160, 0x178, 0x17D, 0x131, 0x142, 0x153, 0x161, 0x17E]
    for i, u in enumerate(high):
        doc_uni[128 + i] = u
    doc_uni[160] = 0x20AC
    for code in range(161, 256):
        doc_uni[code] = code
    doc_uni[173] = 0
    for code in range(256):
        if doc_uni[code]:
            doc_names[code] = by_unicode.get(doc_uni[code])
    doc_names[39], doc_names[96] = 'quotesingle', 'grave'

    # Symbol and ZapfDingbats: their built-in encodings.
    symbol_names = [None] * 256
    symbol_widths = read_afm('Symbol')
    for code, _, n in symbol_widths:
        if code >= 0:
            symbol_names[code] = n
    zapf_names = [None] * 256
    zapf_uni = [0] * 256
    zapf = read_afm('ZapfDingbats')
    for code, _, n in zapf:
        if 0 <= code and not 128 <= code <= 141:
            zapf_names[code] = n
    holes = {0x25: 0x260E, 0x2A: 0x261B, 0x2B: 0x261E, 0x48: 0x2605, 0x6C: 0x25CF, 0x6E: 0x25A0,
             0x73: 0x25B2, 0x74: 0x25BC, 0x75: 0x25C6, 0x77: 0x25D7, 0xA8: 0x2663, 0xA9: 0x2666,
             0xAA: 0x2665, 0xAB: 0x2660, 0xD5: 0x2192, 0xD6: 0x2194, 0xD7: 0x2195}
    zapf_uni[32] = 0x20
    for code in range(0x21, 0x7F):
        zapf_uni[code] = holes.get(code, 0x2700 + code - 0x20)
    for code in range(128, 142):
        zapf_uni[code] = 0xF8D7 + code - 128
    for code in range(0xA1, 0xA8):
        zapf_uni[code] = 0x2761 + code - 0xA1
    for code in range(0xA8, 0xAC):
        zapf_uni[code] = holes[code]
    for code in range(0xAC, 0xB6):
        zapf_uni[code] = 0x2460 + code - 0xAC
    for code in range(0xB6, 0xD5):
        zapf_uni[code] = 0x2776 + code - 0xB6
    for code in range(0xD5, 0xD8):
        zapf_uni[code] = holes[code]
    for code in range(0xD8, 0xF0):
        zapf_uni[code] = 0x2798 + code - 0xD8
    for code in range(0xF1, 0xFF):
        zapf_uni[code] = 0x27B1 + code - 0xF1

    expert_names = read_mac_expert()
    expert_uni = [expert_unicode_of(n) if n else 0 for n in expert_names]

    hexa = lambda v: '0x%04X' % v
    for ident, names, unis in (('Standard', standard, standard_uni),
                               ('WinAnsi', win_names, win_uni),
                               ('MacRoman', mac_names, mac_uni),
                               ('PDFDoc', doc_names, doc_uni),
                               ('MacExpert', expert_names, expert_uni),
                               ('Symbol', symbol_names, list(range(256))),
                               ('ZapfDingbats', zapf_names, zapf_uni)):
        table(out, 'char* const', 'k%sGlyphNames' % ident, names, c_string)
        table(out, 'uint16_t', 'k%sUnicode' % ident, unis, hexa)
        out.append('')

    def widths(ident, glyphs):
        rows = sorted((n.encode(), w) for _, w, n in glyphs)
        out.append('const LPDFGlyphWidth k%sWidths[%d] = {' % (ident, len(rows)))
        for n, w in rows:
            out.append('    {"%s", %d},' % (n.decode(), w))
        out.append('};')
        out.append('const int k%sWidthCount = %d;' % (ident, len(rows)))
        out.append('')

    # The oblique Helvetica and Courier faces have the upright faces' widths: one table each.
    for font in ('Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic', 'Helvetica',
                 'Helvetica-Bold', 'Courier', 'Symbol', 'ZapfDingbats'):
        widths(font.replace('-', ''), read_afm(font))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
