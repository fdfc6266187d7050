#!/usr/bin/env python3
# A HEIC as phones write it: a grid of separately coded tiles (here 2 x 2
# tiles of 64 x 64, each one colour), the picture cut from it (128 x 96,
# the last row of tiles cropped, as a 4032 x 3024 photo's 512-pixel tiles
# are). heif-enc (Debian 12's) writes no grid of several tiles: this takes
# the HEVC configuration and coded data of four of its one-tile files and
# writes them as one file with a grid over them.
#
#   heic-grid.py OUT.heic TOP_LEFT.heic TOP_RIGHT.heic BOTTOM_LEFT.heic BOTTOM_RIGHT.heic
import struct
import sys

def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload

def full(kind, version, flags, payload):
    return box(kind, struct.pack('>I', version << 24 | flags) + payload)

def children(data, start, end):
    found = {}
    while start < end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        found.setdefault(kind, []).append((start, size))
        start += size
    return found

def tile(path):
    data = open(path, 'rb').read()
    top = children(data, 0, len(data))
    (meta, meta_size), = top[b'meta']
    inner = children(data, meta + 12, meta + meta_size)
    (iprp, iprp_size), = inner[b'iprp']
    (ipco, ipco_size), = children(data, iprp + 8, iprp + iprp_size)[b'ipco']
    (hvcc, hvcc_size), = children(data, ipco + 8, ipco + ipco_size)[b'hvcC']
    (mdat, mdat_size), = top[b'mdat']
    return data[hvcc:hvcc + hvcc_size], data[mdat + 8:mdat + mdat_size]

out, sources = sys.argv[1], sys.argv[2:]
tiles = [tile(p) for p in sources]
ftyp = box(b'ftyp', b'heic' + bytes(4) + b'mif1heicmiaf')
hdlr = full(b'hdlr', 0, 0, bytes(4) + b'pict' + bytes(12) + b'\0')
grid_id = len(tiles) + 1
pitm = full(b'pitm', 0, 0, struct.pack('>H', grid_id))
infe = lambda item, kind, hidden: full(b'infe', 2, hidden, struct.pack('>HH', item, 0) + kind + b'\0')
iinf = full(b'iinf', 0, 0, struct.pack('>H', grid_id) +
            b''.join(infe(i + 1, b'hvc1', 1) for i in range(len(tiles))) + infe(grid_id, b'grid', 0))
ispe = lambda w, h: full(b'ispe', 0, 0, struct.pack('>II', w, h))
ipco = box(b'ipco', b''.join(h for h, _ in tiles) + ispe(64, 64) + ispe(128, 96) +
           full(b'pixi', 0, 0, bytes([3, 8, 8, 8])))
n = len(tiles)
ipma = full(b'ipma', 0, 0, struct.pack('>I', grid_id) +
            b''.join(struct.pack('>HBBB', i + 1, 2, 0x80 | (i + 1), n + 1) for i in range(n)) +
            struct.pack('>HBBB', grid_id, 2, n + 2, 0x80 | (n + 3)))
iprp = box(b'iprp', ipco + ipma)
iref = full(b'iref', 0, 0, box(b'dimg', struct.pack('>HH', grid_id, n) +
                                      b''.join(struct.pack('>H', i + 1) for i in range(n))))
idat = box(b'idat', struct.pack('>BBBBHH', 0, 0, 1, 1, 128, 96))

def iloc(first):
    entries = []
    at = first
    for i, (_, coded) in enumerate(tiles):
        entries.append(struct.pack('>HHHHII', i + 1, 0, 0, 1, at, len(coded)))
        at += len(coded)
    entries.append(struct.pack('>HHHHII', grid_id, 1, 0, 1, 0, 8))
    return full(b'iloc', 1, 0, bytes([0x44, 0x00]) + struct.pack('>H', grid_id) + b''.join(entries))

def meta(first):
    return full(b'meta', 0, 0, hdlr + pitm + iloc(first) + iinf + iprp + iref + idat)

first = len(ftyp) + len(meta(0)) + 8  # the tiles' data, in mdat
mdat = box(b'mdat', b''.join(coded for _, coded in tiles))
open(out, 'wb').write(ftyp + meta(first) + mdat)
