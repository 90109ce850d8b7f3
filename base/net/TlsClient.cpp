/*
 * Turns a byte stream into a TLS client session without touching a socket. Start makes the
 * credentials and the first token; Receive then gathers the peer's bytes in `pending_` and passes
 * them to the handshake or to decryption, as `established_` says, for as long as either makes
 * progress. The certificate is checked in the handshake's last step, before `established_` is set,
 * and Encrypt refuses to work until then. The system functions behind all this are loaded once and
 * shared by the connections.
 */
#include "TlsClient.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <wincrypt.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace brimlore {

namespace {

// The system's TLS (Schannel through the SSPI function table) and certificate functions, loaded
// with the process's first TLS connection rather than with the add-in: loading secur32 and
// crypt32 would cost every IDE start more than ten milliseconds, for downloads that seldom use
// TLS. They stay loaded for the process's life: freeing them as the add-in unloads would run
// under the loader lock.
struct SystemTls {
    PSecurityFunctionTableA sspi = nullptr;
    decltype(&::CertFindExtension) CertFindExtension = nullptr;
    decltype(&::CryptDecodeObjectEx) CryptDecodeObjectEx = nullptr;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy = nullptr;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
    bool complete() const {
        return sspi && CertFindExtension && CryptDecodeObjectEx && CertGetCertificateChain &&
               CertVerifyCertificateChainPolicy && CertFreeCertificateChain &&
               CertFreeCertificateContext;
    }
};

// The functions as loaded; what could not be loaded is nullptr.
const SystemTls& LoadedTls() {
    // A local static is initialised once even when threads race here. A failed load is kept too:
    // later calls see the same nullptr and do not try again.
    static const SystemTls tls = [] {
        SystemTls t;
        HMODULE secur32 = ::LoadLibraryA("secur32.dll"), crypt32 = ::LoadLibraryA("crypt32.dll");
        // Leaves `function` at nullptr when the module or the export is missing, which complete()
        // reports later.
        auto find = [](HMODULE module, const char* name, auto& function) {
            using Function = std::remove_reference_t<decltype(function)>;
            if (module)
                function = reinterpret_cast<Function>(
                    reinterpret_cast<void*>(::GetProcAddress(module, name)));
        };
        INIT_SECURITY_INTERFACE_A init = nullptr;
        find(secur32, "InitSecurityInterfaceA", init);
        // Schannel's calls are not looked up one by one: this function answers a table that holds
        // them.
        if (init) t.sspi = init();
        find(crypt32, "CertFindExtension", t.CertFindExtension);
        find(crypt32, "CryptDecodeObjectEx", t.CryptDecodeObjectEx);
        find(crypt32, "CertGetCertificateChain", t.CertGetCertificateChain);
        find(crypt32, "CertVerifyCertificateChainPolicy", t.CertVerifyCertificateChainPolicy);
        find(crypt32, "CertFreeCertificateChain", t.CertFreeCertificateChain);
        find(crypt32, "CertFreeCertificateContext", t.CertFreeCertificateContext);
        return t;
    }();
    return tls;
}

// The functions, all of them; fails with a TlsError when the system lacks any.
const SystemTls& Tls() {
    const SystemTls& tls = LoadedTls();
    if (!tls.complete()) throw TlsError("The system's TLS functions are missing");
    return tls;
}

// Made only once Tls() has answered, so their functions are there.
BRIMLORE_HANDLE_TRAITS(CertContextTraits, PCCERT_CONTEXT, nullptr,
                       LoadedTls().CertFreeCertificateContext(h));
BRIMLORE_HANDLE_TRAITS(CertChainTraits, PCCERT_CHAIN_CONTEXT, nullptr,
                       LoadedTls().CertFreeCertificateChain(h));
BRIMLORE_HANDLE_TRAITS(ContextBufferTraits, void*, nullptr, LoadedTls().sspi->FreeContextBuffer(h));
BRIMLORE_HANDLE_TRAITS(LocalMemoryTraits, void*, nullptr, ::LocalFree(h));
using UniqueContextBuffer = UniqueHandle<ContextBufferTraits>;

// ISC_REQ_ALLOCATE_MEMORY has Schannel allocate each output token, which is why the callers hold
// it in a UniqueContextBuffer. ISC_REQ_MANUAL_CRED_VALIDATION leaves the server's certificate to
// CheckCertificate.
constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                           ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                           ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

constexpr DWORD kIgnoreName = 0x00001000; // SECURITY_FLAG_IGNORE_CERT_CN_INVALID of wininet.h

// The cast keeps the bits of a negative status: -2146893048 becomes 0x80090308.
std::string StatusText(SECURITY_STATUS status) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

[[noreturn]] void Fail(const std::string& what, const std::string& host, SECURITY_STATUS status) {
    throw TlsError(what + " " + host + " (SECURITY_STATUS " + StatusText(status) + ")");
}

bool IsNumericHost(const std::string& host) {
    return host.find_first_not_of("0123456789.") == std::string::npos ||
           host.find(':') != std::string::npos;
}

// Whether the certificate names the numeric address `host` among its subject's alternative
// names.
bool HasIpAddress(PCCERT_CONTEXT certificate, const std::string& host) {
    unsigned char address[16];
    size_t size = 0;
    if (::inet_pton(AF_INET, host.c_str(), address) == 1)
        size = 4;
    else if (::inet_pton(AF_INET6, host.c_str(), address) == 1)
        size = 16;
    else
        return false;
    const CERT_INFO* info = certificate->pCertInfo;
    // Without this extension the answer is no; the subject's common name is not tried instead.
    PCERT_EXTENSION extension =
        Tls().CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!extension) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD length = 0;
    if (!Tls().CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                   extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                                   &names, &length))
        return false;
    // CRYPT_DECODE_ALLOC_FLAG made the decoder allocate `names` with LocalAlloc, so it is freed
    // with LocalFree on either return below.
    UniqueHandle<LocalMemoryTraits> decoded(names);
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The length is compared first, so an IPv4 address never matches part of an IPv6 one and
        // memcmp stays within the entry.
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == size &&
            std::memcmp(entry.IPAddress.pbData, address, size) == 0)
            return true;
    }
    return false;
}

