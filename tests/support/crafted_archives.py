#!/usr/bin/env python3
"""Crafted archives for the tests, written to the file named last on the command line.

  bomb MIB OUT                one bzip2 zip entry of MIB MiB of zero bytes (under 1 kB per GiB)
  bombs COUNT MIB OUT         COUNT such entries, each MIB MiB
  entries COUNT OUT           COUNT empty stored entries
  7z TEXTFILE OUT             a 7z archive of TEXTFILE, made by bsdtar
"""
import bz2
import os
import struct
import subprocess
import sys
import zlib


def zip_of(members):
    """members: (name, method, crc, uncompressed size, raw data); local headers carry the sizes."""
    out = bytearray()
    directory = bytearray()
    for name, method, crc, size, raw in members:
        encoded = name.encode()
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 46, 0, method, 0, 0x21, crc, len(raw),
                           size, len(encoded), 0)
        out += encoded + raw
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 46, 46, 0, method, 0, 0x21,
                                 crc, len(raw), size, len(encoded), 0, 0, 0, 0, 0o100644 << 16,
                                 offset)
        directory += encoded
    start = len(out)
    out += directory
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(members), len(members), len(directory),
                       start, 0)
    return bytes(out)


def zero_entry(mib):
    """The bzip2 data and CRC of MIB MiB of zero bytes, compressed a MiB at a time."""
    chunk = bytes(1 << 20)
    compressor = bz2.BZ2Compressor(9)
    raw = bytearray()
    crc = 0
    for _ in range(mib):
        raw += compressor.compress(chunk)
        crc = zlib.crc32(chunk, crc)
    raw += compressor.flush()
    return bytes(raw), crc


def main(args):
    kind, out = args[0], args[-1]
    if kind == 'bomb' or kind == 'bombs':
        count = 1 if kind == 'bomb' else int(args[1])
        mib = int(args[-2])
        raw, crc = zero_entry(mib)
        data = zip_of([('%d.txt' % i, 12, crc, mib << 20, raw) for i in range(count)])
    elif kind == 'entries':
        data = zip_of([('%d.txt' % i, 0, 0, 0, b'') for i in range(int(args[1]))])
    elif kind == '7z':
        text = args[1]
        subprocess.run(['bsdtar', '--format', '7zip', '-cf', out, '-C', os.path.dirname(text),
                        os.path.basename(text)], check=True)
        return
    else:
        sys.exit('unknown kind ' + kind)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(sys.argv[1:])
