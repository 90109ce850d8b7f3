// The connectivity probe: whether the quote service that the snippet names can be reached,
// decided by opening a TCP connection to port 80 of the snippet's first host.
#pragma once

#include "base/WindowReport.h"

#include <windows.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlore {

inline constexpr unsigned short kQuoteProbePort = 80;
inline constexpr DWORD kQuoteProbeTimeoutMs = 1500;

// The host of the snippet's first "http://" address (exactly that, in lower case): the text
// after it up to the first double quote, ">" or apostrophe, then up to the first "/" or "\".
// A port suffix stays part of it. nullopt when the snippet has no such address.
std::optional<std::string> QuoteHostOf(const std::string& snippet);

// Whether a TCP connection to `host` on `port` opens within `timeoutMs`, name lookup included,
// through the name's addresses in turn (base/net/ConnectRace), on the one network worker; a
// lookup that outlasts the bound is left to finish on its own. Every failure (no Winsock, a name
// that does not resolve, refused, no answer in time) answers false.
bool CanConnect(const std::string& host, unsigned short port, DWORD timeoutMs);

// CanConnect to port 80 of the snippet's first host, bounded by 1500 ms; false without any
// network activity when the snippet names no host.
bool ProbeQuoteHost(const std::string& snippet);

// ProbeQuoteHost as a job of the one network worker, which the worker and the quote window
// share: when the probe has ended, `message` is posted to `window`, unless Cancel came first.
class QuoteProbe {
  public:
    // Nullptr when the probe cannot be started.
    static std::shared_ptr<QuoteProbe> Start(std::string snippet, HWND window, UINT message);
    // Once posted: whether the quote host answered.
    bool Reachable() const { return reachable_.load(); }
    // Nothing is posted after Cancel has returned; the probe's connects close at the worker's
    // next step, which this wakes.
    void Cancel();

    QuoteProbe(HWND window, UINT message) : report_(window, message) {}

    struct Job; // the connect on the worker

  private:
    WindowReport report_;
    std::shared_ptr<Job> job_;
    std::atomic<bool> reachable_{false}; // written by the worker before it posts
};

} // namespace brimlore
