#!/usr/bin/python3
# Writes the seed corpora fuzz/corpus/<target>/ from the test fixtures and from data encoded here
# by independent encoders (Python's zlib, base64 and PIL; the JPEG, LZW, fax and JPEG 2000
# fixtures were made by cjpeg/jpegtran, PIL/libtiff, tiffcp, pbmtog3 and opj_compress).
# Parameter prefixes follow each target's input layout (see the *_fuzzer.cc headers). Run from
# anywhere; rewrites the corpora.
import base64
import io
import os
import re
import shutil
import subprocess
import sys
import zlib

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, '..', 'tests', 'data')
out = os.path.join(here, 'corpus')


def fixture(*parts):
    with open(os.path.join(data, *parts), 'rb') as f:
        return f.read()


def put(target, name, content):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), 'wb') as f:
        f.write(content)


def sample_text():
    return b''.join(b'row %d: the quick brown fox %s\n' % (i, b'x' * (i % 7)) for i in range(40))


def gradient(columns, rows, colors):
    return bytes((x * 7 + y * 3 + c * 50) & 255 for y in range(rows) for x in range(columns)
                 for c in range(colors))


def png_up(raw, row_bytes):
    rows = [raw[i:i + row_bytes] for i in range(0, len(raw), row_bytes)]
    outb = b''
    prev = bytes(row_bytes)
    for i, r in enumerate(rows):
        tag = [2, 1, 4, 0][i % 4]  # up, sub, paeth, none
        if tag == 2:
            f = bytes((a - b) & 255 for a, b in zip(r, prev))
        elif tag == 1:
            f = bytes((r[j] - (r[j - 1] if j else 0)) & 255 for j in range(len(r)))
        elif tag == 4:
            f = bytearray()
            for j in range(len(r)):
                a = r[j - 1] if j else 0
                b = prev[j]
                c = prev[j - 1] if j else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                f.append((r[j] - pred) & 255)
            f = bytes(f)
        else:
            f = r
        outb += bytes([tag]) + f
        prev = r
    return outb


def runlength(raw):
    # RunLengthDecode encoding: literal runs up to 128, repeats of 2..128.
    outb = bytearray()
    i = 0
    while i < len(raw):
        j = i
        while j < len(raw) and j - i < 128 and raw[j] == raw[i]:
            j += 1
        if j - i >= 2:
            outb += bytes([257 - (j - i), raw[i]])
            i = j
            continue
        j = i + 1
        while j < len(raw) and j - i < 128 and not (j + 1 < len(raw) and raw[j] == raw[j + 1]):
            j += 1
        outb += bytes([j - i - 1]) + raw[i:j]
        i = j
    outb.append(128)
    return bytes(outb)


def tiff_strip(name):
    # The single coded strip of a tiffcp fixture.
    raw = fixture('ccitt', name)
    img = Image.open(io.BytesIO(raw))
    offset = img.tag_v2[273][0]
    count = img.tag_v2[279][0]
    return img.width, img.height, raw[offset:offset + count]


def pdf(objects):
    # A classic file with exact offsets; objects are numbered from 1 in order.
    body = b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'
    offsets = []
    for i, o in enumerate(objects, 1):
        offsets.append(len(body))
        body += b'%d 0 obj\n' % i + o + b'\nendobj\n'
    xref = len(body)
    body += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        body += b'%010d 00000 n \n' % off
    body += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1,
                                                                           xref)
    return body


def stream(dict_text, payload):
    return b'<< %s /Length %d >>\nstream\n' % (dict_text, len(payload)) + payload + b'\nendstream'


def image_page_pdf(image_dict, payload, extra=b'', page_extra=b'', catalog_extra=b'',
                   objects=()):
    content = b'q 100 0 0 80 10 10 cm /Im0 Do Q\n' + extra
    return pdf([
        b'<< /Type /Catalog /Pages 2 0 R ' + catalog_extra + b'>>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R '
        b'/Resources << /XObject << /Im0 5 0 R >> >> ' + page_extra + b'>>',
        stream(b'', content),
        stream(b'/Type /XObject /Subtype /Image ' + image_dict, payload),
    ] + list(objects))


