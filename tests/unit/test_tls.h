// TLS for the tests: a certificate authority of the test's own, made afresh for every run, and a
// loopback HTTPS server whose certificate it signed. Nothing on the machine trusts that authority.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovix::test {

// These deleters hand OpenSSL objects back to OpenSSL's own free functions, so that the owning
// pointers release them on every path, exceptions included.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
// Drops one reference; an SSL made from the context holds another until it is freed.
struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// Takes the extension's value in OpenSSL's text form. For "hash" and "keyid" the value is worked
// out from the certificates in the context, so the subject's public key and the issuer's key
// identifier must be set before the call.
inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("bad certificate extension");
    // Adds a copy at the end of the list, so the extension made here is still owned here and is
    // freed next.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `name`, signed by `issuer` (with `issuer_key`), or by itself.
inline Certificate make_certificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key,
                                    const char* alt_names) {
    // Shared by all certificates of the process, so an authority and the certificates it signs
    // never carry the same number.
    static std::atomic<long> serial{1};
    Certificate cert(X509_new());
    X509* x = cert.get();
    // Versions count from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Starts an hour back, so a small clock difference does not make the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // Without an issuer the certificate is its own signer. Its subject name is already set above,
    // so issuer and subject come out the same.
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    // The authority gets the right to sign and a key identifier, which "keyid" below copies into
    // the certificates it signs. alt_names is read only in the other branch, so it may be null for
    // an authority.
    if (!issuer) {
        add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(x, signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(x, signer, NID_ext_key_usage, "serverAuth");
        add_extension(x, signer, NID_subject_alt_name, alt_names);
        add_extension(x, signer, NID_authority_key_identifier, "keyid");
    }
    // Comes last because the signature covers everything set above; a later change would break it.
    if (X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign a certificate");
    return cert;
}

inline std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// An HTTPS server on 127.0.0.1, for the names 127.0.0.1 and tls.tovix.invalid. Connections are
// served one after another; every request gets the handler's status line and body.
class TlsServer {
public:
    using Handler = std::function<std::string(const std::string& head)>;  // the whole answer

    // Sets up the authority, then the server's certificate, the context and the listener. The
    // thread starts last, since serve uses the members prepared before it.
    explicit TlsServer(Handler handler) : m_handler(std::move(handler)) {
        // A client that drops the handshake must not end the test process as it writes.
        ::signal(SIGPIPE, SIG_IGN);
        m_ca_key.reset(EVP_EC_gen("P-256"));
        m_ca = make_certificate(m_ca_key.get(), "tovix test authority", nullptr, nullptr, nullptr);
        m_key.reset(EVP_EC_gen("P-256"));
        // The address is given as an IP entry because clients check an address against those, not
        // against DNS names.
        m_cert = make_certificate(m_key.get(), "127.0.0.1", m_ca.get(), m_ca_key.get(),
                                  "IP:127.0.0.1,DNS:tls.tovix.invalid");
        m_ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!m_ctx || SSL_CTX_use_certificate(m_ctx.get(), m_cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(m_ctx.get(), m_key.get()) != 1) {
            throw std::runtime_error("cannot set up the TLS server");
        }

        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which lets the kernel choose a free one; getsockname then tells
        // which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0) {
            throw std::runtime_error("cannot listen on the loopback interface");
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown makes a waiting accept4 fail, which ends serve. The listener is closed only
    // after the join, so the thread never uses a descriptor number that has been given out again.
    ~TlsServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    // Gives the authority's certificate, not the server's: a client must be told to trust this one
    // for the handshake to succeed.
    std::string ca_pem() const { return pem_of(m_ca.get()); }
    int handshakes() const { return m_handshakes; }  // completed ones
    int requests() const { return m_requests; }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            SSL* ssl = SSL_new(m_ctx.get());
            SSL_set_fd(ssl, fd);
            // A client that refuses the certificate fails here; it is not counted, and the loop
            // goes on to the next connection.
            if (SSL_accept(ssl) == 1) {
                ++m_handshakes;
                std::string head;
                char buffer[4096];
                // The head may arrive in pieces, and its closing blank line may be split between
                // two reads, so the whole text gathered so far is searched.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) break;
                    head.append(buffer, static_cast<std::size_t>(n));
                }
                // The loop also ends when the client leaves early; a head without its blank line
                // is neither counted nor answered.
                if (head.find("\r\n\r\n") != std::string::npos) {
                    // Counted before the handler runs, so a handler that asks for requests() finds
                    // its own request included.
                    ++m_requests;
                    const std::string answer = m_handler(head);
                    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                }
                // Tells the client that the answer ended on purpose; each connection carries one
                // answer and is then closed.
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            // OpenSSL keeps errors in a queue for each thread, and those of a failed connection
            // would otherwise linger into the next.
            ERR_clear_error();
            ::close(fd);
        }
    }

    // Runs on the server's thread, so anything it shares with the test needs synchronisation.
    Handler m_handler;
    Key m_ca_key, m_key;
    Certificate m_ca, m_cert;
    std::unique_ptr<SSL_CTX, CtxFree> m_ctx;
    int m_listener = -1;
    int m_port = 0;
    // Written by the server's thread and read by the test's, hence atomic.
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace tovix::test
