#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <string>

// An https server for tests on 127.0.0.1: openssl's s_server (-HTTP) serving the files of a
// folder of its own, with a certificate made for the test. One connection at a time, which is all
// a test needs.
class TlsFront
{
public:
    enum class Certificate
    {
        SelfSigned, // for 127.0.0.1, vouched for by no authority
        Trusted,    // for 127.0.0.1, by the tests' authority (TestCertificates::Authority)
        Expired,    // by the tests' authority, ended ten days ago
        OtherHost,  // by the tests' authority, for another address
    };

    explicit TlsFront(Certificate certificate = Certificate::SelfSigned);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // Whether it listens (with openssl's output in Output() when it does not).
    [[nodiscard]] bool Started() const { return m_port > 0; }
    [[nodiscard]] QString Output() const { return m_output; }
    // A file it serves, at path below its root, with its length and type.
    void Put(const QString& path, const QByteArray& content,
             const QByteArray& contentType = "application/octet-stream");
    // https://127.0.0.1:<port>/<path>
    [[nodiscard]] std::string Url(const std::string& path) const;
    // The certificate it presents (PEM).
    [[nodiscard]] QString CertificateFile() const { return m_keys.File("cert.pem"); }

private:
    TestSupport::TempFolder m_keys;
    TestSupport::TempFolder m_root;
    QProcess m_server;
    QString m_output;
    int m_port = 0;
};
