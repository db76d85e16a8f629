// The TLS seam with Schannel. The handshake runs with manual credential validation: the server's chain is built
// with CertGetCertificateChain against the system's trust store, its trust status checked here (a partial chain
// must not pass), and the SSL policy checks the host name. Doing it ourselves gives the same result on every
// Windows version and under Wine, whose Schannel does not validate certificates at all.
#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "VornNetTls.h"
#include "VornKernelHandles.h"
#include "VornSystemLibraries.h"

namespace vorn::net {

namespace {

// Schannel through the SSPI function table of secur32, which is loaded on the first TLS connection: its start-up
// initialises every security package (Kerberos, NTLM), which a program should not pay for before it is needed.
const SecurityFunctionTableW& Sspi() {
    // The lookup runs once, guarded by C++'s initialisation of local statics. A null result is
    // kept too, so each later call throws without trying again.
    static const SecurityFunctionTableW* table = []() -> const SecurityFunctionTableW* {
        const auto init = syslib::Secur32Dll().InitSecurityInterfaceW;
        return init ? init() : nullptr;
    }();
    if (!table) throw EVornTlsError(L"The security support provider interface (secur32.dll) is not available.");
    return *table;
}

// The certificate chain functions of crypt32, likewise loaded on the first TLS connection.
const syslib::TCrypt32Dll& Crypt() {
    const syslib::TCrypt32Dll& api = syslib::Crypt32Dll();
    // The functions are looked up at run time and may be missing. Testing the whole set here lets
    // callers use the pointers without a null check of their own.
    if (!api.CertGetCertificateChain || !api.CertVerifyCertificateChainPolicy || !api.CertFreeCertificateChain ||
        !api.CertFreeCertificateContext || !api.CertFindExtension)
        throw EVornTlsError(L"The certificate functions (crypt32.dll) are not available.");
    return api;
}

// The cast to unsigned keeps a negative status readable: -2146893019 comes out as 0x80090325.
std::wstring Hex(long AStatus) { return L"0x" + IntToHex(static_cast<unsigned long>(AStatus), 8); }

std::wstring StatusText(SECURITY_STATUS AStatus) {
    std::wstring text = SysErrorMessage(static_cast<std::uint32_t>(AStatus));
    return Hex(AStatus) + (text.empty() ? L"" : L" " + text);
}

// RAII for the SSPI and CryptoAPI handles.
class TCredentials {
public:
    TCredentials() { SecInvalidateHandle(&FHandle); }
    ~TCredentials() {
        // A handle becomes valid only through a successful call on the same table, so Sspi() has
        // already been loaded by then and does not throw out of this destructor.
        if (SecIsValidHandle(&FHandle)) Sspi().FreeCredentialsHandle(&FHandle);
    }
    TCredentials(const TCredentials&) = delete;
    TCredentials& operator=(const TCredentials&) = delete;
    CredHandle* Get() { return &FHandle; }

private:
    CredHandle FHandle;
};

// Owns the security context. It starts as invalid; the first InitializeSecurityContextW call of
// the handshake fills it through Get, and later calls pass the same handle back in.
class TContext {
public:
    TContext() { SecInvalidateHandle(&FHandle); }
    ~TContext() {
        if (SecIsValidHandle(&FHandle)) Sspi().DeleteSecurityContext(&FHandle);
    }
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;
    CtxtHandle* Get() { return &FHandle; }
    bool Valid() const { return SecIsValidHandle(&FHandle); }

private:
    CtxtHandle FHandle;
};

// Owns a token that Schannel allocated because of ISC_REQ_ALLOCATE_MEMORY. Such memory must go
// back through FreeContextBuffer, also when sending the token throws.
struct TContextBuffer {
    void* Data = nullptr;
    ~TContextBuffer() {
        if (Data) Sspi().FreeContextBuffer(Data);
    }
};

struct TCertContext {
    PCCERT_CONTEXT Cert = nullptr;
    ~TCertContext() {
        if (Cert) Crypt().CertFreeCertificateContext(Cert);
    }
};

struct TCertChain {
    PCCERT_CHAIN_CONTEXT Chain = nullptr;
    ~TCertChain() {
        if (Chain) Crypt().CertFreeCertificateChain(Chain);
    }
};

// Joins the texts of the bits that are set: an expired certificate under an unknown root gives "a
// certificate has expired or is not yet valid, the root certificate is not trusted". Bits outside
// the table appear as a hex number only when no listed bit is set.
std::wstring TrustErrorText(DWORD AStatus) {
    struct Bit {
        DWORD Flag;
        const wchar_t* Text;
    };
    static const Bit bits[] = {
        {CERT_TRUST_IS_NOT_TIME_VALID, L"a certificate has expired or is not yet valid"},
        {CERT_TRUST_IS_REVOKED, L"a certificate is revoked"},
        {CERT_TRUST_IS_NOT_SIGNATURE_VALID, L"a signature is not valid"},
        {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, L"a certificate is not valid for server authentication"},
        {CERT_TRUST_IS_UNTRUSTED_ROOT, L"the root certificate is not trusted"},
        {CERT_TRUST_IS_CYCLIC, L"the chain is cyclic"},
        {CERT_TRUST_IS_PARTIAL_CHAIN, L"the issuer of a certificate is unknown (partial chain)"},
        {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, L"basic constraints are not valid"},
        {CERT_TRUST_INVALID_NAME_CONSTRAINTS, L"name constraints are not valid"},
    };
    std::wstring r;
    for (const auto& b : bits)
        if (AStatus & b.Flag) r += (r.empty() ? L"" : L", ") + std::wstring(b.Text);
    return r.empty() ? L"trust error " + Hex(static_cast<long>(AStatus)) : r;
}

// Used by both calls in Handshake. ISC_REQ_ALLOCATE_MEMORY is why the output buffers start as
// null, and ISC_REQ_EXTENDED_ERROR asks for an alert token when the handshake fails.
constexpr DWORD RequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                               ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_MANUAL_CRED_VALIDATION;
// Caps the growth of In. From 65,536 bytes it can double four times to 1,048,576; if that is full
// as well and more is needed, ReceiveMore throws.
constexpr std::size_t MaxHandshakeBuffer = 1 << 20;

}  // namespace

// Holds the connection's state between calls. Ciphertext gathers in In, Decrypt moves one record's
// content to Plain, and Read hands it out from there. Members are destroyed in reverse order, so
// the security context goes before the credentials it was made from.
struct TTlsStream::TImpl {
    TSocket& Socket;
    const TWaitControl& Wait;
    std::wstring Host;
    TCredentials Credentials;
    TContext Context;
    // Filled at the end of the constructor, since Schannel knows the sizes only after the
    // handshake. Write lays out its records by them.
    SecPkgContext_StreamSizes Sizes{};
    DWORD Protocol = 0;
    std::vector<char> In;  // received, not yet decrypted
    // The first InLength bytes of In are valid; In.size() is only the room available.
    std::size_t InLength = 0;
    std::vector<char> Plain;  // decrypted, not yet delivered
    // Next byte of Plain to deliver. Equal to Plain.size() means that nothing is left and Decrypt
    // may replace the content.
    std::size_t PlainPos = 0;
    bool Eof = false;
    bool CleanEnd = false;  // the end came with the peer's close_notify

