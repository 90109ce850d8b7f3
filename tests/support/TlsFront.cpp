/*
 * Starts a Python TLS server as a separate process and talks to it over one loopback control
 * connection. The constructor listens, launches the program with the control port and one argument
 * per listener, then waits for it to connect back and name its ports. Anything received after that
 * first line stays in a buffer that NextReport reads from before it turns to the socket. The
 * destructor closes the sockets, and two static helpers query the ROOT certificate store.
 */
#include "TlsFront.h"
#include "LoopbackHttpServer.h"

#include <wincrypt.h>

#include <stdexcept>

namespace {

constexpr DWORD kStartMs = 20000; // Python's start on a busy machine, with margin
constexpr char kPython[] = "/usr/bin/python3";

const char* FileOf(TlsFront::Certificate c) {
    switch (c) {
    case TlsFront::Certificate::Trusted:
        return "trusted";
    case TlsFront::Certificate::OtherName:
        return "other-name";
    case TlsFront::Certificate::Expired:
        return "expired";
    case TlsFront::Certificate::Untrusted:
        return "untrusted";
    case TlsFront::Certificate::BigChain:
        return "big-chain";
    case TlsFront::Certificate::UserTrusted:
        return "user-trusted";
    }
    return "";
}

bool Readable(SOCKET s, ULONGLONG until) {
    ULONGLONG now = ::GetTickCount64();
    // Both values are unsigned, so without this check a passed deadline would wrap to a huge wait.
    if (now >= until) return false;
    DWORD ms = static_cast<DWORD>(until - now);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    // A timeout (0) and an error (-1) both count as not readable. Winsock ignores the first
    // argument.
    return ::select(0, &set, nullptr, nullptr, &wait) == 1;
}

} // namespace

TlsFront::TlsFront(const std::vector<Listener>& listeners) {
    int controlPort = 0;
    listener_ = ListenOnLoopback(controlPort);
    try {
        // Started as a program of this machine (Wine runs it directly); it cannot take
        // handles from here, so it finds its way back over loopback.
        std::string command = std::string(kPython) + " " + BRIMLORE_TLS_DIR "/tls_front.py " +
                              std::to_string(controlPort);
        // A Tls12 listener with the trusted certificate and backend 8080 adds "
        // trusted:8080:tls12"; Default mode adds no suffix.
        for (const Listener& l : listeners)
            ((((command += ' ') += FileOf(l.certificate)) += ':') +=
             std::to_string(l.backendPort)) += l.mode == Mode::Tls12         ? ":tls12"
                                               : l.mode == Mode::NoTickets   ? ":no-tickets"
                                               : l.mode == Mode::CloseReport ? ":close-report"
                                                                             : "";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process))
            throw std::runtime_error("cannot start " + command);
        // Closing these handles does not end the process; it only gives up this side's references.
        if (process.hProcess) ::CloseHandle(process.hProcess);
        if (process.hThread) ::CloseHandle(process.hThread);

        // One deadline covers the accept and every read below, so slow steps share the time
        // instead of each getting it anew.
        const ULONGLONG until = ::GetTickCount64() + kStartMs;
        if (!Readable(listener_, until) ||
            (controlSocket_ = ::accept(listener_, nullptr, nullptr)) == INVALID_SOCKET)
            throw std::runtime_error("the TLS front did not come up: " + command);
        std::string line;
        // TCP may deliver the line in pieces, so reading goes on until a newline arrives.
        while (line.find('\n') == std::string::npos) {
            char buffer[256];
            int n = Readable(controlSocket_, until)
                        ? ::recv(controlSocket_, buffer, sizeof buffer, 0)
                        : -1;
            if (n <= 0) throw std::runtime_error("the TLS front said nothing: " + command);
            line.append(buffer, static_cast<size_t>(n));
        }
        // A single read may also carry the start of later reports; they are kept for NextReport.
        control_ = line.substr(line.find('\n') + 1);
        line.erase(line.find('\n'));
        if (line.rfind("ports", 0) != 0) throw std::runtime_error("the TLS front said " + line);
        // From "ports 4001 4002", each space marks the start of a number, and stoi stops at the
        // next space, giving 4001 and 4002.
        for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1))
            ports_.push_back(std::stoi(line.substr(at + 1)));
        if (ports_.size() != listeners.size())
            throw std::runtime_error("the TLS front said " + line);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cleanup is repeated here.
        if (controlSocket_ != INVALID_SOCKET) ::closesocket(controlSocket_);
        ::closesocket(listener_);
        ::WSACleanup();
        throw;
    }
}

TlsFront::~TlsFront() {
    ::closesocket(controlSocket_);
    ::closesocket(listener_);
    ::WSACleanup();
}

std::string TlsFront::NextReport(DWORD waitMs) {
    const ULONGLONG until = ::GetTickCount64() + waitMs;
    while (control_.find('\n') == std::string::npos) {
        char buffer[256];
        int n =
            Readable(controlSocket_, until) ? ::recv(controlSocket_, buffer, sizeof buffer, 0) : -1;
        // Timeout, closed connection and error all give "". A partial line stays in control_, and
        // the next call continues it.
        if (n <= 0) return "";
        control_.append(buffer, static_cast<size_t>(n));
    }
    std::string line = control_.substr(0, control_.find('\n'));
    // The extra one removes the newline; further queued reports remain for later calls.
    control_.erase(0, line.size() + 1);
    // "end PORT HOW"
    size_t how = line.find(' ', 4);
    // In "end 4001 without close_notify" the search from index 4 skips the first space and finds
    // the one after the port, so the result keeps its own space.
    return how == std::string::npos ? line : line.substr(how + 1);
}

std::string TlsFront::Url(size_t listener, const std::string& path, const std::string& host) const {
    // Port throws std::out_of_range for an unknown index.
    return "https://" + host + ":" + std::to_string(Port(listener)) + path;
}

bool TlsFront::AuthorityTrusted() {
    return StoreHolds(CERT_SYSTEM_STORE_LOCAL_MACHINE, "Brimlore Test Authority");
}

bool TlsFront::StoreHolds(DWORD location, const char* name) {
    HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                      location | CERT_STORE_READONLY_FLAG, "ROOT");
    if (!root) return false;
    // This search matches `name` as a substring of the subject, ignoring case.
    PCCERT_CONTEXT found = ::CertFindCertificateInStore(root, X509_ASN_ENCODING, 0,
                                                        CERT_FIND_SUBJECT_STR_A, name, nullptr);
    if (found) ::CertFreeCertificateContext(found);
    ::CertCloseStore(root, 0);
    return found != nullptr;
}
