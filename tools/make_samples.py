#!/usr/bin/env python3
"""Writes the sample data of samples/: a link ledger (ledger.txt) and a node-link file (roads.txt).

The network is a handful of roads around Shibuya, Tokyo: five routes listed in the ledger, one of
them with no active link (it gets no track file), and one route code the ledger does not list (it
becomes an unnamed route). A few links are inactive and are skipped by the conversion.

Both files are Shift-JIS text with CR LF line ends, in the fixed columns roadtrk reads. The output
is deterministic: running this script again gives the same bytes.

    python3 tools/make_samples.py [OUTPUT_DIR]      (default: samples/ next to this script's folder)
"""

import math
import os
import sys

ENCODING = "shift_jis"
UNITS_PER_DEGREE = 36000

# The waypoints below are read off a present-day map (WGS 84). roadtrk declares the Tokyo datum in
# its track files, so the sample holds Tokyo-datum coordinates: in this area a WGS 84 point lies
# about 0.0032 degree north and 0.0032 degree west of the same point on the Tokyo datum.
TOKYO_DATUM_SHIFT = (-0.00323, +0.00320)  # (latitude, longitude) added to a WGS 84 position

# Intersections and other nodes: name -> (latitude, longitude), WGS 84.
NODES = {
    "ikejiri": (35.6505, 139.6845),
    "ohashi": (35.6515, 139.6862),
    "dogenzaka": (35.6572, 139.6975),
    "shibuya": (35.6590, 139.7018),
    "miyamasuzaka": (35.6605, 139.7068),
    "aoyama_gakuin": (35.6625, 139.7105),
    "omotesando": (35.6652, 139.7125),
    "gaienmae": (35.6706, 139.7178),
    "aoyama1": (35.6727, 139.7240),
    "akasaka_mitsuke": (35.6770, 139.7370),
    "namikibashi": (35.6548, 139.7070),
    "miyashita": (35.6620, 139.7025),
    "jingumae": (35.6690, 139.7055),
    "kitasando": (35.6780, 139.7050),
    "shinjuku7": (35.6905, 139.7065),
    "shinjuku4": (35.6880, 139.7080),
    "shinjuku_south": (35.6875, 139.7000),
    "nishishinjuku4": (35.6840, 139.6920),
    "hatsudai": (35.6795, 139.6862),
    "hatagaya": (35.6770, 139.6770),
    "sasazuka": (35.6740, 139.6670),
    "tomigaya": (35.6640, 139.6870),
    "motoyoyogi": (35.6710, 139.6868),
    "nishishinjuku5": (35.6890, 139.6855),
    "nakano_sakaue": (35.6975, 139.6825),
    "center_gai": (35.6600, 139.6995),
    "udagawa": (35.6612, 139.6972),
    "kamiyamacho": (35.6628, 139.6945),
    "yoyogi_koen": (35.6655, 139.6930),
}

# The link ledger: route code, two unused integers (road class, lanes), three name segments.
# The names are what the track file names are made of, so they hold no "/" and no blank.
LEDGER = [
    (246, 1, 6, "国道246号", "青山通り", ""),
    (20, 1, 6, "国道20号", "甲州街道", ""),
    (305, 2, 4, "都道305号", "明治通り", ""),
    (317, 2, 4, "都道317号", "山手通り", "環状6号線"),
    (3003, 3, 4, "首都高速3号", "渋谷線", ""),
]

UNLISTED_CODE = 91011  # a ward road that the ledger does not list

# Each route: its code and its links, one per pair of consecutive nodes, with the active flag.
ROUTES = [
    (246, [("ikejiri", "dogenzaka", 1), ("dogenzaka", "shibuya", 1), ("shibuya", "miyamasuzaka", 1),
           ("miyamasuzaka", "aoyama_gakuin", 1), ("aoyama_gakuin", "omotesando", 1),
           ("omotesando", "gaienmae", 0), ("gaienmae", "aoyama1", 1),
           ("aoyama1", "akasaka_mitsuke", 1)]),
    (20, [("shinjuku4", "shinjuku_south", 1), ("shinjuku_south", "nishishinjuku4", 1),
          ("nishishinjuku4", "hatsudai", 1), ("hatsudai", "hatagaya", 1),
          ("hatagaya", "sasazuka", 1)]),
    (305, [("namikibashi", "shibuya", 1), ("shibuya", "miyashita", 1), ("miyashita", "jingumae", 1),
           ("jingumae", "kitasando", 1), ("kitasando", "shinjuku7", 1)]),
    (317, [("ohashi", "tomigaya", 1), ("tomigaya", "motoyoyogi", 1), ("motoyoyogi", "hatsudai", 0),
           ("hatsudai", "nishishinjuku5", 1), ("nishishinjuku5", "nakano_sakaue", 1)]),
    (3003, [("shibuya", "dogenzaka", 0), ("dogenzaka", "ohashi", 0)]),
    (UNLISTED_CODE, [("center_gai", "udagawa", 0), ("udagawa", "kamiyamacho", 1),
                     ("kamiyamacho", "yoyogi_koen", 1)]),
]

