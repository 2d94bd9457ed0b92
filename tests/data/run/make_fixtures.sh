#!/bin/sh
# Encrypted copies of the shipped sample made by qpdf, an independent producer. Run in this
# folder.
set -e
src=../../../samples/sample.pdf
# V 2 / R 3 RC4 with a user password of exactly 32 characters (the most the tool passes on).
qpdf --allow-weak-crypto --encrypt 0123456789abcdefghijklmnopqrstuv owner 128 --use-aes=n -- \
  $src long-password.pdf
# The same with an empty user password.
qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- $src empty-user.pdf