    TImpl(TSocket& ASocket, const TWaitControl& AWait, std::wstring AHost)
        : Socket(ASocket), Wait(AWait), Host(std::move(AHost)), In(64 * 1024) {}

    void Acquire() {
        // TLS 1.2 and 1.3; systems whose Schannel does not know 1.3 refuse the pair, then 1.2 alone.
        for (DWORD protocols : {DWORD(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT), DWORD(SP_PROT_TLS1_2_CLIENT)}) {
            SCHANNEL_CRED cred{};
            cred.dwVersion = SCHANNEL_CRED_VERSION;
            cred.grbitEnabledProtocols = protocols;
            cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
            TimeStamp expiry;
            SECURITY_STATUS s = Sspi().AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                                          SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
                                                          Credentials.Get(), &expiry);
            // A refusal of the pair goes on to the second round; only a failure of TLS 1.2 alone
            // is reported.
            if (s == SEC_E_OK) return;
            if (protocols == SP_PROT_TLS1_2_CLIENT)
                throw EVornTlsError(L"TLS credentials could not be acquired: " + StatusText(s));
        }
    }

    // Receives more ciphertext behind what In holds.
    bool ReceiveMore() {
        // Resizing can move the buffer, so pointers into In do not survive this call. Handshake
        // and Decrypt therefore build their SecBuffers anew on each attempt.
        if (InLength == In.size()) {
            if (In.size() >= MaxHandshakeBuffer) throw EVornTlsError(L"TLS record too large");
            In.resize(In.size() * 2);
        }
        std::size_t n = Socket.Receive(In.data() + InLength, In.size() - InLength, Wait);
        InLength += n;
        return n > 0;
    }

