// The TLS seam with OpenSSL. The SSL object talks to the socket through a small BIO of our own, so that every
// wait goes through TSocket (time-outs, cancel) and no write can raise SIGPIPE.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <exception>
#include <mutex>

#include "VornNetTls.h"

namespace vorn::net {

namespace {

// Fits OpenSSL's retry model to a socket that waits. The constructor takes a process-wide context,
// attaches a BIO whose user data is the TImpl, sets the name to verify and runs the handshake.
// Handshake, reads and writes pass through Drive, which repeats an OpenSSL call until it succeeds,
// the stream ends or an error is thrown. The BIO callbacks report "would block" or park an
// exception in Failure, and Drive acts on either once OpenSSL has returned. Socket and wait
// control are held by reference and must outlive the stream.
struct SslCtxFree {
    void operator()(SSL_CTX* A) const noexcept { SSL_CTX_free(A); }
};
struct SslFree {
    void operator()(SSL* A) const noexcept { SSL_free(A); }
};
struct BioMethodFree {
    void operator()(BIO_METHOD* A) const noexcept { BIO_meth_free(A); }
};

// Empties the calling thread's OpenSSL error queue, oldest entry first: two queued errors come out
// as "first; second". Reading removes them, so a second call right after gives "unknown error".
std::wstring OpenSslErrors() {
    std::wstring r;
    while (unsigned long e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (!r.empty()) r += L"; ";
        r += Utf8ToWide(text);
    }
    return r.empty() ? L"unknown error" : r;
}

}  // namespace

struct TTlsStream::TImpl {
    TSocket& Socket;
    const TWaitControl& Wait;
    std::string Host;
    std::unique_ptr<SSL, SslFree> Ssl;
    std::exception_ptr Failure;  // what a BIO callback caught (C code cannot carry exceptions)
    bool CleanEnd = false;        // the last read ended with the peer's close_notify

    TImpl(TSocket& ASocket, const TWaitControl& AWait, std::string AHost)
        : Socket(ASocket), Wait(AWait), Host(std::move(AHost)) {}

    // OpenSSL calls this from inside an SSL call. A negative count from TrySend becomes -1 with
    // the retry flag, which SSL_get_error reports as SSL_ERROR_WANT_WRITE; -1 without the flag is
    // a real failure.
    static int BioWrite(BIO* B, const char* AData, int ALength) {
        auto* self = static_cast<TImpl*>(BIO_get_data(B));
        // A flag left from an earlier call would make a real failure look like one to retry.
        BIO_clear_retry_flags(B);
        try {
            std::ptrdiff_t n = self->Socket.TrySend(AData, static_cast<std::size_t>(ALength));
            if (n < 0) {
                BIO_set_retry_write(B);
                return -1;
            }
            return static_cast<int>(n);
        } catch (...) {
            self->Failure = std::current_exception();
            return -1;
        }
    }

    static int BioRead(BIO* B, char* ABuffer, int ALength) {
        auto* self = static_cast<TImpl*>(BIO_get_data(B));
        BIO_clear_retry_flags(B);
        try {
            std::ptrdiff_t n = self->Socket.TryReceive(ABuffer, static_cast<std::size_t>(ALength));
            if (n < 0) {
                BIO_set_retry_read(B);
                return -1;
            }
            // A 0 goes out without the retry flag, so OpenSSL takes it as the end of the
            // connection and not as a reason to wait.
            return static_cast<int>(n);
        } catch (...) {
            self->Failure = std::current_exception();
            return -1;
        }
    }

    // OpenSSL flushes the BIO after its handshake messages and treats 0 as failure, so flush must
    // answer 1 although nothing is buffered here.
    static long BioCtrl(BIO*, int ACmd, long, void*) { return ACmd == BIO_CTRL_FLUSH ? 1 : 0; }

