#!/usr/bin/env python3
"""Writes expected_cids.tsv: code-to-CID results for the CMap files in this folder, from a reader
of the CMap resource format written for this check (it shares nothing with harvel's reader).

Run from this folder:  python3 expected_cids.py

A code is as many bytes as the codespace range it matches (byte by byte, the shortest match);
cidrange and cidchar entries map codes to CIDs, later entries over earlier ones, a usecmap's
mappings coming in where the operator stands. notdefrange entries are left out on purpose: the
reader under test has no notdef mappings, so unmapped codes give CID 0 on both sides.

Columns: cmap (collection/name), code (hex, its bytes), used (bytes the code takes), cid, wmode.
For every cidrange entry its first, middle and last code are listed, for every cidchar its
code, and codes of the codespace that nothing maps.
"""
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = re.compile(rb"%[^\r\n]*|\((?:\\.|[^)])*\)|<[^>]*>|/[^\s/<>()\[\]{}%]*|[\[\]{}]|[^\s/<>()\[\]{}%]+")


def tokens(path):
    data = open(path, "rb").read()
    return [t.decode("latin-1") for t in TOKEN.findall(data) if not t.startswith(b"%")]


def hex_bytes(token):
    return bytes.fromhex(token[1:-1])


class CMap:
    def __init__(self, collection, name):
        self.codespaces = []  # (low bytes, high bytes)
        self.cids = {}  # code bytes -> cid
        self.wmode = 0
        toks = tokens(os.path.join(HERE, collection, name))
        i = 0
        while i < len(toks):
            t = toks[i]
            if t == "usecmap" and toks[i - 1].startswith("/"):
                used = CMap(collection, toks[i - 1][1:])
                self.codespaces += used.codespaces
                self.cids.update(used.cids)
            elif t == "/WMode":
                self.wmode = int(toks[i + 1])
            elif t == "begincodespacerange":
                i += 1
                while toks[i] != "endcodespacerange":
                    self.codespaces.append((hex_bytes(toks[i]), hex_bytes(toks[i + 1])))
                    i += 2
            elif t == "begincidchar":
                i += 1
                while toks[i] != "endcidchar":
                    self.cids[hex_bytes(toks[i])] = int(toks[i + 1])
                    i += 2
            elif t == "begincidrange":
                i += 1
                while toks[i] != "endcidrange":
                    low, high = hex_bytes(toks[i]), hex_bytes(toks[i + 1])
                    first = int(toks[i + 2])
                    lo, hi = int.from_bytes(low, "big"), int.from_bytes(high, "big")
                    for c in range(lo, hi + 1):
                        self.cids[c.to_bytes(len(low), "big")] = first + c - lo
                    i += 3
            i += 1

    def code_length(self, data):
        for n in sorted({len(low) for low, _ in self.codespaces}):
            for low, high in self.codespaces:
                if len(low) == n and len(data) >= n and all(
                        low[k] <= data[k] <= high[k] for k in range(n)):
                    return n
        return None


def samples(cmap, rng):
    codes = set()
    ranges = {}
    for code in cmap.cids:
        ranges.setdefault((len(code), code[:-1]), []).append(code)
    for group in ranges.values():
        group.sort()
        codes.update([group[0], group[len(group) // 2], group[-1]])
    # Codes of the codespace that nothing maps, looked for at random.
    for low, high in cmap.codespaces:
        for _ in range(200):
            code = bytes(rng.randint(low[k], high[k]) for k in range(len(low)))
            if code not in cmap.cids and cmap.code_length(code) == len(code):
                codes.add(code)
                break
    return sorted(codes, key=lambda c: (len(c), c))


def main():
    rng = random.Random(20240601)
    rows = ["cmap\tcode\tused\tcid\twmode"]
    for collection in sorted(os.listdir(HERE)):
        folder = os.path.join(HERE, collection)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            cmap = CMap(collection, name)
            for code in samples(cmap, rng):
                used = cmap.code_length(code)
                if used != len(code):
                    continue  # covered by a shorter code: not a code of its own
                rows.append(f"{collection}/{name}\t{code.hex()}\t{used}\t"
                            f"{cmap.cids.get(code, 0)}\t{cmap.wmode}")
    with open(os.path.join(HERE, "expected_cids.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
