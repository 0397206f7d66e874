#!/usr/bin/env python3
"""Draws the fifty avatar pictures into assets/avatars/avatars/ (run once; the outputs are committed).

Each picture is a round face on a coloured ground with its own eyes, mouth and a small emblem
of its word, drawn on a 96 x 96 canvas."""
import colorsys, os

out = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "avatars", "avatars")
INK = "#3c2814"
SKIN = ["#f6d3b3", "#e9b98f", "#c98e63", "#a06a45", "#f3c9a0"]

def ground(i):
    r, g, b = colorsys.hls_to_rgb((i * 0.618034) % 1.0, 0.78, 0.55)
    return "#%02x%02x%02x" % (int(r * 255), int(g * 255), int(b * 255))

# Eyes and mouths: small fragments around the face centre (48, 52).
EYES = {
    "dot": '<circle cx="38" cy="48" r="3.5" fill="{k}"/><circle cx="58" cy="48" r="3.5" fill="{k}"/>',
    "happy": '<path d="M33 49q5-6 10 0M53 49q5-6 10 0" stroke="{k}" stroke-width="3" fill="none" stroke-linecap="round"/>',
    "closed": '<path d="M33 48h10M53 48h10" stroke="{k}" stroke-width="3" stroke-linecap="round"/>',
    "wide": '<circle cx="38" cy="47" r="6" fill="#fff" stroke="{k}" stroke-width="2"/><circle cx="58" cy="47" r="6" fill="#fff" stroke="{k}" stroke-width="2"/><circle cx="38" cy="48" r="2.5" fill="{k}"/><circle cx="58" cy="48" r="2.5" fill="{k}"/>',
    "wink": '<circle cx="38" cy="48" r="3.5" fill="{k}"/><path d="M53 48q5-5 10 0" stroke="{k}" stroke-width="3" fill="none" stroke-linecap="round"/>',
    "sad": '<circle cx="38" cy="49" r="3" fill="{k}"/><circle cx="58" cy="49" r="3" fill="{k}"/><path d="M32 41l9 3M64 41l-9 3" stroke="{k}" stroke-width="2.5" stroke-linecap="round"/>',
    "angry": '<circle cx="38" cy="50" r="3" fill="{k}"/><circle cx="58" cy="50" r="3" fill="{k}"/><path d="M31 41l11 5M65 41l-11 5" stroke="{k}" stroke-width="3" stroke-linecap="round"/>',
    "x": '<path d="M34 44l8 8M42 44l-8 8M54 44l8 8M62 44l-8 8" stroke="{k}" stroke-width="2.5" stroke-linecap="round"/>',
    "heart": '<path d="M38 53l-6-6a3.5 3.5 0 0 1 6-4a3.5 3.5 0 0 1 6 4zM58 53l-6-6a3.5 3.5 0 0 1 6-4a3.5 3.5 0 0 1 6 4z" fill="#e0475b"/>',
}
MOUTHS = {
    "smile": '<path d="M38 62q10 9 20 0" stroke="{k}" stroke-width="3" fill="none" stroke-linecap="round"/>',
    "grin": '<path d="M36 60h24q-2 12-12 12t-12-12z" fill="{k}"/><path d="M39 61h18" stroke="#fff" stroke-width="2.5"/>',
    "flat": '<path d="M40 65h16" stroke="{k}" stroke-width="3" stroke-linecap="round"/>',
    "frown": '<path d="M38 68q10-8 20 0" stroke="{k}" stroke-width="3" fill="none" stroke-linecap="round"/>',
    "o": '<ellipse cx="48" cy="65" rx="5" ry="6" fill="{k}"/>',
    "small": '<path d="M44 64q4 3 8 0" stroke="{k}" stroke-width="2.5" fill="none" stroke-linecap="round"/>',
    "wavy": '<path d="M38 66q3-4 6 0t6 0t6 0" stroke="{k}" stroke-width="2.5" fill="none" stroke-linecap="round"/>',
    "tongue": '<path d="M38 61q10 9 20 0" stroke="{k}" stroke-width="3" fill="none" stroke-linecap="round"/><path d="M45 66q3 7 6 0" fill="#e0475b"/>',
}

# Emblems: fragments drawn over the face.
def drops(colour, pts):
    return "".join(f'<path d="M{x} {y}q-4 6 0 8q4-2 0-8z" fill="{colour}"/>' for x, y in pts)

