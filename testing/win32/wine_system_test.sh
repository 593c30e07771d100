#!/usr/bin/env bash
# The Windows build's system test: rarfmt.exe under Wine writes, lists, tests and
# extracts archives; every archive it writes is checked by the independent
# readers on the Linux side and compared with the Linux build's archive of the
# same input and settings.
#   wine_system_test.sh WIN_BIN_DIR LINUX_BIN_DIR
# Needs: wine, node with RAR_ORACLE_MODULES set, ORACLE_RUNNER (rar-oracle.mjs).
set -uo pipefail
win_bin=$(cd "$1" && pwd)
linux_bin=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all
: "${ORACLE_RUNNER:?ORACLE_RUNNER names rar-oracle.mjs}"
: "${RAR_ORACLE_MODULES:?RAR_ORACLE_MODULES names the node_modules of the oracle}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
step() { echo "--- $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
rarfmt_exe() { wine "$win_bin/rarfmt.exe" "$@"; }
# The Windows name of a path below the work directory.
winpath() { echo "Z:$1" | tr / '\\'; }

# The input: text, a binary, an empty file, a directory, names outside ASCII
# that the ANSI and the OEM code page both hold.
mkdir -p "$work/in/docs/sub" "$work/latin"
python3 - "$work/in" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
words = "the archive window match length distance of and a block table code".split()
open(f"{root}/docs/prose.txt", "w").write(" ".join(random.choice(words) for _ in range(60000)))
open(f"{root}/docs/sub/random.bin", "wb").write(bytes(random.getrandbits(8) for _ in range(70000)))
open(f"{root}/empty", "wb").close()
open(f"{root}/program.bin", "wb").write(open("/bin/true", "rb").read())
PY
printf 'caf\xc3\xa9\n' > "$work/latin/café.txt"
printf 'gr\xc3\xbc\xc3\x9f\n' > "$work/latin/grüße.txt"
touch -d '2024-05-06 07:08:10' "$work/in/docs/prose.txt" "$work/latin/café.txt"

settings=("-m1" "-m3 -s" "-m2 -d 256" "-m0" "-m3 -P secret" "-m2 -s -P secret")
n=0
for s in "${settings[@]}"; do
  n=$((n + 1))
  step "a $s"
  read -r -a args <<< "$s"
  win="$work/win$n.rar"
  lin="$work/lin$n.rar"
  if ! rarfmt_exe a -q "${args[@]}" -C "$(winpath "$work/in")" "$(winpath "$win")" docs empty program.bin; then
    fail "rarfmt.exe a $s"; continue
  fi
  "$linux_bin/rarfmt" a -q "${args[@]}" -C "$work/in" "$lin" docs empty program.bin > /dev/null || fail "linux rarfmt a $s"
  password=()
  for ((i = 0; i < ${#args[@]}; i++)); do [ "${args[$i]}" = "-P" ] && password=(--password "${args[$((i + 1))]}"); done
  node "$ORACLE_RUNNER" verify "$win" "$work/in" "${password[@]}" || fail "the readers on $s"
  python3 "$here/compare_archives.py" "$win" "$lin" || fail "Windows and Linux archives differ for $s"
  rarfmt_exe t "$(winpath "$win")" -P secret > /dev/null || fail "rarfmt.exe t $s"
  rm -rf "$work/out"
  rarfmt_exe x "$(winpath "$win")" -y -P secret -o "$(winpath "$work/out")" > /dev/null || fail "rarfmt.exe x $s"
  diff -r "$work/in" "$work/out" > /dev/null || fail "rarfmt.exe x $s: the files differ"
done

step "names in the ANSI and OEM code pages"
# Both names are in the OEM code page (437): stored as OEM bytes with the
# Unicode field beside them, listed (in UTF-8) and extracted under their own names.
if rarfmt_exe a -q -C "$(winpath "$work/latin")" "$(winpath "$work/latin.rar")" café.txt grüße.txt; then
  rarfmt_exe l "$(winpath "$work/latin.rar")" | grep -qa 'café.txt' || fail "listing the Latin names"
  node "$ORACLE_RUNNER" verify "$work/latin.rar" "$work/latin" || fail "the readers on the Latin names"
  grep -qa $'caf\x82.txt' "$work/latin.rar" || fail "café.txt is not stored in the OEM code page"
  rm -rf "$work/out"
  rarfmt_exe x "$(winpath "$work/latin.rar")" -o "$(winpath "$work/out")" > /dev/null || fail "extracting the Latin names"
  diff -r "$work/latin" "$work/out" > /dev/null || fail "the Latin names after extraction: $(ls "$work/out" | tr '\n' ' ')"
else
  fail "archiving the Latin names"
fi

step "a name the ANSI code page holds and the OEM code page cannot"
mkdir -p "$work/euro"
printf 'x\n' > "$work/euro/€uro.txt"
if rarfmt_exe a -q -C "$(winpath "$work/euro")" "$(winpath "$work/euro.rar")" €uro.txt; then
  rm -rf "$work/out"
  rarfmt_exe x "$(winpath "$work/euro.rar")" -o "$(winpath "$work/out")" > /dev/null || fail "extracting €uro.txt"
  diff -r "$work/euro" "$work/out" > /dev/null || fail "€uro.txt after extraction: $(ls "$work/out" | tr '\n' ' ')"
  node "$ORACLE_RUNNER" verify "$work/euro.rar" "$work/euro" || fail "the readers on €uro.txt"
else
  fail "archiving €uro.txt"
fi

step "names of every script: Latin, Cyrillic, CJK, emoji"
# rarfmt.exe takes its arguments from the wide command line and runs with
# UTF-8 as its ANSI code page; the plug-in keeps every name exactly, through
# new archives, adding to solid ones, deleting by name and extracting.
world="$work/world"
mkdir -p "$world/in/Привет" "$world/in/日本語"
printf 'latin\n' > "$world/in/café.txt"
printf 'cyrillic\n' > "$world/in/Привет/файл.txt"
printf 'kanji\n' > "$world/in/日本語/日本.txt"
printf 'han\n' > "$world/in/中文.txt"
printf 'emoji\n' > "$world/in/😀.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40 + b"a\nb\r\nc\n")' > "$world/in/binary.bin"
printf 'added\n' > "$world/extra.txt"
printf 'also added\n' > "$world/Ελληνικά.txt"
for solid in "" "-s"; do
  u="$world/world$solid.rar"
  rarfmt_exe a -q $solid -C "$(winpath "$world/in")" "$(winpath "$u")" café.txt Привет 日本語 中文.txt 😀.txt binary.bin ||
    fail "rarfmt.exe a $solid with names of every script"
  node "$ORACLE_RUNNER" verify "$u" "$world/in" || fail "the readers on names of every script ($solid)"
  rarfmt_exe a -q $solid -C "$(winpath "$world")" "$(winpath "$u")" extra.txt Ελληνικά.txt || fail "rarfmt.exe adding ($solid)"
  rarfmt_exe d "$(winpath "$u")" 日本語\\日本.txt > "$work/delete.log" 2>&1 || fail "rarfmt.exe d by a CJK name ($solid)"
  rm -rf "$world/expect" && cp -r "$world/in" "$world/expect" && rm "$world/expect/日本語/日本.txt"
  cp "$world/extra.txt" "$world/Ελληνικά.txt" "$world/expect/"
  node "$ORACLE_RUNNER" verify "$u" "$world/expect" || fail "the readers after adding and deleting ($solid): $(cat "$work/delete.log")"
  rm -rf "$world/out"
  rarfmt_exe x "$(winpath "$u")" -o "$(winpath "$world/out/Мои файлы")" > /dev/null || fail "rarfmt.exe x into a Cyrillic directory ($solid)"
  diff -r "$world/expect" "$world/out/Мои файлы" > /dev/null ||
    fail "extracted names ($solid): $(cd "$world/out" && find . | sort | tr '\n' ' ')"
  [ "$(rarfmt_exe p "$(winpath "$u")" binary.bin | sha256sum)" = "$(sha256sum < "$world/in/binary.bin")" ] ||
    fail "rarfmt.exe p changed the bytes ($solid)"
  [ "$(rarfmt_exe p "$(winpath "$u")" 😀.txt)" = "emoji" ] || fail "rarfmt.exe p by an emoji name ($solid)"
  rm -rf "$world/flat"
  rarfmt_exe e "$(winpath "$u")" -o "$(winpath "$world/flat")" > /dev/null || fail "rarfmt.exe e ($solid)"
  cmp -s "$world/in/Привет/файл.txt" "$world/flat/файл.txt" || fail "rarfmt.exe e ($solid): $(ls "$world/flat" | tr '\n' ' ')"
  rarfmt_exe sfx "$(winpath "$u")" "$(winpath "$world/world$solid.exe")" || fail "rarfmt.exe sfx ($solid)"
  rm -rf "$world/sfx-out"
  wine "$world/world$solid.exe" -o "$(winpath "$world/sfx-out")" > /dev/null || fail "the self-extracting program ($solid)"
  diff -r "$world/expect" "$world/sfx-out" > /dev/null || fail "what the self-extracting program extracted ($solid)"
  node "$ORACLE_RUNNER" verify "$world/world$solid.exe" "$world/expect" --engines 7z,unar || fail "the readers on the program ($solid)"
  rm -rf "$world/expect$solid" && cp -r "$world/expect" "$world/expect$solid"
done

# Past 260 characters: an output directory of 230 and entry names of 120.
deep="$world/$(printf 'глубокий-каталог-%02d/' $(seq 1 8))"
deep=${deep%/}
rm -rf "$world/long-in" && mkdir -p "$world/long-in/$(printf 'sub-directory-%02d/' $(seq 1 7))"
printf 'deep\n' > "$world/long-in/$(printf 'sub-directory-%02d/' $(seq 1 7))файл.txt"
"$linux_bin/rarfmt" a -q -C "$world/long-in" "$world/long.rar" sub-directory-01 > /dev/null || fail "linux rarfmt a of long names"
rarfmt_exe x "$(winpath "$world/long.rar")" -o "$(winpath "$deep")" > /dev/null || fail "rarfmt.exe x into a path past 260 characters"
diff -r "$world/long-in" "$deep" > /dev/null || fail "extraction past 260 characters: $(find "$deep" | tail -1)"
longest=$(find "$deep" -name 'файл.txt')
[ "$(printf '%s' "$(winpath "$longest")" | wc -m)" -gt 300 ] || fail "the long path is not past 300 characters"
rarfmt_exe t "$(winpath "$world/long.rar")" > /dev/null || fail "rarfmt.exe t of long names"
# Adding from there: -C of 300 bytes, entry names of up to 210; only the
# stored name counts against an entry's 255 bytes.
long_name=$(printf 'n%.0s' $(seq 1 200))
printf 'long\n' > "$deep/sub-directory-01/$long_name"
rm -rf "$world/long-expect" && mkdir -p "$world/long-expect" && cp -r "$deep/sub-directory-01" "$world/long-expect/"
printf 'added\n' > "$deep/added.txt"
for solid in "" "-s"; do
  rm -f "$world/long-add.rar"
  rarfmt_exe a -q $solid -C "$(winpath "$deep")" "$(winpath "$world/long-add.rar")" sub-directory-01 > "$work/long.log" 2>&1 ||
    fail "rarfmt.exe a $solid from a directory past 260 characters: $(cat "$work/long.log")"
  node "$ORACLE_RUNNER" verify "$world/long-add.rar" "$world/long-expect" > /dev/null ||
    fail "the readers on an archive made from past 260 characters ($solid)"
  rarfmt_exe a -q $solid -C "$(winpath "$deep")" "$(winpath "$world/long-add.rar")" added.txt > "$work/long.log" 2>&1 ||
    fail "rarfmt.exe adding $solid from a directory past 260 characters: $(cat "$work/long.log")"
  "$linux_bin/rarfmt" l "$world/long-add.rar" | grep -q "added.txt" || fail "added.txt is not in the archive ($solid)"
done
rm "$deep/sub-directory-01/$long_name" "$deep/added.txt"

step "names Windows cannot create as they stand, and an entry that cannot be created"
# Written on Linux, where they are ordinary names: device names become _CON,
# a trailing dot or space and the characters Windows refuses become _, each
# said; an entry that a file stands in the way of is named with the reason,
# and every other entry is still extracted (exit 1).
odd="$work/odd"
mkdir -p "$odd/in/AUX" "$odd/in/blocked"
for n in CON aux.txt NUL.c COM1.log LPT1 'space ' 'ab:c.txt' 'q?.txt' AUX/inner.txt blocked/x.txt plain.txt; do
  printf '%s\n' "$n" > "$odd/in/$n"
done
"$linux_bin/rarfmt" a -q -C "$odd/in" "$odd/odd.rar" . > /dev/null || fail "linux rarfmt a of the odd names"
for y in "" "-y"; do
  rm -rf "$odd/out" && mkdir -p "$odd/out" && printf 'in the way\n' > "$odd/out/blocked"
  rarfmt_exe x $y "$(winpath "$odd/odd.rar")" -o "$(winpath "$odd/out")" > "$odd/x.log" 2>&1
  code=$?
  [ $code -eq 1 ] || fail "x $y of the odd names: exit $code, not 1: $(cat "$odd/x.log")"
  for pair in CON:_CON aux.txt:_aux.txt NUL.c:_NUL.c COM1.log:_COM1.log LPT1:_LPT1 'space :space_' \
      'ab:c.txt:ab_c.txt' 'q?.txt:q_.txt' AUX/inner.txt:_AUX/inner.txt plain.txt:plain.txt; do
    from=${pair%:*}
    to=${pair##*:}
    cmp -s "$odd/in/$from" "$odd/out/$to" || fail "x $y: $from is not extracted as $to: $(ls -A "$odd/out" | tr '\n' ' ')"
  done
  grep -qa 'CON: extracted as _CON' "$odd/x.log" || fail "x $y does not say CON became _CON: $(cat "$odd/x.log")"
  grep -qa 'blocked.x.txt: not extracted: the file .*blocked stands where its directory should be' "$odd/x.log" ||
    fail "x $y does not name the entry that cannot be created and why: $(cat "$odd/x.log")"
done

# Adding to a solid archive extracts it into a private directory and
# compresses it again: there every name is kept as it is, device names too.
mkdir -p "$odd/solid/AUX"
for n in CON aux.txt NUL.c COM1.log LPT1 'space ' AUX/inner.txt plain.txt; do cp "$odd/in/$n" "$odd/solid/$n"; done
"$linux_bin/rarfmt" a -q -s -C "$odd/solid" "$odd/solid.rar" . > /dev/null || fail "linux rarfmt a -s of the device names"
printf 'added\n' > "$odd/added.txt"
rarfmt_exe a -q -C "$(winpath "$odd")" "$(winpath "$odd/solid.rar")" added.txt || fail "adding to a solid archive of device names"
cp "$odd/added.txt" "$odd/solid/"
node "$ORACLE_RUNNER" verify "$odd/solid.rar" "$odd/solid" || fail "the readers after adding to a solid archive of device names"

step "hidden, system and read-only files; a read-only archive"
# The attributes go into the entries and come back on extraction; a change
# of a read-only archive keeps it read-only (solid and not).
attr="$work/attr"
mkdir -p "$attr/in"
for n in hidden system readonly plain; do printf '%s\n' "$n" > "$attr/in/$n.txt"; done
wattrib() { wine attrib "$@" 2> /dev/null | tr -d '\r'; }
wattrib +h "$(winpath "$attr/in/hidden.txt")"
wattrib +s "$(winpath "$attr/in/system.txt")"
wattrib +r "$(winpath "$attr/in/readonly.txt")"
for solid in "" "-s"; do
  a="$attr/a$solid.rar"
  rarfmt_exe a -q $solid -C "$(winpath "$attr/in")" "$(winpath "$a")" hidden.txt system.txt readonly.txt plain.txt ||
    fail "rarfmt.exe a $solid of files with attributes"
  rm -rf "$attr/out"
  rarfmt_exe x "$(winpath "$a")" -o "$(winpath "$attr/out")" > /dev/null || fail "rarfmt.exe x $solid of files with attributes"
  for n in hidden system readonly plain; do
    want=$(wattrib "$(winpath "$attr/in/$n.txt")" | cut -c1-12)
    got=$(wattrib "$(winpath "$attr/out/$n.txt")" | cut -c1-12)
    [ "$want" = "$got" ] || fail "$n.txt ($solid): attributes '$got', not '$want'"
  done
  wattrib +r "$(winpath "$a")"
  printf 'new\n' > "$attr/new.txt"
  rarfmt_exe a -q $solid -C "$(winpath "$attr")" "$(winpath "$a")" new.txt || fail "adding to a read-only archive ($solid)"
  wattrib "$(winpath "$a")" | cut -c1-12 | grep -q R || fail "the archive lost its read-only attribute ($solid)"
  "$linux_bin/rarfmt" l "$a" | grep -q new.txt || fail "new.txt is not in the read-only archive ($solid)"
done

step "changing archives: add, replace, delete, a directory entry (solid and not)"
for solid in "" "-s"; do
  u="$work/update$solid.rar"
  rm -rf "$work/expect" && mkdir -p "$work/expect" && cp -r "$work/in/docs" "$work/expect/"
  rarfmt_exe a -q $solid -C "$(winpath "$work/in")" "$(winpath "$u")" docs || fail "rarfmt.exe a $solid (new)"
  rarfmt_exe a -q -y $solid -C "$(winpath "$work/in")" "$(winpath "$u")" empty program.bin || fail "rarfmt.exe a $solid (adding)"
  cp "$work/in/empty" "$work/in/program.bin" "$work/expect/"
  node "$ORACLE_RUNNER" verify "$u" "$work/expect" > /dev/null || fail "the readers after adding ($solid)"
  rarfmt_exe d "$(winpath "$u")" program.bin || fail "rarfmt.exe d $solid"
  rm "$work/expect/program.bin"
  rarfmt_exe mkdir "$(winpath "$u")" made || fail "rarfmt.exe mkdir $solid"
  node "$ORACLE_RUNNER" verify "$u" "$work/expect" || fail "the readers after deleting ($solid)"
  "$linux_bin/rarfmt" l "$u" | grep -q 'made' || fail "the directory entry made under Wine ($solid)"
  rarfmt_exe t "$(winpath "$u")" > /dev/null || fail "rarfmt.exe t after the changes ($solid)"
done

step "a self-extracting program"
if rarfmt_exe sfx "$(winpath "$work/win1.rar")" "$(winpath "$work/win1.exe")"; then
  ls "$work" | grep -q '\.tmp$' && fail "rarfmt.exe sfx left a temporary file: $(ls "$work" | grep '\.tmp$')"
  rm -rf "$work/out"
  wine "$work/win1.exe" -o "$(winpath "$work/out")" > /dev/null || fail "running the self-extracting program"
  diff -r "$work/in" "$work/out" > /dev/null || fail "what the self-extracting program extracted"
  # The vendor's reader is given archives without a program in front.
  node "$ORACLE_RUNNER" verify "$work/win1.exe" "$work/in" --engines 7z,unar || fail "the readers on the program"
  rarfmt_exe t "$(winpath "$work/win1.exe")" > /dev/null || fail "rarfmt.exe t on the program"
  # The program carries no C++ runtime: the archive starts, like behind the
  # Linux program, within the first 92,160 bytes, where readers look for it.
  at=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(b"Rar!\x1a\x07"))' "$work/win1.exe")
  [ "$at" -gt 0 ] && [ $((at + 20)) -le 92160 ] || fail "the archive behind the program starts at $at, past 92,160 - 20"
  imports=$(i686-w64-mingw32-objdump -p "$win_bin/rarfmt_sfx_stub.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z\n' 'a-z ')
  [ "$imports" = "kernel32.dll msvcrt.dll " ] || fail "the program imports from $imports"
  # Arguments from the wide command line as the C runtime splits them:
  # spaces and a trailing backslash in the directory, quotes in a password.
  rm -rf "$work/sfx args"
  wine "$work/win1.exe" -y -o "$(winpath "$work/sfx args/a name")\\" > "$work/sfx.log" ||
    fail "the program with a directory of spaces: $(cat "$work/sfx.log")"
  diff -r "$work/in" "$work/sfx args/a name" > /dev/null ||
    fail "the program extracted elsewhere: $(cd "$work/sfx args" 2> /dev/null && find . | head -3)"
  quoted='a "b" c\'
  rarfmt_exe a -q -P "$quoted" -C "$(winpath "$work/in")" "$(winpath "$work/quoted.rar")" docs &&
    rarfmt_exe sfx "$(winpath "$work/quoted.rar")" "$(winpath "$work/quoted.exe")" || fail "a program with a quoted password"
  rm -rf "$work/out"
  wine "$work/quoted.exe" -p "$quoted" -o "$(winpath "$work/out")" > "$work/sfx.log" 2>&1 ||
    fail "the program with a password of quotes and a backslash: $(cat "$work/sfx.log")"
  diff -r "$work/in/docs" "$work/out/docs" > /dev/null || fail "what the program with a quoted password extracted"
  # Redirected, its lines are UTF-8 with the system's line ends.
  wine "$work/win1.exe" -l > "$work/sfx.log"
  grep -qa $'docs/prose.txt\r$' "$work/sfx.log" || fail "the program's listing when redirected: $(head -3 "$work/sfx.log")"
  wine "$world/world.exe" -l | grep -qa $'Привет/файл.txt\r$' || fail "the program's listing of a Cyrillic name"
  printf 'X' | dd of="$work/win1.exe" bs=1 seek=$(( $(stat -c %s "$work/win1.exe") - 40 )) conv=notrunc 2> /dev/null
  rm -rf "$work/out"
  wine "$work/win1.exe" -o "$(winpath "$work/out")" > /dev/null 2>&1 && fail "an altered program extracted"
  [ -z "$(ls -A "$work/out" 2> /dev/null)" ] || fail "an altered program wrote files"
else
  fail "rarfmt.exe sfx"
fi

step "installed under a Cyrillic directory"
# The program loads its plug-in, the plug-in its reading library and the
# self-extracting library from there; the self-extracting program finds its
# own file under that name.
install="$work/Мои программы"
mkdir -p "$install"
cp "$win_bin/rarfmt.exe" "$win_bin/rarfmt.dll" "$win_bin/unrar.dll" "$win_bin/JtLib40.kvq" "$install/"
inst() { wine "$install/rarfmt.exe" "$@"; }
inst a -q -C "$(winpath "$world/in")" "$(winpath "$install/архив.rar")" Привет 中文.txt || fail "rarfmt.exe a, installed under Мои программы"
rm -rf "$world/expect" && mkdir -p "$world/expect" && cp -r "$world/in/Привет" "$world/in/中文.txt" "$world/expect/"
inst t "$(winpath "$install/архив.rar")" > /dev/null || fail "rarfmt.exe t, installed under Мои программы"
inst sfx "$(winpath "$install/архив.rar")" "$(winpath "$install/архив.exe")" || fail "rarfmt.exe sfx, installed under Мои программы"
rm -rf "$install/выход"
wine "$install/архив.exe" -o "$(winpath "$install/выход")" > /dev/null || fail "a self-extracting program under Мои программы"
diff -r "$world/expect" "$install/выход" > /dev/null || fail "what the self-extracting program under Мои программы extracted"

step "without the manifest: the ANSI code page is 1252"
# As on Windows before UTF-8 code pages: the program without its manifest.
# A name the code page cannot express is never handed to the plug-in (a
# file left out with the reason, a mask refused); extraction still writes
# every name exactly, since the plug-in keeps names in UTF-8.
ansi="$work/ansi"
mkdir -p "$ansi"
cp "$win_bin/rarfmt.dll" "$win_bin/unrar.dll" "$win_bin/JtLib40.kvq" "$ansi/"
i686-w64-mingw32-objcopy --remove-section=.rsrc "$win_bin/rarfmt.exe" "$ansi/rarfmt.exe" || fail "a copy of rarfmt.exe without its manifest"
ansi_exe() { wine "$ansi/rarfmt.exe" "$@"; }
ansi_exe a -q -C "$(winpath "$world/in")" "$(winpath "$ansi/a.rar")" café.txt 中文.txt > "$ansi/a.log" 2>&1
[ $? -eq 1 ] || fail "rarfmt.exe without its manifest: a of a CJK name is not left out (exit 1): $(cat "$ansi/a.log")"
grep -qa '中文.txt: this system.s code page cannot express the name' "$ansi/a.log" || fail "no reason for the left-out CJK name: $(cat "$ansi/a.log")"
"$linux_bin/rarfmt" l "$ansi/a.rar" | grep -q 'café.txt' || fail "café.txt was not added without the manifest"
cp "$world/world-s.rar" "$ansi/w.rar"
ansi_exe d "$(winpath "$ansi/w.rar")" 中文.txt > /dev/null 2>&1
cmp -s "$world/world-s.rar" "$ansi/w.rar" || fail "d by a CJK name without the manifest changed the archive"
rm -rf "$ansi/out"
ansi_exe x "$(winpath "$ansi/w.rar")" -o "$(winpath "$ansi/out")" > /dev/null || fail "x without the manifest"
diff -r "$world/expect-s" "$ansi/out" > /dev/null || fail "x without the manifest: $(cd "$ansi/out" && find . | sort | tr '\n' ' ')"

step "a damaged archive"
cp "$work/win1.rar" "$work/bad.rar"
printf '\xff\xff\xff\xff' | dd of="$work/bad.rar" bs=1 seek=200 conv=notrunc 2> /dev/null
rarfmt_exe t "$(winpath "$work/bad.rar")" > /dev/null 2>&1
[ $? -eq 7 ] || fail "a damaged archive is not reported as damaged (exit 7)"

step "recovery record, repair and comments"
cp "$work/win2.rar" "$work/rr.rar"
rarfmt_exe rr "$(winpath "$work/rr.rar")" 5 > /dev/null || fail "rarfmt.exe rr"
node "$ORACLE_RUNNER" verify "$work/rr.rar" "$work/in" || fail "the readers on a protected archive"
cp "$work/rr.rar" "$work/rr-good.rar"
dd if=/dev/zero of="$work/rr.rar" bs=1 seek=300 count=2000 conv=notrunc 2> /dev/null
rarfmt_exe r "$(winpath "$work/rr.rar")" "$(winpath "$work/rr-fixed.rar")" > /dev/null || fail "rarfmt.exe r"
cmp -s "$work/rr-fixed.rar" "$work/rr-good.rar" || fail "the repaired copy differs from the archive before the damage"
echo "a comment" > "$work/comment.txt"
rarfmt_exe c "$(winpath "$work/rr-good.rar")" -z "$(winpath "$work/comment.txt")" > /dev/null || fail "rarfmt.exe c"
"$linux_bin/rarfmt" l "$work/rr-good.rar" | grep -q '^  a comment' || fail "the comment written on Windows"
node "$ORACLE_RUNNER" verify "$work/rr-good.rar" "$work/in" || fail "the readers on a commented protected archive"

step "the independent readers on the archives the unit tests wrote"
if [ -n "${RARFMT_ORACLE_QUEUE_DIR:-}" ] && [ -d "$RARFMT_ORACLE_QUEUE_DIR" ]; then
  for item in "$RARFMT_ORACLE_QUEUE_DIR"/*/; do
    [ -d "$item" ] || continue
    archive=$(ls "$item" | grep '^archive' | head -1)
    args=()
    [ -s "$item/password" ] && args+=(--password "$(cat "$item/password")")
    [ -s "$item/engines" ] && args+=(--engines "$(cat "$item/engines")")
    node "$ORACLE_RUNNER" verify "$item/$archive" "$item/expected" "${args[@]}" > "$work/queue.log" 2>&1 ||
      { cat "$work/queue.log"; fail "the readers on $item"; }
  done
  echo "$(ls "$RARFMT_ORACLE_QUEUE_DIR" | wc -l) queued archives checked"
fi

echo "=== $failures failure(s)"
[ $failures -eq 0 ]
