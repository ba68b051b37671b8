#!/usr/bin/python3
"""Makes the reference decodes that tst_decoding compares the program's decoders with.

Each reference is the picture composited over white, stored as an 8-bit RGB PNG in
tests/data/references/, and listed in index.tsv there with the tolerance it is compared with.
The references come from decoders that share no code with the program's:
  PNG   python3-png (pure Python), sBIT rescaling switched off, turned upright with ImageMagick
        by the EXIF orientation of an eXIf chunk before its pixels;
  JPEG  djpeg from libjpeg-turbo-progs, turned upright with ImageMagick by its EXIF orientation;
  BMP   the BMP Suite's own renderings (bmp/html/*.png), else ImageMagick where the corpus
        README finds it right, else a small masked-pixel reader below for the two 16-bit
        layouts that ImageMagick does not rescale.
It also makes tests/data/orientation/: one JPEG for each of the eight EXIF orientations
(ImageMagick, exiftool) and its upright reference.

Needs: python3-png, libjpeg-turbo-progs, imagemagick, libimage-exiftool-perl.
Usage: tests/make_references.py [corpus folder]   (default: ../shared/corpus beside the repo)
"""

import csv
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import png

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'shared', 'corpus')
OUT = os.path.join(HERE, 'data', 'references')
ORIENTATION_OUT = os.path.join(HERE, 'data', 'orientation')
CONVERT = '/usr/bin/convert'

# BMP Suite renderings and the BMPs they show.
HTML = {
    'pal1.png': ['g/pal1.bmp', 'g/pal1wb.bmp'],
    'pal1bg.png': ['g/pal1bg.bmp'],
    'pal4.png': ['g/pal4.bmp', 'g/pal4rle.bmp'],
    'pal8.png': ['g/pal8.bmp', 'g/pal8-0.bmp', 'g/pal8os2.bmp', 'g/pal8rle.bmp',
                 'g/pal8topdown.bmp', 'g/pal8v4.bmp', 'g/pal8v5.bmp', 'q/pal8offs.bmp',
                 'q/pal8os2sp.bmp', 'q/pal8os2v2.bmp', 'q/pal8os2v2-16.bmp'],
    'pal8nonsquare-e.png': ['g/pal8nonsquare.bmp'],
    'pal8w124.png': ['g/pal8w124.bmp'],
    'pal8w125.png': ['g/pal8w125.bmp'],
    'pal8w126.png': ['g/pal8w126.bmp'],
    'rgb16-565.png': ['g/rgb16-565.bmp', 'g/rgb16-565pal.bmp'],
    'rgb16.png': ['g/rgb16.bmp'],
    'rgb24.png': ['g/rgb24.bmp', 'g/rgb24pal.bmp', 'g/rgb32.bmp', 'g/rgb32bf.bmp',
                  'q/rgb24prof.bmp', 'q/rgb24lprof.bmp', 'q/rgb32-111110.bmp',
                  'q/rgb32bf-xbgr.bmp', 'q/rgb32fakealpha.bmp', 'q/rgb32h52.bmp'],
}
HTML_OF = {'bmp/' + bmp: 'bmp/html/' + page for page, bmps in HTML.items() for bmp in bmps}

# Renderings that are one level off: pal8.png (as the README says) and the other renderings of
# the 8-bit palette pictures have green 42 where the palettes hold 43, and rgb24.png is not the
# correctly rounded decode of the 10- and 11-bit channels.
ONE_LEVEL_OFF = {'bmp/html/pal8.png', 'bmp/html/pal8nonsquare-e.png', 'bmp/html/pal8w124.png',
                 'bmp/html/pal8w125.png', 'bmp/html/pal8w126.png'}
ONE_LEVEL_OFF_FILES = {'bmp/q/rgb32-111110.bmp'}

# 16-bit masked layouts that ImageMagick shifts without rescaling.
MASKED = {'bmp/q/rgb16-231.bmp', 'bmp/q/rgba16-4444.bmp'}

