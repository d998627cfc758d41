#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages of the music player and its
# stream library into DEST (default build-web/src), for the web build and
# the fuzzers:
#
#   fetch-fm-sources.sh [DEST]
#
# Each package ends up as DEST/NAME-VERSION/ (adplug-2.3.3+dfsg/ ...) with
# a copy of its .dsc inside, as NAME-VERSION/.fetch-fm-sources.dsc, and a
# stamp, DEST/NAME.stamp, holding that .dsc's SHA-256 and the tree's name.
# A tree counts as there only with its stamp and its .dsc matching it; a
# run that finds both packages so fetches nothing. The stamp is written
# last, after the tree was unpacked into a temporary folder and renamed into
# place, so a failed or stopped run never leaves a tree that a later one
# takes for whole.
#
# DEST may be a folder of the user's own (~/src, .): the script touches only
# what it made. Its own are the trees holding its .dsc copy or named by its
# stamp, the stamps in its format, and its work folders
# DEST/.fetch-fm-sources.XXXXXX (each marked inside). Anything else under
# those names (a tree of the same name unpacked by hand, a file called
# adplug.stamp of other content) is left as it is, and the run stops with a
# line saying what stands in the way instead of replacing it. Runs into one
# folder at the same time wait for each other on DEST/.fetch-fm-sources.lock.
#
# apt runs on a configuration of its own in the work folder: a sources list
# of deb-src lines made from this machine's Debian sources, state, cache and
# log folders of its own, and of the machine's settings only the download
# ones (Acquire::: proxies, date checks), so that no update hook of the
# system runs (an AppStream refresh, PackageKit). Nothing under /etc/apt,
# /var/lib/apt, /var/cache/apt or /var/log/apt is written. apt checks the
# release files' signatures against the system's keyrings and the files'
# checksums against the release; dpkg-source checks them again against the
# .dsc on unpacking. Any failure of apt, a download's included, fails the
# run with apt's log; so does apt taking longer than NULVANE_FETCH_TIMEOUT
# seconds (600 when unset).
#
# NULVANE_APT_SOURCES names another folder to take the Debian sources from
# (sources.list and sources.list.d/ as in /etc/apt); the tests use it.
set -euo pipefail
dest=${1:-build-web/src}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
packages=(adplug libbinio)
limit=${NULVANE_FETCH_TIMEOUT:-600}
system_sources=${NULVANE_APT_SOURCES:-/etc/apt}

say() { echo "fetch-fm-sources: $*" >&2; }

readonly kMark=.fetch-fm-sources
dsc_copy() { echo "$dest/$1/$kMark.dsc"; }  # TREE

# The stamp of package $1 read into stamp_sum and stamp_tree, when it is one
# of ours: a checksum and a tree name of that package, nothing else.
read_stamp() {
  local stamp=$dest/$1.stamp line
  stamp_sum= stamp_tree=
  [[ -f $stamp && ! -L $stamp && $(wc -c <"$stamp") -le 512 ]] || return 1
  line=$(cat "$stamp")
  [[ $line =~ ^([0-9a-f]{64})\ ($1-[0-9][^/[:space:]]*)$ ]] || return 1
  stamp_sum=${BASH_REMATCH[1]} stamp_tree=${BASH_REMATCH[2]}
}

# The tree of package $1 that its stamp vouches for, or nothing.
stamped_tree() {
  read_stamp "$1" || return 1
  [[ -d $dest/$stamp_tree && ! -L $dest/$stamp_tree ]] || return 1
  local copy
  copy=$(dsc_copy "$stamp_tree")
  [[ -f $copy && $(sha256sum <"$copy" | cut -d' ' -f1) == "$stamp_sum" ]] || return 1
  echo "$stamp_tree"
}

# Whether folder DEST/$2 is a tree of package $1 that this script made: it
# holds the script's .dsc copy, or an earlier layout's stamp names it with
# DEST/$1.dsc matching.
our_tree() {
  local p=$1 tree=$2
  [[ -d $dest/$tree && ! -L $dest/$tree ]] || return 1
  [[ -f $(dsc_copy "$tree") ]] && return 0
  read_stamp "$p" && [[ $stamp_tree == "$tree" && -f $dest/$p.dsc ]] &&
    [[ $(sha256sum <"$dest/$p.dsc" | cut -d' ' -f1) == "$stamp_sum" ]]
}

all_there() {
  local p
  missing=()
  for p in "${packages[@]}"; do stamped_tree "$p" >/dev/null || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ]
}
all_there && exit 0

# One run at a time into a folder; the others wait, then find the trees
# there.
exec 9>>"$dest/$kMark.lock"
if ! flock -w $((2 * limit + 60)) 9; then
  say "another fetch into $dest held its lock for too long"
  exit 1
fi
all_there && exit 0

for tool in apt-get apt-config dpkg-source sha256sum timeout flock; do
  command -v "$tool" >/dev/null || { say "$tool is needed (apt-get install dpkg-dev)"; exit 1; }
done

# Work folders of runs that were killed (no other run is under way while
# the lock is held): only those with the mark inside go.
shopt -s nullglob
for old in "$dest/$kMark".??????; do
  [[ -d $old && ! -L $old && -f $old/$kMark.work ]] && rm -rf "$old"
