#!/usr/bin/env bash
# Regenerates the seed corpora fuzz/corpus/<target>/ from the example designs, a few small hand-made descriptions with the format's corner cases, and
# the engine's own reports of the examples.
#
#   fuzz/make_corpus.sh MORVEL     (MORVEL: a built engine, e.g. build/test/bin/morvel)
set -euo pipefail
cd "$(dirname "$0")/.."
morvel=$(realpath "${1:?usage: fuzz/make_corpus.sh path/to/morvel}")
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{reader,cli,design,par,report}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Small descriptions: every line kind, CR LF line ends, comments, the reader's errors.
mkdir -p "$work/designs"
printf 'CIR c1 a(in,8) b(in,8) clk(clk,1) s(sel,1) z(out,8)\r\nITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\r\nITM r1(REG) d(in,8) c(clk,1) q(out,8)\r\nLINK c1.a -> add1.i1\r\nLINK c1.b -> add1.i2\r\nLINK add1.o -> r1.d\r\nLINK c1.clk -> r1.c\r\nLINK r1.q -> c1.z\r\n' > "$work/designs/crlf.cir"
printf '// two chains\nCIR t a(in,4) clk(clk,1) m(sel,1) y(out,4) io(inout,4)\nITM R1(REG) d(in,4) c(clk,1) q(out,4)\nITM AR1(REG) d(in,4) c(clk,1) q(out,4)\nITM S1(SREG) d(in,4) c(clk,1) q(out,4) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)\nITM sub1(SUB) x(in,4) y(in,4) o(out,4)\nITM mul1(MUL) x(in,4) y(in,4) o(out,4)\nITM div1(DIV) x(in,4) y(in,4) o(out,4)\nITM cmp1(COMP) x(in,4) y(in,4) o(out,1)\nITM mx(MUX) x(in,4) y(in,4) s(sel,1) o(out,4)\nLINK t.a -> R1.d sub1.x\nLINK R1.q -> AR1.d sub1.y\nLINK AR1.q -> mul1.x mul1.y\nLINK mul1.o -> div1.x div1.y S1.d\nLINK S1.q -> cmp1.x mx.x\nLINK div1.o -> cmp1.y mx.y\nLINK t.m -> mx.s\nLINK t.clk -> R1.c AR1.c S1.c\nLINK mx.o -> t.y\nLINK sub1.o -> t.io\n' > "$work/designs/kinds.cir"
printf 'CIR c a(in,8) z(out,8)\nITM add1(add) i(in,8) o(out,8)\n' > "$work/designs/lower_type.cir"
printf 'CIR c a(in,8) z(out,8)\nITM add1(ADD) i( in,8) o(out,8)\n' > "$work/designs/blank_type.cir"
printf 'CIR c a(in,8x) z(out,)\nITM r(REG) d(in,-3) q(out,+2)\nLINK c.a  -> r.d\n' > "$work/designs/widths.cir"
printf 'CIR c a(in,8) z(out,8)\nITM r(REG) d(in,8) q(out,8)\nLINK c.a -> r.d \nr.q\nLINK r.q -> c.z' > "$work/designs/continued_link.cir"
printf 'CIR first a(in,1)\nCIR second b(in,1) y(out,1)\nLINK second.b -> second.y\nLINK nothing.x -> second.y\n' > "$work/designs/two_circuits.cir"
printf 'ITM early(ADD) a(in,1)\nCIR c\n' > "$work/designs/item_first.cir"
printf 'CIR ex a(in,8) y(out,8)\n// adder\nITM ADD_1(ADD) a(in,8) b(in,8) q(out,8) LINK R1.q->ADD_1.a 8bit\ncir ex\n' > "$work/designs/table_corners.cir"

# The designs among the tests' fixtures are not copied: scripts/fuzz gives their folders to the
# reader and design targets as further seed folders.
designs=(examples/*.cir "$work"/designs/*.cir)

for d in "${designs[@]}"; do
  base=$(basename "$d" .cir)
  cp "$d" "$corpus/reader/$base"
  cp "$d" "$corpus/design/$base"
done

# Command lines: analysis with and without a notation, the GA at its smallest, help and errors.
for d in examples/*.cir; do
  base=$(basename "$d" .cir)
  { printf 'd.cir\n-n\n0\n-1\n\n'; cat "$d"; } > "$corpus/cli/${base}_analysis"
  { printf 'd.cir\n-n\n0\n01.2\n\n'; cat "$d"; } > "$corpus/cli/${base}_notation"
  { printf 'd.cir\nx\n0\n1\n\n'; cat "$d"; } > "$corpus/cli/${base}_interactive"
  { printf 'd.cir\n-n\n1\n1\n10\n15\n4\n0\n2\n\n'; cat "$d"; } > "$corpus/cli/${base}_ga"
  { printf 'd.cir\n1\n0\n20\n30\n3\n1\n1\n\n'; cat "$d"; } > "$corpus/cli/${base}_ga_unordered"
done
printf -- '-h' > "$corpus/cli/help"
printf -- 'file' > "$corpus/cli/one_argument"
printf -- 'a\nb' > "$corpus/cli/two_arguments"
printf -- 'missing.cir\n-n\n0\n-1' > "$corpus/cli/missing_file"

# The engine's reports of the examples: ".par" files, and ".txt" reports behind the line of
# functional-unit names that the front end would have collected.
for d in examples/*.cir "$work/designs/kinds.cir"; do
  base=$(basename "$d" .cir)
  run="$work/run_$base"
  mkdir -p "$run"
  cp "$d" "$run/d.cir"
  (cd "$run" && "$morvel" d.cir -n 0 -1 > /dev/null 2>&1) || true
  name=$(sed -n 's/^CIR \([^ ]*\).*/\1/p' "$d" | tail -1)
  [ -f "$run/$name.par" ] && cp "$run/$name.par" "$corpus/par/$base"
  if [ -f "$run/$name.txt" ]; then
    fus=$(grep -o '[^ ]*(\(ADD\|SUB\|MUL\|DIV\|COMP\))' "$d" | sed 's/(.*//' | tr '\n' ' ' | sed 's/ $//')
    { printf '%s\n' "$fus"; cat "$run/$name.txt"; } > "$corpus/report/$base"
  fi
done
printf "'' 42 0.625 75.0 60.0 0.000 0.000 0.000 " > "$corpus/par/analysis_only"
printf "'01.2' 42 0.625 75.0 60.0 12.5 8.000 0.731" > "$corpus/par/no_final_blank"
printf 'ADD_1 CMP_1\n-----\n\ttitle\n-----\nPort_name(bit_width) Con Obs Tst\nADD_1.a(8) 0.000000 0.5 0.0\nADD_1.b(8)  0.000000 0.5 0.0\nCMP_1.x(1) zero 0.5 0.0\nR1.d(8) 0.000000 0.5 0.0\n#Nodes(Total=92) C(0/0.0%%) O(0/0.0%%) T(0/0.0%%)\nGlobalMeasures 0.000000 0.000000 0.000000\n' > "$corpus/report/hand_made"

echo "make_corpus: $(find "$corpus" -type f | wc -l) seeds in $corpus"
