#!/usr/bin/env python3
"""Writes the hand-built fixtures of the MPEG reader's tests: tag and header
layouts that no installed tool writes. The audio is frames of MPEG 1 Layer III,
128 kbit/s, 44100 Hz, stereo (FF FB 90 00, 417 bytes) with a silent payload."""
import struct
from pathlib import Path

HERE = Path(__file__).parent
FRAME = b"\xff\xfb\x90\x00" + bytes(413)


def frames(count):
    return FRAME * count


def id3v1(title=b"fixture"):
    return b"TAG" + title.ljust(30, b"\0") + bytes(30 + 30 + 4) + bytes(28) + b"\0\x07" + b"\x0c"


def synchsafe(n):
    return bytes(((n >> s) & 0x7F) for s in (21, 14, 7, 0))


def id3v24_with_footer(body):
    head = struct.pack(">3sBBB", b"ID3", 4, 0, 0x10) + synchsafe(len(body))
    foot = struct.pack(">3sBBB", b"3DI", 4, 0, 0x10) + synchsafe(len(body))
    return head + body + foot


def text_frame(frame_id, text):
    data = b"\x03" + text  # UTF-8
    return frame_id + synchsafe(len(data)) + b"\0\0" + data


def write(name, data):
    (HERE / name).write_bytes(data)


# Leading and trailing ID3v2.4 tags, both with footers (20 bytes around the body).
lead = id3v24_with_footer(text_frame(b"TIT2", b"leading") + bytes(40))
trail = id3v24_with_footer(text_frame(b"TIT2", b"trailing") + bytes(21))
write("id3v2_with_footer.mp3", lead + frames(6) + trail)

# Lyrics3 version 1 before ID3v1: LYRICSBEGIN, the lyrics, LYRICSEND.
write("lyrics3v1.mp3", frames(6) + b"LYRICSBEGIN" + b"[00:01]la la la\r\n" * 20 + b"LYRICSEND" + id3v1())

# Lyrics3 version 2 before ID3v1: fields, a 6-digit size, LYRICS200.
fields = b"IND0000210" + b"LYR00022[00:01]la la la\r\n" + b"ETT00007fixture"
block = b"LYRICSBEGIN" + fields
write("lyrics3v2.mp3", frames(6) + block + b"%06d" % len(block) + b"LYRICS200" + id3v1())

# MusicMatch 3.00: header, image extension and data, unused, version
# section, metadata of 7868 bytes, offsets, footer.
image = b"jpg\0" + bytes(96)
version_section = b"18273645".ljust(256, b"\0")
metadata = bytes(7868)
header = b"18273645".ljust(256, b"\0")
body = header + image + bytes(4) + version_section + metadata
offsets = struct.pack("<5I", 4000, 4004, 0, 4104, 4360)  # image extension, image, unused, version, metadata
footer = b"Brava Software Inc.".ljust(32, b" ") + b"3.00" + b"\0" * 12
write("musicmatch.mp3", frames(6) + body + offsets + footer)

# VBRI in the first frame at byte 36: 100 table entries of 2 bytes.
vbri = struct.pack(">4sHHHIIHHHH", b"VBRI", 1, 576, 75, 6 * 417, 6, 99, 1, 2, 1)
vbri += b"".join(struct.pack(">H", 417 + i) for i in range(100))
first = b"\xff\xfb\x90\x00" + bytes(32) + vbri
write("vbri.mp3", first.ljust(417, b"\0") + frames(5))