SECONDARY_MESH = 533935  # the map sheet of the area, carried in every node record


def units(degrees):
    return int(round(degrees * UNITS_PER_DEGREE))


def tokyo(position):
    lat, lon = position
    return lat + TOKYO_DATUM_SHIFT[0], lon + TOKYO_DATUM_SHIFT[1]


def shape_points(a, b, link_number):
    """The shape of a link from node a to node b: a point about every 90 m, gently bowed."""
    (lat0, lon0), (lat1, lon1) = a, b
    dy = (lat1 - lat0) * 111000.0
    dx = (lon1 - lon0) * 111000.0 * math.cos(math.radians(lat0))
    length = math.hypot(dx, dy)
    n = max(2, int(round(length / 90.0)) + 1)
    # The bow: a sideways offset of up to 12 m, on alternating sides from link to link.
    side = 1.0 if link_number % 2 else -1.0
    points = []
    for i in range(n):
        t = i / (n - 1)
        bow = side * 12.0 * math.sin(math.pi * t) / max(length, 1.0)
        lat = lat0 + (lat1 - lat0) * t + bow * (lon1 - lon0) * math.cos(math.radians(lat0))
        lon = lon0 + (lon1 - lon0) * t - bow * (lat1 - lat0) / math.cos(math.radians(lat0))
        points.append((units(lon), units(lat)))
    return points


def sjis_field(text, width):
    data = text.encode(ENCODING)
    if len(data) > width:
        raise ValueError(f"{text!r} needs {len(data)} bytes, the field has {width}")
    return data + b" " * (width - len(data))


def line(data):
    return data + b"\r\n"


def ascii_line(text):
    return line(text.encode("ascii"))


def make_ledger():
    out = [line("RTLEDGER 渋谷地区リンク台帳".encode(ENCODING))]
    out.append(ascii_line(f"{1:6d}{0:6d}{0:6d}{0:6d}{0:6d}{len(LEDGER):6d}{0:6d}"))
    for code, road_class, lanes, seg1, seg2, seg3 in LEDGER:
        record = (b"RT " + f"{code:10d}{road_class:3d}{lanes:2d}".encode("ascii")
                  + sjis_field(seg1, 24) + sjis_field(seg2, 22) + sjis_field(seg3, 16))
        out.append(line(record))
    return b"".join(out)


def make_node_link():
    # Node numbers and sequence numbers in order of first use; routes interleave, link by link,
    # the way a file sorted by link number mixes its routes.
    node_names = []
    for _, links in ROUTES:
        for a, b, _ in links:
            for name in (a, b):
                if name not in node_names:
                    node_names.append(name)
    seq = {name: i + 1 for i, name in enumerate(node_names)}
    degree = {name: 0 for name in node_names}
    for _, links in ROUTES:
        for a, b, _ in links:
            degree[a] += 1
            degree[b] += 1

    ordered = []
    depth = max(len(links) for _, links in ROUTES)
    for k in range(depth):
        for code, links in ROUTES:
            if k < len(links):
                ordered.append((code, links[k]))

    link_blocks = []
    total_points = 0
    for number, (code, (a, b, active)) in enumerate(ordered, start=1):
        points = shape_points(tokyo(NODES[a]), tokyo(NODES[b]), number)
        total_points += len(points)
        record = (f"LK {10000 + seq[a]:6d}{10000 + seq[b]:6d}{seq[a]:6d}{seq[b]:6d}"
                  f"{number:6d}{active:2d}{code:10d}{len(points):6d}")
        block = [ascii_line(record)]
        for j in range(0, len(points), 5):
            block.append(ascii_line("".join(f"{lon:8d}{lat:8d}" for lon, lat in points[j:j + 5])))
        link_blocks.append(b"".join(block))

    out = [ascii_line("NODELINK SHIBUYA")]
    out.append(ascii_line(f"{1:8d}{len(node_names):8d}{len(ordered):8d}{total_points:8d}"
                          f"{0:8d}{0:8d}{0:8d}"))
    for name in node_names:
        lat, lon = tokyo(NODES[name])
        kind = 1 if degree[name] > 2 else 2  # 1: crossing of routes, 2: point on one route
        signal = 1 if degree[name] > 1 else 0
        out.append(ascii_line(f"ND {10000 + seq[name]:6d}{seq[name]:6d}{units(lon):8d}{units(lat):8d}"
                              f"{kind:2d}{SECONDARY_MESH:10d}{degree[name]:3d}{signal:2d}"
                              f"{0:6d}{0:6d}"))
    out.extend(link_blocks)
    return b"".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(target, exist_ok=True)
    for name, data in (("ledger.txt", make_ledger()), ("roads.txt", make_node_link())):
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
