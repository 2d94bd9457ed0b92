#!/bin/sh
# Encrypted copies of ../xref/classic.pdf made by qpdf, an independent producer. Run in this
# folder. Passwords: user "user", owner "owner" unless named otherwise.
set -e
src=../xref/classic.pdf
# V 1 / R 2, 40-bit key.
qpdf --allow-weak-crypto --encrypt user owner 40 -- $src rc4-40.pdf
# V 2 / R 3, 128-bit key.
qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- $src rc4-128.pdf
# V 4 / R 4 whose crypt filter is plain RC4 (CFM /V2).
qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n --force-V4 -- $src rc4-v4.pdf
# V 2 / R 3 with an empty user password.
qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- $src rc4-128-empty-user.pdf
# AES (V 4, CFM /AESV2): not handled by this system.
qpdf --encrypt user owner 128 --use-aes=y -- $src aes-128.pdf
# A page of images (made by make_image_pdf.py), encrypted three ways; the tool must write the
# same image files from each as from the plain file.
/usr/bin/env python3 make_image_pdf.py
qpdf --allow-weak-crypto --encrypt user owner 40 -- images.pdf images-rc4-40.pdf
qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- images.pdf images-rc4-128.pdf
qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n --force-V4 -- images.pdf images-rc4-v4.pdf
# The same page with its objects in object streams, V 2 / R 3.
qpdf --allow-weak-crypto --object-streams=generate --encrypt user owner 128 --use-aes=n -- images.pdf images-rc4-128-objstm.pdf
