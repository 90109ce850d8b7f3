/*
 * Decides whether a server certificate is accepted for a host, with helpers that recognise numeric
 * addresses. The host is first read as IPv4, then as IPv6, and the resulting byte count (4, 16 or
 * 0 for a name) selects how the certificate is matched. The check builds a chain, reports plain
 * trust and date errors from the chain's own status, then asks the system's SSL policy. For a name
 * that policy also compares the name; for an address that comparison is switched off and the
 * certificate's alternative names are searched instead. Acceptance is a normal return, refusal a
 * thrown TlsError.
 */
#include "TlsCertificatePolicy.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace brimlore {

namespace {

constexpr DWORD kIgnoreName = 0x00001000; // SECURITY_FLAG_IGNORE_CERT_CN_INVALID of wininet.h

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes each byte as soon as its part is read, so `address` may be partly filled when the answer
// is false.
bool ParseIpv4(std::string_view text, unsigned char* address) {
    int parts = 0;
    for (size_t at = 0;;) {
        // With no further dot `find` gives npos, which the minimum turns into the end of the text.
        size_t end = std::min(text.find('.', at), text.size());
        std::string_view part = text.substr(at, end - at);
        // The count is tested before the write below, so a fifth part never reaches address[4].
        // "0" passes but "01" does not, and an empty part rejects "1..2.3" as well as a trailing
        // dot.
        if (parts == 4 || part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        unsigned value = 0;
        for (char c : part) {
            if (!IsDigit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
        address[parts++] = static_cast<unsigned char>(value);
        if (end == text.size()) break;
        at = end + 1;
    }
    return parts == 4;
}

// The 16-bit groups of `text` (groups of up to four hex digits between colons; the last may be
// a dotted quad when `ipv4Tail`), appended to `groups`.
bool ParseGroups(std::string_view text, bool ipv4Tail, std::vector<unsigned>& groups) {
    // Empty text is valid here because either side of "::" may have no groups; the caller without
    // a gap rejects it by requiring eight.
    if (text.empty()) return true;
    for (size_t at = 0;;) {
        const size_t colon = text.find(':', at);
        const bool last = colon == std::string_view::npos;
        std::string_view group = text.substr(at, (last ? text.size() : colon) - at);
        if (last && ipv4Tail && group.find('.') != std::string_view::npos) {
            unsigned char quad[4];
            if (!ParseIpv4(group, quad)) return false;
            groups.push_back(quad[0] << 8 | quad[1]);
            groups.push_back(quad[2] << 8 | quad[3]);
            return true;
        }
        // A single leading or trailing colon leaves an empty group and fails here. Four digits at
        // most keep the value within 16 bits.
        if (group.empty() || group.size() > 4) return false;
        unsigned value = 0;
        for (char c : group) {
            int digit = HexValue(c);
            if (digit < 0) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups.push_back(value);
        if (last) return true;
        at = colon + 1;
    }
}

// Splits the text at "::" into the groups before and after it, so that the gap's length follows
// from their count.
bool ParseIpv6(std::string_view text, unsigned char* address) {
    if (text.find(':') == std::string_view::npos) return false;
    const size_t gap = text.find("::");
    std::vector<unsigned> head, tail;
    if (gap == std::string_view::npos) {
        if (!ParseGroups(text, true, head) || head.size() != 8) return false;
    } else {
        // The search from gap + 1 rejects a second "::" and also ":::". At most seven groups may
        // be written out, as the gap stands for at least one. A dotted quad is accepted only after
        // the gap, where it ends the address.
        if (text.find("::", gap + 1) != std::string_view::npos ||
            !ParseGroups(text.substr(0, gap), false, head) ||
            !ParseGroups(text.substr(gap + 2), true, tail) || head.size() + tail.size() > 7)
            return false;
    }
    // The groups that "::" stands for are never written below; their zeros come from here.
    std::memset(address, 0, 16);
    for (size_t i = 0; i < head.size(); ++i) {
        address[2 * i] = static_cast<unsigned char>(head[i] >> 8);
        address[2 * i + 1] = static_cast<unsigned char>(head[i]);
    }
    // The tail is aligned to the end: "1::8" has one tail group, so it starts at group 7 and fills
    // bytes 14 and 15.
    for (size_t i = 0, at = 8 - tail.size(); i < tail.size(); ++i, ++at) {
        address[2 * at] = static_cast<unsigned char>(tail[i] >> 8);
        address[2 * at + 1] = static_cast<unsigned char>(tail[i]);
    }
    return true;
}

// Whether the certificate names the address `address` (`size` bytes) among its subject's
// alternative names.
bool HasIpAddress(const TlsFunctions& tls, PCCERT_CONTEXT certificate, const unsigned char* address,
                  size_t size) {
    const CERT_INFO* info = certificate->pCertInfo;
    PCERT_EXTENSION extension =
        tls.CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!extension) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD length = 0;
    if (!tls.CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                 extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                                 &length))
        return false;
    // CRYPT_DECODE_ALLOC_FLAG makes the decoder allocate `names`, which the caller must release
    // with LocalFree; the guard does so on every return.
    ScopeGuard decoded([names] { ::LocalFree(names); });
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The choice is tested first because the entry is a union, and the size before the bytes
        // are compared. An IPv4 address therefore matches only a 4-byte entry, not its IPv6-mapped
        // form.
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == size &&
            std::memcmp(entry.IPAddress.pbData, address, size) == 0)
            return true;
    }
    return false;
}

} // namespace

