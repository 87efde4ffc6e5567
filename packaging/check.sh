#!/usr/bin/env bash
# Checks what ships: check.sh PACKAGE.deb [--installer ExamoraUpdate.run] [--install LOCALSERVICE]
#   both are release builds: their settings select no environment (the built-in addresses, never
#   the loopback profile of development) and log at INFO, and their client has no test hooks;
#   lintian (no errors; every warning fixed or overridden with its reason in lintian-overrides; no
#   hardening-no-* tag, which lintian gives only as information),
#   desktop-file-validate and appstreamcli on the files it holds; with --install (as root only):
#   installs it with apt-get, starts the installed client under Xvfb as a new user would, on the
#   local service, until its home page is loaded, then purges it and checks that nothing of it is
#   left outside that user's folders and that the installed folder was never written to.
set -euo pipefail
deb=$(realpath "$1")
shift
installer=
service=
while (($#)); do
  case $1 in
    --installer) installer=$(realpath "$2"); shift 2 ;;
    --install) service=$(realpath "$2"); shift 2 ;;
    *) echo "usage: check.sh PACKAGE.deb [--installer ExamoraUpdate.run] [--install LOCALSERVICE]" >&2; exit 2 ;;
  esac
done
say() { printf '%s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

# An application folder as it ships: settings on the built-in addresses at INFO, a client without
# the tests' hooks (whose crash hook names its variable in the program's text).
check_shipped() {
  local folder=$1 what=$2
  local conf=$folder/OrvaLogConf.ini
  [[ -f $conf && -x $folder/Examora ]] || fail "$what: no settings or no client"
  grep -Eq '^[[:space:]]*envIndex[[:space:]]*=' "$conf" && fail "$what: the settings select an environment"
  grep -Eq '^[^;]*(127\.0\.0\.1|localhost|\[::1\])' "$conf" && fail "$what: the settings name a loopback address"
  grep -Eq '^default_loglevel=4[[:space:]]*$' "$conf" || fail "$what: the settings do not log at INFO"
  grep -q EXAMORA_TEST_CRASH "$folder/Examora" && fail "$what: the client carries the tests' hooks"
  grep -q 'release builds do not allow it' "$folder/Examora" || fail "$what: the client is no release build"
  say "$what: a release build on the built-in addresses, logging at INFO"
}

work=$(mktemp -d)
installed=
cleanup() {
  # A check that failed half way leaves no package behind.
  if [[ -n $installed ]]; then apt-get purge -y examora >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"
check_shipped "$(dirname "$(readlink -f "$work/root/usr/bin/examora" 2>/dev/null || echo "$work/root/usr/lib/x/examora/Examora")")" "the package"
dpkg-deb -f "$deb" Recommends | grep -qw qt6-wayland || fail "the package does not recommend qt6-wayland"
entries=("$work"/root/usr/share/applications/*.desktop)
[[ ${#entries[@]} == 1 ]] || fail "the package has ${#entries[@]} desktop entries"
entry_id=$(basename "${entries[0]}")
if [[ -n $installer ]]; then
  sh "$installer" --noexec --quiet --target "$work/installer" >/dev/null || fail "the installer does not unpack"
  check_shipped "$work/installer/payload" "the installer"
  # Both ways of installing make the same desktop entry, the one the window's app id names.
  grep -qF "/applications/$entry_id\"" "$work/installer/install.sh" ||
    fail "the installer's desktop entry is not the package's $entry_id"
  say "the installer's desktop entry is the package's: $entry_id"
fi

say "lintian"
lintian --fail-on error,warning --info "$deb" | tee "$work/lintian.txt" || fail "lintian"
# Its hardening tags are only information, but what ships parses replies, frames and media from
# the network: every binary carries Debian's hardening (see cmake/Hardening.cmake).
! grep -q 'hardening-no-' "$work/lintian.txt" || fail "a binary of the package misses Debian's hardening"
! grep -q 'hardening' "$(dirname "$0")/lintian-overrides" || fail "lintian-overrides hides a hardening tag"
say "desktop-file-validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "desktop-file-validate"
say "appstreamcli validate"
appstreamcli validate --no-net --pedantic "$work"/root/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli"

[[ -n $service ]] || exit 0
if [[ $(id -u) != 0 ]]; then
  say "SKIPPED: installing the package needs root (the CI machine runs as root)"
  exit 0
fi
if dpkg -s examora >/dev/null 2>&1; then
  fail "examora is installed already; this check wants a machine without it"
fi

say "apt-get install"
stamp="$work/stamp"
touch "$stamp"
sleep 1
installed=yes
apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
dpkg -L examora >"$work/files"
app=$(dirname "$(readlink -f /usr/bin/examora)")
[[ -x $app/Examora && -e $app/system-install ]] || fail "no launcher on PATH"

say "the installed client, as a new user, on the local service"
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
# It offers a newer version: a package install tells the student and goes on, it never updates
# itself.
"$service" --http-port 0 --im-port 0 --db "$work/service.db" --update-version 9.0.0.0 >"$work/service.out" 2>&1 &
service_pid=$!
base=
for _ in $(seq 100); do
  base=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/service.out" | head -1 || true)
  im=$(grep -o 'ws://127.0.0.1:[0-9]*/' "$work/service.out" | head -1 || true)
  [[ -n $base && -n $im ]] && break
  sleep 0.1
done
[[ -n $base ]] || { cat "$work/service.out"; kill "$service_pid"; fail "the local service did not start"; }
# The user's own copy of the settings (which the client would make from the shipped one) selects
# the local service, as a tester would edit it.
mkdir -p "$XDG_STATE_HOME/Examora"
{
  sed '/^\[global\]/a envIndex=0' "$app/OrvaLogConf.ini"
  for section in offcieDomain homePageUrl tikuDomain; do printf '[%s]\nlocal=%s\n' "$section" "$base"; done
  printf '[updateUrl]\nlocal=%sclient/version\n[imServer]\nlocal=%s\n' "$base" "$im"
} >"$XDG_STATE_HOME/Examora/OrvaLogConf.ini"
log="$XDG_STATE_HOME/Examora/Log/Servdesk.log"
xvfb_args=$(grep -v '^#' "$(dirname "$0")/../tests/xvfb-args")
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -n 140 -a -s "$xvfb_args" sh -c '
  examora & client=$!
  for _ in $(seq 300); do
    grep -q "page loaded:\[${1}Simulation/Subjects/31\]" "$2" 2>/dev/null && break
    sleep 0.1
  done
  import -window root "$3" 2>/dev/null || true
  kill -TERM $client; wait $client' check "$base" "$log" "${EXAMORA_GALLERY:-$work}/package-installed-home.png" ||
  true
kill "$service_pid" 2>/dev/null || true
grep -q "page loaded:\[${base}Simulation/Subjects/31\]" "$log" || { tail -20 "$log" || true; fail "no home page"; }
say "home page loaded from $base"
grep -q "is updated by its package" "$log" || fail "the newer version was not left to the package manager"
[[ -z $(find "$XDG_STATE_HOME/Examora" -name 'ExamoraUpdate*' 2>/dev/null) ]] || fail "a package install downloaded an update"
written=$(find "$app" -newer "$stamp" -not -type d | head -5)
[[ -z $written ]] || fail "the installed folder was written to: $written"
[[ -s $XDG_STATE_HOME/Examora/orva.ini || -d $XDG_STATE_HOME/Examora/Log ]] || fail "nothing in the user's data folder"

say "apt-get purge"
apt-get purge -y examora >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
installed=
left=
while read -r file; do
  [[ $file == / || -d $file ]] && continue
  [[ -e $file || -L $file ]] && left+="$file "
done <"$work/files"
[[ -z $left ]] || fail "left after purge: $left"
strays=$(find / -xdev \( -path /proc -o -path /sys -o -path /tmp -o -path "$work" -o -path /work -o -path /root \
  -o -path /home -o -path /var/tmp \) -prune -o -iname '*examora*' -newer "$stamp" -print | head -5)
[[ -z $strays ]] || fail "left after purge: $strays"
say "installed, started to the home page, purged without a trace"
