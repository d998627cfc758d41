#!/usr/bin/env bash
# The Debian package, end to end:
#
#   package.sh BUILD_DIR [hardened|unhardened]
#
# Makes the package with CPack from the build, checks what it holds and what
# it depends on, has apt work out its installation on this machine, then
# unpacks it into a scratch root and runs the installed nulvane-capture from
# there. With NULVANE_PACKAGE_INSTALL=system and as root, it installs the
# package on the machine itself with apt instead, runs it from /usr/bin and
# removes it again. Exits 77 (skipped) when a tool it needs is missing.

set -u

readonly kSkip=77
build=${1:?build folder}
hardened=${2:-hardened}
work=$(mktemp -d "${TMPDIR:-/tmp}/nulvane-package.XXXXXX")
installed_on_system=
cleanup() {
  [[ -n $installed_on_system ]] && apt-get remove -y -qq nulvane </dev/null >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL (package): $*"
  for f in cpack.log lintian.log apt.log run.log; do
    [[ -s $work/$f ]] && { echo "--- $f"; tail -n 40 "$work/$f"; }
  done
  exit 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps apt-get man lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP (package): $tool is not installed"; exit $kSkip; }
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed"
debs=("$work"/out/nulvane_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single nulvane_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "ok (package): $(basename "$deb")"

# What it holds: the programs, their manual pages, the menu entry, icons.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/nulvane /usr/bin/nulvane-capture \
  /usr/share/man/man6/nulvane.6.gz /usr/share/man/man1/nulvane-capture.1.gz \
  /usr/share/applications/nulvane.desktop \
  /usr/share/icons/hicolor/48x48/apps/nulvane.png /usr/share/icons/hicolor/256x256/apps/nulvane.png \
  /usr/share/doc/nulvane/copyright /usr/share/doc/nulvane/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "the package has no $path"
done
echo "ok (package): programs, manual pages, desktop entry, icons, copyright and changelog are in it"

# Debian's own checks, pedantic and experimental ones included: no error
# and no warning, and the binaries hardened as Debian builds its own (its
# hardening tags are only informational, so they are looked for by name)
# unless the build was made without (a sanitizer's, a debug build).
lintian --pedantic -I -E --no-tag-display-limit --fail-on error,warning "$deb" </dev/null \
  >"$work/lintian.log" 2>&1
status=$?
wrong='^(E|W): '
[[ $hardened == hardened ]] && wrong+='|^I: [^ ]+ hardening-'
complaints=$(grep -E "$wrong" "$work/lintian.log")
[[ $status -eq 0 && -z $complaints ]] || fail "lintian (status $status): $complaints"
echo "ok (package): lintian --pedantic -I -E finds no error, warning or missing hardening"

# Its dependencies: the libraries' own packages by their Debian names,
# never a development package.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libpng16-16 libadplug libx11-6 libstdc++6 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends does not name $library: $depends"
done
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"
echo "ok (package): Depends: $depends"

# apt can install it from here: every dependency is a package it knows.
apt-get install --simulate "$deb" </dev/null >"$work/apt.log" 2>&1 ||
  fail "apt-get cannot install it"
grep -q '^Inst nulvane ' "$work/apt.log" || fail "apt-get would not install nulvane"
echo "ok (package): apt-get resolves its installation"

if [[ ${NULVANE_PACKAGE_INSTALL:-} == system && $(id -u) -eq 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" </dev/null >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed"
  installed_on_system=1
  root=
else
  root=$work/root
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack it"
fi

# The desktop entry passes desktop-file-validate, and the manual
# pages render without a complaint.
if command -v desktop-file-validate >/dev/null; then
  report=$(desktop-file-validate "$root/usr/share/applications/nulvane.desktop" 2>&1) ||
    fail "the desktop entry is not valid: $report"
  [[ -z $report ]] || fail "the desktop entry has faults: $report"
fi
for page in man6/nulvane.6.gz man1/nulvane-capture.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man $page: $warnings"
done

"$root/usr/bin/nulvane" --version >"$work/run.log" 2>&1 || fail "the installed nulvane --version failed"
"$root/usr/bin/nulvane-capture" --seed 1 --to 3 >>"$work/run.log" 2>&1 ||
  fail "the installed nulvane-capture --seed 1 --to 3 failed"
grep -q "^Code by Vessick '96\$" "$work/run.log" || fail "the installed capture did not end the show"
echo "ok (package): installed ${root:+under a scratch root }and ran $root/usr/bin/nulvane-capture --seed 1 --to 3"
