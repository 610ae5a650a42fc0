// Network detection: the echo request's bytes and checksum, replies read
// from recorded datagrams, and whole cycles against loopback only - a real
// ping of 127.0.0.1 (a raw socket needs administrative rights; without them
// the replies are zeros), the service's page from a local server, a refused
// port, and a server that never answers, which a stop still ends.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/config.h"
#include "mainwnd/echo_packet.h"
#include "mainwnd/network_detection.h"
#include "support/loopback_http.h"
#include "support/silent_server.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (i) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

TEST(EchoPacketTest, RequestBytesAndChecksum) {
  // Fields in native (little-endian) order; the checksum as RFC 1071 gives it.
  struct {
    uint16_t identifier, sequence;
    uint32_t time;
    const char* head;  // the first 12 bytes; the other 32 are zero
  } cases[] = {
      {0x1234, 1, 0x01020304, "08 00 bc e9 34 12 01 00 04 03 02 01"},
      {0xFFFF, 0xFFFF, 0xFFFFFFFF, "08 00 f7 ff ff ff ff ff ff ff ff ff"},  // carries folded back
      {3000, 255, 0x80000000, "08 00 40 73 b8 0b ff 00 00 00 00 80"},
      {0, 0, 0, "08 00 f7 ff 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    echo::Request packet = echo::BuildRequest(c.identifier, c.sequence, c.time);
    ASSERT_EQ(packet.size(), 44u);
    EXPECT_EQ(Hex(packet.data(), 12), c.head);
    for (size_t i = 12; i < packet.size(); ++i) EXPECT_EQ(packet[i], 0) << i;
    // A receiver summing the whole packet finds it intact.
    EXPECT_EQ(echo::Checksum(packet.data(), packet.size()), 0);
  }
  // An odd length pads its last byte with zero.
  const uint8_t odd[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(echo::Checksum(odd, 3), static_cast<uint16_t>(~(0x0201 + 0x0003)));
}

// An IPv4 datagram as a raw socket hands it over: header (20 bytes, or more
// with options), then the ICMP message with 32 data bytes.
std::vector<uint8_t> Datagram(uint8_t type, uint16_t identifier, uint16_t sequence, uint32_t sent, uint8_t ttl,
                              int option_words = 0) {
  const size_t header = 20 + 4 * option_words;
  std::vector<uint8_t> d(header + 12 + 32, 0);
  d[0] = static_cast<uint8_t>(0x40 | (header / 4));
  d[8] = ttl;
  d[9] = 1;  // ICMP
  d[header] = type;
  memcpy(&d[header + 4], &identifier, 2);
  memcpy(&d[header + 6], &sequence, 2);
  memcpy(&d[header + 8], &sent, 4);
  return d;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(EchoPacketTest, OnlyTheReplyToThisRequestCounts) {
  const uint16_t id = 0x0bb8, seq = 7;
  struct {
    const char* what;
    std::vector<uint8_t> datagram;
    uint32_t now;
    bool matches;
    uint32_t bytes, time;
    uint8_t ttl;
  } cases[] = {
      {"the reply", Datagram(0, id, seq, 1000, 64), 1012, true, 32, 12, 64},
      {"with IP options", Datagram(0, id, seq, 1000, 57, 2), 1003, true, 32, 3, 57},
      {"the clock wrapped meanwhile", Datagram(0, id, seq, 0xFFFFFFF0u, 128), 0x10, true, 32, 0x20, 128},
      {"our own request seen on loopback", Datagram(8, id, seq, 1000, 64), 1012, false},
      {"another process's reply", Datagram(0, id + 1, seq, 1000, 64), 1012, false},
      {"an earlier reply", Datagram(0, id, seq - 1, 1000, 64), 1012, false},
      {"cut short", Cut(Datagram(0, id, seq, 1000, 64), 30), 1012, false},
      {"a header length past the end", {0x4F, 0, 0, 0}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<echo::Result> r = echo::ReadReply(c.datagram.data(), c.datagram.size(), id, seq, c.now);
    ASSERT_EQ(r.has_value(), c.matches);
    if (!r) continue;
    EXPECT_EQ(r->sequence, seq);
    EXPECT_EQ(r->bytes, c.bytes);
    EXPECT_EQ(r->time, c.time);
    EXPECT_EQ(r->ttl, c.ttl);
  }
  echo::Result r;
  r.bytes = 32;
  r.time = 1;
  r.ttl = 64;
  EXPECT_EQ(echo::ResultLine("10.1.2.3", r), "Reply from 10.1.2.3 bytes=32 time=1 TTL=64");
  EXPECT_EQ(echo::ResultLine("10.1.2.3", echo::Result()), "Reply from 10.1.2.3 bytes=0 time=0 TTL=0");
}

TEST(NetworkTargetsTest, TheDetectionHostComesFromItsSettingOrTheLogInAddress) {
  struct {
    const wchar_t* detect_host;
    const wchar_t* login_url;
    const wchar_t* public_site;
    const char* host;
    const char* site;
  } cases[] = {
      {L"", L"https://chat.example.com:8443/login-page/login.html?language=", L"", "chat.example.com:8443", ""},
      {L"", L"http://user@10.0.0.5/login?lang=", L"www.example.org", "10.0.0.5", "www.example.org"},
      {L"probe.example.com", L"http://127.0.0.1:8765/login?lang=", L"http://www.example.org/", "probe.example.com",
       "www.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    config::Set(config::kDetectHost, c.detect_host);
    config::Set(config::kLoginUrl, c.login_url);
    config::Set(config::kPublicSite, c.public_site);
    NetworkTargets t = NetworkDetection::FromSettings();
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.public_site, c.site);
  }
  DeleteFileW(config::File().c_str());
}

// Whether this process may open raw sockets (administrative rights).
bool RawSocketsAllowed() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  bool allowed = s != INVALID_SOCKET;
  if (allowed) closesocket(s);
  WSACleanup();
  return allowed;
}

class NetworkCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detection_.set_log_line([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(lock_);
      lines_.push_back(line);
    });
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(lock_);
    return lines_;
  }

  bool WaitForEnd(DWORD timeout_ms = 60000) {
    ULONGLONG end = GetTickCount64() + timeout_ms;
    while (detection_.running()) {
      if (GetTickCount64() > end) return false;
      Sleep(50);
    }
    return true;
  }

  NetworkDetection detection_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

TEST_F(NetworkCycleTest, FiveEchoesPerAddressThenTheTwoHttpLines) {
  testing_support::LoopbackHttp server;
  server.Set("/login-page/login.html?language=zh", testing_support::LoopbackHttp::Body("<html>log in</html>"));
  const std::string authority = server.Url("").substr(strlen("http://"));  // 127.0.0.1:port
  const std::string port = authority.substr(authority.find(':') + 1);
  NetworkTargets targets;
  targets.host = "localhost:" + port;
  targets.public_site = "127.0.0.1:" + std::to_string(testing_support::RefusedPort());
  detection_.set_targets([targets] { return targets; });
  ASSERT_TRUE(detection_.StartCycle());
  EXPECT_FALSE(detection_.StartCycle()) << "one cycle at a time";
  ASSERT_TRUE(WaitForEnd());

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  const bool raw = RawSocketsAllowed();
  std::smatch m;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex("Reply from 127\\.0\\.0\\.1 bytes=(\\d+) time=(\\d+) TTL=(\\d+)")));
    if (raw) {
      // A real echo: 32 data bytes back, a time that is no wrapped-around
      // nonsense, the TTL of the reply's own IP header.
      EXPECT_EQ(m[1], "32");
      EXPECT_LT(std::stoul(m[2]), 2000u);
      EXPECT_GT(std::stoi(m[3]), 0);
    } else {
      EXPECT_EQ(lines[i], "Reply from 127.0.0.1 bytes=0 time=0 TTL=0");
    }
  }
  EXPECT_TRUE(std::regex_match(lines[5], std::regex("talvosoft, ret=200, time=\\d+"))) << lines[5];
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("baidu, ret=0, time=\\d+"))) << lines[6];
  EXPECT_EQ(server.Requests("/login-page/login.html?language=zh"), 1);
  printf("%s\n", raw ? ("raw ICMP socket: " + lines[0]).c_str() : "no raw sockets here: the echoes were not sent");
}

