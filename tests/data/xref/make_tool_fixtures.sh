#!/bin/sh
# Fixtures written by independent producers from classic.pdf (made by make_fixtures.py) and from
# a one-page PostScript program. Run in this folder; needs qpdf and Ghostscript's ps2pdf.
set -e
# Cross-reference stream (Flate with PNG predictor) and object streams.
qpdf --object-streams=generate classic.pdf qpdf-objstm.pdf
# Linearized: a first-page section at the front whose Prev leads to the main table.
qpdf --linearize classic.pdf qpdf-linearized.pdf
# Linearized with object streams: both sections are cross-reference streams.
qpdf --linearize --object-streams=generate classic.pdf qpdf-linearized-objstm.pdf
# RC4 with a 40-bit key, empty user password; streams left unfiltered.
qpdf --allow-weak-crypto --compress-streams=n --encrypt "" owner 40 -- classic.pdf rc4-40.pdf
printf '%%!PS\n/Helvetica findfont 12 scalefont setfont\n72 72 moveto (Fixture) show\n0 0 moveto 10 10 lineto stroke\nshowpage\n' > gs-page.ps
ps2pdf -dCompressPages=false gs-page.ps gs-page.pdf
rm gs-page.ps
