#include "TlsClient.h"
#include "TlsCertificatePolicy.h"
#include "base/UniqueHandle.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brimlore {

namespace {

// ISC_REQ_ALLOCATE_MEMORY has Schannel allocate each output token, which is why the callers hold
// it in a UniqueContextBuffer. ISC_REQ_MANUAL_CRED_VALIDATION leaves the server's certificate to
// CheckCertificate.
constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                           ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                           ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

constexpr int kMostIdleSteps = 8;

// The cast keeps the bits of a negative status: -2146893048 becomes 0x80090308.
std::string StatusText(SECURITY_STATUS status) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

SecBuffer Buffer(unsigned long type, void* data = nullptr, size_t size = 0) {
    return SecBuffer{static_cast<unsigned long>(size), type, data};
}

std::string BytesOf(const SecBuffer& b) {
    return b.pvBuffer && b.cbBuffer ? std::string(static_cast<const char*>(b.pvBuffer), b.cbBuffer)
                                    : std::string();
}

} // namespace

TlsClient::TlsClient(std::string host, size_t maxHandshakeBytes, const TlsFunctions& tls)
    : host_(std::move(host)), maxHandshakeBytes_(maxHandshakeBytes), tls_(tls),
      target_(IsNumericHost(host_) ? "" : host_), request_(kRequest) {}

char* TlsClient::TargetName() {
    return target_.empty() ? nullptr : target_.data();
}

TlsClient::~TlsClient() {
    if (haveContext_) tls_.DeleteSecurityContext(&context_);
    if (haveCredentials_) tls_.FreeCredentialsHandle(&credentials_);
}

void TlsClient::Fail(const std::string& what, SECURITY_STATUS status) {
    throw TlsError(what + " " + host_ + " (SECURITY_STATUS " + StatusText(status) + ")");
}

std::string TlsClient::Start() {
    // The certificate is checked here, by the same calls on every system, not by Schannel;
    // no client certificate is ever offered.
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    SECURITY_STATUS status = tls_.AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
        nullptr, &credentials_, &expiry);
    if (status != SEC_E_OK) Fail("No TLS credentials for", status);
    haveCredentials_ = true;

    SecBuffer out = Buffer(SECBUFFER_TOKEN);
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    status = tls_.InitializeSecurityContextA(&credentials_, nullptr, TargetName(), request_, 0, 0,
                                             nullptr, 0, &context_, &outDesc, &attributes, &expiry);
    ContextBuffer token(tls_, out.pvBuffer);
    if (status != SEC_I_CONTINUE_NEEDED) Fail("Cannot start TLS with", status);
    haveContext_ = true;
    return BytesOf(out);
}

void TlsClient::Receive(const char* data, size_t size, std::string& send, std::string& plain) {
    if (!haveContext_ || failed_) throw TlsError("TLS not started with " + host_);
    if (peerClosed_) return; // nothing counts after the close
    try {
        scanner_.Scan(data, size);
        pending_.append(data, size);
        Pump(send, plain);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void TlsClient::Pump(std::string& send, std::string& plain) {
    // Steps that take no byte (a retry, a handshake message left for the handshake call) come
    // one or two in a row; more means a package that would go round for ever.
    size_t before = pending_.size();
    for (int idle = 0;; idle = pending_.size() == before ? idle + 1 : 0) {
        if (idle > kMostIdleSteps)
            throw TlsError("The system's TLS takes nothing of what came from " + host_);
        before = pending_.size();
        bool more = false;
        switch (phase_) {
        case Phase::Handshake:
            more = Handshake(send);
            break;
        case Phase::Open:
            more = Decrypt(plain);
            break;
        case Phase::Closed:
            pending_.clear();
            return;
        }
        if (phase_ == Phase::Handshake) {
            const size_t spent =
                (established_ ? laterHandshakeBytes_ : handshakeBytes_) + pending_.size();
            if (spent > maxHandshakeBytes_)
                throw TlsError("The TLS handshake with " + host_ + " is larger than the limit (" +
                               std::to_string(spent) + " bytes)");
        }
        if (!more) return;
    }
}

bool TlsClient::Handshake(std::string& send) {
    const bool now = std::exchange(callNow_, false);
    const bool firstAfterRenegotiate = std::exchange(renegotiate_, false);
    if (pending_.empty() && !now) return false;
    const size_t fed = pending_.size();
    SecBuffer in[2] = {Buffer(SECBUFFER_TOKEN, fed ? pending_.data() : nullptr, fed),
                       Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[2] = {Buffer(SECBUFFER_TOKEN), Buffer(SECBUFFER_ALERT)};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 2, out};
    ULONG attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status =
        tls_.InitializeSecurityContextA(&credentials_, &context_, TargetName(), request_, 0, 0,
                                        &inDesc, 0, nullptr, &outDesc, &attributes, &expiry);
    ContextBuffer token(tls_, out[0].pvBuffer), alert(tls_, out[1].pvBuffer);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        // A package that needs more bytes for the first call after SEC_I_RENEGOTIATE declines
        // to renegotiate (Wine's does so for a TLS 1.2 hello request, which a client may
        // ignore): what comes is decrypted again, its first records among it.
        if (!firstAfterRenegotiate) return false;
        phase_ = Phase::Open;
        return true;
    }
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
        // The server asks for a client certificate, perhaps as an option: once more with the
        // same bytes, telling Schannel to go on without one.
        if (request_ & ISC_REQ_USE_SUPPLIED_CREDS)
            throw TlsError("The server " + host_ + " asks for a client certificate");
        request_ |= ISC_REQ_USE_SUPPLIED_CREDS;
        callNow_ = true;
        return true;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
        // What Schannel made for the peer on a failure is the alert that tells it why.
        alert_ = BytesOf(out[0]);
        if (alert_.empty()) alert_ = BytesOf(out[1]);
        Fail("The TLS handshake failed with", status);
    }
    send += BytesOf(out[0]);
    TakeExtra(in[1], fed);
    (established_ ? laterHandshakeBytes_ : handshakeBytes_) += fed - pending_.size();
    if (status == SEC_E_OK) {
        HandshakeDone();
        return true;
    }
    return pending_.size() != fed; // the rest of a record that was taken, or more to come
}

