#!/usr/bin/env python3
"""Writes gzip-compressed tar archives from JSON entry lists, for archives
that GNU tar will not make (hostile paths, links pointing out).

usage: make_tar.py OUTPUT_DIR FORMAT < archives.json
archives.json is a list of archives, each a list of entries; archive i is
written to OUTPUT_DIR/i.tar.gz. FORMAT: gnu, pax or ustar. Each entry:
{"name", "type": file|dir|symlink|hardlink, "content", "mode", "link", "mtime"}.
"""
import io, json, os, sys, tarfile

FORMATS = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT, "ustar": tarfile.USTAR_FORMAT}
TYPES = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}

def write(output, fmt, entries):
    with tarfile.open(output, "w:gz", format=FORMATS[fmt]) as archive:
        for e in entries:
            info = tarfile.TarInfo(e["name"])
            info.type = TYPES[e.get("type", "file")]
            info.mode = e.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            info.mtime = e.get("mtime", 1600000000)
            info.linkname = e.get("link", "")
            data = e.get("content", "").encode()
            if info.type == tarfile.REGTYPE:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)

def main():
    output_dir, fmt = sys.argv[1], sys.argv[2]
    for i, entries in enumerate(json.load(sys.stdin)):
        write(os.path.join(output_dir, "%d.tar.gz" % i), fmt, entries)

main()
