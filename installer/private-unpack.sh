#!/bin/sh
# private-unpack.sh HEADER OUT: makeself's archive header, unpacking into a folder that mktemp -d
# makes (mode 700, a random name) instead of $TMPDIR/selfgz<pid>. Fails when the header is not the
# one this edit knows, so that a new makeself is looked at rather than shipped unchanged.
set -eu
header=$1
out=$2
grep -qF 'tmpdir="\$TMPROOT/selfgz\$\$\$RANDOM"' "$header" || {
  echo "private-unpack.sh: $header does not unpack where this edit expects" >&2
  exit 1
}
sed -e 's|^\(\s*\)tmpdir="\\\$TMPROOT/selfgz\\\$\\\$\\\$RANDOM"$|\1tmpdir=\\`mktemp -d "\\\$TMPROOT/examora-install.XXXXXXXXXX"\\` \|\| exit 1|' \
  -e '/examora-install.XXXXXXXXXX/{n;s|dashp=""|dashp="-p"|}' "$header" >"$out.tmp"
grep -qF 'examora-install.XXXXXXXXXX' "$out.tmp" && grep -qF 'dashp="-p"' "$out.tmp" || {
  echo "private-unpack.sh: the edit of $header did not apply" >&2
  exit 1
}
mv "$out.tmp" "$out"
