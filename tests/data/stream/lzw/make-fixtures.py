#!/usr/bin/python3
# Makes the LZW fixtures with libtiff, an independent encoder: each NAME.lzw is the single
# LZW-compressed strip of a TIFF file written by libtiff (through PIL, and tiffcp for the
# big-endian 16-bit file), NAME.raw the image bytes it must decode to (16-bit samples
# big-endian). Run from this folder with the system python3 (python3-pil) and libtiff-tools.
import random
import subprocess
from PIL import Image

def strip(path):
    t = Image.open(path)
    assert len(t.tag_v2[273]) == 1, "one strip expected"
    with open(path, 'rb') as f:
        f.seek(t.tag_v2[273][0])
        return f.read(t.tag_v2[279][0])

def save(name, mode, size, raw, predictor=1):
    im = Image.frombytes(mode, size, raw)
    info = {278: size[1]}
    if predictor != 1:
        info[317] = predictor
    im.save(name + '.tif', compression='tiff_lzw', tiffinfo=info)
    open(name + '.lzw', 'wb').write(strip(name + '.tif'))
    open(name + '.raw', 'wb').write(raw)

random.seed(5)
w, h = 173, 61
save('gray', 'L', (w, h),
     bytes(((x * 3 + y * 5) // 7 + random.randrange(3)) & 0xff for y in range(h) for x in range(w)))
w, h = 120, 100
save('noise', 'L', (w, h), bytes(random.randrange(256) for _ in range(w * h)))
w, h = 40, 10
save('rgb-pred2', 'RGB', (w, h), bytes(random.randrange(256) for _ in range(w * h * 3)), 2)

# 16 bits: PIL writes little-endian files, so tiffcp rewrites big-endian with predictor 2.
w, h = 40, 10
raw16 = b''.join(((x * 300 + y * 20 + random.randrange(50)) & 0xffff).to_bytes(2, 'big')
                 for y in range(h) for x in range(w))
Image.frombytes('I;16B', (w, h), raw16).save('tmp16.tif')
subprocess.check_call(['tiffcp', '-B', '-c', 'lzw:2', '-r', str(h), 'tmp16.tif', 'gray16-pred2.tif'])
open('gray16-pred2.lzw', 'wb').write(strip('gray16-pred2.tif'))
open('gray16-pred2.raw', 'wb').write(raw16)

for name in ['gray', 'noise', 'rgb-pred2', 'gray16-pred2', 'tmp16']:
    subprocess.check_call(['rm', '-f', name + '.tif'])
