#!/usr/bin/env bash
# Whole-process decode of the 4000 x 3000 pictures: tools/kv-decode IN OUT.ppm against the netpbm converter that
# does the same decode and PPM write, run interleaved (ours, peer, ours, peer ...). Prints per format the median of
# the per-pair wall-time ratios and the largest maximum resident size of each side.
# Usage: bench/scripts/decode_vs_netpbm.sh BUILD_DIR [PAIRS] [PICTURE_FOLDER]
set -euo pipefail
build="${1:?usage: decode_vs_netpbm.sh BUILD_DIR [PAIRS] [PICTURE_FOLDER]}"
pairs="${2:-7}"
pics="${3:-${TMPDIR:-/tmp}/kv-bench-pictures}"
here="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/python3 "$here/make_pictures.py" "$pics"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# One run: prints "wall_seconds max_rss_kib".
measure() {
  /usr/bin/time -f "%e %M" -o "$out/time" "$@" >/dev/null 2>"$out/err" || { cat "$out/err" >&2; return 1; }
  cat "$out/time"
}

printf "%-10s %8s %10s %10s %10s %10s\n" picture ratio ours_s peer_s ours_MiB peer_MiB
while read -r name peer; do
  ratios=() ours_t=() peer_t=() ours_m=0 peer_m=0
  for ((i = 0; i < pairs; i++)); do
    read -r ta ma < <(measure "$build/tools/kv-decode" "$pics/$name" "$out/a.ppm")
    read -r tb mb < <(measure sh -c "exec $peer '$pics/$name' > '$out/b.ppm'")
    ratios+=("$(echo "$ta $tb" | awk '{ printf "%.4f", ($2 > 0 ? $1 / $2 : 0) }')")
    ours_t+=("$ta") peer_t+=("$tb")
    ((ma > ours_m)) && ours_m=$ma
    ((mb > peer_m)) && peer_m=$mb
  done
  median() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  printf "%-10s %8.2f %10.3f %10.3f %10.1f %10.1f\n" "$name" "$(median "${ratios[@]}")" "$(median "${ours_t[@]}")" \
    "$(median "${peer_t[@]}")" "$(echo "$ours_m" | awk '{ print $1 / 1024 }')" "$(echo "$peer_m" | awk '{ print $1 / 1024 }')"
done <<'LIST'
photo.png pngtopnm
photo-rgba.png pngtopnm -mix -background=#000000
photo.gif giftopnm
photo.bmp bmptopnm
photo.tga tgatoppm
photo.ppm ppmtoppm <
LIST