done
state=$(mktemp -d "$dest/$kMark.XXXXXX")
: >"$state/$kMark.work"
mkdir -p "$state/sources" "$state/parts" "$state/lists/partial" "$state/cache/archives/partial" \
  "$state/state" "$state/log" "$state/download"
cleanup() { rm -rf "$state"; }
trap cleanup EXIT

# deb-src copies of the system's Debian sources, in either format.
found=0
for f in "$system_sources"/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources/$(basename "$f")"
  found=1
done
for f in "$system_sources"/sources.list "$system_sources"/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$state/sources/$(basename "$f" .list).list"
  [ -s "$state/sources/$(basename "$f" .list).list" ] && found=1
done
[ "$found" = 1 ] || { say "no Debian sources in $system_sources to copy"; exit 1; }

# The private configuration: the system's download settings, then folders of
# our own. No configuration fragment of the system is read, and the hooks
# are cleared in case the settings brought any along.
{
  apt-config dump 2>/dev/null | grep -E '^Acquire::' | grep -vE '^Acquire::IndexTargets' || true
  cat <<EOF
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Pre-Invoke;
#clear DPkg::Post-Invoke;
#clear DPkg::Pre-Install-Pkgs;
Dir::Etc::Main "/dev/null";
Dir::Etc::Parts "$state/parts";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$state/sources";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$state/parts";
Dir::State "$state/state";
Dir::State::Lists "$state/lists";
Dir::Cache "$state/cache";
Dir::Cache::Archives "$state/cache/archives";
Dir::Log "$state/log";
EOF
} >"$state/apt.conf"
export APT_CONFIG="$state/apt.conf"

# run_apt LOG WHAT ARGS...: apt-get with the private configuration, within
# the time limit; its log on standard error when it fails.
run_apt() {
  local log=$1 what=$2 status=0
  shift 2
  timeout -k 10 "$limit" apt-get -q "$@" </dev/null >"$log" 2>&1 || status=$?
  ((status == 0)) && return 0
  cat "$log" >&2
  if ((status == 124 || status == 137)); then
    say "apt-get $what did not finish within $limit s"
  else
    say "apt-get $what failed"
  fi
  exit 1
}
run_apt "$state/update.log" update update --error-on=any
(cd "$state/download" && run_apt "$state/source.log" source source --download-only "${missing[@]}")

for p in "${missing[@]}"; do
  dscs=("$state/download/${p}"_*.dsc)
  [ ${#dscs[@]} -eq 1 ] || { say "not one .dsc for $p: ${dscs[*]}"; exit 1; }
  dsc=${dscs[0]}
  # dpkg-source verifies every file's size and checksums from the .dsc and
  # applies Debian's patches; only a whole tree is renamed into place.
  unpack="$state/unpack-$p"
  mkdir -p "$unpack"
  if ! dpkg-source -x "$dsc" "$unpack/tree" >"$state/unpack.log" 2>&1; then
    cat "$state/unpack.log" >&2
    say "$p did not unpack"
    exit 1
  fi
  version=$(sed -nE 's/^Version:[[:space:]]*([^[:space:]]+).*/\1/p' "$dsc" | head -n 1)
  upstream=${version#*:}
  upstream=${upstream%-*}
  tree="$p-$upstream"
  [[ $tree == "$p"-[0-9]* && $tree != */* ]] || { say "$p has an unexpected version '$version'"; exit 1; }
  cp "$dsc" "$unpack/tree/$kMark.dsc"
  # What stands under the names about to be written must be ours: a tree
  # or stamp that is not is the user's, and stays.
  if [[ -e $dest/$tree || -L $dest/$tree ]] && ! our_tree "$p" "$tree"; then
    say "$dest/$tree is there and was not made by this script; move it away or fetch into another folder"
    exit 1
  fi
  if [[ -e $dest/$p.stamp || -L $dest/$p.stamp ]] && ! read_stamp "$p"; then
    say "$dest/$p.stamp is there and is not one of this script's stamps; move it away or fetch into another folder"
    exit 1
  fi
  # The trees this script made before, under any version, go first (the
  # build takes the one its stamp names); other folders stay.
  legacy_dsc=
  if read_stamp "$p" && our_tree "$p" "$stamp_tree" && [[ ! -f $(dsc_copy "$stamp_tree") ]]; then
    legacy_dsc=$dest/$p.dsc
  fi
  olds=()
  for old in "$dest/$p"-[0-9]*/; do
    old=$(basename "$old")
    our_tree "$p" "$old" && olds+=("$old")
  done
  rm -f "$dest/$p.stamp"
  for old in "${olds[@]}"; do rm -rf "${dest:?}/$old"; done
  [[ -n $legacy_dsc ]] && rm -f "$legacy_dsc"
  mv "$unpack/tree" "$dest/$tree"
  echo "$(sha256sum <"$(dsc_copy "$tree")" | cut -d' ' -f1) $tree" >"$state/$p.stamp"
  mv "$state/$p.stamp" "$dest/$p.stamp"
done
