/*
 * Verifies a certificate chain with OpenSSL against the default trust paths, under the SSL server
 * purpose and with the host's name or address checked, and maps OpenSSL's failure code to a
 * CertificateProblem. The environment getters return SSL_CERT_FILE and SSL_CERT_DIR as they stand,
 * empty when unset. Each OpenSSL object is held by a unique_ptr with its own free function, so
 * every early return releases what was made.
 */
#include "platform/SystemTrust.h"

#include <arpa/inet.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace SystemTrust {

namespace {

// Deleters for unique_ptr; the stack's deleter also frees each certificate pushed onto it.
struct FreeStore
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct FreeContext
{
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct FreeCertificates
{
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};

// d2i_X509 returns nullptr on malformed or truncated input; the caller owns a parsed certificate.
X509* FromDer(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &bytes, der.size());
}

} // namespace

QString CertificateFile()
{
    return qEnvironmentVariable("SSL_CERT_FILE");
}

QString CertificateFolder()
{
    return qEnvironmentVariable("SSL_CERT_DIR");
}

CertificateProblem Verify(const QList<QByteArray>& chain, const QString& host)
{
    // An empty chain has no leaf and an empty host has no name to check, so both give Other before
    // any OpenSSL call.
    if (chain.isEmpty() || host.isEmpty()) {
        return CertificateProblem::Other;
    }
    const std::unique_ptr<X509_STORE, FreeStore> store(X509_STORE_new());
    const std::unique_ptr<STACK_OF(X509), FreeCertificates> intermediates(sk_X509_new_null());
    X509* leaf = FromDer(chain.first());
    const std::unique_ptr<X509, decltype(&X509_free)> ownedLeaf(leaf, &X509_free);
    // The store the environment names, else the distribution's: OpenSSL's default paths.
    if (store == nullptr || intermediates == nullptr || leaf == nullptr ||
        X509_STORE_set_default_paths(store.get()) != 1) {
        return CertificateProblem::Other;
    }
    // Index 0 is the leaf; the rest go onto the untrusted stack, from which OpenSSL may build a
    // path to a trusted root.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (X509* certificate = FromDer(chain.at(i));
            certificate == nullptr || sk_X509_push(intermediates.get(), certificate) == 0) {
            // After a failed push the stack does not own the certificate, so it is freed here;
            // X509_free on nullptr does nothing.
            X509_free(certificate);
            return CertificateProblem::Other;
        }
    }
    const std::unique_ptr<X509_STORE_CTX, FreeContext> context(X509_STORE_CTX_new());
    if (context == nullptr ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf, intermediates.get()) != 1) {
        return CertificateProblem::Other;
    }
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    in6_addr numeric{};
    const bool address = inet_pton(AF_INET, name.constData(), &numeric) == 1 ||
                         inet_pton(AF_INET6, name.constData(), &numeric) == 1;
    if ((address ? X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData())
                 : X509_VERIFY_PARAM_set1_host(parameters, name.constData(),
                                               static_cast<size_t>(name.size()))) != 1) {
        return CertificateProblem::Other;
    }
    if (X509_verify_cert(context.get()) == 1) {
        return CertificateProblem::None;
    }
    // X509_STORE_CTX_get_error gives the code the failing check set, such as an unknown issuer's,
    // which OfVerdict turns into a problem.
    return CertificateProblems::OfVerdict(X509_STORE_CTX_get_error(context.get()));
}

} // namespace SystemTrust
