#!/bin/sh
# Remakes the golden session-cipher message with standard tools only, so that
# a fault shared by the client and the loopback server cannot hide:
#   digest = md5sum of the text and its terminating zero byte
#   frame  = zstd -1 of the same bytes (no checksum; the frame states its size)
#   body   = openssl enc -aes-256-cbc of the frame zero-padded to 16 bytes
# Key: the bytes 00..1F. IV: MD5 of the default IV text and suffix of the
# session settings. Prints the message as upper-case hex.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%s\0' '{"checksum":"Quillo","records":[],"searchs":[],"tags":[],"deleted_tags":[],"deleted_records":[]}' > "$dir/plain"
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=$(printf '%s' 'q7#Lm2vX@pSy9-nc.Qu!ll0~Ses' | md5sum | cut -c1-32)
zstd -q -1 --no-check -f "$dir/plain" -o "$dir/frame"
l=$(stat -c %s "$dir/frame")
p=$(( (l + 15) / 16 * 16 ))
cp "$dir/frame" "$dir/padded"
head -c $((p - l)) /dev/zero >> "$dir/padded"
openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" -in "$dir/padded" -out "$dir/body"
{
  md5sum "$dir/plain" | cut -c1-32
  printf '%02x%02x%02x%02x' $((l & 255)) $(((l >> 8) & 255)) $(((l >> 16) & 255)) $(((l >> 24) & 255))
  xxd -p "$dir/body"
} | tr -d '\n' | tr 'a-f' 'A-F'
echo
