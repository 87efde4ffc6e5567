#pragma once

#include "platform/CertificateProblem.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The system's trust store as OpenSSL programs read it: SSL_CERT_FILE and SSL_CERT_DIR when set,
// else the distribution's (on Debian /etc/ssl/certs, which update-ca-certificates keeps, a
// school's own CA included). libcurl, Qt and FFmpeg read it; the web engine does not (it reads
// NSS's stores), so its refusals for an unknown issuer are checked again here.
namespace SystemTrust {

// The bundle and folder of the store when the environment names them (for every channel to read
// the same store); empty: each library's default, which is the system's.
[[nodiscard]] QString CertificateFile();
[[nodiscard]] QString CertificateFolder();

// A chain (leaf first, DER) for host at now, verified against the store with the host's name:
// None when it is trusted, else why not.
[[nodiscard]] CertificateProblem Verify(const QList<QByteArray>& chain, const QString& host);

} // namespace SystemTrust