SecBuffer Buffer(unsigned long type, void* data = nullptr, size_t size = 0) {
    return SecBuffer{static_cast<unsigned long>(size), type, data};
}

} // namespace

// The state lasts between calls, so a header or body may be split anywhere. The bytes 22, 3, 3, 0,
// 5 are a header of type 22 with a body of five bytes; those five are skipped and the next byte
// starts a new header.
void TlsRecordScanner::Scan(const char* data, size_t size) {
    while (size > 0) {
        if (bodyLeft_ > 0) {
            size_t n = std::min(bodyLeft_, size);
            bodyLeft_ -= n;
            data += n;
            size -= n;
            continue;
        }
        header_[headerHave_++] = static_cast<unsigned char>(*data++);
        --size;
        if (headerHave_ < kTlsRecordHeader) continue;
        headerHave_ = 0;
        const unsigned type = header_[0], major = header_[1];
        // The length is big-endian: 0x48 0x00 gives 18432, just within the bound, and 0x48 0x01 is
        // refused.
        const size_t length = static_cast<size_t>(header_[3]) << 8 | header_[4];
        if (type < 20 || type > 24 || major != 3) throw TlsError("Not a TLS record");
        if (length > kTlsMaxRecordBody)
            throw TlsError("A TLS record of " + std::to_string(length) +
                           " bytes, more than the protocol allows");
        // For an empty record this is 0, and the next byte is read as a header again.
        bodyLeft_ = length;
    }
}

TlsClient::TlsClient(std::string host, size_t maxHandshakeBytes)
    : host_(std::move(host)), maxHandshakeBytes_(maxHandshakeBytes) {}

TlsClient::~TlsClient() {
    // Either exists only once Tls() has answered.
    if (haveContext_) LoadedTls().sspi->DeleteSecurityContext(&context_);
    if (haveCredentials_) LoadedTls().sspi->FreeCredentialsHandle(&credentials_);
}

// To be called once, before Receive: it fills the handles that the destructor frees and that the
// later steps use.
std::string TlsClient::Start() {
    // The certificate is checked here, by the same calls on every system, not by Schannel.
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    // With no default credentials Schannel does not choose a client certificate of the user by
    // itself; a server that asks for one ends the handshake with an error in Handshake.
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    SECURITY_STATUS status = Tls().sspi->AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
        nullptr, &credentials_, &expiry);
    if (status != SEC_E_OK) Fail("No TLS credentials for", host_, status);
    haveCredentials_ = true;

    SecBuffer out = Buffer(SECBUFFER_TOKEN);
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    // No SNI for a numeric address, which the name extension may not carry.
    std::string name = IsNumericHost(host_) ? "" : host_;
    // No context and no input go in on this first call, so it creates `context_` and the first
    // token. Later calls in Handshake pass the context back.
    status = Tls().sspi->InitializeSecurityContextA(
        &credentials_, nullptr, name.empty() ? nullptr : name.data(), kRequest, 0, 0, nullptr, 0,
        &context_, &outDesc, &attributes, &expiry);
    // Owned before the status is looked at, so the token is freed also when Fail throws.
    UniqueContextBuffer token(out.pvBuffer);
    // The server has not answered yet, so "continue needed" is the only success here.
    if (status != SEC_I_CONTINUE_NEEDED) Fail("Cannot start TLS with", host_, status);
    haveContext_ = true;
    return std::string(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
}

