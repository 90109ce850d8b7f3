// The connectivity probe: whether the quote service that the snippet names can be reached,
// decided by opening a TCP connection to port 80 of the snippet's first host.
#pragma once

#include "base/ModuleThread.h"

#include <windows.h>
#include <atomic>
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

// Whether a TCP connection to `host` on `port` opens within `timeoutMs`, name lookup included
// (it runs on a thread of its own, StartModuleThread, and a lookup that outlasts the bound is
// left to finish on its own). Every failure (no Winsock, a name that does not resolve, refused,
// no answer in time) answers false.
bool CanConnect(const std::string& host, unsigned short port, DWORD timeoutMs);

// CanConnect to port 80 of the snippet's first host, bounded by 1500 ms; false without any
// network activity when the snippet names no host.
bool ProbeQuoteHost(const std::string& snippet);

// ProbeQuoteHost on a worker thread of its own, which the worker and the quote window share:
// when the probe has ended, `message` is posted to `window`, unless Cancel came first.
class QuoteProbe {
  public:
    // Nullptr when no thread can be started.
    static std::shared_ptr<QuoteProbe> Start(std::string snippet, HWND window, UINT message);
    // Once posted: whether the quote host answered.
    bool Reachable() const { return reachable_.load(); }
    // Nothing is posted after Cancel has returned; the worker finishes within the probe's bound.
    void Cancel();

    QuoteProbe(std::string snippet, HWND window, UINT message)
        : snippet_(std::move(snippet)), window_(window), message_(message) {}

  private:
    void Run();

    const std::string snippet_;
    const HWND window_;
    const UINT message_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool cancelled_ = false;             // under `lock_`
    std::atomic<bool> reachable_{false}; // written by the worker before it posts
};

} // namespace brimlore
