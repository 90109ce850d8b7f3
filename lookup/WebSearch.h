// Web search lookups: a site's search address with the topic filled in, or its home page when
// there is no topic, opened in the user's default browser.
#pragma once

#include <string>

namespace brimlore {

// Fills `topic` into every "[Topic]" of `address`, in any letter case, unchanged (no encoding,
// no trimming). With no topic: the address up to the slash after its host, when it has "//".
std::string ReplaceTopic(const std::string& address, const std::string& topic);

// Runs the lookup of one site's section: reads URL (topic) or URL1 (no topic); a key that is
// missing means nothing happens.
void SearchSite(const char* section, const std::string& topic);

} // namespace brimlore
