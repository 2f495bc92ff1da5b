#!/usr/bin/env python3
"""Renders the product mark into resources/app.ico and resources/logo.png.

The mark is drawn in resources/mark.svg. The smallest sizes have hand-fitted variants
(resources/mark-16.svg, ...) whose edges sit on whole pixels, because a 256-unit drawing
scaled to 16 pixels blurs every stroke. Only the small SVG subset that the mark needs is
understood (rect with rx, polygon, path with straight segments, circle; flat fills), and
anything else is refused, so that the files cannot show more than the script renders.

Standard library only; the output is the same byte for byte on every run.

    /usr/bin/python3 tools/make-icons.py [--preview out.png]
"""

import argparse
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The 256-pixel image is stored as PNG (as Windows' own icons do); the others as 32-bit DIBs,
# which every reader of icons understands.
PNG_SIZES = (256,)
LOGO_SIZE = 512
SVG_NS = "{http://www.w3.org/2000/svg}"
ARC_STEPS = 24  # segments per quarter circle; finer than any size we render can show


class MarkError(Exception):
    pass


def parse_color(text):
    match = re.fullmatch(r"#([0-9a-fA-F]{6})", (text or "").strip())
    if not match:
        raise MarkError(f"fill must be #rrggbb, not {text!r}")
    value = int(match.group(1), 16)
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def numbers(text):
    return [float(n) for n in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text)]


def rounded_rect(x, y, w, h, r):
    r = max(0.0, min(r, w / 2, h / 2))
    if r == 0:
        return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    points = []
    corners = ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180))
    for cx, cy, start in corners:
        for step in range(ARC_STEPS + 1):
            angle = math.radians(start + 90 * step / ARC_STEPS)
            points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


def circle(cx, cy, r):
    steps = 4 * ARC_STEPS
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps)) for i in range(steps)]


def path_contours(d):
    """Straight-segment paths: M, L, H, V, Z in absolute and relative form."""
    tokens = re.findall(r"[MLHVZmlhvz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    if "".join(tokens).replace(" ", "") != re.sub(r"[\s,]+", "", d):
        raise MarkError(f"path uses commands other than M, L, H, V, Z: {d!r}")
    contours, current, x, y, command, i = [], [], 0.0, 0.0, None, 0
    while i < len(tokens):
        if tokens[i].isalpha():
            command = tokens[i]
            i += 1
            if command in "Zz":
                if current:
                    contours.append(current)
                    x, y = current[0]
                current = []
                continue
        if command is None:
            raise MarkError("path must start with M")
        relative = command.islower()
        kind = command.upper()
        if kind in "ML":
            nx, ny = float(tokens[i]), float(tokens[i + 1])
            i += 2
            if relative:
                nx, ny = x + nx, y + ny
            if kind == "M":
                if current:
                    contours.append(current)
                current = []
                command = "l" if relative else "L"
            x, y = nx, ny
        elif kind == "H":
            x = float(tokens[i]) + (x if relative else 0)
            i += 1
        elif kind == "V":
            y = float(tokens[i]) + (y if relative else 0)
            i += 1
        current.append((x, y))
    if current:
        contours.append(current)
    return contours


def load_mark(path):
    """Returns (width, height, layers); a layer is (rgb, opacity, contours) in drawing order."""
    root = ET.parse(path).getroot()
    if root.tag != SVG_NS + "svg":
        raise MarkError(f"{path}: not an SVG document")
    view = numbers(root.get("viewBox", ""))
    if len(view) != 4 or view[0] != 0 or view[1] != 0:
        raise MarkError(f"{path}: needs viewBox=\"0 0 W H\"")
    layers = []

    def walk(element):
        for child in element:
            tag = child.tag.replace(SVG_NS, "")
            if tag in ("title", "desc"):
                continue
            if "transform" in child.attrib or "stroke" in child.attrib:
                raise MarkError(f"{path}: transforms and strokes are not supported ({tag})")
            if tag == "g":
                walk(child)
                continue
            get = lambda name, default=None: float(child.get(name, default))
            if tag == "rect":
                contours = [rounded_rect(get("x", 0), get("y", 0), get("width"), get("height"), get("rx", 0))]
            elif tag == "circle":
                contours = [circle(get("cx"), get("cy"), get("r"))]
            elif tag == "polygon":
                values = numbers(child.get("points", ""))
                contours = [list(zip(values[0::2], values[1::2]))]
            elif tag == "path":
                contours = path_contours(child.get("d", ""))
            else:
                raise MarkError(f"{path}: element <{tag}> is not supported")
            layers.append((parse_color(child.get("fill")), float(child.get("fill-opacity", 1)), contours))

    walk(root)
    return view[2], view[3], layers


def coverage(contours, size, scale):
    """Exact area coverage per pixel (signed-area accumulation, non-zero winding, clamped)."""
    width = size
    acc = [0.0] * (width * size + 2)

    def line(x0, y0, x1, y1):
        if y0 == y1:
            return
        direction = 1.0
        if y0 > y1:
            direction, x0, y0, x1, y1 = -1.0, x1, y1, x0, y0
        dxdy = (x1 - x0) / (y1 - y0)
        x = x0
        if y0 < 0:
            x -= y0 * dxdy
        for row in range(max(0, int(y0)), min(size, math.ceil(y1))):
            start = row * width
            dy = min(row + 1.0, y1) - max(float(row), y0)
            xnext = x + dxdy * dy
            d = dy * direction
            left, right = (x, xnext) if x < xnext else (xnext, x)
            left_floor = math.floor(left)
            li = int(left_floor)
            ri = int(math.ceil(right))
            if ri <= li + 1:
                middle = 0.5 * (x + xnext) - left_floor
                acc[start + li] += d - d * middle
                acc[start + li + 1] += d * middle
            else:
                s = 1.0 / (right - left)
                lf = left - left_floor
                a0 = 0.5 * s * (1.0 - lf) * (1.0 - lf)
                rf = right - math.ceil(right) + 1.0
                am = 0.5 * s * rf * rf
                acc[start + li] += d * a0
                if ri == li + 2:
                    acc[start + li + 1] += d * (1.0 - a0 - am)
                else:
                    a1 = s * (1.5 - lf)
                    acc[start + li + 1] += d * (a1 - a0)
                    for column in range(li + 2, ri - 1):
                        acc[start + column] += d * s
                    a2 = a1 + (ri - li - 3) * s
                    acc[start + ri - 1] += d * (1.0 - a2 - am)
                acc[start + ri] += d * am
            x = xnext

    for contour in contours:
        points = [(px * scale, py * scale) for px, py in contour]
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if min(ax, bx) < 0 or max(ax, bx) > size or min(ay, by) < 0 or max(ay, by) > size:
                raise MarkError("shape reaches outside the drawing")
            line(ax, ay, bx, by)

    result, total = [], 0.0
    for value in acc[: width * size]:
        total += value
        result.append(min(1.0, abs(total)))
    return result


def render(mark, size):
    """Straight-alpha RGBA bytes, top row first."""
    width, height, layers = mark
    if width != height:
        raise MarkError("the mark must be square")
    scale = size / width
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied
    for (r, g, b), opacity, contours in layers:
        for pixel, cover in zip(pixels, coverage(contours, size, scale)):
            alpha = cover * opacity
            if alpha <= 0:
                continue
            keep = 1.0 - alpha
            pixel[0] = r / 255 * alpha + pixel[0] * keep
            pixel[1] = g / 255 * alpha + pixel[1] * keep
            pixel[2] = b / 255 * alpha + pixel[2] * keep
            pixel[3] = alpha + pixel[3] * keep
    out = bytearray()
    for r, g, b, a in pixels:
        a8 = round(a * 255)
        if a8 == 0:
            out += b"\0\0\0\0"
            continue
        out += bytes(min(255, round(c / a * 255)) for c in (r, g, b)) + bytes((a8,))
    return bytes(out)


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = width * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rgba):
    """BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask (set where fully transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour, mask = bytearray(), bytearray()
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(range(size)):
        bits = bytearray(mask_stride)
        for column in range(size):
            r, g, b, a = rgba[(row * size + column) * 4:(row * size + column) * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """images: list of (size, encoded image bytes), smallest first."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def mark_for(resources, size, cache):
    variant = resources / f"mark-{size}.svg"
    source = variant if variant.exists() else resources / "mark.svg"
    if source not in cache:
        cache[source] = load_mark(source)
    return cache[source]


