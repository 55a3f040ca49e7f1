#!/usr/bin/env bash
# Makes the 66 books into a fresh directory and reads them back through quillpress: every
# book is there, and every chapter holds its verses numbered from 1 without a gap, 31102 in all.
#
#   tools/make_books_test.sh TOOLS_DIR
set -euo pipefail

tools=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v bible >/dev/null 2>&1; then
  echo "bible-kjv is not installed; skipped"
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/quill-books-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failed=0
check() {
  if [ "$1" != "$2" ]; then
    echo "FAILED: $3: expected '$2', got '$1'" >&2
    failed=1
  fi
}

summary=$("$here/make-books.sh" "$dir" "$tools")
echo "$summary"
check "$(ls "$dir" | grep -c '\.qly$')" 66 "book files"
check "$(ls "$dir" | grep -vc '\.qly$' || true)" 0 "files other than books"

# A chapter starts at the first line of a book or after a blank line; a verse line starts
# with the next verse number; anything else continues the verse before it.
count=$(for book in "$dir"/*.qly; do "$tools/quillpress" decode "$book"; echo; done | awk '
  BEGIN { heading = 1 }
  /^$/ { heading = 1; next }
  heading { heading = 0; chapters++; next_verse = 1; next }
  index($0, next_verse " ") == 1 { verses++; next_verse++ }
  END { print chapters, verses }')
check "$count" "1189 31102" "chapters and verses read back"

check "$("$tools/quillpress" decode "$dir/GEN.qly" | head -2)" \
  "Genesis 1
1 In the beginning God created the heaven and the earth." "start of Genesis"
check "$("$tools/quillpress" decode "$dir/PHM.qly" | head -2 | cut -c1-30)" \
  "Philemon 1
1 Paul, a prisoner of Jesus Ch" "Philemon's own book"
check "$("$tools/quillpress" decode "$dir/PHI.qly" | head -2 | cut -c1-30)" \
  "Philippians 1
1 Paul and Timotheus, the serv" "Philippians, by its proper name"
check "$("$tools/quillpress" decode "$dir/JER.qly" | head -1)" "Jeremiah 1" "Jeremiah, by its proper name"
check "$("$tools/quillpress" decode "$dir/REV.qly" | head -1)" "Revelation 1" "Revelation, by its proper name"
check "$("$tools/quillpress" decode "$dir/REV.qly" | tail -1)" \
  "21 The grace of our Lord Jesus Christ be with you all. Amen." "end of Revelation"
check "$("$tools/quillpress" decode "$dir/PSA.qly" | grep -c '^Psalms [0-9]*$')" 150 "psalms"
longest=$(for book in "$dir"/*.qly; do "$tools/quillpress" decode "$book"; done | awk '
  length($0) > n { n = length($0) } END { print n }')
[ "$longest" -le 79 ] || { echo "FAILED: a line of $longest characters" >&2; failed=1; }

records=$(( $(cat "$dir"/*.qly | wc -c) / 80 ))
check "$(echo "$summary" | grep -o '[0-9]* records')" "$records records" "records reported"
exit $failed
