/*
 * Fills the table of TLS entry points at run time and hands out one shared copy of it. SystemTls()
 * runs Load() on its first call and puts the result through Complete() on every call, so no caller
 * receives a table with a null member.
 */
#include "TlsFunctions.h"

#include <type_traits>

namespace brimlore {

namespace {

// Null members where the system lacks a function.
TlsFunctions Load() {
    TlsFunctions t{};
    HMODULE secur32 = ::LoadLibraryA("secur32.dll"), crypt32 = ::LoadLibraryA("crypt32.dll");
    // The cast takes its type from the target member, so the compiler cannot tell when the name
    // string belongs to another function. Without a module the target stays null.
    auto find = [](HMODULE module, const char* name, auto& function) {
        using Function = std::remove_reference_t<decltype(function)>;
        if (module)
            function =
                reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    };
    INIT_SECURITY_INTERFACE_A init = nullptr;
    find(secur32, "InitSecurityInterfaceA", init);
    // A missing entry point or a null table skips the block and leaves all nine SSPI members null
    // for Complete() to catch.
    if (PSecurityFunctionTableA sspi = init ? init() : nullptr) {
        t.AcquireCredentialsHandleA = sspi->AcquireCredentialsHandleA;
        t.FreeCredentialsHandle = sspi->FreeCredentialsHandle;
        t.InitializeSecurityContextA = sspi->InitializeSecurityContextA;
        t.DeleteSecurityContext = sspi->DeleteSecurityContext;
        t.ApplyControlToken = sspi->ApplyControlToken;
        t.QueryContextAttributesA = sspi->QueryContextAttributesA;
        t.DecryptMessage = sspi->DecryptMessage;
        t.EncryptMessage = sspi->EncryptMessage;
        t.FreeContextBuffer = sspi->FreeContextBuffer;
    }
    find(crypt32, "CertGetCertificateChain", t.CertGetCertificateChain);
    find(crypt32, "CertVerifyCertificateChainPolicy", t.CertVerifyCertificateChainPolicy);
    find(crypt32, "CertFreeCertificateChain", t.CertFreeCertificateChain);
    find(crypt32, "CertFreeCertificateContext", t.CertFreeCertificateContext);
    find(crypt32, "CertFindExtension", t.CertFindExtension);
    find(crypt32, "CryptDecodeObjectEx", t.CryptDecodeObjectEx);
    return t;
}

// Must name every member of TlsFunctions: one left out here could be null and still pass.
bool Complete(const TlsFunctions& t) {
    return t.AcquireCredentialsHandleA && t.FreeCredentialsHandle && t.InitializeSecurityContextA &&
           t.DeleteSecurityContext && t.ApplyControlToken && t.QueryContextAttributesA &&
           t.DecryptMessage && t.EncryptMessage && t.FreeContextBuffer &&
           t.CertGetCertificateChain && t.CertVerifyCertificateChainPolicy &&
           t.CertFreeCertificateChain && t.CertFreeCertificateContext && t.CertFindExtension &&
           t.CryptDecodeObjectEx;
}

} // namespace

const TlsFunctions& SystemTls() {
    // Initialized once, even when threads race here. An incomplete table is kept too, so later
    // calls throw again without another load.
    static const TlsFunctions tls = Load();
    if (!Complete(tls)) throw TlsError("The system's TLS functions are missing");
    return tls;
}

} // namespace brimlore
