#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages of the music player and its
# stream library into DEST (default build-web/src), for the web build and
# the fuzzers:
#
#   fetch-fm-sources.sh [DEST]
#
# Each package ends up as DEST/NAME-VERSION/ (adplug-2.3.3+dfsg/ ...) with
# its .dsc beside it and a stamp, DEST/NAME.stamp, holding the .dsc's
# SHA-256 and the tree's name. A tree counts as there only with its stamp
# and its .dsc matching it; a run that finds both packages so fetches
# nothing. The stamp is written last, after the tree was unpacked into a
# temporary folder and renamed into place, so a failed or stopped run never
# leaves a tree that a later one takes for whole.
#
# apt runs on a configuration of its own under DEST/apt: a sources list of
# deb-src lines made from this machine's Debian sources, state, cache and log
# folders of its own, and of the machine's settings only the download ones
# (Acquire::: proxies, date checks), so that no update hook of the system
# runs (an AppStream refresh, PackageKit). Nothing under /etc/apt,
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

# The tree of package $1 that its stamp vouches for, or nothing.
stamped_tree() {
  local stamp=$dest/$1.stamp sum tree
  [[ -f $stamp ]] || return 1
  read -r sum tree <"$stamp" || return 1
  [[ -n $sum && $tree == "$1"-[0-9]* && $tree != */* && -d $dest/$tree ]] || return 1
  [[ -f $dest/$1.dsc && $(sha256sum <"$dest/$1.dsc" | cut -d' ' -f1) == "$sum" ]] || return 1
  echo "$tree"
}

missing=()
for p in "${packages[@]}"; do stamped_tree "$p" >/dev/null || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

for tool in apt-get apt-config dpkg-source sha256sum timeout; do
  command -v "$tool" >/dev/null || { say "$tool is needed (apt-get install dpkg-dev)"; exit 1; }
done

state="$dest/apt"
rm -rf "$state"
mkdir -p "$state/sources" "$state/parts" "$state/lists/partial" "$state/cache/archives/partial" \
  "$state/state" "$state/log" "$state/download"
cleanup() { rm -rf "$state"; }
trap cleanup EXIT

# deb-src copies of the system's Debian sources, in either format.
found=0
shopt -s nullglob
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
  # Whatever an earlier run or a hand left under such names goes first:
  # the build takes the one tree of each name it finds.
  rm -f "$dest/$p.stamp"
  for old in "$dest/$p"-[0-9]*/; do rm -rf "$old"; done
  mv "$unpack/tree" "$dest/$tree"
  cp "$dsc" "$dest/$p.dsc.new" && mv "$dest/$p.dsc.new" "$dest/$p.dsc"
  echo "$(sha256sum <"$dest/$p.dsc" | cut -d' ' -f1) $tree" >"$dest/$p.stamp.new"
  mv "$dest/$p.stamp.new" "$dest/$p.stamp"
done
