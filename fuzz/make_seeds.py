#!/usr/bin/env python3
# Writes the seed corpora in fuzz/corpus/ from the sample data disk and a few
# hand-made inputs. Run from the top of the tree: python3 fuzz/make_seeds.py
import os

disk = "sample/disk"
out = "fuzz/corpus"


def read(name):
    with open(os.path.join(disk, name), "rb") as f:
        return f.read()


def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def blocks(prog):
    lines = read(prog).split(b"\r\n")
    body = [l[1:-1] if l.startswith(b'"') else l for l in lines[1:] if l]
    return b"\n".join(body)


progs = sorted(n for n in os.listdir(disk) if n.startswith("PROG"))
mdfs = sorted(n for n in os.listdir(disk) if n.startswith("MDF"))

# checker: machine file text, byte 26, run-mode byte, blocks one a line.
for m in mdfs:
    for p in progs:
        for tag in ("check", "plot"):
            machine = read(m).split(b"\x1a")[0]
            put("checker", f"{m}-{p}-{tag}", machine + b"\x1a" + (b"\x00" if tag == "check" else b"\x01") + blocks(p))
put("checker", "hand-faults", read("MDF-VMC1").split(b"\x1a")[0] + b"\x1a\x00" +
    b"G1 X1..5 Y--2 Z\n12 G99\nX1 X2 T12 M99 S-5\n(COMMENT) G17 G18\n\x14 SKIPPED \x12 G0 X0\nE12 F0 G70 G71")

# program_store: program files, CONTENTS, hand-made.
for p in progs:
    put("program_store", p, read(p))
put("program_store", "CONTENTS", read("CONTENTS"))
put("program_store", "hand-mixed", b'\r\n\nN10 G1\r"quoted"\n"x,"\n""\r\n  ,"0001" , NAME ,  -12 \x1aafter')

# machine_file: the machine files, a short one, one with stray line ends.
for m in mdfs:
    put("machine_file", m, read(m))
put("machine_file", "hand-short", b"1\r\n2\n\r\n300\r")

# load: the first byte picks the code (byte % 6 + 1), the rest is the line.
text = b"%\r\nN10 G1 X1\r\n" + b"X" * 70 + b"\r\n\"Q\" \x01\r\n%\r\n"
put("load", "code1", b"\x00" + bytes(b | ((bin(b).count("1") & 1) << 7) for b in text))
put("load", "code2", b"\x01" + bytes(b | ((~bin(b).count("1") & 1) << 7) for b in text))
put("load", "code3", b"\x02" + text)
put("load", "code4", b"\x03" + bytes([128, 0x31, 0x32, 0x2a, 128, 0x0b, 128]))
put("load", "code5", b"\x04" + b"\x00\x00" + read("PROG0012") + b"\x00" * 10)
put("load", "code6", b"\x05" + bytes([128, 1, 2, 3, 128, 9, 0, 128]))

# keys: terminal input.
put("keys", "xterm", b"\x1b[A\x1b[B\x1b[1;5D\x1bOP\x1b[15~abc\x1bx\x1b1\xc3\xa9\x7f\n\x00")
put("keys", "split", b"\x1b\xff[A\x1b[1\xff;2P\xc3\xff\xa9\x1b")
put("keys", "partial", b"\x1b[12\x1bO\x1b[[A\x1b[[")

# dos: lines of operations (first byte % 7: 0 cd, 1 drive, 2 resolve,
# 3 resolve to create, 4 read, 5 list, 6 exists).
put("dos", "paths", b"\n".join([
    b"0NC\\OLD", b"2..\\..\\SECRET", b"4..\\..\\outside\\SECRET", b"3\\NC\\UP\\outside\\SECRET",
    b"4LINK", b"4OUT\\SECRET", b"5*.*", b"1B", b"4X", b"2C:prog0012", b"3A:NEW", b"6C:\\nc\\..\\PROG0012",
    b"0..", b"3new.txt", b"5C:\\NC\\*",
]))

# serve: the first byte holds the host's settings (bit 0 the quoted format,
# bits 1-2 the markers: none, "%", "O", ":%"; bit 3 a second port), the rest
# is what the machines send, in ASCII with even parity as tape code 0 has it.
def even(data):
    return bytes(b | ((bin(b).count("1") & 1) << 7) for b in data)


put("serve", "transmit", b"\x00" + even(b"T0012\r\n"))
put("serve", "directory", b"\x00" + even(b"P\r\nP2\r\n"))
put("serve", "store-plain", b"\x00" + even(b"R0005\r\n%\r\nN10 G1 X1\r\n\r\n\"Q\" \x14SKIP\x12\r\n" + b"Y" * 300 + b"\r\n%\r\n"))
put("serve", "store-quoted", b"\x01" + even(b"R0006\r\n%\r\n\"N10\"\r\nN20\x01\r\n%\r\n"))
put("serve", "marked", b"\x04" + even(b"O1234 G90\r\nN10 X1\r\n%\r\nS\r\nF\r\nD12.5\r\n"))
put("serve", "two-ports", b"\x0b" + even(b"%0100\r\nN10\r\n%\r\nT0100\r\nTABC\r\nQ\r\n"))
