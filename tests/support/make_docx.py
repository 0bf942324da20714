#!/usr/bin/env python3
"""Writes a small .docx-shaped ZIP archive to standard output.

  make_docx.py METHOD [--member NAME] [--bad-crc] [--declare-size N] [--repeat N] [--lzma-dictionary N]
              < document.xml > out.docx

METHOD is stored, deflate, bzip2, lzma (these four by Python's zipfile), or xz, zstd, deflate64
(members assembled by hand: zipfile cannot write them; deflate64 carries plain deflate data under its
method number, which is enough to be refused). The XML on standard input becomes the member NAME
(word/document.xml unless told); a small [Content_Types].xml is stored beside it. --lzma-dictionary
writes an lzma member by hand whose header asks for a dictionary of N bytes, whatever it needs.
"""
import argparse
import io
import lzma
import struct
import subprocess
import sys
import zipfile
import zlib

CONTENT_TYPES = b'<?xml version="1.0" encoding="UTF-8"?><Types/>'


def write_by_hand(member, data, method, comp, declared):
    """A two-member archive: the content types stored, then `member` compressed by `method`."""
    entries = [(b"[Content_Types].xml", CONTENT_TYPES, 0, CONTENT_TYPES, len(CONTENT_TYPES)),
               (member.encode(), data, method, comp, declared)]
    out = io.BytesIO()
    central = io.BytesIO()
    for name, raw, m, packed, size in entries:
        offset = out.tell()
        crc = zlib.crc32(raw)
        header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, m, 0, 0x21, crc, len(packed), size, len(name), 0)
        out.write(header + name + packed)
        central.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, m, 0, 0x21, crc, len(packed), size,
                                  len(name), 0, 0, 0, 0, 0, offset) + name)
    cd = central.getvalue()
    start = out.tell()
    out.write(cd)
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(cd), start, 0))
    return out.getvalue()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("method")
    p.add_argument("--member", default="word/document.xml")
    p.add_argument("--bad-crc", action="store_true")
    p.add_argument("--declare-size", type=int)
    p.add_argument("--repeat", type=int, default=1, help="the member is the input this many times over")
    p.add_argument("--lzma-dictionary", type=int)
    a = p.parse_args()
    xml = sys.stdin.buffer.read() * a.repeat

    if a.method in ("xz", "zstd", "deflate64") or a.lzma_dictionary is not None:
        if a.lzma_dictionary is not None:
            filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}]
            props = bytearray(lzma._encode_filter_properties(filters[0]))
            props[1:5] = struct.pack("<I", a.lzma_dictionary)
            raw = lzma.compress(xml, format=lzma.FORMAT_RAW, filters=filters)
            method, comp = 14, struct.pack("<BBH", 9, 20, len(props)) + bytes(props) + raw
        elif a.method == "xz":
            method, comp = 95, lzma.compress(xml, format=lzma.FORMAT_XZ)
        elif a.method == "zstd":
            method = 93
            comp = subprocess.run(["zstd", "-q", "-c"], input=xml, check=True, capture_output=True).stdout
        else:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            method, comp = 9, c.compress(xml) + c.flush()
        archive = write_by_hand(a.member, xml, method, comp, a.declare_size if a.declare_size is not None else len(xml))
    else:
        method = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
                  "lzma": zipfile.ZIP_LZMA}[a.method]
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            z.writestr("[Content_Types].xml", CONTENT_TYPES)
            z.writestr(a.member, xml, compress_type=method)
        archive = buf.getvalue()

    if a.bad_crc:
        crc = struct.pack("<I", zlib.crc32(xml))
        assert crc in archive
        archive = archive.replace(crc, struct.pack("<I", zlib.crc32(xml) ^ 0x1))
    sys.stdout.buffer.write(archive)


main()
