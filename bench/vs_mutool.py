#!/usr/bin/python3
"""Times the whole harvel tool against `mutool extract` (a benchmark peer only) on generated PDFs:
a 24-megapixel Flate RGB page, the same in CMYK, a 24-megapixel JPEG page, 400 small JPEGs, a
Group 4 fax page at 600 dpi, and RC4 copies of each made by qpdf. Each case runs in pairs, the two
programs one after the other (alternating which goes first), once into an empty folder and once
over the files of an earlier run; it prints the medians of both times, the median of the per-pair
ratios harvel / mutool, and harvel's peak memory. The 24-megapixel JPEG page is also timed
against djpeg (`-nosmooth -dct int`, the settings harvel's decoder matches).

Run bench/vs_mutool.sh (it installs mupdf-tools when missing), or directly:
  /usr/bin/python3 bench/vs_mutool.py [--harvel build/harvel] [--pairs 5] [--only NAME]
      [--files DIR]
Needs numpy, PIL, tiffcp, qpdf, mutool and djpeg.
"""
import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np
from PIL import Image


def pdf_with_images(images, per_page):
    """A PDF whose pages draw the given images (each a dict of entries and data), per_page to a
    page, side by side."""
    objects = {}
    pages = []
    groups = [images[i:i + per_page] for i in range(0, len(images), per_page)]
    next_num = 3
    for group in groups:
        page_num, content_num = next_num, next_num + 1
        next_num += 2
        names, content = [], b""
        for i, image in enumerate(group):
            num = next_num
            next_num += 1
            objects[num] = (b"<< /Type /XObject /Subtype /Image " + image["entries"] +
                            b" /Length %d >>\nstream\n" % len(image["data"]) + image["data"] +
                            b"\nendstream")
            names.append(b"/Im%d %d 0 R" % (i, num))
            content += b"q 10 0 0 10 %d %d cm /Im%d Do Q\n" % (10 * (i % 20), 10 * (i // 20), i)
        objects[content_num] = (b"<< /Length %d >>\nstream\n" % len(content) + content +
                                b"\nendstream")
        objects[page_num] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                             b"/Resources << /XObject << " + b" ".join(names) +
                             b" >> >> /Contents %d 0 R >>" % content_num)
        pages.append(page_num)
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages) +
                  b"] /Count %d >>" % len(pages))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def photo(width, height, comps, seed):
    """Smooth shading, edges and sensor noise: what a photograph looks like to the decoders."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    planes = []
    for k in range(comps):
        edge = (((x // (97 + 13 * k)) + (y // (61 + 7 * k))) % 3) * 40
        base = (x * (180 + 20 * k) // width + y * (120 - 30 * k) // height + edge // 2) % 256
        noise = rng.integers(-6, 7, size=(height, width))
        planes.append(np.clip(base + noise, 0, 255).astype(np.uint8))
    return np.stack(planes, axis=2)


def flate_image(pixels, space):
    h, w, _ = pixels.shape
    return {"entries": b"/Width %d /Height %d /ColorSpace /%s /BitsPerComponent 8 "
                       b"/Filter /FlateDecode" % (w, h, space),
            "data": zlib.compress(pixels.tobytes(), 6)}


def jpeg_image(pixels, quality=85):
    h, w, _ = pixels.shape
    buf = io.BytesIO()
    Image.fromarray(pixels, "RGB").save(buf, "JPEG", quality=quality, subsampling=2)
    return {"entries": b"/Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                       b"/Filter /DCTDecode" % (w, h),
            "data": buf.getvalue()}


def text_page():
    """An A4 page at 600 dpi of text-like marks (a 1-bit PIL image)."""
    from PIL import ImageDraw
    import random
    w, h = 4960, 7016
    img = Image.new("1", (w, h), 1)
    d = ImageDraw.Draw(img)
    rnd = random.Random(7)
    for line in range(300, h - 300, 90):  # lines of "words" made of glyph-sized strokes
        x = 300
        while x < w - 400:
            for _ in range(rnd.randint(2, 9)):
                gw = rnd.randint(18, 40)
                d.rectangle([x, line, x + gw, line + 50], outline=0, width=5)
                if rnd.random() < 0.5:
                    d.line([x, line + 25, x + gw, line + 25], fill=0, width=5)
                x += gw + 8
            x += 35
    return img


def g4_image():
    """text_page, Group 4 coded by libtiff."""
    img = text_page()
    w, h = img.size
    with tempfile.TemporaryDirectory() as tmp:
        img.save(os.path.join(tmp, "page.tif"))
        # One strip, so the data is one Group 4 stream.
        subprocess.run(["tiffcp", "-c", "g4", "-r", "100000", os.path.join(tmp, "page.tif"),
                        os.path.join(tmp, "g4.tif")], check=True)
        with open(os.path.join(tmp, "g4.tif"), "rb") as f:
            raw = f.read()
        tif = Image.open(io.BytesIO(raw))
        offsets, counts = tif.tag_v2[273], tif.tag_v2[279]
        assert len(offsets) == 1, "one strip expected"
        data = raw[offsets[0]:offsets[0] + counts[0]]
    return {"entries": b"/Width %d /Height %d /ImageMask true /Filter /CCITTFaxDecode "
                       b"/DecodeParms << /K -1 /Columns %d /Rows %d /BlackIs1 false >>"
                       % (w, h, w, h),
            "data": data}


def make_files(folder):
    """Writes the benchmark PDFs (and their RC4 copies) into folder unless they are there."""
    makers = {
        "flate-rgb-24mp": lambda: pdf_with_images([flate_image(photo(6000, 4000, 3, 1),
                                                               b"DeviceRGB")], 1),
        "flate-cmyk-24mp": lambda: pdf_with_images([flate_image(photo(6000, 4000, 4, 2),
                                                                b"DeviceCMYK")], 1),
        "jpeg-24mp": lambda: pdf_with_images([jpeg_image(photo(6000, 4000, 3, 3))], 1),
        "jpeg-400": lambda: pdf_with_images(
            [jpeg_image(photo(160 + i % 7 * 16, 120 + i % 5 * 12, 3, 100 + i)) for i in range(400)],
            20),
        "g4-page": lambda: pdf_with_images([g4_image()], 1),
    }
    names = []
    for name, make in makers.items():
        path = os.path.join(folder, name + ".pdf")
        if not os.path.exists(path):
            with open(path + ".part", "wb") as f:
                f.write(make())
            os.rename(path + ".part", path)
        rc4 = os.path.join(folder, name + "-rc4.pdf")
        if not os.path.exists(rc4):
            subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128",
                            "--use-aes=n", "--", path, rc4], check=True)
        names += [name, name + "-rc4"]
    return names


def timed(cmd, cwd):
    """Seconds and peak resident memory (KB) of one run. The peak comes from /usr/bin/time: a
    child of this Python process would count the interpreter's pages it started from."""
    peak_file = os.path.join(os.path.dirname(cwd), "peak.txt")
    start = time.perf_counter()
    status = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file] + cmd, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    with open(peak_file) as f:
        return seconds, int(f.read().split()[-1])