EMBLEM = {
    "happy": "", "party": '<path d="M48 6l10 20h-20z" fill="#e0475b"/><circle cx="48" cy="6" r="3" fill="#f4d26b"/><circle cx="22" cy="22" r="2" fill="#4cb573"/><circle cx="74" cy="18" r="2" fill="#2f78c4"/>',
    "cool": '<path d="M28 44h40v4q-2 8-9 8t-9-8h-4q-2 8-9 8t-9-8z" fill="#222"/>',
    "sad": drops("#5aa9e6", [(62, 54)]),
    "beard": '<path d="M26 58q4 26 22 26t22-26q-6 8-22 8t-22-8z" fill="#7a4a26"/>',
    "coffee": '<rect x="62" y="64" width="16" height="16" rx="3" fill="#fff" stroke="#7a4a26" stroke-width="2"/><path d="M78 68q6 0 6 5t-6 5" stroke="#7a4a26" stroke-width="2" fill="none"/>',
    "flower": '<g transform="translate(70 26)"><circle cx="0" cy="-6" r="5" fill="#ff8fb1"/><circle cx="6" cy="0" r="5" fill="#ff8fb1"/><circle cx="0" cy="6" r="5" fill="#ff8fb1"/><circle cx="-6" cy="0" r="5" fill="#ff8fb1"/><circle r="4" fill="#f4d26b"/></g>',
    "brushing-teeth": '<rect x="54" y="62" width="30" height="5" rx="2" fill="#2f78c4" transform="rotate(-15 54 64)"/><circle cx="46" cy="70" r="3" fill="#fff"/><circle cx="40" cy="72" r="2" fill="#fff"/>',
    "popsicle": '<rect x="64" y="50" width="14" height="22" rx="7" fill="#ff7a59"/><rect x="69" y="70" width="4" height="12" fill="#d9b27c"/>',
    "love": '<path d="M76 30l-8-8a5 5 0 0 1 8-6a5 5 0 0 1 8 6z" fill="#e0475b"/>',
    "beauty": '<path d="M48 24l-14-8v16zM48 24l14-8v16z" fill="#ff8fb1"/><circle cx="48" cy="24" r="4" fill="#e0475b"/>',
    "cold": '<path d="M26 70q22 12 44 0v8q-22 10-44 0z" fill="#2f78c4"/><path d="M76 18v16M68 26h16M70 20l12 12M82 20l-12 12" stroke="#fff" stroke-width="2"/>',
    "scientific": '<circle cx="38" cy="48" r="9" fill="none" stroke="#4cb573" stroke-width="3"/><circle cx="58" cy="48" r="9" fill="none" stroke="#4cb573" stroke-width="3"/><path d="M47 48h2" stroke="#4cb573" stroke-width="3"/>',
    "robot": '<path d="M48 24v-12" stroke="#888" stroke-width="3"/><circle cx="48" cy="10" r="4" fill="#e0475b"/><rect x="30" y="58" width="36" height="12" rx="2" fill="#cfd6de" stroke="#888" stroke-width="2"/>',
    "super-hero": '<path d="M26 42q22-6 44 0v10q-11 4-22 0q-11 4-22 0z" fill="#e0475b"/><circle cx="38" cy="47" r="3.5" fill="#fff"/><circle cx="58" cy="47" r="3.5" fill="#fff"/>',
    "devil": '<path d="M28 30l-6-16l14 10zM68 30l6-16l-14 10z" fill="#c2262e"/>',
    "chef": '<path d="M30 30q-8-14 6-16q4-10 12-4q8-6 12 4q14 2 6 16z" fill="#fff" stroke="#ccc" stroke-width="1.5"/>',
    "sleep": '<text x="66" y="30" font-family="sans-serif" font-weight="700" font-size="16" fill="#2f78c4">z</text><text x="76" y="20" font-family="sans-serif" font-weight="700" font-size="12" fill="#2f78c4">z</text>',
    "excersice": '<path d="M24 38q24-10 48 0v6q-24-10-48 0z" fill="#e0475b"/>' + drops("#5aa9e6", [(70, 44)]),
    "detective": '<path d="M22 32q26-8 52 0l-6-14h-40z" fill="#7a5a3a"/><circle cx="72" cy="70" r="8" fill="#dff3ff" stroke="#3c2814" stroke-width="3"/><path d="M78 76l8 8" stroke="#3c2814" stroke-width="4" stroke-linecap="round"/>',
    "bubbles": '<circle cx="74" cy="26" r="7" fill="none" stroke="#5aa9e6" stroke-width="2"/><circle cx="84" cy="40" r="4" fill="none" stroke="#5aa9e6" stroke-width="2"/><circle cx="66" cy="12" r="4" fill="none" stroke="#5aa9e6" stroke-width="2"/>',
    "ghost": "",
    "astronaut": '<circle cx="48" cy="52" r="30" fill="none" stroke="#dfe7ee" stroke-width="6"/><circle cx="48" cy="52" r="30" fill="#9fd3ff" opacity="0.18"/>',
    "think": '<circle cx="72" cy="22" r="8" fill="#fff"/><circle cx="62" cy="34" r="3" fill="#fff"/><path d="M30 70q8-4 12 0" stroke="#3c2814" stroke-width="2" fill="none"/>',
    "selfie": '<rect x="66" y="54" width="16" height="26" rx="3" fill="#3c3c46"/><circle cx="74" cy="59" r="2" fill="#9fd3ff"/>',
    "sick": '<rect x="56" y="62" width="26" height="5" rx="2.5" fill="#fff" stroke="#888" transform="rotate(20 56 64)"/><circle cx="56" cy="64" r="3" fill="#e0475b"/>',
    "angry": '<path d="M70 20l4 6l6-4l-2 7l6 3l-7 2" stroke="#c2262e" stroke-width="2.5" fill="none"/>',
    "surprised": '<text x="70" y="30" font-family="sans-serif" font-weight="700" font-size="18" fill="#c2262e">!</text>',
    "laughing": drops("#5aa9e6", [(28, 48), (68, 48)]),
    "phone-call": '<path d="M66 54q-4 10 4 22l5-3q-4-8-2-16z" fill="#3c3c46"/><path d="M80 52q6 6 0 14M84 48q10 10 0 22" stroke="#3c3c46" stroke-width="2" fill="none"/>',
    "rain": '<path d="M58 24a8 8 0 0 1 14-6a7 7 0 0 1 12 4a6 6 0 0 1-2 12h-22a6 6 0 0 1-2-10z" fill="#cfd6de"/>' + drops("#5aa9e6", [(64, 36), (74, 38)]),
    "angel": '<ellipse cx="48" cy="14" rx="16" ry="5" fill="none" stroke="#f4d26b" stroke-width="4"/>',
    "eat": '<path d="M74 50v30M70 50v10q4 4 8 0v-10" stroke="#888" stroke-width="3" fill="none"/>',
    "read": '<path d="M26 72l22 4l22-4v14l-22 4l-22-4z" fill="#2f78c4"/><path d="M48 76v14" stroke="#fff" stroke-width="2"/>',
    "computer": '<rect x="28" y="70" width="40" height="16" rx="2" fill="#3c3c46"/><rect x="24" y="84" width="48" height="4" rx="2" fill="#888"/>',
    "music": '<path d="M72 34v-18l10-3v16" stroke="#3c2814" stroke-width="2.5" fill="none"/><circle cx="69" cy="34" r="4" fill="#3c2814"/><circle cx="79" cy="29" r="4" fill="#3c2814"/>',
    "shower": drops("#5aa9e6", [(28, 20), (44, 14), (60, 16), (74, 24)]),
    "cry": '<path d="M36 54v16M60 54v16" stroke="#5aa9e6" stroke-width="4" stroke-linecap="round"/>',
    "zombie": '<path d="M30 40l6 4M62 36l-4 6" stroke="#3c5a2a" stroke-width="2"/>',
    "pirat": '<path d="M24 38l48 10" stroke="#222" stroke-width="2.5"/><circle cx="58" cy="48" r="7" fill="#222"/><path d="M22 30q26-16 52 0z" fill="#222"/>',
    "sleepless": '<path d="M32 54q6 4 12 0M52 54q6 4 12 0" stroke="#8a6aa8" stroke-width="2.5" fill="none"/>',
    "confused": '<text x="68" y="30" font-family="sans-serif" font-weight="700" font-size="20" fill="#2f78c4">?</text>',
    "fighter": '<circle cx="18" cy="66" r="9" fill="#e0475b"/><circle cx="78" cy="66" r="9" fill="#e0475b"/>',
    "beer": '<rect x="62" y="58" width="16" height="22" rx="2" fill="#f4b53b"/><rect x="62" y="54" width="16" height="6" rx="3" fill="#fff"/><path d="M78 62q6 0 6 6t-6 6" stroke="#f4b53b" stroke-width="3" fill="none"/>',
    "warm": '<circle cx="76" cy="20" r="7" fill="#f4b53b"/><path d="M76 6v4M76 30v4M62 20h4M86 20h4M66 10l3 3M86 10l-3 3" stroke="#f4b53b" stroke-width="2"/><circle cx="34" cy="58" r="4" fill="#ff8fb1" opacity="0.7"/><circle cx="62" cy="58" r="4" fill="#ff8fb1" opacity="0.7"/>',
    "fear": drops("#5aa9e6", [(68, 34)]) + '<path d="M36 38l4-4M60 34l4 4" stroke="#3c2814" stroke-width="2"/>',
    "idea": '<circle cx="76" cy="22" r="8" fill="#f4d26b"/><rect x="72" y="29" width="8" height="6" rx="1" fill="#888"/>',
    "dance": '<path d="M20 30v-12l8-2v10" stroke="#3c2814" stroke-width="2" fill="none"/><circle cx="18" cy="30" r="3" fill="#3c2814"/><circle cx="26" cy="26" r="3" fill="#3c2814"/><path d="M70 14l12 6l-12 6" fill="#ff8fb1"/>',
    "draw": '<rect x="62" y="56" width="6" height="26" fill="#f4b53b" transform="rotate(30 65 69)"/><path d="M22 82q8-6 16 0t16 0" stroke="#e0475b" stroke-width="2.5" fill="none"/>',
    "doctor": '<circle cx="48" cy="26" r="7" fill="#dfe7ee" stroke="#888" stroke-width="2"/><path d="M26 30q22-8 44 0" stroke="#888" stroke-width="2" fill="none"/><path d="M74 66h10M79 61v10" stroke="#e0475b" stroke-width="3"/>',
}

