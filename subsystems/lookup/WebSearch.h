// Web search lookups: a site's search address with the topic filled in, or its home page when
// there is no topic, opened in the user's default browser.
#pragma once

#include "subsystems/settings/SettingsFile.h"

#include <windows.h>
#include <string>

namespace brimlore {

// The longest address with a topic that is handed to the shell. Wine's shell overruns its
// buffers once the browser's command and the address reach about 1 KB, and Windows takes
// addresses up to 2083 characters; this stays well below both.
inline constexpr size_t kMaxAddressLength = 512;

// Fills `topic` into every "[Topic]" of `address`, in any letter case, untrimmed, encoded as a
// query value (base/Url.h), so that the site reads back exactly the topic; a double-byte
// character of `codePage` goes whole. A topic that would make the address longer than
// kMaxAddressLength is cut after the last whole character that fits (an address that is too
// long by itself keeps its length, with an empty topic). With no topic: the address up to the
// slash after its host, when it has "//".
std::string ReplaceTopic(const std::string& address, const std::string& topic,
                         UINT codePage = CP_ACP);

// The address a lookup of one site's section of `settings` opens: URL with the topic filled in,
// or URL1 when there is no topic; false when that key is missing.
bool SearchAddress(const SettingsFile& settings, const char* section, const std::string& topic,
                   std::string& address);
// Runs the lookup: opens SearchAddress in the default browser; a missing key means nothing
// happens.
void SearchSite(const SettingsFile& settings, const char* section, const std::string& topic);

} // namespace brimlore