TEST_F(NetworkCycleTest, AnUnresolvedHostStillGivesTheHttpLines) {
  NetworkTargets targets;  // no detection host at all
  targets.public_site = "127.0.0.1:" + std::to_string(testing_support::RefusedPort());
  detection_.set_targets([targets] { return targets; });
  ASSERT_TRUE(detection_.StartCycle());
  ASSERT_TRUE(WaitForEnd());
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("talvosoft, ret=0, time=\\d+"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("baidu, ret=0, time=\\d+"))) << lines[1];
}

TEST_F(NetworkCycleTest, StopEndsACycleWaitingOnAServerThatNeverAnswers) {
  testing_support::SilentServer silent;
  NetworkTargets targets;
  targets.host = "127.0.0.1:" + std::to_string(silent.port());
  targets.public_site = targets.host;
  detection_.set_targets([targets] { return targets; });
  ASSERT_TRUE(detection_.StartCycle());
  // The echoes pass, then the request waits for an answer that never comes
  // (the request has no time limit of its own).
  ULONGLONG end = GetTickCount64() + 60000;
  while (silent.connections() == 0 && GetTickCount64() < end) Sleep(50);
  ASSERT_EQ(silent.connections(), 1u);
  Sleep(300);
  EXPECT_TRUE(detection_.running());
  detection_.Stop();
  EXPECT_FALSE(detection_.running());
  // Nothing is logged for the request that was cut off, nor after it.
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("Reply from 127.0.0.1 ", 0), 0u) << line;
  EXPECT_EQ(silent.connections(), 1u);
  // A stopped detection starts again.
  detection_.set_targets([] { return NetworkTargets{}; });
  EXPECT_TRUE(detection_.StartCycle());
  EXPECT_TRUE(WaitForEnd());
  EXPECT_EQ(Lines().size(), 7u);
}

}  // namespace
