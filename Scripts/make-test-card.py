#!/usr/bin/python3
"""Draws the sample test card, Samples/TestCard.bmp: 320 x 240 at 24 bits,
uncompressed, bottom-up, 40-byte header (Pillow's BMP output for RGB).

usage: /usr/bin/python3 Scripts/make-test-card.py [OUTPUT.bmp]
"""

import os
import sys

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 320, 240
BARS = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0),
        (192, 0, 192), (192, 0, 0), (0, 0, 192)]


def draw():
    card = Image.new("RGB", (WIDTH, HEIGHT), (24, 28, 40))
    pen = ImageDraw.Draw(card)
    # Colour bars over the top half.
    bar = WIDTH / len(BARS)
    for i, colour in enumerate(BARS):
        pen.rectangle([round(i * bar), 0, round((i + 1) * bar) - 1, 119], fill=colour)
    # Grey steps, then red, green and blue ramps: every level 0..255 appears.
    for i in range(8):
        level = round(i * 255 / 7)
        pen.rectangle([i * 40, 120, i * 40 + 39, 149], fill=(level, level, level))
    for x in range(WIDTH):
        level = x * 255 // (WIDTH - 1)
        pen.line([x, 150, x, 169], fill=(level, 0, 0))
        pen.line([x, 170, x, 189], fill=(0, level, 0))
        pen.line([x, 190, x, 209], fill=(0, 0, level))
    # One-pixel checks show any scaling or shift.
    for y in range(210, HEIGHT):
        for x in range(WIDTH):
            card.putpixel((x, y), (255, 255, 255) if (x + y) % 2 else (0, 0, 0))
    # A centred circle and cross, and a white frame marking the edge pixels.
    pen.ellipse([110, 10, 210, 110], outline=(255, 255, 255), width=3)
    pen.line([160, 0, 160, 119], fill=(255, 255, 255))
    pen.line([0, 60, WIDTH - 1, 60], fill=(255, 255, 255))
    pen.rectangle([128, 80, 192, 96], fill=(16, 16, 16))
    pen.text((142, 83), "ORVANE", fill=(255, 255, 255))
    pen.rectangle([0, 0, WIDTH - 1, HEIGHT - 1], outline=(255, 255, 255))
    return card


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Samples", "TestCard.bmp")
    draw().save(output, format="BMP")


if __name__ == "__main__":
    main()
