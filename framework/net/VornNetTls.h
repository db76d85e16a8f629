// The TLS seam of the HTTP client: a client TLS stream over a connected TSocket. TLS 1.2 or newer only; the
// server's certificate chain is validated against the system's trust store and its name against the host name.
// Schannel on Windows (VornNetTls_win.cpp), OpenSSL elsewhere (VornNetTls_posix.cpp; it honours OpenSSL's
// SSL_CERT_FILE and SSL_CERT_DIR settings, which the tests use to trust their own authority).
#pragma once

#include <memory>
#include <string>

#include "VornNetSocket.h"

namespace vorn::net {

class TTlsStream : public TStream {
public:
    // Performs the handshake; throws EVornTlsError when it fails or the server is not trusted.
    TTlsStream(TSocket& ASocket, const std::string& AHostName, const TWaitControl& AWait);
    ~TTlsStream() override;
    TTlsStream(const TTlsStream&) = delete;
    TTlsStream& operator=(const TTlsStream&) = delete;

    std::size_t Read(void* ABuffer, std::size_t ALength) override;
    void Write(const void* AData, std::size_t ALength) override;
    // After Read answered 0: whether the server ended with TLS's close_notify (false: a bare close of the
    // connection, which may have cut the data short).
    bool EndedCleanly() const override;
    // The negotiated protocol, "TLS 1.2" or "TLS 1.3".
    std::wstring ProtocolName() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace vorn::net
