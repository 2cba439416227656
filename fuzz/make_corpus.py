#!/usr/bin/env python3
"""Writes the seed corpus of the file harness: a few small saves that open and
a few that must be refused, each aimed at one check of the load, the write or
the CG pass. Run it again after changing it; the files are committed."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import savefile as sf  # noqa: E402


def seeds():
    yield "save_packed", sf.packed_save()

    # Every value past its pair's range: the rules clamp, nothing is refused.
    f = sf.packed_save()
    s = f.S
    for at, v in ((sf.MONTH, 13), (sf.DAY, 40), (sf.HOUR, 0), (sf.MINUTE, 200)):
        f.set_u8(s + at, v)
    for at in (sf.MONEY, sf.UNIT, sf.FLOOR):
        f.set_u16(s + at, 0xFFFF)
    for c in range(12):
        for slot in range(27):
            f.set_param(c, slot, 0xFFFF)
    for k in range(7):
        f.set_item(k, 0xFF)
    yield "save_out_of_range", f

    # A month outside the calendar leaves the day without a valid value.
    f = sf.packed_save()
    f.set_u8(f.S + sf.MONTH, 0)
    f.set_u8(f.S + sf.DAY, 0)
    yield "save_month_zero", f

    # The smallest system save file: too short to be a save.
    f = sf.SaveFile(size=sf.HEADER_END)
    f.set_u32(sf.STATE_AT, 0)
    f.set_u32(sf.CG_AT, 1012)
    yield "system_minimal", f

    # Cut one byte short of the last section offset of the header.
    yield "header_short", sf.SaveFile(size=sf.CHAR_AT + 3)

    # Offsets whose sums wrap in 32 bits.
    f = sf.packed_save()
    f.set_u32(sf.CHAR_AT, 0xFFFFFFFF)
    yield "char_offset_wraps", f
    f = sf.packed_save()
    f.set_u32(f.H + sf.HELD_V, 0xFFFFFF00)
    yield "held_v_wraps", f

    # The examined marks end on the file's last byte: just inside.
    f = sf.packed_save()
    f.set_u32(f.H + sf.HELD_V, sf.PACKED_SIZE - 1 - 159 - f.H)
    yield "marks_at_end", f

    # Sections over the header: a store changes a section start that a later
    # store reads.
    f = sf.packed_save()
    f.set_u32(sf.CHAR_AT, 2144)  # character 0's level lands on the state start
    yield "char_over_header", f
    f = sf.packed_save()
    f.set_u32(sf.STATE_AT, sf.ITEM_AT - sf.MONEY)  # money lands on the item start
    yield "money_over_item_start", f

    yield "empty", sf.SaveFile(size=0)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, f in seeds():
        f.write(os.path.join(out, name + ".bin"))


if __name__ == "__main__":
    main()