# Decoded by neither reference correctly (invalid RLE): checked for size only.
NO_REFERENCE = {'bmp/b/badrle.bmp'}

# Listed bad because Qt refuses them, though the README finds another decoder right: an exact
# decode is right too.
MAY_DECODE = {'bmp/q/pal8os2v2-16.bmp', 'bmp/q/rgb32h52.bmp', 'bmp/q/rgba32h56.bmp'}

ORIENTATION_OPS = {1: [], 2: ['-flop'], 3: ['-rotate', '180'], 4: ['-flip'], 5: ['-transpose'],
                   6: ['-rotate', '90'], 7: ['-transverse'], 8: ['-rotate', '270']}


def over_white(rgba):
    """RGBA bytes to RGB bytes over white: (c*a + 255*(255-a)) / 255, rounded."""
    out = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        for c in rgba[i:i + 3]:
            out.append((c * a + 255 * (255 - a) + 127) // 255)
    return bytes(out)


def write_rgb(name, width, height, rgb):
    rows = [rgb[y * width * 3:(y + 1) * width * 3] for y in range(height)]
    with open(os.path.join(OUT, name), 'wb') as f:
        png.Writer(width, height, greyscale=False, bitdepth=8, compression=9).write(f, rows)


def png_rgba(path):
    reader = png.Reader(filename=path)
    reader.preamble()
    reader.sbit = None  # the samples as stored, not cut down to their significant bits
    width, height, rows, _ = reader.asRGBA8()
    return width, height, b''.join(bytes(row) for row in rows)


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def pnm_rgb(data):
    """A binary PGM or PPM as (width, height, RGB bytes)."""
    stream = io.BytesIO(data)
    fields = []
    while len(fields) < 4:
        line = stream.readline()
        fields += line.split(b'#')[0].split()
    kind, width, height = fields[0], int(fields[1]), int(fields[2])
    pixels = stream.read()
    if kind == b'P5':
        pixels = bytes(v for v in pixels for _ in range(3))
    return width, height, pixels


def exif_orientation(path):
    value = run(['exiftool', '-n', '-s3', '-Orientation', path]).strip()
    return int(value) if value else 1


def upright(width, height, rgb, orientation):
    """RGB bytes turned upright by ImageMagick's operators for an EXIF orientation."""
    ops = ORIENTATION_OPS[orientation]
    if not ops:
        return width, height, rgb
    ppm = b'P6\n%d %d\n255\n' % (width, height) + rgb
    return pnm_rgb(run([CONVERT, 'ppm:-'] + ops + ['-depth', '8', 'ppm:-'], ppm))


def upright_jpeg(path):
    """djpeg's decode, turned upright."""
    return upright(*pnm_rgb(run(['djpeg', '-pnm', path])), exif_orientation(path))


def png_exif_first(path):
    """Whether an eXIf chunk comes before the pixel data: the only EXIF data that turns a PNG
    (not EXIF in a text chunk, nor an eXIf chunk after the pixels)."""
    data = open(path, 'rb').read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        if kind in (b'IDAT', b'IEND'):
            return False
        if kind == b'eXIf':
            return True
        at += 12 + length
    return False


def imagemagick_rgba(path):
    size = run([CONVERT, path, '-format', '%w %h', 'info:']).split()
    rgba = run([CONVERT, path, '-depth', '8', 'rgba:-'])
    return int(size[0]), int(size[1]), rgba


def masked_bmp_rgba(path):
    """16-bit BI_BITFIELDS pixels with a V5 header's masks, each channel rounded to 8 bits."""
    data = open(path, 'rb').read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    assert bits == 16 and struct.unpack_from('<I', data, 30)[0] == 3
    masks = struct.unpack_from('<4I', data, 54)
    stride = (width * 16 + 31) // 32 * 4

    def channel(value, mask, absent):
        if not mask:
            return absent
        shift = (mask & -mask).bit_length() - 1
        top = mask >> shift
        return ((value & mask) >> shift) * 255 * 2 // top + 1 >> 1

    rows = []
    for y in range(abs(height)):
        row = bytearray()
        for x in range(width):
            value, = struct.unpack_from('<H', data, offset + y * stride + 2 * x)
            row += bytes([channel(value, masks[0], 0), channel(value, masks[1], 0),
                          channel(value, masks[2], 0), channel(value, masks[3], 255)])
        rows.append(bytes(row))
    if height > 0:
        rows.reverse()
    return width, abs(height), b''.join(rows)


def reference_of(path):
    """(width, height, RGB over white, source, tolerance) or None."""
    full = os.path.join(CORPUS, path)
    ext = os.path.splitext(path)[1]
    if path in NO_REFERENCE:
        return None
    if ext == '.png':
        w, h, rgba = png_rgba(full)
        orientation = exif_orientation(full) if png_exif_first(full) else 1
        return upright(w, h, over_white(rgba), orientation) + ('python3-png', 0)
    if ext == '.jpg':
        w, h, rgb = upright_jpeg(full)
        return w, h, rgb, 'djpeg', 1
    if path in HTML_OF:
        page = HTML_OF[path]
        w, h, rgba = png_rgba(os.path.join(CORPUS, page))
        off = page in ONE_LEVEL_OFF or path in ONE_LEVEL_OFF_FILES
        return w, h, over_white(rgba), 'bmpsuite ' + page, 1 if off else 0
    if path in MASKED:
        w, h, rgba = masked_bmp_rgba(full)
        return w, h, over_white(rgba), 'masked-pixel reader', 0
    w, h, rgba = imagemagick_rgba(full)
    return w, h, over_white(rgba), 'imagemagick', 0


def make_corpus_references():
    index = []
    with open(os.path.join(CORPUS, 'manifest.tsv'), newline='') as f:
        for row in csv.DictReader(f, delimiter='\t'):
            path = row['path']
            if row['expected'] != 'good' and path not in MAY_DECODE:
                continue
            made = reference_of(path)
            if made is None:
                index.append((path, '-', 'none', '0'))
                continue
            w, h, rgb, source, tolerance = made
            name = path.replace('/', '_') + '.png'
            write_rgb(name, w, h, rgb)
            index.append((path, name, source, str(tolerance)))
    with open(os.path.join(OUT, 'index.tsv'), 'w') as f:
        f.write('path\treference\tsource\ttolerance\n')
        for entry in index:
            f.write('\t'.join(entry) + '\n')


def make_orientation_set():
    """A 40x24 JPEG crop of a photo with each EXIF orientation, and its upright reference."""
    with tempfile.TemporaryDirectory() as work:
        base = os.path.join(work, 'base.jpg')
        run([CONVERT, os.path.join(CORPUS, 'jpeg/libjpeg-turbo/testorig.jpg'), '-crop',
             '40x24+90+50', '+repage', '-strip', '-sampling-factor', '1x1', '-quality', '95',
             base])
        ppm = run(['djpeg', '-pnm', base])
        for orientation, ops in ORIENTATION_OPS.items():
            jpeg = os.path.join(ORIENTATION_OUT, 'exif%d.jpg' % orientation)
            shutil.copyfile(base, jpeg)
            run(['exiftool', '-q', '-overwrite_original', '-n',
                 '-Orientation=%d' % orientation, jpeg])
            w, h, rgb = pnm_rgb(run([CONVERT, 'ppm:-'] + ops + ['-depth', '8', 'ppm:-'], ppm))
            rows = [rgb[y * w * 3:(y + 1) * w * 3] for y in range(h)]
            with open(os.path.join(ORIENTATION_OUT, 'exif%d.png' % orientation), 'wb') as f:
                png.Writer(w, h, greyscale=False, bitdepth=8, compression=9).write(f, rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(ORIENTATION_OUT, exist_ok=True)
    make_corpus_references()
    make_orientation_set()


if __name__ == '__main__':
    main()