# Seed folders that other scripts write (fuzz/make_jbig2_corpus.sh): left as they are.
others = {'jbig2'}


def main():
    if os.path.isdir(out):
        for target in os.listdir(out):
            if target not in others:
                shutil.rmtree(os.path.join(out, target), ignore_errors=True)
    text = sample_text()
    grad = gradient(24, 10, 3)

    # Flate: prefix predictor, columns, colours|bits<<4 (bits index 3 = 8).
    put('flate', 'plain', b'\0\0\0' + zlib.compress(text, 9))
    put('flate', 'stored', b'\0\0\0' + zlib.compress(text, 0))
    put('flate', 'png-rgb', bytes([3, 24, 2 | 3 << 4]) + zlib.compress(png_up(grad, 72)))
    put('flate', 'tiff-rgb', bytes([1, 24, 2 | 3 << 4]) + zlib.compress(grad))
    put('flate', 'fixed', b'\0\0\0' + zlib.compress(b'abcabcabc' * 20, 1))

    # LZW: PIL/libtiff fixtures; prefix EarlyChange (0: default) and predictor bytes.
    put('lzw', 'gray', b'\0\0\0\0' + fixture('stream', 'lzw', 'gray.lzw')[:3000])
    put('lzw', 'gray16-pred2', bytes([0, 1, 20, 0 | 4 << 4]) + fixture('stream', 'lzw',
                                                                     'gray16-pred2.lzw'))
    put('lzw', 'rgb-pred2', bytes([0, 1, 20, 2 | 3 << 4]) + fixture('stream', 'lzw', 'rgb-pred2.lzw'))

    put('asciihex', 'text', base64.b16encode(text[:300]) + b'>')
    put('asciihex', 'spaced', b'48 65 6c6C6f\n20 77 6f 72 6c 6 >')
    put('ascii85', 'text', base64.a85encode(text[:300], adobe=True, wrapcol=72))
    put('ascii85', 'zeros', base64.a85encode(b'\0' * 40 + b'abc', adobe=True))
    put('runlength', 'text', runlength(text))
    put('runlength', 'image', runlength(gradient(50, 4, 1) + b'\0' * 300))
    # Encoders: the raw bytes to encode.
    put('encoders', 'text', text[:600])
    put('encoders', 'runs', gradient(50, 4, 1) + b'\0' * 300 + b'ab' * 70 + b'x' * 129)

    # Predictor: method index, columns + 8 (16 bits), colours + 1, bits index | components << 3.
    put('predictor', 'png-rgb8', bytes([1, 0, 32, 4, 3 | 2 << 3]) + png_up(grad, 72))
    put('predictor', 'tiff-rgb8', bytes([0, 0, 32, 4, 3 | 2 << 3]) + grad)
    put('predictor', 'png-gray1', bytes([5, 0, 48, 2, 0]) + png_up(gradient(5, 12, 1), 5))

    # DCT: cjpeg/jpegtran fixtures; prefix ColorTransform index (0: absent).
    for name in ['gray.jpg', 'q20_420.jpg', 'q50_422.jpg', 'prog_gray.jpg', 'prog_420.jpg',
                 'restart_420.jpg', 'noninterleaved.jpg', 'rgb.jpg']:
        put('dct', name[:-4], b'\0' + fixture('dct', name))
    put('dct', 'cmyk-pil', b'\2' + pil_jpeg('CMYK'))

    # CCITTFax: tiffcp strips and pbmtog3 files. Prefix K, Columns, Rows, flags, damaged rows.
    def fax(k, columns, rows, flags):
        return bytes([k & 255, columns >> 8, columns & 255, rows >> 8, rows & 255, flags, 0, 0])

    for name, k, flags in [('blobs-g4.tif', -1, 4), ('blobs-g3.tif', 0, 4),
                           ('blobs-g3-2d.tif', 1, 4), ('blobs-g3-fill.tif', 0, 4),
                           ('wide-g4.tif', -1, 4)]:
        w, h, strip = tiff_strip(name)
        put('ccitt', name[:-4], fax(k, w, h, flags) + strip)
    put('ccitt', 'blobs-pbmtog3', fax(0, 203, 41, 2) + fixture('ccitt', 'blobs-pbmtog3.g3'))
    put('ccitt', 'blobs-pbmtog3-align8',
        fax(0, 203, 41, 3) + fixture('ccitt', 'blobs-pbmtog3-align8.g3'))

    # Lexer and parser: the syntax of real files.
    for name in ['classic.pdf', 'xrefstream.pdf', 'hybrid.pdf', 'qpdf-objstm.pdf']:
        put('lexer', name[:-4], fixture('xref', name))
    put('lexer', 'tokens', b'%c\n1 -2 +3.5 .5 -.0 (a\\(b\\)\\n\\101) <41 42> /N#41me [ ] << >> '
        b'{ } true false null obj R endstream BT /F1 12 Tf (x) Tj ET')
    put('lexer', 'name-escapes', b'<< /Im#1 7 0 R /P#1<</MCID 0>> /a#4z /A#42 /#zz >> /x#4')
    for name in ['classic.pdf', 'xrefstream.pdf', 'qpdf-objstm.pdf', 'incremental.pdf']:
        put('parser', name[:-4], fixture('xref', name))
    put('parser', 'streams',
        b'<< /A [1 2 3 R] /B << /C (x) >> >>\n' + stream(b'/Filter /ASCIIHexDecode', b'414243>') +
        b'\n' + stream(b'/Filter [/AHx /Fl]', base64.b16encode(zlib.compress(text)) + b'>') +
        b'\n' + stream(b'/Filter /RL', runlength(text)) + b'\n[ 1 0 R (a) <ff> /n 1.5 ]')

    # Whole files: the cross-reference fixtures (generator script, qpdf, Ghostscript) and pages
    # drawing images made by the encoders above.
    for name in ['classic.pdf', 'xrefstream.pdf', 'hybrid.pdf', 'incremental.pdf', 'gs-page.pdf',
                 'qpdf-objstm.pdf', 'qpdf-linearized.pdf', 'damaged-no-xref.pdf']:
        put('tool', name[:-4], fixture('xref', name))
    # Damaged copies of one file written by the test-side builder (tests/data/repair/README.md).
    for name in sorted(os.listdir(os.path.join(data, 'repair'))):
        if name.endswith('.pdf'):
            put('tool', name[:-4], fixture('repair', name))
    jpeg = fixture('dct', 'q20_420.jpg')
    put('tool', 'image-dct', image_page_pdf(
        b'/Width 48 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode',
        jpeg))
    w, h, strip = tiff_strip('blobs-g4.tif')
    put('tool', 'image-fax', image_page_pdf(
        b'/Width %d /Height %d /ImageMask true /Filter /CCITTFaxDecode '
        b'/DecodeParms << /K -1 /Columns %d /Rows %d >>' % (w, h, w, h), strip))
    put('tool', 'image-flate', image_page_pdf(
        b'/Width 24 /Height 10 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode '
        b'/DecodeParms << /Predictor 15 /Colors 3 /Columns 24 >>', zlib.compress(png_up(grad, 72))))
    put('tool', 'inline-image', image_page_pdf(
        b'/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8', b'\x00\x40\x80\xff',
        extra=b'q 20 0 0 20 50 50 cm BI /W 4 /H 2 /CS /G /BPC 1 /F /AHx ID 0f f0> EI Q\n'
        b'BT /F1 12 Tf 10 10 Td (text) Tj ET 0 0 m 10 10 l S 1 0 0 rg 5 5 20 20 re f'))
    put('tool', 'image-jpx', image_page_pdf(b'/Width 67 /Height 45 /Filter /JPXDecode',
                                            fixture('jpx', 'rgb-97-tiles.j2k')))

    # JPX: the opj_compress fixtures, and the small JPX streams of the shared corpus when it and
    # qpdf are at hand.
    for name in sorted(os.listdir(os.path.join(data, 'jpx'))):
        if name.endswith('.j2k') or name.endswith('.jp2'):
            put('jpx', name, fixture('jpx', name))
    corpus = os.path.join(here, '..', '..', 'shared', 'corpus')
    for name, obj in [('gen-img2pdf-jpx-p0_03.pdf', 7), ('pdfjs-issue12213.pdf', 16),
                      ('pdfjs-jp2k-resetprob.pdf', 6), ('gen-img2pdf-jpx-issue411-ycc420.pdf', 7)]:
        path = os.path.join(corpus, 'public', name)
        if os.path.exists(path) and shutil.which('qpdf'):
            raw = subprocess.run(['qpdf', '--show-object=%d' % obj, '--raw-stream-data', path],
                                 capture_output=True, check=True).stdout
            put('jpx', 'corpus-' + name[:-4], raw)

    # Outlines, named destinations and links of every kind, and an outline built to loop.
    put('tool', 'outline-links', outline_pdf())
    put('tool', 'outline-loops', pdf([
        b'<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>',
        stream(b'', b''),
        b'<< /First 6 0 R >>',
        b'<< /Title (a) /Next 7 0 R /First 7 0 R /Last 6 0 R >>',
        b'<< /Title (b) /Next 6 0 R /First 6 0 R /Count 1 >>',
    ]))

    # Font files: the fixtures made by fontTools and t1asm (tests/data/fonts/), and variants.
    for name in sorted(os.listdir(os.path.join(data, 'fonts'))):
        if name.endswith(('.pfa', '.pfb')):
            put('type1', name[:-4], fixture('fonts', name))
        elif name.endswith('.cff'):
            put('cff', name[:-4], fixture('fonts', name))
        elif name.endswith(('.ttf', '.ttc')):
            put('truetype', name.replace('.', '-'), fixture('fonts', name))
    pfa = fixture('fonts', 'TinyType1-Custom.pfa')
    put('type1', 'cr-lines', pfa[:pfa.index(b'currentfile eexec')].replace(b'\n', b'\r'))

    # PostScript calculator functions: the programs of the model's tables. Prefix input count,
    # output count and eight input bytes.
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(data, 'graphics'))
    import pscalcmodel
    programs = [c[0] for c in pscalcmodel.cases] + [c[0] for c in pscalcmodel.compile_failures]
    for i, program in enumerate(programs):
        if len(program) < 2000:
            put('psfunction', 'program-%02d' % i,
                bytes([i % 3, i % 9, 130, 150, 100, 129, 128, 200, 60, 255]) + program.encode())

    # Pages that draw every shading type and both pattern types, for the whole tool.
    for name in ['function', 'axial', 'radial', 'type4', 'type5', 'type6', 'type7', 'tiling',
                 'shadingpattern']:
        put('tool', 'shading-' + name, fixture('graphics', 'shading', name + '.pdf'))

    # Pages that show text in every kind of font, for the whole tool.
    for name in ['fonts-simple', 'fonts-cid', 'cairo-truetype', 'cairo-type0', 'cairo-type1',
                 'cairo-type1c']:
        put('tool', name, fixture('fonts', name + '.pdf'))

    # Mesh shadings: the mesh streams of the shading fixtures, with their widths as the prefix
    # (type, coordinate, component and flag bits by their index in the target's tables).
    coordinate_bits = [1, 2, 4, 8, 12, 16, 24, 32]
    component_bits, flag_bits = [1, 2, 4, 8, 12, 16], [2, 4, 8, 1]
    for name in ['type4', 'type5', 'type6', 'type7']:
        text = fixture('graphics', 'shading', name + '.pdf')
        obj = text[text.index(b'5 0 obj'):]
        entry = lambda key: int(re.search(rb'/' + key + rb' (\d+)', obj).group(1))
        shading_type = entry(b'ShadingType')
        rgb = 8 if b'/DeviceRGB' in obj[:obj.index(b'stream')] else 0
        function = 4 if b'/Function' in obj[:obj.index(b'stream')] else 0
        last = (entry(b'VerticesPerRow') - 2 if shading_type == 5 else
                flag_bits.index(entry(b'BitsPerFlag')))
        pairs = (len(re.search(rb'/Decode \[([^]]*)\]', obj).group(1).split()) - 4) // 2
        start = obj.index(b'stream\n') + 7
        mesh_data = obj[start:obj.index(b'\nendstream')]
        put('meshshading', name, bytes([(shading_type - 4) | rgb | function,
                                        coordinate_bits.index(entry(b'BitsPerCoordinate')),
                                        component_bits.index(entry(b'BitsPerComponent')), last,
                                        (pairs - 1) & 3]) + mesh_data)

    # Outline items and page-tree kids alternating between two object streams, and a rotation
    # over more object streams than the cache keeps.
    put('tool', 'objstm-alternating', rotated_objstm_pdf(200, 2))
    put('tool', 'objstm-rotation', rotated_objstm_pdf(260, 65))


    # CMaps and ToUnicode CMaps: Adobe's CMap files (tests/data/cmaps/) and the shapes of real
    # ToUnicode streams. Prefix: a flag byte, then the length of the first file (16 bits); the
    # rest is the second file, which a usecmap of Base reaches.
    def two_files(flag, first, second=b''):
        return bytes([flag, len(first) >> 8, len(first) & 255]) + first + second
    for collection, name in [('Adobe-Japan1', '90ms-RKSJ-H'), ('Adobe-CNS1', 'B5pc-H'),
                             ('Adobe-Korea1', 'KSCms-UHC-H'), ('Adobe-Identity', 'Identity-H')]:
        put('cmap', name, two_files(0, fixture('cmaps', collection, name)[:65535]))
    put('cmap', '90ms-RKSJ-V-uses-Base', two_files(
        0, fixture('cmaps', 'Adobe-Japan1', '90ms-RKSJ-V').replace(b'/90ms-RKSJ-H usecmap',
                                                                    b'/Base usecmap'),
        fixture('cmaps', 'Adobe-Japan1', '90ms-RKSJ-H')))
    put('cmap', 'utf32-codespace', two_files(0, b'/WMode 1 def 1 begincodespacerange <00000000> '
                                             b'<0010FFFF> endcodespacerange 2 begincidrange '
                                             b'<00000020> <0000007e> 1 <00003000> <000030ff> 633 '
                                             b'endcidrange 1 begincidchar <0000FFE5> 7 endcidchar'))
    put('cmap', 'identity-v', two_files(1, b''))
    tounicode = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n'
                 b'/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n'
                 b'1 begincodespacerange <0000> <FFFF> endcodespacerange\n'
                 b'3 beginbfchar <0003> <0020> <0011> <002E> <0024> <00660069> endbfchar\n'
                 b'2 beginbfrange <0044> <0046> <0061> <0050> <0052> [<0041> <0042> <D835DC9C>]\n'
                 b'endbfrange endcmap CMapName currentdict /CMap defineresource pop end end\n')
    put('tounicode', 'cid-font', two_files(1, tounicode))
    put('tounicode', 'simple-font', two_files(0, b'/Base usecmap 2 beginbfchar <41> <0041> <42> '
                                              b'<0042> endbfchar 1 beginbfrange <61> <7a> <0061> '
                                              b'endbfrange',
                                              b'1 beginbfchar <43> <00430301> endbfchar'))
    put('tounicode', 'whole-range-line', two_files(1, b'1 beginbfrange <0000> <FFFF> <00410042> '
                                                   b'endbfrange'))


