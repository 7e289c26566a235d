#!/usr/bin/env bash
# Writes the saved-state seeds too large to keep in git into a folder: deep,
# long and wide shapes beyond the loader's bounds, among them the reported
# crash (200,000 nested elements, about 1.4 MB).
#
#   tests/fuzz/make-large-seeds.sh FOLDER
set -euo pipefail

out="${1:?usage: $0 FOLDER}"
mkdir -p "$out"

# PIECE COUNT: the piece repeated.
times() { printf -- "$1%.0s" $(seq "$2"); }

# COUNT CHAR: one byte repeated.
bytes() { head -c "$1" /dev/zero | tr '\0' "$2"; }

# NAME: the XML text on standard input as a saved block: "VC2!", the text's
# length as 32-bit little-endian, the text, a zero byte.
block() {
    local text n
    text="$(mktemp)"
    cat > "$text"
    n=$(stat -c %s "$text")
    {
        printf 'VC2!'
        printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $(((n >> 8) & 255)) $(((n >> 16) & 255)) $(((n >> 24) & 255)))"
        cat "$text"
        printf '\0'
    } > "$out/$1"
    rm -f "$text"
}

params='<PARAM id="pair" value="3.0"/><PARAM id="trim" value="-3.5"/>'

{ printf '<RUVO>'; times '<a>' 200000; times '</a>' 200000; printf '</RUVO>'; } | block deep-200000-levels.bin
{ printf '<RUVO>'; times '<a>' 200000; printf '</RUVO>'; }                      | block deep-200000-levels-open.bin
{ printf '<RUVO>%s' "$params"; times '<a/>' 100000; printf '</RUVO>'; }         | block wide-100000-children.bin
{ printf '<RUVO>%s<a' "$params"; for i in $(seq 5000); do printf ' a%d=""' "$i"; done; printf '/></RUVO>'; } | block wide-5000-attributes.bin
{ printf '<RUVO>%s<' "$params"; bytes 200000 n; printf '/></RUVO>'; }           | block long-tag-name.bin
{ printf '<RUVO>%s<a ' "$params"; bytes 200000 n; printf '="1"/></RUVO>'; }     | block long-attribute-name.bin
{ printf '<RUVO>%s<a v="' "$params"; bytes 65537 v; printf '"/></RUVO>'; }      | block long-value.bin
{ printf '<RUVO>%s<a>' "$params"; bytes 65537 t; printf '</a></RUVO>'; }        | block long-text.bin
{ printf '<RUVO>%s<!--' "$params"; bytes 1048576 c; printf '%s' '--></RUVO>'; } | block too-large.bin
{ printf '<RUVO>%s<a>' "$params"; bytes 100000 '&'; printf '</a></RUVO>'; }     | block many-ampersands.bin
