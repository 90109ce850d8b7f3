// Web search lookups: a site's search address with the topic filled in, or its home page when
// there is no topic, opened in the user's default browser.
#pragma once

#include "subsystems/settings/SettingsFile.h"

#include <windows.h>
#include <string>

namespace brimlore {

// The longest address Windows' shell takes (INTERNET_MAX_URL_LENGTH).
inline constexpr size_t kMaxAddressLength = 2083;
// Wine's shell builds the browser's command line, the address in it, in a buffer of this many
// characters, its end included: a longer address arrives cut, and a few characters more overrun
// the buffer and crash the program that asked.
inline constexpr size_t kWineCommandLineBuffer = 1024;

// The longest address the shell takes: kMaxAddressLength, or under Wine what the browser's
// command (`browserCommand`, with the "%1" that stands for the address) leaves of Wine's buffer
// (always less).
size_t AddressBound(bool underWine, const std::string& browserCommand);
// AddressBound of the running system and its http browser.
size_t ShellAddressBound();

// A search address with the topic filled in as far as `bound` allows.
struct FilledAddress {
    std::string address;  // with as much of the topic as fits
    size_t topicUsed = 0; // bytes of the topic that went in, all of them unless it was cut
    bool fits = true;     // false: the address is longer than `bound` with even one character
};

// Fills `topic` into every "[Topic]" of `address`, in any letter case, untrimmed, encoded as a
// query value (base/Url.h), so that the site reads back exactly the topic; a double-byte
// character of `codePage` goes whole. A topic that would make the address longer than `bound` is
// cut after the last whole character that fits, never inside an escape or a character; when not
// even its first character fits, `fits` is false and `address` holds the address with an empty
// topic. An empty topic leaves the address as it is.
FilledAddress FillTopic(const std::string& address, const std::string& topic, size_t bound,
                        UINT codePage = CP_ACP);

// FillTopic's address within kMaxAddressLength. With no topic: the address up to the slash after
// its host, when it has "//".
std::string ReplaceTopic(const std::string& address, const std::string& topic,
                         UINT codePage = CP_ACP);

// The address a lookup of one site's section of `settings` opens: URL with the topic filled in,
// or URL1 when there is no topic, within `bound`; false when that key is missing or the address
// is longer than `bound` by itself (traced, as is a topic that had to be cut).
bool SearchAddress(const SettingsFile& settings, const char* section, const std::string& topic,
                   std::string& address, size_t bound = kMaxAddressLength);
// Runs the lookup: opens SearchAddress, within ShellAddressBound, in the default browser; a
// missing key means nothing happens.
void SearchSite(const SettingsFile& settings, const char* section, const std::string& topic);

} // namespace brimlore