void TlsClient::Receive(const char* data, size_t size, std::string& send, std::string& plain) {
    if (!haveContext_) throw TlsError("TLS not started with " + host_);
    if (peerClosed_) return; // nothing counts after the close
    // Scanned before it is stored: a bad header throws before Schannel gets to see these bytes.
    scanner_.Scan(data, size);
    pending_.append(data, size);
    // One piece of data may hold the end of the handshake and the first application data.
    // Handshake then leaves the rest in `pending_`, and the next turn decrypts it.
    for (bool more = true; more;) {
        if (!established_)
            more = Handshake(send);
        else
            more = Decrypt(plain);
        // Waiting bytes count as well as those taken, so an unfinished message cannot grow past
        // the limit: with a limit of 65536, 60000 taken and 6000 waiting give 66000 and fail. The
        // count is not reset when decryption hands control back to the handshake.
        if (!established_ && handshakeBytes_ + pending_.size() > maxHandshakeBytes_)
            throw TlsError("The TLS handshake with " + host_ + " is larger than the limit (" +
                           std::to_string(handshakeBytes_ + pending_.size()) + " bytes)");
        // Whatever follows the close is dropped, which also ends the loop just below.
        if (peerClosed_) pending_.clear();
        if (pending_.empty()) more = false;
    }
}

