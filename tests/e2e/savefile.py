"""Builds small save and system save files and reads fields back from them.

The layout numbers are the file's own; each is written here once. Sections may
be placed anywhere the header says, so the files made here pack them close to
the start: a complete save fits in 4 KiB.
"""

import struct

# Header: u32 section starts at these file offsets.
STATE_AT, CHAR_AT, ITEM_AT, HELD_AT, CG_AT = 2160, 2180, 2224, 2228, 2240
HEADER_END = 2244

# State section fields (offsets from S).
CG_SEEN, FLOOR, MONTH, DAY, WEEKDAY, HOUR, MINUTE = 273, 436, 594, 596, 598, 602, 604
COPY, MONEY, UNIT = 776, 816, 818
# Item section: seven byte counts at I + 18 + 2k.
ITEM_COUNTS = 18
# Held-item section: V = u32 at H + 4, examined marks at H + V + 101 + 2i.
HELD_V, MARKS = 4, 101
# CG section: (first flag, count) of the five runs, every second byte.
CG_RUNS = ((1018, 16), (1058, 8), (1078, 8), (1104, 5), (1118, 9))
CG_ALWAYS_ON = 1110

# Parameter index of each character slot, in the window's order of the pairs.
SLOT_PARAMETER = (0, 4, 5, 10, 11, 7, 8, 20, 21, 22, 23, 30, 31, 36, 37, 32, 33, 34, 35, 40, 42, 41, 43, 1, 2, 3, 13)
# Protagonist copy: (slot, low byte only) for entries 0..19 at S + 776 + 2j.
COPY_ENTRIES = ((0, True), (2, False), (6, False), (4, False), (7, True), (8, True), (9, True), (10, True),
                (11, False), (12, False), (15, False), (16, False), (17, False), (18, False), (13, False),
                (14, False), (19, False), (21, False), (20, False), (22, False))

# Where the packed files put their sections: nothing overlaps the header
# (2160..2243) or another section.
PACKED = {"state": 0, "item": 820, "held": 852, "cg": 1012, "char": 2244}
PACKED_SIZE = 4096


def param_offset(char_start, parameter, character):
    return char_start + 16 + 40 * parameter + 2 * character


class SaveFile:
    """A byte image with field access; offsets are absolute file offsets."""

    def __init__(self, size=PACKED_SIZE, filler=None):
        # A repeating filler makes every untouched byte distinct from zero,
        # so a stray write shows.
        self.data = bytearray((filler(i) if filler else (i * 7 + 3) & 0xFF) for i in range(size))

    # -- raw access
    def u8(self, at):
        return self.data[at]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def set_u8(self, at, value):
        self.data[at] = value & 0xFF

    def set_u16(self, at, value):
        struct.pack_into("<H", self.data, at, value & 0xFFFF)

    def set_u32(self, at, value):
        struct.pack_into("<I", self.data, at, value & 0xFFFFFFFF)

    # -- sections
    def set_sections(self, state, char, item, held, cg=None, held_v=0):
        self.set_u32(STATE_AT, state)
        self.set_u32(CHAR_AT, char)
        self.set_u32(ITEM_AT, item)
        self.set_u32(HELD_AT, held)
        if cg is not None:
            self.set_u32(CG_AT, cg)
        self.set_u32(held + HELD_V, held_v)

    @property
    def S(self):
        return self.u32(STATE_AT)

    @property
    def C(self):
        return self.u32(CHAR_AT)

    @property
    def I(self):
        return self.u32(ITEM_AT)

    @property
    def H(self):
        return self.u32(HELD_AT)

    @property
    def G(self):
        return self.u32(CG_AT)

    def marks_at(self):
        return self.H + self.u32(self.H + HELD_V) + MARKS

    # -- fields
    def param(self, character, slot):
        return self.u16(param_offset(self.C, SLOT_PARAMETER[slot], character))

    def set_param(self, character, slot, value):
        self.set_u16(param_offset(self.C, SLOT_PARAMETER[slot], character), value)

    def item(self, k):
        return self.u8(self.I + ITEM_COUNTS + 2 * k)

    def set_item(self, k, value):
        self.set_u8(self.I + ITEM_COUNTS + 2 * k, value)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.data)


def packed_save(values=True):
    """A complete 4 KiB save with ordinary values: a date in April, twelve
    characters with distinct levels and stats, a few items, every examined mark
    set."""
    f = SaveFile()
    p = PACKED
    f.set_sections(p["state"], p["char"], p["item"], p["held"], p["cg"], held_v=0)
    if not values:
        return f
    s = f.S
    f.set_u8(s + MONTH, 4)
    f.set_u8(s + DAY, 15)
    f.set_u8(s + HOUR, 3)
    f.set_u8(s + MINUTE, 30)
    f.set_u16(s + MONEY, 1200)
    f.set_u16(s + UNIT, 45)
    f.set_u16(s + FLOOR, 12)
    for k in range(7):
        f.set_item(k, k + 1)
    for c in range(12):
        stats = {0: 10 + c, 1: 80 + c, 2: 120 + c, 3: 30 + c, 4: 40 + c, 5: 20 + c, 6: 25 + c}
        for slot in range(7, 11):
            stats[slot] = (c + slot) % 10
        for slot in range(11, 23):
            stats[slot] = 50 + 3 * c + slot
        for slot in range(23, 26):
            stats[slot] = 1 + (c + slot) % 9
        stats[26] = 5 + c
        for slot, v in stats.items():
            f.set_param(c, slot, v)
    for i in range(30):
        f.set_u8(f.marks_at() + 2 * i, 1)
    return f
