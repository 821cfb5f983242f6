#include "Locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kavrel.h"
#include "Text.h"

namespace kavrel {
namespace {

TEST(FileNameFromURL, CutsAtSlashesThenBackslashesThenTheQuery) {
  TKavrel engine;
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/dist/app.exe"), "app.exe");
  EXPECT_EQ(engine.FileNameFromURL("C:\\dist\\app.exe"), "app.exe");
  EXPECT_EQ(engine.FileNameFromURL("\\\\server\\share\\dist/sub\\app.exe"), "app.exe");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/get.php?name=app.zip"), "name=app.zip");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/get?f=dir/x.zip"), "x.zip");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/get?a=1?b=2"), "b=2");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/dist/"), "");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/get.php?"), "");
  EXPECT_EQ(engine.FileNameFromURL("app.exe"), "app.exe");
  EXPECT_EQ(engine.FileNameFromURL(""), "");
}

TEST(FileNameFromURL, HandlerSeesTheCutNameAndDecides) {
  TKavrel engine;
  std::vector<std::pair<std::string, std::string>> calls;
  engine.OnFileNameFromURL = [&](TKavrel& sender, const std::string& url, std::string& name) {
    EXPECT_EQ(&sender, &engine);
    calls.emplace_back(url, name);
    name = "renamed-" + name;
  };
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/get.php?name=app.zip"),
            "renamed-name=app.zip");
  EXPECT_EQ(engine.FileNameFromURL("http://example.com/"), "renamed-");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("name=app.zip"), std::string("name=app.zip")));
  EXPECT_EQ(calls[1], std::make_pair(std::string(), std::string()));

  // A handler that leaves the name alone gives the cut name.
  engine.OnFileNameFromURL = [](TKavrel&, const std::string&, std::string&) {};
  EXPECT_EQ(engine.FileNameFromURL("C:\\dist\\app.exe"), "app.exe");
}

TEST(HostFromURL, KeepsCredentialsAndPort) {
  EXPECT_EQ(HostFromURL("http://example.com/dist/app.exe"), "example.com");
  EXPECT_EQ(HostFromURL("http://user:pw@example.com:8080/x"), "user:pw@example.com:8080");
  EXPECT_EQ(HostFromURL("ftp://example.com"), "example.com");
  EXPECT_EQ(HostFromURL("http://example.com\\dist/app.exe"), "example.com");
  // Only the first "://" counts.
  EXPECT_EQ(HostFromURL("http://example.com/go?to=ftp://other"), "example.com");
  EXPECT_EQ(HostFromURL(""), "");
}

TEST(HostFromURL, WithoutSchemeCutsOnlyAtTheFirstSeparator) {
  EXPECT_EQ(HostFromURL("example.com/dist/app.exe"), "example.com");
  EXPECT_EQ(HostFromURL("\\\\server\\share\\app.exe"), "");
  EXPECT_EQ(HostFromURL("server\\share/app.exe"), "server");
  EXPECT_EQ(HostFromURL("C:app.exe"), "C:app.exe");
}

TEST(AddURLCredentials, WritesCredentialsIntoHttpLocations) {
  EXPECT_EQ(AddURLCredentials("http://example.com/a.exe", "user", "pw"),
            "http://user:pw@example.com/a.exe");
  EXPECT_EQ(AddURLCredentials("Http://Example.com/a.exe", "user", "pw"),
            "http://user:pw@Example.com/a.exe");
  EXPECT_EQ(AddURLCredentials("HTTP://example.com", "user", "pw"), "http://user:pw@example.com");
  EXPECT_EQ(AddURLCredentials("http://", "user", "pw"), "http://user:pw@");
  // An empty password still gives the colon.
  EXPECT_EQ(AddURLCredentials("http://example.com/", "user", ""), "http://user:@example.com/");
  // What a location's credentials cannot hold is escaped, so it arrives as given.
  EXPECT_EQ(AddURLCredentials("http://example.com/", "do:main@x", "p@ss:w/o?r#d% 1"),
            "http://do%3Amain%40x:p%40ss%3Aw%2Fo%3Fr%23d%25%201@example.com/");
  // Credentials already there get a second set in front.
  EXPECT_EQ(AddURLCredentials("http://old:pw@example.com/", "new", "pw2"),
            "http://new:pw2@old:pw@example.com/");
}

TEST(AddURLCredentials, LeavesEverythingElseAlone) {
  const std::vector<std::string> unchanged = {"https://example.com/a.exe",
                                              "ftp://example.com/a.exe",
                                              "C:\\dist\\a.exe",
                                              " http://example.com/",
                                              "http:/example.com",
                                              "http:",
                                              "",
                                              "httpx://example.com/"};
  for (const std::string& url : unchanged)
    EXPECT_EQ(AddURLCredentials(url, "user", "pw"), url) << url;
  EXPECT_EQ(AddURLCredentials("http://example.com/", "", "pw"), "http://example.com/");
  EXPECT_EQ(AddURLCredentials("http://example.com/", "", ""), "http://example.com/");
}

TEST(AddURLCredentials, LoginCaptionShowsTheWrittenInCredentials) {
  const std::string location =
      AddURLCredentials("http://example.com:8080/dist/app.exe", "proxy", "secret");
  EXPECT_EQ(HostFromURL(location), "proxy:secret@example.com:8080");
}

// A folder as an FTP server names it, in an ftp:// address of either client.
TEST(FtpUrlPath, PartsAreEscapedAndTheRootIsNamedAsSuch) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"pub/new", "/pub/new"},
      {"/pub", "/%2F/pub"},
      {"/", "/%2F"},
      {"a//b/", "/a/b"},
      {"my files/50%", "/my%20files/50%25"},
      {"caf\xC3\xA9/x~y_z.-", "/caf%C3%A9/x~y_z.-"},
      {"a?b#c;d", "/a%3Fb%23c%3Bd"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(FtpUrlPath(path), expected) << path;
  EXPECT_EQ(EscapeUrlPart("user@host:pw/"), "user%40host%3Apw%2F");
}

}  // namespace
}  // namespace kavrel
