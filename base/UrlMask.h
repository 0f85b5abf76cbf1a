#pragma once
// URLs as the log may show them: a push URL can carry a token in its user information
// or its query, and the log is read by more people than the lesson's organiser.

#include <string>

// The URL with its user information and its query each replaced by "***"
// ("rtmp://***@host/app?***"); a URL with neither comes back unchanged.
std::string MaskUrlSecrets(const std::string& url);
