#!/usr/bin/env python3
"""Draws the icon of the Online Update program folder (update/package/online-update.svg): the
Download button's arrow (draw_glyphs.py), pixel for pixel, on a tile of the dialog's teal.

Usage: python3 update/tools/draw_icon.py > update/package/online-update.svg
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_glyphs import INK, PALETTE, SIZE, download_arrow  # noqa: E402

TEAL = '#008080'  # clTeal, the dialog's background
CELL = 2          # each picture pixel is a 2 x 2 square; the arrow sits centred on a 48 x 48 tile


def svg(pixels):
    offset = (48 - SIZE * CELL) // 2
    rects = []
    for y, row in enumerate(pixels):
        for x, letter in enumerate(row):
            if letter == '.':  # olive: the picture's transparent colour
                continue
            r, g, b = PALETTE[INK[letter]]
            rects.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x"/>'
                         % (offset + x * CELL, offset + y * CELL, CELL, CELL, r, g, b))
    return '\n'.join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- Online Update: the Download arrow on the dialog\'s teal (update/tools/draw_icon.py) -->',
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48"'
        ' shape-rendering="crispEdges">',
        '  <rect x="1" y="1" width="46" height="46" rx="6" fill="%s" stroke="#004040"'
        ' stroke-width="2"/>' % TEAL,
        *rects,
        '</svg>',
        ''])


if __name__ == '__main__':
    sys.stdout.write(svg(download_arrow()))
