// The parts of a URL the program shows or aims at; never the user and
// password a URL may carry ("scheme://user:password@host:port/path").
#pragma once

#include <string>

namespace pingard {

// "host:port" (the port only when the URL has one), without the user and
// password; a text without "://" is read from its start.
std::string UrlAuthority(const std::string& url);
// The authority's host, without its port; an IPv6 literal keeps its brackets.
std::string UrlHost(const std::string& url);
// The whole URL with its user and password left out ("http://u:p@host/" is
// "http://host/"); a text without "://" stays as it is.
std::string UrlWithoutUserInfo(const std::string& url);

}  // namespace pingard
