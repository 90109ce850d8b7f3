// Web search lookups: a site's search address with the topic filled in, or its home page when
// there is no topic, opened in the user's default browser.
#pragma once

#include <string>

namespace brimlore {

// Fills `topic` into every "[Topic]" of `address`, in any letter case, unchanged (no encoding,
// no trimming). With no topic: the address up to the slash after its host, when it has "//".
std::string ReplaceTopic(const std::string& address, const std::string& topic);

// The address a lookup of one site's section opens: URL with the topic filled in, or URL1 when
// there is no topic; false when that key is missing.
bool SearchAddress(const char* section, const std::string& topic, std::string& address);
// Runs the lookup: opens SearchAddress in the default browser; a missing key means nothing
// happens.
void SearchSite(const char* section, const std::string& topic);

} // namespace brimlore