def empty(folder):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))


def compare(ours, peer, pairs, over):
    """ours and peer: (command, folder). Gives the medians of both times, the median of the
    per-pair ratios and harvel's largest peak memory."""
    times, peer_times, ratios, peak = [], [], [], 0
    for cmd, folder in (ours, peer):
        empty(folder)
        if over:
            timed(cmd, folder)  # the earlier run whose files the timed runs meet
    for i in range(pairs):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        result = {}
        for which in order:
            cmd, folder = (ours, peer)[which]
            if not over:
                empty(folder)
            result[which] = timed(cmd, folder)
        times.append(result[0][0])
        peer_times.append(result[1][0])
        ratios.append(result[0][0] / result[1][0])
        peak = max(peak, result[0][1])
    return statistics.median(times), statistics.median(peer_times), statistics.median(ratios), peak


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--harvel", default=os.path.join(here, "..", "build", "harvel"))
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--only", default="")
    ap.add_argument("--files", help="folder for the generated PDFs (kept between runs)")
    args = ap.parse_args()
    harvel = os.path.abspath(args.harvel)
    work = tempfile.mkdtemp(prefix="harvel-vs-mutool-")
    try:
        files = args.files or os.path.join(work, "files")
        os.makedirs(files, exist_ok=True)
        names = make_files(files)
        ours_dir, peer_dir = os.path.join(work, "harvel"), os.path.join(work, "mutool")
        os.makedirs(ours_dir)
        os.makedirs(peer_dir)
        print("load: %s" % open("/proc/loadavg").read().split()[:3])
        print("%-22s %-6s %-6s %10s %10s %8s %9s" % ("file", "mode", "output", "harvel_s",
                                                     "peer_s", "ratio", "peak_MB"))
        for name in names:
            if args.only not in name:
                continue
            pdf = os.path.join(files, name + ".pdf")
            modes = ["", "-j"] if name.startswith("jpeg") else [""]
            for mode in modes:
                ours = ([harvel, "-q"] + ([mode] if mode else []) + [pdf, "img"], ours_dir)
                peer = (["mutool", "extract", pdf], peer_dir)
                for over in (False, True):
                    t, p, r, peak = compare(ours, peer, args.pairs, over)
                    print("%-22s %-6s %-6s %10.3f %10.3f %8.2f %9.1f" % (
                        name, mode or "-", "over" if over else "empty", t, p, r, peak / 1024),
                        flush=True)
            if name == "jpeg-24mp" and shutil.which("djpeg"):
                # The decoder alone against libjpeg's: harvel's PPM against djpeg's.
                jpeg = os.path.join(work, "page.jpg")
                subprocess.run([harvel, "-q", "-j", pdf, os.path.join(work, "page")], check=True)
                os.rename(os.path.join(work, "page-000.jpg"), jpeg)
                djpeg = (["sh", "-c", "djpeg -nosmooth -dct int -ppm '%s' > out.ppm" % jpeg],
                         peer_dir)
                decode = ([harvel, "-q", pdf, "img"], ours_dir)
                t, p, r, peak = compare(decode, djpeg, args.pairs, False)
                print("%-22s %-6s %-6s %10.3f %10.3f %8.2f %9.1f   (peer: djpeg)" % (
                    name, "-", "empty", t, p, r, peak / 1024), flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