def preview(images, path):
    """All sizes at 1:1 and enlarged 4:1 (small ones), on a light and a dark strip."""
    gap, zoom_sizes = 12, (16, 24, 32, 48)
    tiles = [(s, 1) for s in ICON_SIZES] + [(s, 4) for s in zoom_sizes]
    width = sum(s * z for s, z in tiles) + gap * (len(tiles) + 1)
    band = 256 + 2 * gap
    height = band * 2
    canvas = bytearray()
    backgrounds = ((243, 243, 243), (32, 32, 32))
    rows = [[backgrounds[y // band] for _ in range(width)] for y in range(height)]
    for strip in range(2):
        x = gap
        for size, zoom in tiles:
            rgba = images[size]
            for y in range(size * zoom):
                for xx in range(size * zoom):
                    i = ((y // zoom) * size + xx // zoom) * 4
                    r, g, b, a = rgba[i:i + 4]
                    under = rows[strip * band + gap + y][x + xx]
                    rows[strip * band + gap + y][x + xx] = tuple(
                        round((c * a + u * (255 - a)) / 255) for c, u in zip((r, g, b), under))
            x += size * zoom + gap
    for row in rows:
        for r, g, b in row:
            canvas += bytes((r, g, b, 255))
    Path(path).write_bytes(png(width, height, bytes(canvas)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", help="also write a PNG that shows every size")
    args = parser.parse_args()
    resources = Path(__file__).resolve().parent.parent / "resources"
    cache, images = {}, {}
    for size in sorted(set(ICON_SIZES + (LOGO_SIZE,))):
        images[size] = render(mark_for(resources, size, cache), size)
    encoded = [(s, png(s, s, images[s]) if s in PNG_SIZES else dib(s, images[s])) for s in ICON_SIZES]
    (resources / "app.ico").write_bytes(ico(encoded))
    (resources / "logo.png").write_bytes(png(LOGO_SIZE, LOGO_SIZE, images[LOGO_SIZE]))
    if args.preview:
        preview(images, args.preview)


if __name__ == "__main__":
    try:
        main()
    except MarkError as error:
        sys.exit(f"make-icons: {error}")