size_t ParseNumericHost(const std::string& host, unsigned char (&address)[16]) {
    std::string_view text = host;
    if (ParseIpv4(text, address)) return 4;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return ParseIpv6(text, address) ? 16 : 0;
}

bool IsNumericHost(const std::string& host) {
    unsigned char address[16];
    return ParseNumericHost(host, address) != 0;
}

void CheckServerCertificate(const TlsFunctions& tls, PCCERT_CONTEXT certificate,
                            const std::string& host) {
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    // The chain is asked to be valid for server authentication.
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // The current user's engine, as browsers use: the machine's trusted roots and those the user
    // trusted for themselves (a company proxy's, say).
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // Success means only that a chain was built; an untrusted or expired one still succeeds and
    // carries its faults in TrustStatus. The certificate's own store supplies the intermediates
    // that the server sent.
    if (!tls.CertGetCertificateChain(HCCE_CURRENT_USER, certificate, nullptr,
                                     certificate->hCertStore, &chainPara,
                                     CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain))
        throw TlsError("Cannot build the certificate chain of " + host + " (error " +
                       std::to_string(::GetLastError()) + ")");
    ScopeGuard freeChain([&tls, chain] { tls.CertFreeCertificateChain(chain); });

    // The reason first, from the chain itself; the policy below decides in any case.
    const DWORD trust = chain->TrustStatus.dwErrorStatus;
    // Tested before the dates, so a certificate that is both untrusted and expired is reported as
    // untrusted.
    if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        throw TlsError("The certificate of " + host + " is not trusted");
    if (trust & CERT_TRUST_IS_NOT_TIME_VALID)
        throw TlsError("The certificate of " + host + " has expired or is not yet valid");

    // A numeric address is matched against the certificate's IP addresses here: the system's
    // policy takes every name for a DNS name (Wine's compares an address with those alone).
    unsigned char address[16];
    const size_t addressSize = ParseNumericHost(host, address);
    std::wstring name = WideOf(host, CP_UTF8);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Lifts only the name comparison for an address; trust, dates and usage are still judged by
    // the policy.
    ssl.fdwChecks = addressSize ? kIgnoreName : 0;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    // The return value says whether the check could be carried out; the outcome itself is in
    // verdict.dwError.
    if (!tls.CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict))
        throw TlsError("Cannot check the certificate of " + host);
    HRESULT error = static_cast<HRESULT>(verdict.dwError);
    // Makes up for the name comparison lifted above. It runs only when the policy found nothing,
    // so an earlier error keeps its own message.
    if (error == S_OK && addressSize && !HasIpAddress(tls, certificate, address, addressSize))
        error = CERT_E_CN_NO_MATCH;
    switch (error) {
    case S_OK:
        return;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        throw TlsError("The certificate of " + host + " is not trusted");
    case CERT_E_EXPIRED:
        throw TlsError("The certificate of " + host + " has expired or is not yet valid");
    case CERT_E_CN_NO_MATCH:
        throw TlsError("The certificate of " + host + " is for another name");
    // Every other policy error refuses the certificate too, with its code in the text.
    default:
        throw TlsError("The certificate of " + host + " fails the check (" + HResultText(error) +
                       ")");
    }
}

} // namespace brimlore
