#!/usr/bin/env python3
"""The release's byte-for-byte part, for scripts/package and scripts/test.

  release.py zip OUT.zip FILE...   writes a zip whose bytes depend only on the files' contents and
                                   SOURCE_DATE_EPOCH: entries in the order given, each stamped with
                                   that time (UTC), the same attributes, no owner, no extra fields
  release.py diff DIR_A DIR_B      compares two dist folders file by file and names the first
                                   difference of each: a zip entry, inside an executable the
                                   header field or section, in a text the line; exit status 1 when
                                   anything differs
"""
import io
import os
import struct
import sys
import time
import zipfile

# A file of a FAT disk with only its archive bit set: what Windows' own zips hold, and no Unix
# mode that a umask could change.
ATTRIBUTES = 0x20


def write_zip(out, files):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    # Zip times are local times without a zone, two seconds apart, from 1980 on: the commit's time
    # read as UTC, so that the zone of the building machine does not matter.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for path in files:
            info = zipfile.ZipInfo(os.path.basename(path), date_time=stamp)
            info.create_system = 0
            info.external_attr = ATTRIBUTES
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


def pe_regions(data):
    """(start, end, name) of the parts of a PE file that a difference is named by."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return []
    coff = pe + 4
    sections, optional_size = struct.unpack_from("<H", data, coff + 2)[0], struct.unpack_from("<H", data, coff + 16)[0]
    optional = coff + 20
    regions = [(0, pe, "DOS header and stub"), (pe, coff, "PE signature"),
               (coff + 4, coff + 8, "COFF header TimeDateStamp"), (coff, coff + 20, "COFF header"),
               (optional + 64, optional + 68, "optional header CheckSum"), (optional, optional + optional_size, "optional header")]
    table = optional + optional_size
    regions.append((table, table + 40 * sections, "section table"))
    for i in range(sections):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", data, entry + 16)
        if size:
            regions.append((offset, offset + size, f"section {name}"))
    return regions


def name_offset(data, offset):
    for start, end, name in pe_regions(data):
        if start <= offset < end:
            return f"{name} (file offset {offset:#x}, {offset - start:#x} into it)"
    return f"file offset {offset:#x}"


def first_byte_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b)) if len(a) != len(b) else None


def describe_bytes(a, b):
    at = first_byte_difference(a, b)
    if at is None:
        return None
    where = name_offset(a, at)
    if len(a) != len(b):
        where += f"; sizes {len(a)} and {len(b)}"
    return where


TEXTS = (".txt", ".json", ".buildinfo", "SHA256SUMS")


def describe_text(a, b):
    """The first line that differs, for the read-me, the notices, the build record and the SPDX
    document."""
    try:
        lines_a, lines_b = a.decode("utf-8").splitlines(True), b.decode("utf-8").splitlines(True)
    except UnicodeDecodeError:
        return describe_bytes(a, b)
    for number, (x, y) in enumerate(zip(lines_a, lines_b), 1):
        if x != y:
            return f"line {number}: {x!r} and {y!r}"
    if len(lines_a) != len(lines_b):
        return f"line {min(len(lines_a), len(lines_b)) + 1}: {len(lines_a)} lines and {len(lines_b)}"
    return None


def describe(name, a, b):
    return describe_text(a, b) if name.endswith(TEXTS) else describe_bytes(a, b)


def describe_zip(a, b):
    za, zb = zipfile.ZipFile(io.BytesIO(a)), zipfile.ZipFile(io.BytesIO(b))
    names_a, names_b = za.namelist(), zb.namelist()
    if names_a != names_b:
        return f"entries {names_a} and {names_b}"
    for ia, ib in zip(za.infolist(), zb.infolist()):
        for field in ("date_time", "external_attr", "create_system", "compress_type", "extra", "comment"):
            if getattr(ia, field) != getattr(ib, field):
                return f"entry {ia.filename}: {field} {getattr(ia, field)!r} and {getattr(ib, field)!r}"
        inner = describe(ia.filename, za.read(ia), zb.read(ib))
        if inner:
            return f"entry {ia.filename}: {inner}"
    at = first_byte_difference(a, b)
    return None if at is None else f"zip structure at offset {at:#x}"


def diff(dir_a, dir_b, prefix=""):
    different = 0
    for entry in sorted(set(os.listdir(dir_a)) | set(os.listdir(dir_b))):
        pa, pb, name = os.path.join(dir_a, entry), os.path.join(dir_b, entry), prefix + entry
        if os.path.isdir(pa) and os.path.isdir(pb):
            different += diff(pa, pb, name + "/")
            continue
        if not (os.path.exists(pa) and os.path.exists(pb)) or os.path.isdir(pa) or os.path.isdir(pb):
            print(f"{name}: only in {dir_a if os.path.exists(pa) else dir_b}, or a folder in one")
            different += 1
            continue
        with open(pa, "rb") as f:
            a = f.read()
        with open(pb, "rb") as f:
            b = f.read()
        if a == b:
            print(f"{name}: identical")
            continue
        different += 1
        try:
            where = describe_zip(a, b) if name.endswith(".zip") else describe(name, a, b)
        except zipfile.BadZipFile:
            where = describe_bytes(a, b)
        print(f"{name}: differs, first at {where}")
    return different


def main(argv):
    if len(argv) >= 3 and argv[1] == "zip":
        write_zip(argv[2], argv[3:])
        return 0
    if len(argv) == 4 and argv[1] == "diff":
        return 1 if diff(argv[2], argv[3]) else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
