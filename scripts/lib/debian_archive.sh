# shellcheck shell=bash
# Fetching from Debian's archive through a private apt state, so that the machine's own apt
# configuration stays untouched. Sourced by scripts/setup and scripts/setup-windows.

# debian_archive_uri: prints the URI of the first Debian archive the machine's apt sources name
# (deb822 .sources files first, then the one-line sources.list); prints nothing when there is none.
debian_archive_uri() {
  local f uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '/^URIs:/ {print $2; exit}' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  printf '%s' "$uri"
}

# debian_archive_open WORK TYPES SUITES COMPONENTS [APT-GET OPTION ...]
# Makes a private apt state in WORK (emptied first) that knows only that archive with these
# types, suites and components, and reads its package lists. Leaves in the array
# debian_apt_opts the options that make apt-get use it (the extra options included). Fails with a
# message when the machine names no Debian archive.
debian_archive_open() {
  local work=$1 types=$2 suites=$3 components=$4 uri
  shift 4
  uri=$(debian_archive_uri)
  if [ -z "$uri" ]; then
    echo "${0##*/}: no Debian archive found in the machine's apt sources" >&2
    return 1
  fi
  rm -rf "$work"
  mkdir -p "$work/sources" "$work/lists/partial" "$work/cache/archives/partial"
  cat >"$work/sources/archive.sources" <<SRC
Types: $types
URIs: $uri
Suites: $suites
Components: $components
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  debian_apt_opts=(-o Dir::Etc::sourcelist=- -o "Dir::Etc::sourceparts=$work/sources"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root
    "$@")
  apt-get "${debian_apt_opts[@]}" -qq update
}
