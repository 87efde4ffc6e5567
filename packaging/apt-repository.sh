#!/usr/bin/env bash
# apt-repository.sh PACKAGE.deb FOLDER GNUPGHOME: the apt repository of one package, as the update
# host publishes it below https://www.orva.example/apt/ (the source the package installs):
#   FOLDER/pool/main/e/examora/PACKAGE.deb
#   FOLDER/dists/stable/main/binary-ARCH/Packages (and .gz), FOLDER/dists/stable/Release
#   FOLDER/dists/stable/InRelease and Release.gpg, signed with the secret key in GNUPGHOME
# Debian's own tools do the work: apt-ftparchive writes the indexes and the Release file with every
# index's hashes, gpg signs it (EXAMORA_APT_PASSPHRASE unlocks a key that has one). FOLDER is
# made anew.
set -euo pipefail
deb=$(realpath "$1")
out=$2
export GNUPGHOME=$3
arch=$(dpkg-deb -f "$deb" Architecture)
name=$(dpkg-deb -f "$deb" Package)

rm -rf "$out"
pool="pool/main/${name:0:1}/$name"
mkdir -p "$out/$pool" "$out/dists/stable/main/binary-$arch"
cp "$deb" "$out/$pool/"
cd "$out"
apt-ftparchive packages pool >"dists/stable/main/binary-$arch/Packages"
gzip -9nk "dists/stable/main/binary-$arch/Packages"
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Examora -o APT::FTPArchive::Release::Label=Examora \
  -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
  -o APT::FTPArchive::Release::Architectures="$arch" -o APT::FTPArchive::Release::Components=main \
  -o APT::FTPArchive::Release::Description="Examora, mock examinations for an accountancy certification" \
  release dists/stable >dists/stable/Release.new
mv dists/stable/Release.new dists/stable/Release
gpg --batch --yes --quiet --pinentry-mode loopback --passphrase "${EXAMORA_APT_PASSPHRASE:-}" --clearsign -o dists/stable/InRelease dists/stable/Release
gpg --batch --yes --quiet --pinentry-mode loopback --passphrase "${EXAMORA_APT_PASSPHRASE:-}" --armor --detach-sign -o dists/stable/Release.gpg dists/stable/Release