    static const BIO_METHOD* Method() {
        static std::unique_ptr<BIO_METHOD, BioMethodFree> method;
        static std::once_flag once;
        std::call_once(once, [] {
            method.reset(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vorn socket"));
            if (!method) return;
            BIO_meth_set_write(method.get(), BioWrite);
            BIO_meth_set_read(method.get(), BioRead);
            BIO_meth_set_ctrl(method.get(), BioCtrl);
        });
        return method.get();
    }

    // The context shared by every connection: TLS 1.2 minimum, peer verification with the default trust store.
    static SSL_CTX* Context() {
        static std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
        static std::once_flag once;
        std::call_once(once, [] {
            // Configured in a local and moved to ctx only after the last step, so a context whose
            // trust store failed to load is not handed out; ctx then stays null and the
            // constructor throws.
            std::unique_ptr<SSL_CTX, SslCtxFree> c(SSL_CTX_new(TLS_client_method()));
            if (!c) return;
            SSL_CTX_set_min_proto_version(c.get(), TLS1_2_VERSION);
            // An end without close_notify is told apart from a clean one (EndedCleanly), not ignored.
            SSL_CTX_set_options(c.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
            SSL_CTX_set_verify(c.get(), SSL_VERIFY_PEER, nullptr);
            if (SSL_CTX_set_default_verify_paths(c.get()) != 1) return;
            ctx = std::move(c);
        });
        return ctx.get();
    }

    // Runs one SSL call until it completes, waiting on the socket as OpenSSL asks. Returns the call's result,
    // or 0 when the peer closed the stream (reads).
    template <typename TCall>
    int Drive(TCall ACall, bool AHandshake) {
        while (true) {
            Wait.CheckCancel();
            // SSL_get_error also looks at the thread's error queue, so an old entry would turn a
            // plain wait into SSL_ERROR_SSL.
            ERR_clear_error();
            int r = ACall();
            if (r > 0) return r;
            int e = SSL_get_error(Ssl.get(), r);
            // Must come before the switch, where a parked exception would show up only as a
            // generic OpenSSL failure. The exchange clears Failure, so a later call does not throw
            // it again.
            if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
            switch (e) {
                case SSL_ERROR_WANT_READ:
                    // The direction follows OpenSSL's request and not the caller's operation: a
                    // handshake needs both, and a read may have to send.
                    Socket.Wait(TSocket::TDirection::Read, Wait.ReadTimeout, Wait);
                    break;
                case SSL_ERROR_WANT_WRITE:
                    Socket.Wait(TSocket::TDirection::Write, Wait.ReadTimeout, Wait);
                    break;
                case SSL_ERROR_ZERO_RETURN:
                    // A close_notify before the handshake is complete leaves no usable connection,
                    // so it takes the error path.
                    if (!AHandshake) {
                        CleanEnd = true;
                        return 0;
                    }
                    [[fallthrough]];
                default: {
                    if (AHandshake) {
                        // Looked at before the error queue because it names the cause, where the
                        // queue says only that verification failed.
                        long v = SSL_get_verify_result(Ssl.get());
                        if (v == X509_V_ERR_HOSTNAME_MISMATCH || v == X509_V_ERR_IP_ADDRESS_MISMATCH)
                            throw EVornTlsError(L"The server's certificate does not match the host name \"" +
                                                Utf8ToWide(Host) + L"\"");
                        if (v != X509_V_OK)
                            throw EVornTlsError(L"The server's certificate is not trusted: " +
                                                Utf8ToWide(X509_verify_cert_error_string(v)));
                        throw EVornTlsError(L"TLS handshake failed: " + OpenSslErrors());
                    }
                    // The peer just closed the connection, without close_notify.
                    if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
                    if (e == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                        return 0;
                    throw EVornTlsError(L"TLS connection failed: " + OpenSslErrors());
                }
            }
        }
    }
};

TTlsStream::TTlsStream(TSocket& ASocket, const std::string& AHostName, const TWaitControl& AWait)
    : FImpl(std::make_unique<TImpl>(ASocket, AWait, AHostName)) {
    SSL_CTX* ctx = TImpl::Context();
    const BIO_METHOD* method = TImpl::Method();
    if (!ctx || !method) throw EVornTlsError(L"TLS could not be initialised: " + OpenSslErrors());
    FImpl->Ssl.reset(SSL_new(ctx));
    if (!FImpl->Ssl) throw EVornTlsError(L"TLS could not be initialised: " + OpenSslErrors());
    // Created after the SSL object and handed over below with no throwing step in between, so the
    // raw pointer does not leak.
    BIO* bio = BIO_new(method);
    if (!bio) throw EVornTlsError(L"TLS could not be initialised: " + OpenSslErrors());
    BIO_set_data(bio, FImpl.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(FImpl->Ssl.get(), bio, bio);  // the SSL object owns the BIO from here

    unsigned char ip[16];
    bool isIp = inet_pton(AF_INET, AHostName.c_str(), ip) == 1 || inet_pton(AF_INET6, AHostName.c_str(), ip) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(FImpl->Ssl.get());
    // The host name is matched against the subjectAltName alone: a certificate that names its host only in the
    // subject's common name is refused, as browsers do.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    int ok = isIp ? X509_VERIFY_PARAM_set1_ip_asc(param, AHostName.c_str())
                  : (SSL_set_tlsext_host_name(FImpl->Ssl.get(), AHostName.c_str()) == 1 &&
                     SSL_set1_host(FImpl->Ssl.get(), AHostName.c_str()) == 1);
    if (ok != 1) throw EVornTlsError(L"TLS could not be initialised for host \"" + Utf8ToWide(AHostName) + L"\"");
    SSL* ssl = FImpl->Ssl.get();
    FImpl->Drive([ssl] { return SSL_connect(ssl); }, true);
}

TTlsStream::~TTlsStream() = default;

std::size_t TTlsStream::Read(void* ABuffer, std::size_t ALength) {
    SSL* ssl = FImpl->Ssl.get();
    std::size_t got = 0;
    // SSL_read_ex returns only success or failure, so the byte count comes back through got. A 0
    // from Drive is the end of the stream; CleanEnd tells which kind.
    int r = FImpl->Drive([&] { return SSL_read_ex(ssl, ABuffer, ALength, &got); }, false);
    return r > 0 ? got : 0;
}

void TTlsStream::Write(const void* AData, std::size_t ALength) {
    SSL* ssl = FImpl->Ssl.get();
    const char* p = static_cast<const char*>(AData);
    while (ALength > 0) {
        std::size_t written = 0;
        // p and ALength change only after Drive has returned: OpenSSL wants a repeated write to
        // have the same buffer and length as the attempt that had to wait.
        if (FImpl->Drive([&] { return SSL_write_ex(ssl, p, ALength, &written); }, false) == 0)
            throw EVornTlsError(L"The server closed the TLS connection");
        p += written;
        ALength -= written;
    }
}

bool TTlsStream::EndedCleanly() const { return FImpl->CleanEnd; }

std::wstring TTlsStream::ProtocolName() const {
    switch (SSL_version(FImpl->Ssl.get())) {
        case TLS1_2_VERSION: return L"TLS 1.2";
        case TLS1_3_VERSION: return L"TLS 1.3";
        default: return Utf8ToWide(SSL_get_version(FImpl->Ssl.get()));
    }
}

}  // namespace vorn::net
