#!/usr/bin/env bash
# scripts/fetch-fm-sources.sh against a local archive of small stand-in
# source packages (no network):
#
#   fetch-fm-sources-test.sh SCRIPT
#
# - a fetch puts each tree in place with its stamp, runs no update hook (one
#   is planted through APT_CONFIG) and writes nothing under /etc/apt,
#   /var/lib/apt, /var/cache/apt, /var/log/apt or the AppStream cache;
# - a second run fetches nothing, even with the archive gone;
# - a tree without its stamp (a hand-made one, an earlier failure) or with a
#   stamp its .dsc does not match is fetched again;
# - an archive that cannot be reached fails the run, with apt's log;
# - a package that does not unpack fails the run and leaves no tree;
# - an archive that accepts the connection and never answers fails the run
#   once the time limit is up;
# - pointed at a folder of the user's own that holds files of the names it
#   uses (apt/, adplug-*/, libbinio-*/, a tree of the very name it would
#   unpack, adplug.stamp), it leaves them all as they were, failing or not;
# - runs into one folder at the same time wait for each other and all
#   succeed.
# Exits 77 (skipped) when a tool it needs is missing.
set -u
readonly kSkip=77
script=$(realpath "${1:?path to fetch-fm-sources.sh}")
for tool in apt-get dpkg-source dpkg-scansources python3 timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP (fetch): $tool is not installed"; exit $kSkip; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/nulvane-fetch.XXXXXX") || { echo "FAIL (fetch): no scratch folder"; exit 1; }
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL (fetch): $*"
  [[ -s $work/err ]] && { echo "--- err"; tail -n 30 "$work/err"; }
  exit 1
}

# A source package NAME VERSION in format 3.0 (native), with one file that
# says which it is; BROKEN makes its tarball garbage with a .dsc that still
# matches it, so that only unpacking finds the fault.
make_package() {
  local name=$1 version=$2 broken=${3:-}
  local tree=$work/build/$name-$version
  mkdir -p "$tree/debian/source" "$tree/src"
  echo "$name $version" >"$tree/src/which.txt"
  echo "3.0 (native)" >"$tree/debian/source/format"
  cat >"$tree/debian/control" <<EOF
Source: $name
Maintainer: Test <test@example.org>

Package: $name
Architecture: any
Description: stand-in
 stand-in
EOF
  cat >"$tree/debian/changelog" <<EOF
$name ($version) unstable; urgency=medium

  * Stand-in.

 -- Test <test@example.org>  Fri, 25 Dec 2026 00:00:00 +0000
EOF
  (cd "$work/build" && dpkg-source -b "$name-$version") >/dev/null 2>&1 || fail "cannot build $name"
  if [[ -n $broken ]]; then
    head -c 4096 /dev/urandom >"$work/build/${name}_$version.tar.xz"
    rehash "$work/build/${name}_$version.dsc"
  fi
}

# Brings the sizes and checksums a .dsc (or a Release) lists up to date
# with the files beside it.
rehash() {
  python3 - "$1" <<'EOF'
import hashlib, os, re, sys
path = sys.argv[1]
folder = os.path.dirname(path)
kinds = {32: 'md5', 40: 'sha1', 64: 'sha256'}
def fix(m):
    digest, name = m.group(1), m.group(3)
    data = open(os.path.join(folder, name), 'rb').read()
    return ' %s %d %s' % (hashlib.new(kinds.get(len(digest), 'sha256'), data).hexdigest(), len(data), name)
text = re.sub(r'^ ([0-9a-f]+) +(\d+) +(\S+)$', fix, open(path).read(), flags=re.M)
open(path, 'w').write(text)
EOF
}

# An archive ARCHIVE holding the given packages' files, and a sources folder
# naming it as the system's sources would.
make_archive() {
  local archive=$1
  shift
  rm -rf "$archive"
  mkdir -p "$archive"
  for f in "$@"; do cp "$work/build/$f"* "$archive/"; done
  (cd "$archive" && dpkg-scansources . >Sources 2>/dev/null) || fail "dpkg-scansources failed"
  # A flat archive's release file, unsigned: the sources line trusts it.
  printf 'Date: Fri, 25 Dec 2026 00:00:00 UTC\nSHA256:\n 0 0 Sources\n' >"$archive/Release"
  rehash "$archive/Release"
}
sources_for() {
  local folder=$1 uri=$2
  rm -rf "$folder"
  mkdir -p "$folder/sources.list.d"
  echo "deb [trusted=yes] $uri ./" >"$folder/sources.list"
}

make_package adplug 2.3.3
make_package libbinio 1.5
make_package adplug 2.4 broken
make_archive "$work/good" adplug_2.3.3 libbinio_1.5
make_archive "$work/bad" adplug_2.4 libbinio_1.5
sources_for "$work/etc-good" "file:$work/good"
sources_for "$work/etc-bad" "file:$work/bad"
sources_for "$work/etc-gone" "file:$work/nowhere"

