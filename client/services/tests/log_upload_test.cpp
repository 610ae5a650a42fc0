// The log upload against the loopback service of log_upload_test.py, which
// parses each upload with Python's multipart and ZIP readers and tells what
// it saw at /uploads. Without that service (TALVO_UPLOAD_SERVER unset) only
// the address rules are tested.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text.h"
#include "services/log_upload.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

using testing_support::TempFolder;

namespace {

// Without a scheme the domain gets http; an http or https scheme is lowercased, a trailing slash
// is dropped and a bracketed IPv6 host is kept. A path, query, user part, second or non-numeric
// port, fragment, other scheme or empty domain gives nullopt. The query order is fixed and the
// token is percent-encoded with %20 for a space, e.g. "a+b/c=d&e f" becomes a%2Bb%2Fc%3Dd%26e%20f.
TEST(UploadAddress, TheQueryKeepsItsOrderAndItsValuesEscaped) {
  log_upload::UploadRequest r;
  r.companyId = L"7";
  r.staffId = L"9";
  r.token = L"a+b/c=d&e f";
  const struct {
    const wchar_t* domain;
    const char* start;  // "" when refused
  } cases[] = {
      {L"chat.test:8080", "http://chat.test:8080/chatapi/callback/upload?"},
      {L"chat.test", "http://chat.test/chatapi/callback/upload?"},
      {L"https://chat.test", "https://chat.test/chatapi/callback/upload?"},
      {L"HTTP://chat.test:81/", "http://chat.test:81/chatapi/callback/upload?"},
      {L"[::1]:8080", "http://[::1]:8080/chatapi/callback/upload?"},
      {L"evil.test/steal?x=", ""},
      {L"user@chat.test", ""},
      {L"chat.test:80:90", ""},
      {L"chat.test:http", ""},
      {L"chat.test#", ""},
      {L"ftp://chat.test", ""},
      {L"", ""},
  };
  for (const auto& c : cases) {
    r.domain = c.domain;
    // The second argument becomes nl=0 in the query.
    std::optional<std::string> url = log_upload::UploadUrl(r, 0, L"123.zip");
    SCOPED_TRACE(text::WideToUtf8(c.domain));
    // An empty expected start marks a domain that must be refused.
    if (!*c.start) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, std::string(c.start) + "companyId=7&staffId=9&token=a%2Bb%2Fc%3Dd%26e%20f&nl=0&fname=123.zip");
  }
}

// ---- Against the parsing service ----

std::string Get(const std::string& url) {
  // A plain GET that collects the body into a string. A failed fetch gives an empty body, which
  // then fails the array check in LastUpload.
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The unary + turns the captureless lambda into a plain function pointer, which is what curl's
  // variadic setopt has to receive.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* b) {
    static_cast<std::string*>(b)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body;
}

class LogUploadTest : public testing::Test {
 protected:
  // Without the environment variable every test is skipped. The variable holds the service's host
  // and port, which becomes the request's domain, so RunJob uploads to that service.
  void SetUp() override {
    const char* server = getenv("TALVO_UPLOAD_SERVER");
    if (!server) GTEST_SKIP() << "run by log_upload_test.py, which starts the upload service";
    server_ = server;
    curl_global_init(CURL_GLOBAL_ALL);
    request_.companyId = L"7";
    request_.staffId = L"9";
    request_.token = L"tok+en/=1";
    request_.startDate = L"2019-05-01";
    request_.endDate = L"2019-05-02";
    request_.domain = text::Utf8ToWide(server_);
  }
  // The latest upload the service saw.
  const rapidjson::Value& LastUpload() {
    // /uploads answers with a JSON array of every upload so far; its last element is the newest.
    uploads_.Parse(Get("http://" + server_ + "/uploads").c_str());
    EXPECT_TRUE(uploads_.IsArray() && !uploads_.Empty());
    return uploads_[uploads_.Size() - 1];
  }
  // Counts .zip files in the log folder; the tests use it to show that RunJob removes its archive
  // whatever the outcome.
  int Zips() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder_ / L"*.zip").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
  }

  std::string server_;
  log_upload::UploadRequest request_;
  TempFolder folder_;
  rapidjson::Document uploads_;
};

