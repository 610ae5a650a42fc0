/*
 * Gathers machine facts for the chat service: ListAdapters feeds MacHeaderValue, and Measure
 * collects version, memory, processor, OS and process figures into Values, which BaseInfoText
 * formats as JSON. The no-argument overloads measure afresh on each call.
 */
#include "services/client_info.h"

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cpuid.h>
#include <cstdio>
#include <cstring>

#include "app/paths.h"

namespace client_info {
namespace {

// Values come from the machine (a virtual machine can name its processor
// freely); escaping keeps the text valid JSON and changes nothing else.
std::string JsonText(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<Adapter>> ListAdapters() {
  ULONG size = 704;
  std::vector<unsigned char> buffer(size);
  // When the buffer is too small, GetAdaptersInfo returns ERROR_BUFFER_OVERFLOW and sets size to
  // the space it needs, so one retry after resizing is made.
  ULONG result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return std::nullopt;
  std::vector<Adapter> adapters;
  // The adapters form a linked list inside the buffer, so the buffer must outlive the loop;
  // strings are copied into Adapter before it is freed.
  for (auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); info; info = info->Next) {
    Adapter adapter;
    adapter.name = info->AdapterName;
    adapter.description = info->Description;
    adapter.type = info->Type;
    char mac[32];
    snprintf(mac, sizeof mac, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", info->Address[0], info->Address[1], info->Address[2],
             info->Address[3], info->Address[4], info->Address[5]);
    adapter.mac = mac;
    // Each adapter's first IP address is embedded in the entry, and any further ones follow
    // through Next.
    for (IP_ADDR_STRING* address = &info->IpAddressList; address; address = address->Next) {
      adapter.addresses.push_back(address->IpAddress.String);
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::string MacHeaderValue(const std::vector<Adapter>& adapters) {
  static constexpr char kVMware[] = "VMware Virtual";
  std::string value;
  for (const Adapter& adapter : adapters) {
    // The length excludes the terminating null, so only the first 14 description characters are
    // compared against the prefix.
    if (adapter.description.compare(0, sizeof kVMware - 1, kVMware) == 0) continue;
    value += adapter.mac;
    value += ',';
  }
  // Drops the trailing comma, so two adapters give "AA-…,BB-…" and none gives an empty string.
  if (!value.empty()) value.pop_back();
  return value;
}

std::string MacHeaderValue() {
  std::optional<std::vector<Adapter>> adapters = ListAdapters();
  return adapters ? MacHeaderValue(*adapters) : std::string();
}

int ProcessCount(const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // Compares the bare image name from the snapshot; a full path or a different letter case does
  // not count.
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (wcscmp(entry.szExeFile, name) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

uint64_t WholeGigabytes(uint64_t bytes) { return bytes >> 30; }

uint64_t TotalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  // Returns 0 when the memory status cannot be read.
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::string ProcessorBrand() {
  unsigned int regs[12] = {};
  // The brand string needs the extended leaves 0x80000002 to 0x80000004; a lower maximum leaf
  // means no brand string.
  unsigned int top = __get_cpuid_max(0x80000000, nullptr);
  if (top < 0x80000004) return {};
  for (unsigned int leaf = 0; leaf < 3; ++leaf) {
    __cpuid(0x80000002 + leaf, regs[leaf * 4], regs[leaf * 4 + 1], regs[leaf * 4 + 2], regs[leaf * 4 + 3]);
  }
  // The three leaves fill 48 bytes; the 49th stays zero, so the text always ends, and any earlier
  // null shortens it.
  char brand[49] = {};
  memcpy(brand, regs, 48);
  std::string text(brand);
  size_t first = text.find_first_not_of(' ');
  // An all-blank brand gives an empty string rather than a substr call on npos.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

int OsMajorVersion() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&version)) return 0;
#pragma GCC diagnostic pop
  return static_cast<int>(version.dwMajorVersion);
}

Values Measure() {
  Values values;
  values.clientVersion = paths::FileVersion();
  values.memoryBytes = TotalMemoryBytes();
  values.cpu = ProcessorBrand();
  values.osMajor = OsMajorVersion();
  // True when at least one process has exactly that image name.
  values.antivirus360 = ProcessCount(L"360tray.exe") > 0;
  return values;
}

std::string BaseInfoText(const Values& values) {
  // Memory is whole GiB plus one: 8 GiB exactly gives "9GB", and 7.9 GiB gives "8GB". Text fields
  // are escaped; the numbers need no escaping.
  std::string text = "{\"clientVersion\":\"" + JsonText(values.clientVersion) + "\", \"memery\":\"" +
                     std::to_string(WholeGigabytes(values.memoryBytes) + 1) + "GB\", \"cpu\":\"" +
                     JsonText(values.cpu) + "\", \"osVersion\":\"" + std::to_string(values.osMajor) +
                     "\", \"clientData\":{\"antivirus\":\"" + (values.antivirus360 ? "360" : "") + "\"}}";
  return text;
}

std::string BaseInfoText() { return BaseInfoText(Measure()); }

}  // namespace client_info
