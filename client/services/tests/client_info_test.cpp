/*
 * Checks client_info: the MAC header value built from an adapter list, the MAC format of this
 * machine's adapters, the base-info JSON text with its memory rounding, live measurement, and
 * process counting by exact name. Table-driven cases feed hand-built Adapter lists and Values to
 * the pure formatters. Other tests read the running machine and skip or narrow their checks where
 * the system gives nothing.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include "services/client_info.h"

namespace {

using client_info::Adapter;

Adapter Make(const char* description, const char* mac) {
  Adapter adapter;
  adapter.description = description;
  adapter.mac = mac;
  return adapter;
}

// The cases show the filter is case-sensitive: a lowercase "vmware virtual" stays. The remaining
// MACs are joined with commas in list order, and an empty list gives an empty string.
TEST(MacHeader, LeavesOutAdaptersDescribedAsVMwareVirtual) {
  struct Case {
    std::vector<Adapter> adapters;
    const char* expected;
  } cases[] = {
      {{Make("Intel(R) Ethernet", "00-1A-2B-3C-4D-5E"),
        Make("VMware Virtual Ethernet Adapter for VMnet8", "00-50-56-C0-00-08")},
       "00-1A-2B-3C-4D-5E"},
      {{Make("VMware Virtual Ethernet Adapter for VMnet1", "00-50-56-C0-00-01"), Make("Wi-Fi", "AA-BB-CC-DD-EE-FF"),
        Make("Realtek PCIe", "11-22-33-44-55-66")},
       "AA-BB-CC-DD-EE-FF,11-22-33-44-55-66"},
      // Only a description that begins with the words is left out.
      {{Make("Bridge to VMware Virtual Ethernet", "01-02-03-04-05-06")}, "01-02-03-04-05-06"},
      {{Make("vmware virtual adapter", "01-02-03-04-05-07")}, "01-02-03-04-05-07"},
      {{Make("VMware Virtual", "01-02-03-04-05-08")}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(client_info::MacHeaderValue(c.adapters), c.expected);
}

TEST(MacHeader, AdaptersOfThisMachineAreFormattedAsSixHexPairs) {
  auto adapters = client_info::ListAdapters();
  if (!adapters) GTEST_SKIP() << "no adapter list on this system";
  for (const Adapter& adapter : *adapters) {
    // Seventeen characters are six hex pairs and five hyphens, as in 00-1A-2B-3C-4D-5E. The
    // hyphens sit where i % 3 == 2 (positions 2, 5, 8, 11, 14), and the hex letters must be
    // uppercase.
    ASSERT_EQ(adapter.mac.size(), 17u) << adapter.mac;
    for (size_t i = 0; i < 17; ++i) {
      char c = adapter.mac[i];
      if (i % 3 == 2) {
        EXPECT_EQ(c, '-');
      } else {
        EXPECT_TRUE(isdigit(c) || (c >= 'A' && c <= 'F')) << adapter.mac;
      }
    }
  }
}

TEST(ClientBaseInfo, MemoryIsWholeGigabytesPlusOne) {
  struct Case {
    uint64_t bytes;
    const char* memery;
  } cases[] = {
      {16ull << 30, "17GB"}, {8468000000ull, "8GB"}, {8ull << 30, "9GB"}, {(8ull << 30) - 1, "8GB"}, {0, "1GB"},
  };
  // The expected values are whole gigabytes (bytes >> 30) plus one. 16 GiB gives 17GB. 8468000000
  // bytes is about 7.89 GiB, so 7 + 1 gives 8GB. One byte under 8 GiB also gives 8GB, and 0 gives
  // 1GB.
  for (const Case& c : cases) {
    client_info::Values values;
    values.memoryBytes = c.bytes;
    cJSON* json = cJSON_Parse(client_info::BaseInfoText(values).c_str());
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItem(json, "memery")->valuestring, c.memery);
    cJSON_Delete(json);
  }
}

TEST(ClientBaseInfo, TextHasTheServiceFormat) {
  // The exact string pins the spacing after each comma, the OS major version written as text and
  // the nested clientData object.
  client_info::Values values{"2.1.0.3", 16ull << 30, "Intel(R) Core(TM) i7", 10, true};
  EXPECT_EQ(client_info::BaseInfoText(values),
            "{\"clientVersion\":\"2.1.0.3\", \"memery\":\"17GB\", \"cpu\":\"Intel(R) Core(TM) i7\", "
            "\"osVersion\":\"10\", \"clientData\":{\"antivirus\":\"360\"}}");
  values.antivirus360 = false;
  values.cpu = "QEMU \"Virtual\" CPU\\";  // a machine may name its processor freely
  // A processor name with quotes and a backslash must parse back unchanged, so BaseInfoText has to
  // escape it; with antivirus360 false the antivirus field is empty.
  cJSON* json = cJSON_Parse(client_info::BaseInfoText(values).c_str());
  ASSERT_NE(json, nullptr) << "the text stays valid JSON";
  EXPECT_STREQ(cJSON_GetObjectItem(json, "cpu")->valuestring, values.cpu.c_str());
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(json, "clientData"), "antivirus")->valuestring, "");
  cJSON_Delete(json);
}

TEST(ClientBaseInfo, MeasuresThisMachine) {
  client_info::Values values = client_info::Measure();
  EXPECT_GT(values.memoryBytes, 0u);
  EXPECT_GT(values.osMajor, 0);
  if (!values.cpu.empty()) {
    EXPECT_NE(values.cpu.front(), ' ');
    EXPECT_NE(values.cpu.back(), ' ');
  }
  // Expects a test machine without a running 360 antivirus.
  EXPECT_FALSE(values.antivirus360);
}

TEST(ProcessCount, NameMustMatchExactly) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = wcsrchr(path, L'\\') + 1;
  // Uses this test executable's own file name, which has at least one running instance while the
  // test runs.
  EXPECT_GE(client_info::ProcessCount(name.c_str()), 1);
  std::wstring upper = name;
  for (wchar_t& c : upper) c = towupper(c);
  // Guards against a name without letters, where uppercasing would change nothing and the case
  // check would prove nothing.
  ASSERT_NE(upper, name);
  EXPECT_EQ(client_info::ProcessCount(upper.c_str()), 0) << "letter case counts";
  EXPECT_EQ(client_info::ProcessCount(L"360tray.exe"), 0);
}

}  // namespace
