#!/usr/bin/env bash
# Makes the 66 book text files, GEN.qly to REV.qly, from the King James text of the Debian
# package bible-kjv, installing the package when it is missing.
#
#   tools/make-books.sh TARGET_DIR [TOOLS_DIR]
#
# TOOLS_DIR holds the built quillpress and kjv_books (default: the build directory).
set -euo pipefail

readonly kVerses=31102
readonly kBooks=66
readonly kRecordSize=80

fail() {
  echo "make-books: $*" >&2
  exit 1
}

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: tools/make-books.sh TARGET_DIR [TOOLS_DIR]" >&2; exit 2; }
target=$1
tools=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
quillpress=$tools/quillpress
kjv_books=$tools/kjv_books
[ -d "$target" ] || fail "no such directory: $target"
[ -x "$quillpress" ] && [ -x "$kjv_books" ] || fail "quillpress and kjv_books are not built in $tools"

if ! command -v bible >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    fail "the King James text is missing; install it as root: apt-get install bible-kjv"
  fi
  echo "Installing bible-kjv"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends bible-kjv
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-books.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/text"

# -f turns pretty-printing off: one verse a line behind its reference. bible looks for its data
# in the current directory first, so it runs in the empty work directory.
(cd "$work" && bible -f Gen1:1-Rev22:21) > "$work/kjv.txt" || fail "bible could not print the text"
read -r books chapters verses < <("$kjv_books" "$work/text" < "$work/kjv.txt") ||
  fail "the King James text could not be split into books"
[ "$books" -eq "$kBooks" ] || fail "found $books books, expected $kBooks"
[ "$verses" -eq "$kVerses" ] || fail "found $verses verses, expected $kVerses"

bytes=0
made=0
for text in "$work"/text/*.txt; do
  name=$(basename "$text" .txt)
  "$quillpress" encode "$text" "$target/$name.qly"
  bytes=$((bytes + $(stat -c %s "$target/$name.qly")))
  made=$((made + 1))
done
[ "$made" -eq "$kBooks" ] || fail "made $made books, expected $kBooks"

echo "Made $made books in $target: $chapters chapters, $verses verses, $((bytes / kRecordSize)) records"
