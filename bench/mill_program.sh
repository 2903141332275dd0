# shellcheck shell=bash
# Sourced by the benchmark scripts: mill_program N DIR [NGC] writes to DIR a
# program 0900 (PROG0900 and its CONTENTS record) of N blocks: the sample
# mill program's motion blocks, numbered on and on, and M30. With NGC it
# writes the same blocks as plain G-code to that file too (no quotes, no
# header line, "%" around them), for another interpreter to read.
mill_program() {
  awk -v n="$1" -v ngc="${3:-}" 'BEGIN {
    split("G90 G20 G40 G80|T1 M06|G00 X-0.5 Y0.0 S1800 M03|G43 Z0.1 H01 M08|G01 Z-0.25 F12.|G41 X0.0 Y0.0 D01 F18.|G02 X2.0 Y2.0 I2.0 J0.0|G01 X4.0|G02 X6.0 Y0.0 I0.0 J-2.0|G03 X4.0 Y-2.0 I-2.0 J0.0|G01 X2.0|G03 X0.0 Y0.0 I0.0 J2.0|G40 G00 Z0.1|G28 Z0.1 M09|T2 M06|G00 X1.0 Y1.0 S2400 M03|G43 Z0.1 H02 M08|G81 X1.0 Y1.0 Z-0.6 R0.1 F8.|X5.0|Y-1.0|X1.0|G80 G00 Z1.0 M09", b, "|")
    printf "\": 0900 (GENERATED)\"\r\n"; count = 0
    if (ngc != "") print "%" > ngc
    for (i = 1; i < n; i++) {
      line = "N" (i % 99999 + 1) " " b[(i - 1) % 22 + 1]; printf "\"%s\"\r\n", line; count += length(line) + 1
      if (ngc != "") print line > ngc
    }
    printf "\"N99999 M30\"\r\n"; count += 11
    if (ngc != "") { print "N99999 M30" > ngc; print "%" > ngc }
    printf "\"0900\",\"GENERATED\",%d\r\n", count > "/dev/stderr" }' > "$2"/PROG0900 2> "$2"/CONTENTS
}