# The system's apt folders and AppStream cache, as they are now.
system_state() {
  for d in /etc/apt /var/lib/apt /var/cache/apt /var/log/apt /var/cache/swcatalog /var/cache/app-info; do
    [[ -e $d ]] && find "$d" -printf '%p %s %T@ %m\n' 2>/dev/null
  done | sort
}
system_state >"$work/before"

# An update hook where the system's configuration would have one.
echo "APT::Update::Post-Invoke-Success { \"touch $work/hook-ran\"; };" >"$work/hostile.conf"

dest=$work/dest
run() { # SOURCES: runs the script into $dest, leaving err
  APT_CONFIG=$work/hostile.conf NULVANE_APT_SOURCES=$1 bash "$script" "$dest" </dev/null \
    >"$work/out" 2>"$work/err"
}

run "$work/etc-good" || fail "the first fetch failed"
[[ $(cat "$dest/adplug-2.3.3/src/which.txt") == "adplug 2.3.3" ]] || fail "no adplug-2.3.3 tree"
[[ -f $dest/libbinio-1.5/src/which.txt ]] || fail "no libbinio-1.5 tree"
for p in adplug libbinio; do
  read -r sum tree <"$dest/$p.stamp" || fail "no stamp for $p"
  [[ $sum == "$(sha256sum <"$dest/$tree/.fetch-fm-sources.dsc" | cut -d' ' -f1)" ]] || fail "$p's stamp does not hold its .dsc's checksum"
  [[ $tree == "$p"-* ]] || fail "$p's stamp names $tree"
done
[[ ! -e $work/hook-ran ]] || fail "an update hook ran"
compgen -G "$dest/.fetch-fm-sources.??????" >/dev/null && fail "a work folder was left behind"
system_state >"$work/after"
cmp -s "$work/before" "$work/after" || fail "the system's apt folders changed: $(diff "$work/before" "$work/after" | head -n 5)"
echo "ok (fetch): both trees in place with their stamps; no hook ran, the system's apt folders untouched"

run "$work/etc-gone" || fail "a second run, with the archive gone, failed instead of using the trees"
echo "ok (fetch): a second run fetches nothing"

# A tree the stamp does not vouch for is fetched again, and a stray tree
# of another version that this script made does not stay beside it.
rm "$dest/adplug.stamp"
mkdir "$dest/adplug-1.0"
touch "$dest/adplug-1.0/.fetch-fm-sources.dsc"
echo stale >"$dest/adplug-2.3.3/src/which.txt"
run "$work/etc-good" || fail "the fetch after a lost stamp failed"
[[ $(cat "$dest/adplug-2.3.3/src/which.txt") == "adplug 2.3.3" ]] || fail "the unstamped tree was trusted"
[[ ! -e $dest/adplug-1.0 ]] || fail "a stray adplug-1.0 of the script's own stayed"
echo "x" >>"$dest/libbinio-1.5/.fetch-fm-sources.dsc"
run "$work/etc-gone" && fail "a .dsc that does not match its stamp was trusted"
echo "ok (fetch): a tree without its stamp, or whose .dsc does not match it, is fetched again"

rm -rf "$dest"
run "$work/etc-gone" && fail "an archive that cannot be reached passed"
grep -q 'fetch-fm-sources: apt-get update failed' "$work/err" || fail "no line saying apt-get update failed"
grep -qE '^(E|W|Err):' "$work/err" || fail "apt's log is not shown"
compgen -G "$dest/adplug-*" >/dev/null && fail "a tree appeared"
echo "ok (fetch): an unreachable archive fails the run, with apt's log"

run "$work/etc-bad" && fail "a package that does not unpack passed"
grep -q 'fetch-fm-sources: adplug did not unpack' "$work/err" || fail "no line saying adplug did not unpack"
compgen -G "$dest/adplug-*" >/dev/null && fail "a tree of the package that did not unpack is there"
[[ ! -e $dest/adplug.stamp ]] || fail "a stamp for the package that did not unpack is there"
run "$work/etc-gone" && fail "the run after a failed unpack passed without fetching"
echo "ok (fetch): a package that does not unpack fails the run and leaves no tree"

# An archive that takes the connection and never answers.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
' >"$work/port" &
server_pid=$!
until [[ -s $work/port ]]; do sleep 0.1; done
sources_for "$work/etc-silent" "http://127.0.0.1:$(cat "$work/port")/debian"
start=$SECONDS
NULVANE_FETCH_TIMEOUT=3 run "$work/etc-silent" && fail "an archive that never answers passed"
((SECONDS - start < 60)) || fail "the time limit did not hold: $((SECONDS - start)) s"
grep -q 'did not finish within 3 s' "$work/err" || fail "no line saying apt-get ran out of time"
echo "ok (fetch): an archive that never answers fails the run after the time limit"

