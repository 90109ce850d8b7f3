// The system's TLS as the TLS client calls it: Schannel through SSPI and the certificate chain
// functions of crypt32, all through one table, so that a test can put scripted answers in the
// system's place.
#pragma once

#include "base/Errors.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

namespace brimlore {

// The TLS connection failed: a certificate that is untrusted, expired or for another name, a
// record longer than the protocol allows, a handshake over its byte bound, or any other error
// of the protocol or the system's TLS.
class TlsError : public AddinError {
  public:
    using AddinError::AddinError;
};

// Every call the TLS client makes, with the system's signatures.
struct TlsFunctions {
    decltype(SecurityFunctionTableA::AcquireCredentialsHandleA) AcquireCredentialsHandleA;
    decltype(SecurityFunctionTableA::FreeCredentialsHandle) FreeCredentialsHandle;
    decltype(SecurityFunctionTableA::InitializeSecurityContextA) InitializeSecurityContextA;
    decltype(SecurityFunctionTableA::DeleteSecurityContext) DeleteSecurityContext;
    decltype(SecurityFunctionTableA::ApplyControlToken) ApplyControlToken;
    decltype(SecurityFunctionTableA::QueryContextAttributesA) QueryContextAttributesA;
    decltype(SecurityFunctionTableA::DecryptMessage) DecryptMessage;
    decltype(SecurityFunctionTableA::EncryptMessage) EncryptMessage;
    decltype(SecurityFunctionTableA::FreeContextBuffer) FreeContextBuffer;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext;
    decltype(&::CertFindExtension) CertFindExtension;
    decltype(&::CryptDecodeObjectEx) CryptDecodeObjectEx;
};

// The system's functions, loaded with the process's first TLS connection rather than with the
// add-in: loading secur32 and crypt32 would cost every IDE start more than ten milliseconds,
// for downloads that seldom use TLS. They stay loaded for the process's life: freeing them as
// the add-in unloads would run under the loader lock. Fails with a TlsError when the system
// lacks any of them.
const TlsFunctions& SystemTls();

// A buffer the security package allocated, freed through the table that gave it.
class ContextBuffer {
  public:
    ContextBuffer(const TlsFunctions& tls, void* buffer) : tls_(tls), buffer_(buffer) {}
    ~ContextBuffer() {
        if (buffer_) tls_.FreeContextBuffer(buffer_);
    }
    ContextBuffer(const ContextBuffer&) = delete;
    ContextBuffer& operator=(const ContextBuffer&) = delete;

  private:
    const TlsFunctions& tls_;
    void* buffer_;
};

} // namespace brimlore