    void SendToken(const SecBuffer& AToken) {
        if (AToken.cbBuffer > 0 && AToken.pvBuffer) Socket.SendAll(AToken.pvBuffer, AToken.cbBuffer, Wait);
    }

    // Keeps only the unprocessed tail that Schannel reported as SECBUFFER_EXTRA.
    void KeepExtra(const SecBuffer& AExtra) {
        // The unprocessed bytes are the last ones in the buffer, so their place follows from the
        // length: with 500 bytes held and 120 extra, bytes 380 to 499 move to the front. The
        // ranges may overlap, hence memmove. Without an extra buffer the input was used up
        // entirely.
        if (AExtra.BufferType == SECBUFFER_EXTRA && AExtra.cbBuffer > 0 && AExtra.cbBuffer <= InLength) {
            std::memmove(In.data(), In.data() + (InLength - AExtra.cbBuffer), AExtra.cbBuffer);
            InLength = AExtra.cbBuffer;
        } else {
            InLength = 0;
        }
    }

    // The handshake (initial, or a renegotiation/post-handshake message when AInitial is false).
    void Handshake(bool AInitial) {
        wchar_t* target = const_cast<wchar_t*>(Host.c_str());
        // Lets the call with AInitial false enter the loop directly; there the context exists and
        // the message to process has come from the server.
        SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
        if (AInitial) {
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            ULONG attrs = 0;
            status = Sspi().InitializeSecurityContextW(Credentials.Get(), nullptr, target, RequestFlags, 0, 0, nullptr, 0,
                                                Context.Get(), &outDesc, &attrs, nullptr);
            TContextBuffer hold{out.pvBuffer};
            if (status != SEC_I_CONTINUE_NEEDED) throw EVornTlsError(L"TLS handshake failed: " + StatusText(status));
            SendToken(out);
        }
        // After Decrypt, the handshake message may already be in In. Waiting for more then could
        // block on a server that is itself waiting for the answer.
        bool needData = AInitial || InLength == 0;
        while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
               status == SEC_I_INCOMPLETE_CREDENTIALS) {
            Wait.CheckCancel();
            if (needData || InLength == 0) {
                if (!ReceiveMore()) throw EVornTlsError(L"The server closed the connection during the TLS handshake");
            }
            // Schannel turns the empty second buffer into SECBUFFER_EXTRA when it did not use all
            // the input; KeepExtra reads it below.
            SecBuffer in[2] = {{static_cast<ULONG>(InLength), SECBUFFER_TOKEN, In.data()}, {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
            ULONG attrs = 0;
            status = Sspi().InitializeSecurityContextW(Credentials.Get(), Context.Get(), target, RequestFlags, 0, 0, &inDesc,
                                                0, nullptr, &outDesc, &attrs, nullptr);
            TContextBuffer hold{out[0].pvBuffer};
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                // Nothing was consumed, so In stays as it is and the next round appends to it.
                // Going on to KeepExtra would drop the partial message.
                needData = true;
                continue;
            }
            if (status == SEC_I_INCOMPLETE_CREDENTIALS)
                throw EVornTlsError(L"TLS handshake failed: the server asks for a client certificate");
            // The token goes out before the failure is thrown, because on an extended error it
            // holds the alert that tells the server why.
            if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || (FAILED(status) && (attrs & ISC_RET_EXTENDED_ERROR)))
                SendToken(out[0]);
            if (FAILED(status)) throw EVornTlsError(L"TLS handshake failed: " + StatusText(status));
            // On the last round the extra bytes can already be application data that arrived with
            // the server's final message. They stay in In for the first Decrypt.
            KeepExtra(in[1]);
            needData = InLength == 0;
        }
        if (status != SEC_E_OK) throw EVornTlsError(L"TLS handshake failed: " + StatusText(status));
    }

    // Records the negotiated protocol and accepts only 1.2 or 1.3, which lets ProtocolName choose
    // between just two names.
    void CheckProtocol() {
        SecPkgContext_ConnectionInfo info{};
        SECURITY_STATUS s = Sspi().QueryContextAttributesW(Context.Get(), SECPKG_ATTR_CONNECTION_INFO, &info);
        if (s != SEC_E_OK) throw EVornTlsError(L"The TLS connection could not be queried: " + StatusText(s));
        Protocol = info.dwProtocol;
        if (!(Protocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)))
            throw EVornTlsError(L"The server negotiated a TLS version older than 1.2");
    }

    // With manual validation Schannel accepts the certificate unseen, so the decision falls here.
    // The constructor calls this before it returns, and thus before the caller can send
    // application data. Each failed check throws.
    void CheckCertificate() {
        TCertContext remote;
        SECURITY_STATUS s = Sspi().QueryContextAttributesW(Context.Get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote.Cert);
        if (s != SEC_E_OK || !remote.Cert) throw EVornTlsError(L"The server sent no certificate");
        // With USAGE_MATCH_TYPE_OR one of these three usages is enough; the two older ones are the
        // server gated crypto identifiers.
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                          const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
        para.RequestedUsage.Usage.cUsageIdentifier = 3;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        TCertChain chain;
        // The certificate's own store is passed along because it holds the intermediate
        // certificates the server sent, which may be needed to reach a root.
        if (!Crypt().CertGetCertificateChain(nullptr, remote.Cert, nullptr, remote.Cert->hCertStore, &para, 0, nullptr,
                                     &chain.Chain))
            throw EVornTlsError(L"The server's certificate chain could not be built: " +
                                SysErrorMessage(GetLastError()));
        // A certificate that names its host only in the subject's common name is refused, as browsers do: the host
        // name is matched against the subjectAltName alone.
        const CERT_INFO* info = remote.Cert->pCertInfo;
        if (!Crypt().CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension))
            throw EVornTlsError(L"The server's certificate does not match the host name \"" + Host +
                                L"\": it names no host in a subjectAltName");
        // CertGetCertificateChain also succeeds for a chain that is not trusted; the verdict is
        // only in this status. It is tested before the policy call, so these errors get the
        // detailed text.
        DWORD trust = chain.Chain->TrustStatus.dwErrorStatus;
        if (trust != CERT_TRUST_NO_ERROR)
            throw EVornTlsError(L"The server's certificate is not trusted: " + TrustErrorText(trust));
        HTTPSPolicyCallbackData https{};
        https.cbStruct = sizeof https;
        https.dwAuthType = AUTHTYPE_SERVER;
        https.pwszServerName = const_cast<wchar_t*>(Host.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &https;
        CERT_CHAIN_POLICY_STATUS result{};
        result.cbSize = sizeof result;
        // The return value says only whether the check could be carried out. The verdict is in
        // result.dwError, where a name mismatch gets a message of its own.
        if (!Crypt().CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.Chain, &policy, &result))
            throw EVornTlsError(L"The server's certificate could not be checked: " + SysErrorMessage(GetLastError()));
        if (result.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
            throw EVornTlsError(L"The server's certificate does not match the host name \"" + Host + L"\"");
        if (result.dwError != 0)
            throw EVornTlsError(L"The server's certificate is not trusted: " +
                                StatusText(static_cast<SECURITY_STATUS>(result.dwError)));
    }

    // Decrypts what In holds into Plain. False when a whole record is not there yet.
    bool Decrypt() {
        if (InLength == 0) return false;
        // DecryptMessage works in place and needs four buffers. It rewrites their types to
        // describe header, data, trailer and any bytes of the next record, so the loop below
        // searches by type and not by position.
        SecBuffer bufs[4] = {{static_cast<ULONG>(InLength), SECBUFFER_DATA, In.data()},
                             {0, SECBUFFER_EMPTY, nullptr},
                             {0, SECBUFFER_EMPTY, nullptr},
                             {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
        SECURITY_STATUS s = Sspi().DecryptMessage(Context.Get(), &desc, 0, nullptr);
        // In is left alone, so the caller can append more bytes and try the same record again.
        if (s == SEC_E_INCOMPLETE_MESSAGE) return false;
        if (s != SEC_E_OK && s != SEC_I_CONTEXT_EXPIRED && s != SEC_I_RENEGOTIATE)
            throw EVornTlsError(L"TLS decryption failed: " + StatusText(s));
        const SecBuffer* data = nullptr;
        const SecBuffer* extra = nullptr;
        for (const auto& b : bufs) {
            if (b.BufferType == SECBUFFER_DATA && !data) data = &b;
            if (b.BufferType == SECBUFFER_EXTRA && !extra) extra = &b;
        }
        Plain.clear();
        PlainPos = 0;
        // data points into In, so the copy must be made before KeepExtra moves the next bytes over
        // it.
        if (data && data->cbBuffer > 0) {
            const char* p = static_cast<const char*>(data->pvBuffer);
            Plain.assign(p, p + data->cbBuffer);
        }
        SecBuffer none{0, SECBUFFER_EMPTY, nullptr};
        KeepExtra(extra ? *extra : none);
        if (s == SEC_I_CONTEXT_EXPIRED) {
            Eof = true;
            CleanEnd = true;
        } else if (s == SEC_I_RENEGOTIATE) {
            // KeepExtra has already put the handshake message at the front of In, where Handshake
            // looks for its input. Plain is not touched by it and is delivered afterwards.
            Handshake(false);
        } else if (Plain.empty() && InLength == 0) {
            // Wine reports the peer's close_notify as an empty record rather than SEC_I_CONTEXT_EXPIRED.
            Eof = true;
            CleanEnd = true;
        }
        // True means that a record was processed, not that there is plaintext: Plain may be empty,
        // and Read then goes round again.
        return true;
    }
};

TTlsStream::TTlsStream(TSocket& ASocket, const std::string& AHostName, const TWaitControl& AWait)
    : FImpl(std::make_unique<TImpl>(ASocket, AWait, Utf8ToWide(AHostName))) {
    // The order is fixed: the handshake needs the credentials, and protocol, certificate and
    // stream sizes can be queried only from the finished context.
    FImpl->Acquire();
    FImpl->Handshake(true);
    FImpl->CheckProtocol();
    FImpl->CheckCertificate();
    SECURITY_STATUS s = Sspi().QueryContextAttributesW(FImpl->Context.Get(), SECPKG_ATTR_STREAM_SIZES, &FImpl->Sizes);
    if (s != SEC_E_OK) throw EVornTlsError(L"The TLS connection could not be queried: " + StatusText(s));
}

TTlsStream::~TTlsStream() = default;

std::size_t TTlsStream::Read(void* ABuffer, std::size_t ALength) {
    TImpl& t = *FImpl;
    while (t.PlainPos == t.Plain.size()) {
        // Tested only when Plain is used up, so data decrypted together with the end of the stream
        // is still delivered first.
        if (t.Eof) return 0;
        // What is already in In is tried before the socket. One receive can bring several records,
        // and waiting for more while a whole one is at hand could block for nothing.
        if (!t.Decrypt()) {
            if (!t.ReceiveMore()) {
                t.Eof = true;  // the peer closed the connection; the HTTP layer decides whether that was early
                return 0;
            }
        }
    }
    // Never more than the rest of one record: with 1000 bytes in Plain and requests of 300, four
    // calls return 300, 300, 300 and 100.
    std::size_t n = std::min(ALength, t.Plain.size() - t.PlainPos);
    std::memcpy(ABuffer, t.Plain.data() + t.PlainPos, n);
    t.PlainPos += n;
    return n;
}

void TTlsStream::Write(const void* AData, std::size_t ALength) {
    TImpl& t = *FImpl;
    const char* p = static_cast<const char*>(AData);
    // One buffer with room for the largest record, reused for each piece.
    std::vector<char> record(t.Sizes.cbHeader + t.Sizes.cbMaximumMessage + t.Sizes.cbTrailer);
    while (ALength > 0) {
        // A record takes at most cbMaximumMessage bytes. If that is 16,384, a write of 40,000 goes
        // out as 16,384, 16,384 and 7,232.
        std::size_t n = std::min<std::size_t>(ALength, t.Sizes.cbMaximumMessage);
        std::memcpy(record.data() + t.Sizes.cbHeader, p, n);
        // Encryption is in place, so header, data and trailer lie next to each other. The trailer
        // starts right behind the n data bytes, also in a short last record, which lets the whole
        // be sent as one block.
        SecBuffer bufs[4] = {{t.Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                             {static_cast<ULONG>(n), SECBUFFER_DATA, record.data() + t.Sizes.cbHeader},
                             {t.Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + t.Sizes.cbHeader + n},
                             {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
        SECURITY_STATUS s = Sspi().EncryptMessage(t.Context.Get(), 0, &desc, 0);
        if (s != SEC_E_OK) throw EVornTlsError(L"TLS encryption failed: " + StatusText(s));
        // The lengths are read back from the buffers because EncryptMessage can make the trailer
        // shorter than cbTrailer.
        t.Socket.SendAll(record.data(), bufs[0].cbBuffer + bufs[1].cbBuffer + bufs[2].cbBuffer, t.Wait);
        p += n;
        ALength -= n;
    }
}

bool TTlsStream::EndedCleanly() const { return FImpl->CleanEnd; }

std::wstring TTlsStream::ProtocolName() const {
    // CheckProtocol has ruled out anything older, so a connection without the 1.3 bit is TLS 1.2.
    return (FImpl->Protocol & SP_PROT_TLS1_3_CLIENT) ? L"TLS 1.3" : L"TLS 1.2";
}

}  // namespace vorn::net
