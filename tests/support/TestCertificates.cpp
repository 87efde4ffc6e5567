/*
 * Generates PEM certificates and private keys with OpenSSL for the tests' TLS servers. Make builds
 * every certificate: a fresh P-256 key, a serial from a process-wide counter, validity in days
 * relative to now, and a CN. It then adds either authority extensions or server extensions with a
 * subject alternative name, and signs with its own key or with the issuer's key parsed back from
 * PEM. Authority caches one self-signed authority per process and Issue makes server certificates.
 * TrustedAuthority writes the authority to a temporary store and points SSL_CERT_FILE at it while
 * it lives.
 */
#include "TestCertificates.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace TestCertificates {

namespace {

EVP_PKEY* NewKey()
{
    return EVP_EC_gen("P-256");
}

QByteArray Pem(int (*write)(BIO*, void*), void* object)
{
    // Pem writes the object through the callback into a memory BIO and copies the bytes out before
    // freeing it, since data points into the BIO's own buffer.
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio, object);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return pem;
}

QByteArray CertificatePem(X509* certificate)
{
    // Captureless lambdas convert to the function pointer Pem takes; the void* lets one Pem serve
    // both certificates and keys.
    return Pem([](BIO* bio, void* object) { return PEM_write_bio_X509(bio, static_cast<X509*>(object)); },
               certificate);
}

QByteArray KeyPem(EVP_PKEY* key)
{
    return Pem(
        [](BIO* bio, void* object) {
            // No cipher and no passphrase: the key is written unencrypted, so a server can load it
            // without a prompt.
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0, nullptr,
                                            nullptr);
        },
        key);
}

void AddExtension(X509* certificate, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    // Issuer and subject are given to the context for extensions that refer to them; for a
    // self-signed certificate both are the certificate itself.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    if (extension == nullptr) {
        throw std::runtime_error("cannot make a certificate extension");
    }
    // -1 appends at the end; X509_add_ext stores a copy, so the local extension is freed right
    // after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Pair Make(const QString& commonName, const QString& host, int fromDays, int toDays, const Pair* issuer,
          bool authority)
{
    // Shared by every certificate of the process, so each gets a distinct serial; the
    // pre-increment makes the first one 2.
    static long serial = 1;
    EVP_PKEY* key = NewKey();
    X509* certificate = X509_new();
    // Version is zero-based: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    // Days become seconds from now, for example -30 days gives -2592000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(fromDays) * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(toDays) * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.toUtf8().constData()), -1,
                               -1, 0);

    // The defaults make the certificate self-signed; an issuer replaces them with its parsed
    // certificate and key.
    X509* issuerCertificate = certificate;
    EVP_PKEY* signingKey = key;
    BIO* bio = nullptr;
    if (issuer != nullptr) {
        bio = BIO_new_mem_buf(issuer->certificate.constData(), static_cast<int>(issuer->certificate.size()));
        issuerCertificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bio = BIO_new_mem_buf(issuer->key.constData(), static_cast<int>(issuer->key.size()));
        signingKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    if (authority) {
        AddExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, issuerCertificate, NID_basic_constraints, "CA:FALSE");
        const QString san =
            (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
        AddExtension(certificate, issuerCertificate, NID_subject_alt_name, san.toUtf8().constData());
        AddExtension(certificate, issuerCertificate, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    X509_sign(certificate, signingKey, EVP_sha256());
    Pair pair{CertificatePem(certificate), KeyPem(key)};
    // Only the objects parsed from the issuer are freed here; without an issuer they alias
    // certificate and key, which are freed below.
    if (issuer != nullptr) {
        X509_free(issuerCertificate);
        EVP_PKEY_free(signingKey);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pair;
}

} // namespace

const Pair& Authority()
{
    // Made once, on first use, and valid from 30 days ago to about ten years ahead.
    static const Pair authority =
        Make(QStringLiteral("Examora Test School CA"), {}, -30, 3650, nullptr, true);
    return authority;
}

Pair Issue(const QString& host, int fromDays, int toDays, const Pair* issuer)
{
    return Make(host, host, fromDays, toDays, issuer, false);
}

TrustedAuthority::TrustedAuthority()
{
    // The file is written before SSL_CERT_FILE names it. m_store is declared before m_named, so on
    // destruction the variable is restored before the folder is removed.
    m_store.Write("authorities.pem", Authority().certificate);
    m_named.emplace("SSL_CERT_FILE", StoreFile());
}

} // namespace TestCertificates
