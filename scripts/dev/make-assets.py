#!/usr/bin/env python3
"""Writes the app's own sounds and pictures into assets/ (run once; the outputs are committed)."""
import math, os, struct, wave, zlib

root = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
rate = 22050

def tone(path, notes, gap=0.0):
    frames = bytearray()
    for freq, dur, vol in notes:
        n = int(rate * dur)
        for i in range(n):
            t = i / rate
            env = min(1.0, t / 0.01) * math.exp(-4.0 * t / dur)
            s = sum(math.sin(2 * math.pi * freq * k * t) / k for k in (1, 2, 3)) * 0.5
            frames += struct.pack("<h", int(max(-1, min(1, s * env * vol)) * 32767))
        frames += b"\0\0" * int(rate * gap)
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))

def meow(path):
    frames = bytearray()
    dur = 0.6
    for i in range(int(rate * dur)):
        t = i / rate
        x = t / dur
        freq = 520 + 380 * math.sin(math.pi * x) - 120 * x
        env = math.sin(math.pi * min(1, x * 1.1)) ** 1.5
        s = 0.6 * math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        frames += struct.pack("<h", int(s * env * 0.7 * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))

def png_rows(path, w, h, rows):
    """Writes an RGBA PNG from `rows`, which yields each row's w * 4 bytes."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw += row
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))

def png(path, w, h, pixel):
    png_rows(path, w, h, (b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h)))

def icon(x, y, size=256):
    cx = cy = size / 2
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / (size / 2)
    if d > 0.96:
        return (0, 0, 0, 0)
    ring = 0.62 < d < 0.80
    ang = math.atan2(y - cy, x - cx)
    if ring and not (-0.9 < ang < -0.3):
        return (0x2B, 0x24, 0x1E, 255)
    if d < 0.2:
        return (0xC2, 0x5A, 0x4A, 255)
    return (0xF4, 0xD2, 0x6B, 255)

def background_rows(w, h):
    """Night sky over two hill ranges; each hill's edge is covered exactly per pixel, so it is
    smooth at any scale the window draws it."""
    top, bottom = (0x1B, 0x24, 0x3A), (0x6B, 0x4E, 0x5E)
    far, near = (0x2E, 0x2C, 0x45), (0x14, 0x1A, 0x28)
    far_edge = [h * (0.64 + 0.035 * math.sin(x / w * 3.1 + 1.2) + 0.015 * math.sin(x / w * 9.0)) for x in range(w)]
    near_edge = [h * (0.72 + 0.06 * math.sin(x / w * 5.0)) for x in range(w)]
    def mix(a, b, t):
        return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))
    for y in range(h):
        sky = mix(top, bottom, (y + 0.5) / h)
        row = bytearray()
        for x in range(w):
            c = mix(sky, far, min(1.0, max(0.0, y + 1 - far_edge[x])))
            c = mix(c, near, min(1.0, max(0.0, y + 1 - near_edge[x])))
            row += bytes((int(c[0] + 0.5), int(c[1] + 0.5), int(c[2] + 0.5), 255))
        yield bytes(row)

os.makedirs(root, exist_ok=True)
tone(os.path.join(root, "piano-alert.wav"), [(659.25, 0.22, 0.55), (523.25, 0.38, 0.55)])
meow(os.path.join(root, "cat-meow.wav"))
png(os.path.join(root, "quorbi-focus-icon.png"), 256, 256, icon)
# Twice a 1280 × 720 window, so scale 2 shows no steps.
png_rows(os.path.join(root, "quorbibackground.png"), 2560, 1440, background_rows(2560, 1440))