bool TlsClient::Handshake(std::string& send) {
    const size_t fed = pending_.size();
    // The empty second buffer is where Schannel reports how many bytes at the end of the input it
    // did not use.
    SecBuffer in[2] = {Buffer(SECBUFFER_TOKEN, pending_.data(), fed), Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out = Buffer(SECBUFFER_TOKEN);
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status =
        Tls().sspi->InitializeSecurityContextA(&credentials_, &context_, nullptr, kRequest, 0, 0,
                                               &inDesc, 0, nullptr, &outDesc, &attributes, &expiry);
    UniqueContextBuffer token(out.pvBuffer);
    // `pending_` stays untouched, so the next Receive appends to it and the whole message is tried
    // again.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (status == SEC_I_INCOMPLETE_CREDENTIALS)
        throw TlsError("The server " + host_ + " asks for a client certificate");
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
        Fail("The TLS handshake failed with", host_, status);
    // Sent on for SEC_E_OK too: the last step may still have a token for the server.
    if (out.pvBuffer && out.cbBuffer)
        send.append(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
    TakeExtra(in[1], fed);
    // Counts what this step used: of 3000 bytes fed with 200 left over, 2800 are added. TakeExtra
    // must have shortened `pending_` before.
    handshakeBytes_ += fed - pending_.size();
    // Without this a step that takes nothing would be repeated forever on the same bytes.
    if (status == SEC_I_CONTINUE_NEEDED && pending_.size() == fed) return false; // needs more
    if (status == SEC_E_OK) {
        // Throws when the certificate is refused, so `established_` stays false and Encrypt keeps
        // refusing.
        CheckCertificate();
        // Encrypt needs these sizes to lay out its records, so they must be there before
        // `established_` is set.
        status = Tls().sspi->QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
        if (status != SEC_E_OK) Fail("No TLS record sizes for", host_, status);
        established_ = true;
    }
    return true;
}

bool TlsClient::Decrypt(std::string& plain) {
    const size_t fed = pending_.size();
    // DecryptMessage works in place and changes the types of these buffers, so the plain text lies
    // inside `pending_` afterwards. The three empty ones give it room to report header, trailer
    // and unused bytes.
    SecBuffer buffers[4] = {Buffer(SECBUFFER_DATA, pending_.data(), fed), Buffer(SECBUFFER_EMPTY),
                            Buffer(SECBUFFER_EMPTY), Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = Tls().sspi->DecryptMessage(&context_, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    // Schannel's answer to the peer's close_notify. Receive clears `pending_` and ignores later
    // data.
    if (status == SEC_I_CONTEXT_EXPIRED) {
        peerClosed_ = true;
        return false;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE)
        Fail("Cannot decrypt what came from", host_, status);
    SecBuffer extra = Buffer(SECBUFFER_EMPTY);
    // The buffers are told apart by type, not by position. The plain text must be copied before
    // TakeExtra erases the bytes it points into.
    for (const SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.pvBuffer && b.cbBuffer)
            plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
        else if (b.BufferType == SECBUFFER_EXTRA)
            extra = b;
    }
    TakeExtra(extra, fed);
    if (pending_.size() == fed) return false; // nothing taken: more must come first
    // A handshake message after the handshake (TLS 1.3's tickets, on some systems): the
    // records that follow go through the handshake call until it has taken them.
    if (status == SEC_I_RENEGOTIATE) established_ = false;
    return true;
}

// The unused bytes are the tail of what was fed, so only their count matters: with 1000 fed and
// 300 extra the first 700 are erased, and without an extra buffer all 1000 are. The minimum keeps
// the subtraction from wrapping below zero.
void TlsClient::TakeExtra(const SecBuffer& extra, size_t fed) {
    size_t keep = extra.BufferType == SECBUFFER_EXTRA ? extra.cbBuffer : 0;
    pending_.erase(0, fed - std::min(keep, fed));
}

void TlsClient::CheckCertificate() {
    PCCERT_CONTEXT remote = nullptr;
    SECURITY_STATUS status =
        Tls().sspi->QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    UniqueHandle<CertContextTraits> certificate(remote);
    if (status != SEC_E_OK || !certificate) Fail("No certificate from", host_, status);

    // A writable array, because the usage list takes non-const strings.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // Only what the server sent and the machine's stores: nothing is fetched from the network
    // (no missing issuer, no revocation list), which no bound of the exchange would cover.
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!Tls().CertGetCertificateChain(HCCE_LOCAL_MACHINE, certificate.get(), nullptr,
                                       certificate.get()->hCertStore, &chainPara,
                                       CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &built))
        throw TlsError("Cannot build the certificate chain of " + host_ + " (error " +
                       std::to_string(::GetLastError()) + ")");
    UniqueHandle<CertChainTraits> chain(built);

    // The reason first, from the chain itself; the policy below decides in any case.
    const DWORD trust = chain.get()->TrustStatus.dwErrorStatus;
    // Tested before the dates, so a certificate that is both untrusted and expired is reported as
    // untrusted.
    if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        throw TlsError("The certificate of " + host_ + " is not trusted");
    if (trust & CERT_TRUST_IS_NOT_TIME_VALID)
        throw TlsError("The certificate of " + host_ + " has expired or is not yet valid");

    // A numeric address is matched against the certificate's IP addresses here: the system's
    // policy takes every name for a DNS name (Wine's compares an address with those alone).
    const bool numeric = IsNumericHost(host_);
    std::wstring name = WideOf(host_, CP_UTF8);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Only the name check is switched off for a numeric address; HasIpAddress takes its place
    // below, while the policy's other checks still apply.
    ssl.fdwChecks = numeric ? kIgnoreName : 0;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    // A true result says only that the check could be made; whether the chain passed is in
    // `verdict.dwError`.
    if (!Tls().CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy,
                                                &verdict))
        throw TlsError("Cannot check the certificate of " + host_);
    HRESULT error = static_cast<HRESULT>(verdict.dwError);
    // Done only when the policy found no error, so an earlier reason is not replaced by the name
    // mismatch.
    if (error == S_OK && numeric && !HasIpAddress(certificate.get(), host_))
        error = CERT_E_CN_NO_MATCH;
    switch (error) {
    case S_OK:
        return;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        throw TlsError("The certificate of " + host_ + " is not trusted");
    case CERT_E_EXPIRED:
        throw TlsError("The certificate of " + host_ + " has expired or is not yet valid");
    case CERT_E_CN_NO_MATCH:
        throw TlsError("The certificate of " + host_ + " is for another name");
    default:
        throw TlsError("The certificate of " + host_ + " fails the check (" + HResultText(error) +
                       ")");
    }
}

// Splits the text into records of at most cbMaximumMessage bytes: if that is 16384, 40000 bytes
// become records of 16384, 16384 and 7232. Empty text gives no record.
std::string TlsClient::Encrypt(const std::string& plain) {
    if (!established_) throw TlsError("TLS is not established with " + host_);
    std::string records;
    for (size_t at = 0; at < plain.size();) {
        size_t n = std::min<size_t>(plain.size() - at, sizes_.cbMaximumMessage);
        // Header, text and trailer lie side by side in one block, as Schannel encrypts the text in
        // place and writes the other two around it.
        std::string record(sizes_.cbHeader + n + sizes_.cbTrailer, '\0');
        record.replace(sizes_.cbHeader, n, plain, at, n);
        SecBuffer buffers[4] = {
            Buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes_.cbHeader),
            Buffer(SECBUFFER_DATA, record.data() + sizes_.cbHeader, n),
            Buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n, sizes_.cbTrailer),
            Buffer(SECBUFFER_EMPTY)};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = Tls().sspi->EncryptMessage(&context_, 0, &desc, 0);
        if (status != SEC_E_OK) Fail("Cannot encrypt for", host_, status);
        // The sizes are read back from the buffers, since EncryptMessage may use less of the
        // trailer than was reserved. Appending `record` whole could send stray bytes.
        for (int i = 0; i < 3; ++i)
            records.append(static_cast<const char*>(buffers[i].pvBuffer), buffers[i].cbBuffer);
        at += n;
    }
    return records;
}

} // namespace brimlore
