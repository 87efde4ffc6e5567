#!/usr/bin/env bash
# check-apt.sh PACKAGE.deb REPOSITORY LOCALSERVICE: the package's apt source and keyring, and apt
# itself against the repository (apt-repository.sh's) as the local service serves it at /apt/.
# apt runs in a configuration of its own (APT_CONFIG: its own etc, lists, cache and dpkg status,
# holding an earlier version of the package as installed); nothing of the machine's apt is read or
# written. apt reads and verifies the repository and sees the package as an upgrade, and fetches
# it; a repository whose index changed after signing, one signed by another key, one not signed and
# a package that is not the one indexed are all refused.
set -euo pipefail
deb=$(realpath "$1")
repository=$(realpath "$2")
service=$(realpath "$3")
say() { printf '%s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

work=$(mktemp -d)
service_pid=
cleanup() {
  if [[ -n $service_pid ]]; then kill "$service_pid" 2>/dev/null || true; fi
  for home in "$work"/gnupg-*; do
    [[ -d $home ]] && gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# What the package carries: the source, as a conffile, and a keyring with one key.
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
sources="$work/root/etc/apt/sources.list.d/examora.sources"
keyring="$work/root/usr/share/keyrings/examora-archive-keyring.gpg"
expected='Types: deb
URIs: https://www.orva.example/apt/
Suites: stable
Components: main
Signed-By: /usr/share/keyrings/examora-archive-keyring.gpg'
[[ -f $sources && $(<"$sources") == "$expected" ]] || fail "the package's apt source is not the update host's"
grep -qxF /etc/apt/sources.list.d/examora.sources "$work/control/conffiles" || fail "the apt source is no conffile"
mkdir -m 700 "$work/gnupg-show"
keys=$(gpg --homedir "$work/gnupg-show" --batch --show-keys --with-colons "$keyring" 2>/dev/null | grep -c '^pub:' || true)
[[ $keys == 1 ]] || fail "the package's keyring holds $keys keys, not one"
say "the package carries the apt source (a conffile) and a keyring of one key"

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
served="$work/served"
cp -a "$repository" "$served"
"$service" --http-port 0 --im-port 0 --db "$work/service.db" --apt-folder "$served" >"$work/service.out" 2>&1 &
service_pid=$!
base=
for _ in $(seq 100); do
  base=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/service.out" | head -1 || true)
  [[ -n $base ]] && break
  sleep 0.1
done
[[ -n $base ]] || { cat "$work/service.out"; fail "the local service did not start"; }

# apt of its own: the package's source on the local service, with the package's keyring.
etc="$work/etc/apt"
mkdir -p "$etc/apt.conf.d" "$etc/preferences.d" "$etc/sources.list.d" "$etc/trusted.gpg.d" "$work/log"
sed -e "s#^URIs: .*#URIs: ${base}apt/#" -e "s#^Signed-By: .*#Signed-By: $keyring#" "$sources" \
  >"$etc/sources.list.d/examora.sources"
: >"$etc/sources.list"
cat >"$work/apt.conf" <<CONF
Dir::Etc "$etc/";
Dir::State "$work/state/";
Dir::State::status "$work/state/status";
Dir::Cache "$work/cache/";
Dir::Log "$work/log/";
Debug::NoLocking "true";
APT::Sandbox::User "$(id -un)";
Acquire::Languages "none";
Acquire::http::Proxy "DIRECT";
CONF
export APT_CONFIG="$work/apt.conf"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
fresh_state() {
  rm -rf "$work/state" "$work/cache"
  mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial"
  printf 'Package: examora\nStatus: install ok installed\nPriority: optional\nSection: education\nMaintainer: Examora developers <dev@examora.io>\nArchitecture: %s\nVersion: 0.9.0.0\nDescription: an earlier version\n\n' \
    "$arch" >"$work/state/status"
}
candidate() { apt-cache policy examora | sed -n 's/^ *Candidate: //p'; }

say "apt-get update, on the repository as it was made"
fresh_state
apt-get update >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "apt-get update"; }
! grep -E '^(W|E):' "$work/update.log" || fail "apt-get update warned"
[[ $(candidate) == "$version" ]] || { apt-cache policy examora; fail "apt offers $(candidate), not $version"; }
apt list --upgradable 2>/dev/null | grep -q "^examora/stable $version $arch \[upgradable from: 0.9.0.0\]" ||
  { apt list --upgradable; fail "apt does not see $version as an upgrade of 0.9.0.0"; }
(cd "$work" && apt-get download -q examora >"$work/download.log" 2>&1) || { cat "$work/download.log"; fail "apt-get download"; }
cmp -s "$work"/examora_*.deb "$deb" || fail "apt fetched another file than the package"
rm -f "$work"/examora_*.deb
say "apt verifies the repository, sees $version as an upgrade of 0.9.0.0 and fetches the package"

# Each case: the served repository changed after signing; apt must refuse it and offer nothing new.
refused() {
  local what=$1
  fresh_state
  if apt-get update >"$work/update.log" 2>&1 && ! grep -q '^E:' "$work/update.log"; then
    cat "$work/update.log"
    fail "apt-get update took $what"
  fi
  [[ $(candidate) != "$version" ]] || fail "apt offers $version from $what"
  say "refused: $what ($(grep -m1 -E '^(E|W):' "$work/update.log" | cut -c1-160 || true))"
  rm -rf "$served"
  cp -a "$repository" "$served"
}
index="$served/dists/stable/main/binary-$arch/Packages"
# The same size, another version: only the hashes in the signed Release tell.
sed -i "s/^Version: ./Version: 9/" "$index"
gzip -9nkf "$index"
refused "an index changed after signing"

# apt reads InRelease, the signed text itself; without it, Release with its detached signature.
sed -i 's/^Label: Examora$/Label: Forged/' "$served/dists/stable/InRelease"
refused "an InRelease changed after signing"

rm -f "$served/dists/stable/InRelease"
echo "Description: changed after signing" >>"$served/dists/stable/Release"
refused "a Release changed after signing"

mkdir -m 700 "$work/gnupg-other"
GNUPGHOME="$work/gnupg-other" gpg --batch --quiet --passphrase '' --quick-gen-key "Someone else <else@example.org>" ed25519 sign never
for signature in InRelease Release.gpg; do
  rm -f "$served/dists/stable/$signature"
done
GNUPGHOME="$work/gnupg-other" gpg --batch --quiet --clearsign -o "$served/dists/stable/InRelease" "$served/dists/stable/Release"
GNUPGHOME="$work/gnupg-other" gpg --batch --quiet --armor --detach-sign -o "$served/dists/stable/Release.gpg" "$served/dists/stable/Release"
refused "a repository signed by another key"

rm -f "$served/dists/stable/InRelease" "$served/dists/stable/Release.gpg"
refused "a repository without signature"

# The index is whole, the package is not the one it names.
fresh_state
apt-get update >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "apt-get update"; }
pooled=$(find "$served/pool" -name '*.deb')
printf 'tampered' >>"$pooled"
if (cd "$work" && apt-get download -q examora >"$work/download.log" 2>&1); then
  fail "apt fetched a package that is not the one indexed"
fi
[[ -z $(find "$work" -maxdepth 1 -name 'examora_*.deb') ]] || fail "a package that is not the one indexed was kept"
say "refused: a package that is not the one indexed ($(grep -m1 -E '^(E|W):' "$work/download.log" | cut -c1-160 || true))"