TEST_F(LogUploadTest, TheArchiveGoesAsThePartFileWithTheQueryInItsOrder) {
  folder_.Write(L"2019-05-01_talvo.log", std::string(5000, 'a'));
  folder_.Write(L"20190502080000.dmp", "MDMP");
  folder_.Write(L"2019-05-03_talvo.log", "later");
  HANDLE held = CreateFileW((folder_ / L"2019-05-02_talvo.log").c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written;
  WriteFile(held, "today", 5, &written, nullptr);
  // "1,2" parses to {1, 2, 5}. Over 05-01..05-02 that picks the 05-02 dump and the two talvo logs;
  // the 05-03 log is out of range.
  request_.type = L"1,2";
  EXPECT_EQ(log_upload::RunJob(request_, folder_.path()), CURLE_OK);
  CloseHandle(held);

  const rapidjson::Value& upload = LastUpload();
  EXPECT_STREQ(upload["path"].GetString(), "/chatapi/callback/upload");
  const std::string query = upload["query"].GetString();
  // The archive name is generated, so it is cut out of the query (+7 skips "&fname=") and the rest
  // is compared exactly.
  const std::string fname = query.substr(query.find("&fname=") + 7);
  EXPECT_EQ(query, "companyId=7&staffId=9&token=tok%2Ben%2F%3D1&nl=0&fname=" + fname);
  // The name is digits and dashes up to ".zip": the first character outside that set is the dot,
  // four characters from the end.
  EXPECT_EQ(fname.find_first_not_of("-0123456789"), fname.size() - 4);
  EXPECT_EQ(fname.substr(fname.size() - 4), ".zip");
  // values[2] is the service's decoded third query pair, the token, so the escaping round-trips to
  // the original text.
  EXPECT_STREQ(upload["values"][2][1].GetString(), "tok+en/=1") << "the token arrives unchanged";

  const rapidjson::Value& parts = upload["parts"];
  ASSERT_EQ(parts.Size(), 1u);
  EXPECT_STREQ(parts[0]["name"].GetString(), "file");
  EXPECT_EQ(parts[0]["filename"].GetString(), fname);
  EXPECT_TRUE(parts[0]["zip"].GetBool()) << "a valid ZIP archive";
  std::string entries;
  for (const auto& e : parts[0]["entries"].GetArray()) {
    entries += std::string(e[0].GetString()) + "=" + std::to_string(e[1].GetInt()) + ";";
  }
  // The held log arrives with the 5 bytes written so far.
  EXPECT_EQ(entries, "20190502080000.dmp=4;2019-05-01_talvo.log=5000;2019-05-02_talvo.log=5;");
  EXPECT_EQ(Zips(), 0) << "no archive is left in the log folder";
}

// Each file holds its own name as content. All five requests run against this one folder.
TEST_F(LogUploadTest, EachRequestSendsTheFilesOfItsKindsAndDays) {
  for (const wchar_t* name : {L"20190501120000.dmp", L"20190430235959.dmp", L"2019-05-02_debug.log",
                              L"2019-05-03_debug.log", L"2019-05-01_talvo.log", L"2019-05-01_debug.log"}) {
    folder_.Write(name, text::WideToUtf8(name));
  }
  const struct {
    const wchar_t* kinds;
    const wchar_t* start;
    const wchar_t* end;
    const char* entries;  // sorted
  } cases[] = {
      {L"1,4", L"2019-05-01", L"2019-05-02", "2019-05-01_debug.log;2019-05-02_debug.log;20190501120000.dmp;"},
      {L"5", L"2019-05-01", L"2019-05-01", "2019-05-01_talvo.log;"},
      {L"2", L"2019-05-01", L"2019-05-01", "2019-05-01_talvo.log;"},  // once, though kinds 2 and 5 take it
      {L"3", L"2019-05-01", L"2019-05-03", ""},
      {L"2,,4", L"2019-05-01", L"2019-05-02", "2019-05-01_debug.log;2019-05-01_talvo.log;2019-05-02_debug.log;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::WideToUtf8(c.kinds));
    request_.type = c.kinds;
    request_.startDate = c.start;
    request_.endDate = c.end;
    ASSERT_EQ(log_upload::RunJob(request_, folder_.path()), CURLE_OK);
    const rapidjson::Value& upload = LastUpload();
    const std::string query = upload["query"].GetString();
    // nl is 0 when the case expects entries and 1 when the archive is empty, as for kind 3.
    EXPECT_NE(query.find(*c.entries ? "&nl=0&" : "&nl=1&"), std::string::npos) << query;
    const rapidjson::Value& part = upload["parts"][0];
    EXPECT_TRUE(part["zip"].GetBool());
    std::vector<std::string> names;
    for (const auto& e : part["entries"].GetArray()) names.push_back(e[0].GetString());
    // Sorted, so the check does not depend on the order in which entries were stored.
    std::sort(names.begin(), names.end());
    std::string entries;
    for (const std::string& n : names) entries += n + ";";
    EXPECT_EQ(entries, c.entries);
  }
  EXPECT_EQ(Zips(), 0);
}

// The only file is dated April, outside the range. An empty archive is still sent, with nl=1.
TEST_F(LogUploadTest, AnEmptySelectionSendsAnEmptyArchiveWithNoLogsSet) {
  folder_.Write(L"2019-04-01_talvo.log", "old");
  request_.type = L"2,,4";
  EXPECT_EQ(log_upload::RunJob(request_, folder_.path()), CURLE_OK);
  const rapidjson::Value& upload = LastUpload();
  const std::string query = upload["query"].GetString();
  EXPECT_NE(query.find("&nl=1&fname="), std::string::npos) << query;
  ASSERT_EQ(upload["parts"].Size(), 1u);
  EXPECT_TRUE(upload["parts"][0]["zip"].GetBool());
  EXPECT_EQ(upload["parts"][0]["entries"].Size(), 0u);
  EXPECT_EQ(Zips(), 0);
}

// RefusedPort gives a port nothing listens on, so RunJob returns curl's CURLE_COULDNT_CONNECT and
// still deletes the archive. A domain with a path is refused before packing: the result is -1 and
// no archive is made.
TEST_F(LogUploadTest, AFailedTransferStillDeletesTheArchive) {
  folder_.Write(L"2019-05-01_talvo.log", "log");
  request_.type = L"2";
  request_.domain = L"127.0.0.1:" + std::to_wstring(testing_support::RefusedPort());
  EXPECT_EQ(log_upload::RunJob(request_, folder_.path()), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(Zips(), 0);
  request_.domain = L"127.0.0.1/x?";
  EXPECT_EQ(log_upload::RunJob(request_, folder_.path()), -1) << "no host: nothing packed, nothing sent";
  EXPECT_EQ(Zips(), 0);
}

}  // namespace
