#!/usr/bin/env python3
"""An independent reader of tkimg files (struct and zlib only): walks the tags, inflates every
channel payload, decodes the fixed records and checks the info-tag table against the tags.
Prints one line per finding, for the tests to compare with what they wrote:

  header MAGIC RESERVED VERSION TABLEOFFSET FLAGS RESERVED2
  tag OFFSET ID SIZE P1 .. P8
  channel INDEX TYPE ALIAS FLAGS NAME
  data OFFSET INFLATEDBYTES EXPECTEDBYTES TRAILINGBYTES VALUE...
  camera F0 .. F15 PROJECTION F .. F
  region V0 .. V4
  scene VALUE TEXT
  info KEY VALUE
  entry INDEX ID SIZE OFFSET ok|mismatch
  end clean|REASON
"""
import struct
import sys
import zlib

ELEMENT = {258: (12, 'f'), 259: (8, 'f'), 260: (4, 'f'), 261: (4, 'i'), 270: (16, 'f')}


def main(path):
    data = open(path, 'rb').read()
    if len(data) < 32:
        print('end short-header')
        return
    magic, reserved, version = struct.unpack_from('<4sII', data, 0)
    (table,) = struct.unpack_from('<Q', data, 12)
    flags, reserved2 = struct.unpack_from('<IQ', data, 20)
    print('header', magic.decode('latin-1'), reserved, version, table, flags, reserved2)
    compressed = flags & 1
    tags = {}
    pos = 32
    while pos < len(data):
        if pos + 40 > len(data):
            print('end cut-tag-header')
            return
        head = struct.unpack_from('<10I', data, pos)
        tid, size = head[0], head[1]
        print('tag', pos, *head)
        if size < 40 or pos + size > len(data):
            print('end damaged-size')
            return
        tags[pos] = head
        payload = data[pos + 40:pos + size]
        if tid in ELEMENT:
            esize, kind = ELEMENT[tid]
            expected = head[5] * head[6] * esize
            trailing = 0
            if compressed:
                d = zlib.decompressobj()
                raw = d.decompress(payload)
                raw += d.flush()
                trailing = len(d.unused_data)
            else:
                raw = payload
            count = len(raw) // 4
            values = struct.unpack_from('<%d%s' % (count, kind), raw, 0)
            print('data', pos, len(raw), expected, trailing, *[repr(v) for v in values])
        elif tid == 262:
            for i in range(head[2]):
                index, ctype, alias, cflags = struct.unpack_from('<iiiI', payload, i * 80)
                name = payload[i * 80 + 16:i * 80 + 80].split(b'\0')[0].decode('utf-8')
                print('channel', index, ctype, alias, cflags, name)
        elif tid == 264:
            values = struct.unpack_from('<16fi9f', payload, 0)
            print('camera', *[repr(v) for v in values])
        elif tid == 265:
            print('region', *struct.unpack_from('<5i', payload, 0))
        elif tid == 267:
            (value,) = struct.unpack_from('<i', payload, 0)
            print('scene', value, payload[4:].split(b'\0')[0].decode('utf-8'))
        elif tid == 275:
            parts = payload.split(b'\0')
            for k in range(0, len(parts) - 1, 2):
                print('info', parts[k].decode('utf-8'), parts[k + 1].decode('utf-8'))
        elif tid == 263 and pos == table:
            for i in range(head[2]):
                entry = struct.unpack_from('<10IQ', payload, i * 48)
                at = entry[10]
                ok = at in tags and tags[at] == entry[:10]
                print('entry', i, entry[0], entry[1], at, 'ok' if ok else 'mismatch')
        pos += size
    print('end clean')


if __name__ == '__main__':
    main(sys.argv[1])