void TlsClient::HandshakeDone() {
    // Checked after every handshake: one the peer asks for later may bring another certificate.
    PCCERT_CONTEXT remote = nullptr;
    SECURITY_STATUS status =
        tls_.QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    if (status != SEC_E_OK || !remote) Fail("No certificate from", status);
    {
        ScopeGuard free([this, remote] { tls_.CertFreeCertificateContext(remote); });
        CheckServerCertificate(tls_, remote, host_);
    }
    status = tls_.QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK) Fail("No TLS record sizes for", status);
    established_ = true;
    laterHandshakeBytes_ = 0;
    phase_ = Phase::Open;
}

bool TlsClient::Decrypt(std::string& plain) {
    if (pending_.empty()) return false;
    const size_t fed = pending_.size();
    SecBuffer buffers[4] = {Buffer(SECBUFFER_DATA, pending_.data(), fed), Buffer(SECBUFFER_EMPTY),
                            Buffer(SECBUFFER_EMPTY), Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = tls_.DecryptMessage(&context_, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED)
        Fail("Cannot decrypt what came from", status);
    // Data may come with a handshake message or the close, decrypted before either.
    SecBuffer extra = Buffer(SECBUFFER_EMPTY);
    for (const SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA)
            plain += BytesOf(b);
        else if (b.BufferType == SECBUFFER_EXTRA)
            extra = b;
    }
    TakeExtra(extra, fed);
    if (status == SEC_I_CONTEXT_EXPIRED) {
        peerClosed_ = true;
        phase_ = Phase::Closed;
        return false;
    }
    if (status == SEC_I_RENEGOTIATE) {
        // A handshake message after the handshake: the handshake call takes what is left (the
        // message itself, or nothing) at once, and until it is done the records after it.
        phase_ = Phase::Handshake;
        callNow_ = renegotiate_ = true;
        return true;
    }
    return pending_.size() != fed;
}

// The unused bytes are the tail of what was fed, so only their count matters: with 1000 fed and
// 300 extra the first 700 are erased, and without an extra buffer all 1000 are. The minimum keeps
// the subtraction from wrapping below zero.
void TlsClient::TakeExtra(const SecBuffer& extra, size_t fed) {
    size_t keep = extra.BufferType == SECBUFFER_EXTRA ? extra.cbBuffer : 0;
    pending_.erase(0, fed - std::min(keep, fed));
}

std::string TlsClient::Encrypt(const std::string& plain) {
    if (!established_ || failed_) throw TlsError("TLS is not established with " + host_);
    std::string records;
    for (size_t at = 0; at < plain.size();) {
        size_t n = std::min<size_t>(plain.size() - at, sizes_.cbMaximumMessage);
        std::string record(sizes_.cbHeader + n + sizes_.cbTrailer, '\0');
        record.replace(sizes_.cbHeader, n, plain, at, n);
        SecBuffer buffers[4] = {
            Buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes_.cbHeader),
            Buffer(SECBUFFER_DATA, record.data() + sizes_.cbHeader, n),
            Buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n, sizes_.cbTrailer),
            Buffer(SECBUFFER_EMPTY)};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = tls_.EncryptMessage(&context_, 0, &desc, 0);
        if (status != SEC_E_OK) Fail("Cannot encrypt for", status);
        for (int i = 0; i < 3; ++i)
            records.append(static_cast<const char*>(buffers[i].pvBuffer), buffers[i].cbBuffer);
        at += n;
    }
    return records;
}

std::string TlsClient::Closing() noexcept {
    if (!haveContext_ || std::exchange(closing_, true)) return {};
    try {
        if (failed_) return std::exchange(alert_, {});
        if (!established_) return {};
        DWORD shutdown = SCHANNEL_SHUTDOWN;
        SecBuffer control = Buffer(SECBUFFER_TOKEN, &shutdown, sizeof shutdown);
        SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
        if (tls_.ApplyControlToken(&context_, &controlDesc) != SEC_E_OK) return {};
        SecBuffer out = Buffer(SECBUFFER_TOKEN);
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        ULONG attributes = 0;
        TimeStamp expiry;
        SECURITY_STATUS status =
            tls_.InitializeSecurityContextA(&credentials_, &context_, TargetName(), request_, 0, 0,
                                            nullptr, 0, nullptr, &outDesc, &attributes, &expiry);
        ContextBuffer token(tls_, out.pvBuffer);
        if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED) return {};
        return BytesOf(out);
    } catch (...) {
        return {};
    }
}

} // namespace brimlore