def rotated_objstm_pdf(count, streams):
    # Catalog 1, Pages 2, Outlines 3 in the file; `count` outline items and `count` pages from
    # object 10 on, object 10 + i packed in object stream i % streams (Flate), then the
    # cross-reference stream.
    first = 10
    bodies = []
    for i in range(count):
        item = b'<< /Title (%d) /Parent 3 0 R' % i
        if i > 0:
            item += b' /Prev %d 0 R' % (first + i - 1)
        if i + 1 < count:
            item += b' /Next %d 0 R' % (first + i + 1)
        bodies.append(item + b' >>')
    bodies += [b'<< /Type /Page /Parent 2 0 R >>'] * count
    kids = b' '.join(b'%d 0 R' % (first + count + i) for i in range(count))
    body = b'%PDF-1.5\n'
    entries = {}

    def obj(num, text):
        nonlocal body
        entries[num] = (1, len(body), 0)
        body += b'%d 0 obj\n' % num + text + b'\nendobj\n'

    obj(1, b'<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>')
    obj(2, b'<< /Type /Pages /Kids [%s] /Count %d >>' % (kids, count))
    obj(3, b'<< /First %d 0 R /Last %d 0 R /Count %d >>' % (first, first + count - 1, count))
    first_stream = first + len(bodies)
    for s in range(streams):
        head, tail = b'', b''
        for k, i in enumerate(range(s, len(bodies), streams)):
            head += b'%d %d ' % (first + i, len(tail))
            tail += bodies[i] + b'\n'
            entries[first + i] = (2, first_stream + s, k)
        obj(first_stream + s, stream(b'/Type /ObjStm /N %d /First %d /Filter /FlateDecode' %
                                     (len(head.split()) // 2, len(head)),
                                     zlib.compress(head + tail)))
    xref_num = first_stream + streams
    entries[xref_num] = (1, len(body), 0)
    rows = b''.join(bytes([t]) + a.to_bytes(4, 'big') + b.to_bytes(2, 'big')
                    for t, a, b in (entries.get(n, (0, 0, 0)) for n in range(xref_num + 1)))
    xref_pos = len(body)
    obj(xref_num, stream(b'/Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode' %
                         (xref_num + 1), zlib.compress(rows)))
    return body + b'startxref\n%d\n%%%%EOF\n' % xref_pos


def outline_pdf():
    actions = [b'<< /S /GoTo /D [3 0 R /XYZ null 700 null] >>', b'<< /S /GoTo /D (named) >>',
               b'<< /S /GoToR /F << /Unix (u.pdf) /F (f.pdf) >> /D [0 /FitR 1 2 3 4] >>',
               b'<< /S /Launch /Unix << /F (prog) /P (-x) >> >>',
               b'<< /S /URI /URI (rel/page.html) >>', b'<< /S /Named /N /NextPage >>',
               b'<< /S /Movie /Annot 3 0 R >>', b'<< /S /Movie /T (clip) >>',
               b'<< /S /JavaScript /JS (x) >>']
    links = b' '.join(
        b'<< /Subtype /Link /Rect [%d 0 %d 10] /Border [0 0 1 [3 1]] /C [1 0 0] /A %s >>' %
        (i * 10, i * 10 + 10, a) for i, a in enumerate(actions)) + (
        b' << /Subtype /Link /Rect [0 20 10 30] /BS << /S /D /W 2 /D [2 1] >> /Dest /named >>'
        b' << /Subtype /Link /Rect [0 40 10 50] /Dest [0 /FitBH 5] >>')
    return image_page_pdf(
        b'/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8', b'\x00\x40\x80\xff',
        page_extra=b'/Annots [' + links + b']',
        catalog_extra=b'/Outlines 6 0 R /URI << /Base (http://example.org/) >> '
        b'/Dests << /named [0 /FitH 600] >> /Names << /Dests 10 0 R >>',
        objects=[
            b'<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 3 >>',
            b'<< /Title <FEFF00480069> /Parent 6 0 R /Next 8 0 R /First 9 0 R /Last 9 0 R '
            b'/Count 1 /Dest [0 /Fit] >>',
            b'<< /Title (PDFDoc \x80\x18) /Parent 6 0 R /Prev 7 0 R /A ' + actions[4] + b' >>',
            b'<< /Title (child) /Parent 7 0 R /Dest (tree) >>',
            b'<< /Kids [<< /Limits [(a) (z)] /Names [(named) [0 /Fit] (tree) << /D [0 /FitV 3] '
            b'>>] >>] >>',
        ])


def pil_jpeg(mode):
    img = Image.new(mode, (16, 16))
    img.putdata([tuple((x * 16 + y * c * 5) & 255 for c in range(len(mode))) for y in range(16)
                 for x in range(16)])
    buf = io.BytesIO()
    img.save(buf, 'JPEG', quality=70)
    return buf.getvalue()


main()
