// The text rules that derive names from a location: the input is the
// location, a user and a password, separated by the first two line feeds.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Kavrel.h"
#include "Locations.h"
#include "Text.h"

namespace {

using kavrel::fuzz::Check;

bool Contains(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

// The user and password of "http://user:password@..." must reach the server
// as they were given: escaped so that nothing in them ends the credentials or
// the host part, and decoded back to what they were.
void CheckCredentials(const std::string& url, const std::string& user,
                      const std::string& password) {
  const std::string withCredentials = kavrel::AddURLCredentials(url, user, password);
  if (user.empty() || url.size() < 7 || !kavrel::SameText(url.substr(0, 7), "http://")) {
    Check(withCredentials == url, "only an http location with a user gets credentials");
    return;
  }
  Check(withCredentials.rfind("http://", 0) == 0, "the scheme is written in lower case");
  const std::string rest = withCredentials.substr(7);
  const std::size_t at = rest.find('@');
  Check(at != std::string::npos, "the credentials end with @");
  const std::string credentials = rest.substr(0, at);
  Check(rest.substr(at + 1) == url.substr(7), "the location follows the credentials");
  const std::size_t colon = credentials.find(':');
  Check(colon != std::string::npos && credentials.find(':', colon + 1) == std::string::npos,
        "one colon parts user and password");
  // Letters, digits, the unreserved and sub-delimiting marks, escapes.
  for (const char c : credentials)
    Check((std::isalnum(static_cast<unsigned char>(c)) != 0 && c > 0) ||
              (c != '\0' && std::strchr("-._~!$&'()*+,;=%:", c) != nullptr),
          "the credentials hold only what a location can carry there");
  Check(kavrel::PercentDecode(credentials.substr(0, colon)) == user, "the user decodes back");
  Check(kavrel::PercentDecode(credentials.substr(colon + 1)) == password,
        "the password decodes back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kavrel::TKavrel engine;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  const std::string url(input.substr(0, first));
  const std::string user(first == std::string_view::npos
                             ? std::string_view()
                             : input.substr(first + 1, second - std::min(second, first + 1)));
  const std::string password(second == std::string_view::npos ? std::string_view()
                                                              : input.substr(second + 1));

  const std::string name = engine.FileNameFromURL(url);
  Check(!Contains(name, "/\\?"), "a file name has no folder and no query");
  Check(url.size() >= name.size() && url.compare(url.size() - name.size(), name.size(), name) == 0,
        "a file name ends the location");

  const std::string host = kavrel::HostFromURL(url);
  Check(!Contains(host, "/\\"), "a host has no path");
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  Check(url.compare(start, host.size(), host) == 0, "the host follows the scheme");

  CheckCredentials(url, user, password);
  return 0;
}