# word: (eyes, mouth, face colour override or None)
FACES = [
    ("happy", "dot", "smile", None), ("party", "happy", "grin", None), ("cool", "dot", "smile", None),
    ("sad", "sad", "frown", None), ("beard", "dot", "smile", None), ("coffee", "happy", "small", None),
    ("flower", "wink", "smile", None), ("brushing-teeth", "dot", "o", None), ("popsicle", "happy", "tongue", None),
    ("love", "heart", "smile", None), ("beauty", "wink", "small", None), ("cold", "closed", "wavy", "#cfe6f5"),
    ("scientific", "dot", "flat", None), ("robot", "wide", "flat", "#cfd6de"), ("super-hero", "dot", "grin", None),
    ("devil", "angry", "grin", "#f07a6a"), ("chef", "happy", "smile", None), ("sleep", "closed", "small", None),
    ("excersice", "dot", "o", None), ("detective", "wink", "flat", None), ("bubbles", "happy", "o", None),
    ("ghost", "wide", "o", "#f4f4f8"), ("astronaut", "dot", "smile", None), ("think", "dot", "flat", None),
    ("selfie", "wink", "tongue", None), ("sick", "closed", "wavy", "#cfe8b8"), ("angry", "angry", "frown", "#f4a58a"),
    ("surprised", "wide", "o", None), ("laughing", "happy", "grin", None), ("phone-call", "dot", "small", None),
    ("rain", "sad", "flat", None), ("angel", "happy", "small", None), ("eat", "happy", "tongue", None),
    ("read", "dot", "small", None), ("computer", "dot", "flat", None), ("music", "closed", "smile", None),
    ("shower", "closed", "o", None), ("cry", "closed", "frown", None), ("zombie", "x", "wavy", "#a9c98a"),
    ("pirat", "dot", "grin", None), ("sleepless", "wide", "flat", None), ("confused", "wink", "wavy", None),
    ("fighter", "angry", "flat", None), ("beer", "happy", "grin", None), ("warm", "happy", "smile", None),
    ("fear", "wide", "wavy", "#d8e4f4"), ("idea", "wide", "smile", None), ("dance", "happy", "grin", None),
    ("draw", "dot", "small", None), ("doctor", "dot", "smile", None),
]

def svg(i, word, eyes, mouth, face):
    skin = face or SKIN[i % len(SKIN)]
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96" width="96" height="96">',
        f'<circle cx="48" cy="48" r="48" fill="{ground(i)}"/>',
        f'<circle cx="48" cy="52" r="26" fill="{skin}"/>',
        EYES[eyes].format(k=INK),
        MOUTHS[mouth].format(k=INK),
        EMBLEM[word],
        "</svg>",
    ]
    return "".join(p for p in parts if p) + "\n"

os.makedirs(out, exist_ok=True)
for i, (word, eyes, mouth, face) in enumerate(FACES):
    with open(os.path.join(out, f"{i + 1:02d}-{word}.svg"), "w") as f:
        f.write(svg(i, word, eyes, mouth, face))