# A folder of the user's own with files under every name the script uses.
# Each is checked by a listing of names, sizes and contents' checksums.
user=$work/user
listing() {
  (cd "$user" && find . -path ./.fetch-fm-sources.lock -prune -o -printf '%p %s\n' | sort &&
    find . -type f ! -name .fetch-fm-sources.lock -exec sha256sum {} + | sort)
}
plant() {
  rm -rf "$user"
  mkdir -p "$user/apt/lists" "$user/adplug-0.9/src" "$user/libbinio-9/src" "$user/adplug-2.3.3/src"
  echo "mine" >"$user/apt/lists/notes"
  echo "my old adplug" >"$user/adplug-0.9/src/which.txt"
  echo "my libbinio" >"$user/libbinio-9/src/which.txt"
  echo "adplug I unpacked myself" >"$user/adplug-2.3.3/src/which.txt"
  echo "my own stamp collection" >"$user/libbinio.stamp"
  echo "my .dsc" >"$user/adplug.dsc"
}
urun() { # SOURCES
  APT_CONFIG=$work/hostile.conf NULVANE_APT_SOURCES=$1 bash "$script" "$user" </dev/null \
    >"$work/out" 2>"$work/err"
}
plant
listing >"$work/user-before"
urun "$work/etc-gone" && fail "a run into the user's folder with no archive passed"
listing >"$work/user-after"
cmp -s "$work/user-before" "$work/user-after" ||
  fail "a failed run changed the user's folder: $(diff "$work/user-before" "$work/user-after" | head -n 5)"
urun "$work/etc-good" && fail "a run passed with the user's own adplug-2.3.3 in its way"
grep -q "adplug-2.3.3 is there and was not made by this script" "$work/err" ||
  fail "no line naming the user's adplug-2.3.3"
listing >"$work/user-after"
cmp -s "$work/user-before" "$work/user-after" ||
  fail "a refused run changed the user's folder: $(diff "$work/user-before" "$work/user-after" | head -n 5)"
rm -rf "$user/adplug-2.3.3"
urun "$work/etc-good" && fail "a run passed with the user's own libbinio.stamp in its way"
grep -q "libbinio.stamp is there and is not one of this script's stamps" "$work/err" ||
  fail "no line naming the user's libbinio.stamp"
rm "$user/libbinio.stamp"
listing >"$work/user-before"
urun "$work/etc-good" || fail "a run into the user's folder failed"
[[ $(cat "$user/adplug-2.3.3/src/which.txt") == "adplug 2.3.3" ]] || fail "no adplug-2.3.3 tree in the user's folder"
# Everything but what the run made is as it was.
theirs() { listing | grep -vE '(adplug-2\.3\.3|libbinio-1\.5|adplug\.stamp|libbinio\.stamp)'; }
listing >"$work/user-after"
grep -vE '(adplug-2\.3\.3|libbinio-1\.5|adplug\.stamp|libbinio\.stamp)' "$work/user-before" >"$work/theirs-before"
theirs >"$work/theirs-after"
cmp -s "$work/theirs-before" "$work/theirs-after" ||
  fail "a run changed the user's files: $(diff "$work/theirs-before" "$work/theirs-after" | head -n 5)"
compgen -G "$user/.fetch-fm-sources.??????" >/dev/null && fail "a work folder was left in the user's folder"
echo "ok (fetch): a folder of the user's own keeps its apt/, adplug-*, libbinio-*, .dsc and stamp, failing or not"

# Three runs at once into one folder: each waits for the one before, and all
# find the trees whole.
rm -rf "$dest"
pids=()
for i in 1 2 3; do
  APT_CONFIG=$work/hostile.conf NULVANE_APT_SOURCES=$work/etc-good bash "$script" "$dest" </dev/null \
    >"$work/out$i" 2>"$work/err$i" &
  pids+=($!)
done
for i in 0 1 2; do
  wait "${pids[$i]}" || { cp "$work/err$((i + 1))" "$work/err"; fail "run $((i + 1)) of three at once failed"; }
done
[[ $(cat "$dest/adplug-2.3.3/src/which.txt") == "adplug 2.3.3" ]] || fail "no adplug-2.3.3 tree after three runs"
stamped=$(cd "$dest" && ls -d adplug-* libbinio-* | tr '\n' ' ')
[[ $stamped == "adplug-2.3.3 libbinio-1.5 " ]] || fail "three runs at once left: $stamped"
echo "ok (fetch): three runs at once into one folder all succeed"
