#!/usr/bin/env python3
"""Reads a flat region buffer with the struct module, apart from the C++ code that wrote it.

usage: flatregion_read.py FILE BUFFERED
BUFFERED lists, per channel, 1 when the channel carries element data and 0 when it does not
(the receiving side knows this; the bytes do not say it). Prints the header, then one line
per channel with its type and its element values (%.9g), then the bytes left over.
"""
import struct
import sys

# Element layout per channel type: struct format of one element.
ELEMENTS = {1: "<f", 2: "<3f", 3: "<2f", 4: "<i", 5: "<3f", 6: "<4f"}


def main():
    data = open(sys.argv[1], "rb").read()
    buffered = [c == "1" for c in sys.argv[2].split(",")] if sys.argv[2] else []
    magic, = struct.unpack_from("<I", data, 0)
    host = struct.unpack_from("32s", data, 4)[0].split(b"\0", 1)[0].decode("latin-1")
    x0, y0, x1, y1, count = struct.unpack_from("<5i", data, 36)
    print("magic 0x%08x" % magic)
    print("host %s" % host)
    print("rect %d %d %d %d" % (x0, y0, x1, y1))
    print("count %d" % count)
    pos = 56
    pixels = (x1 - x0) * (y1 - y0)
    for i in range(count):
        ctype, = struct.unpack_from("<i", data, pos)
        pos += 4
        values = []
        if buffered[i]:
            fmt = ELEMENTS[ctype]
            size = struct.calcsize(fmt)
            for _ in range(pixels):
                for v in struct.unpack_from(fmt, data, pos):
                    values.append("%d" % v if isinstance(v, int) else "%.9g" % v)
                pos += size
        print(("channel %d type %d " % (i, ctype)) + " ".join(values))
    print("left %d" % (len(data) - pos))


if __name__ == "__main__":
    main()
