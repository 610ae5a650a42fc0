// What the chat service learns about this computer: the "talvomac" request
// header (adapter MAC addresses) and the client information text of
// getClientBaseInfo. Free functions, any thread (the header value is read on
// the browser's IO thread for every request); nothing is cached.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client_info {

struct Adapter {
  std::string name;
  std::string description;
  UINT type = 0;
  std::string mac;  // "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X"
  std::vector<std::string> addresses;
};

// The system's adapters in its order; nothing when they cannot be listed.
std::optional<std::vector<Adapter>> ListAdapters();

// MAC texts joined by ",", leaving out adapters whose description begins
// with "VMware Virtual"; empty when none is left.
std::string MacHeaderValue(const std::vector<Adapter>& adapters);
std::string MacHeaderValue();

// Running processes whose image name equals name exactly (case-sensitive).
int ProcessCount(const wchar_t* name);

// Whole gigabytes (bytes / 2^30, remainder dropped).
uint64_t WholeGigabytes(uint64_t bytes);
uint64_t TotalMemoryBytes();

// The processor brand string, blanks trimmed at both ends; empty when the
// processor has no brand-string leaves.
std::string ProcessorBrand();

// The major version that GetVersionExW reports.
int OsMajorVersion();

struct Values {
  std::string clientVersion;
  uint64_t memoryBytes = 0;
  std::string cpu;
  int osMajor = 0;
  bool antivirus360 = false;
};
Values Measure();

// {"clientVersion":"…", "memery":"<GiB + 1>GB", "cpu":"…", "osVersion":"…",
//  "clientData":{"antivirus":"360" or ""}} as UTF-8 text.
std::string BaseInfoText(const Values& values);
std::string BaseInfoText();

}  // namespace client_info
