#pragma once
// URLs as the log may show them: a push URL can carry a token in its user information,
// its query or its fragment, and the log is read by more people than the lesson's
// organiser.

#include <string>

// The URL with its user information (up to the last '@' before the host), its query and
// its fragment each replaced by "***" ("rtmp://***@host/app?***#***"), whatever
// characters they hold; a URL with none of them comes back unchanged.
std::string MaskUrlSecrets(const std::string& url);
