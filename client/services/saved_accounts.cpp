/*
 * Keeps the saved-accounts store: each public call loads the XML file fresh through Load, which
 * creates the file if it is absent and parses it through ParseStore under a size cap. The call
 * then reads or edits the userinfo entries, and the calls that change something write the file
 * back through Store, which writes a temporary file and renames it over the store. Entries are
 * found by unscrambling each entry's account attribute and comparing it with the given name, one
 * entry after another. On save, values go through Windows data protection and then base64; on read
 * they take the reverse path, and Info and List turn the readable values into cJSON text.
 */
#include "services/saved_accounts.h"

#include <windows.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include <cjson/cJSON.h>
#include <tinyxml.h>

#include "app/log.h"
#include "app/paths.h"
#include "bounded_xml.h"
#include "services/saved_accounts_text.h"

namespace {

// The name scramble of this program: stored names are not plain text in the
// file, but they are no secret either (values are protected separately).
constexpr unsigned char kScrambleTable[5] = {0x5A, 0x3C, 0xA7, 0x19, 0xE4};

constexpr char kRoot[] = "root";
constexpr char kUserInfo[] = "userinfo";
constexpr char kAccount[] = "account";
// Attribute holding the saved-last mark: Save clears it to "0" on every entry that has an account,
// then sets "1" on the entry it touched.
constexpr char kLast[] = "cl";

// Optional entropy that ties protected values to this store.
constexpr char kEntropy[] = "talvouserinfo";

// Calls CryptBinaryToStringA twice: first with a null buffer to learn the size, then to fill it.
// Empty input returns empty text without calling the API, and a failed call also returns empty
// text.
std::string Base64Encode(const std::string& bytes) {
  if (bytes.empty()) return {};
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  auto data = reinterpret_cast<const BYTE*>(bytes.data());
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size)) return {};
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, out.data(), &size)) return {};
  out.resize(size);
  while (!out.empty() && (out.back() == '\0' || out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return out;
}

// Uses the same two-call pattern as Base64Encode. Empty text decodes to an empty string rather
// than to nothing, while malformed base64 yields nothing.
std::optional<std::string> Base64Decode(const std::string& text) {
  if (text.empty()) return std::string();
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr)) {
    return std::nullopt;
  }
  std::string out(size, '\0');
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Deleter for File: it closes the stream when the unique_ptr leaves scope, on every return path of
// Load and Store.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Creates the file empty when it does not exist yet.
void Touch(const std::wstring& file) {
  // OPEN_ALWAYS opens an existing store without truncating it; the handle is closed at once
  // because only the creation matters.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// A file that cannot be parsed counts as an empty document.
void Load(const std::wstring& file, TiXmlDocument& doc) {
  // Because the file now exists, fopen succeeds even for a store never saved; an empty file leaves
  // doc without a root element.
  Touch(file);
  doc.Clear();
  File f(_wfopen(file.c_str(), L"rb"));
  if (!f) return;
  std::string bytes;
  // Reads in 16 KiB chunks and stops once bytes passes the limit, so at most one chunk beyond
  // kLocalFileBytes is held before ParseStore refuses it.
  char chunk[16384];
  // One byte more than a store may hold is enough to refuse it.
  for (size_t n; bytes.size() <= bounded_xml::kLocalFileBytes && (n = fread(chunk, 1, sizeof chunk, f.get())) > 0;)
    bytes.append(chunk, n);
  // The result is ignored: a refused file leaves doc cleared, so a later Save of a non-empty value
  // writes a new store in its place.
  saved_accounts::ParseStore(bytes, &doc);
}

// Writes beside the file and replaces it, so a failed write never leaves a
// truncated store behind. Each process and thread writes its own temporary
// file: render processes may save at the same moment.
bool Store(const std::wstring& file, const TiXmlDocument& doc) {
  // Example: process 4120, thread 88 writes talvouserinfo.xml.4120-88.new in the same folder, so
  // MoveFileExW is a rename on one volume.
  std::wstring temp = file + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetCurrentThreadId()) + L".new";
  {
    File f(_wfopen(temp.c_str(), L"wb"));
    if (!f) {
      CLog::OutPutInfo("saved accounts: cannot write the file");
      return false;
    }
    // fflush brings buffered write errors out before the rename. The stream is closed through
    // f.reset before DeleteFileW, so the delete is not blocked by an open handle.
    if (!doc.SaveFile(f.get()) || fflush(f.get()) != 0) {
      f.reset();
      DeleteFileW(temp.c_str());
      CLog::OutPutInfo("saved accounts: cannot write the file");
      return false;
    }
  }
  // MOVEFILE_REPLACE_EXISTING swaps the finished file in over the old store;
  // MOVEFILE_WRITE_THROUGH returns only after the move reaches the disk.
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    CLog::OutPutInfo("saved accounts: cannot replace the file");
    return false;
  }
  return true;
}

// Splits on every comma and keeps empty pieces: "a,,b" gives a, "", b, and "" gives one empty key.
// An empty key matches no element name.
std::vector<std::string> SplitKeys(const std::string& keys) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = keys.find(',', start);
    out.push_back(keys.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool IsKey(const std::vector<std::string>& keys, const char* name) {
  for (const std::string& key : keys) {
    if (key == name) return true;
  }
  return false;
}

// An entry with no account attribute, or with one that is not valid base64, never matches.
bool IsAccount(const TiXmlElement* user, const std::string& account) {
  const char* stored = user->Attribute(kAccount);
  if (!stored) return false;
  std::optional<std::string> name = SavedAccounts::UnscrambleName(stored);
  return name && *name == account;
}

// GetText is null for an element without a text child; the empty string it becomes then fails
// UnprotectValue and is logged as unreadable.
const char* Text(const TiXmlElement* element) {
  const char* text = element->GetText();
  return text ? text : "";
}

// Clear drops every existing child, so the element ends with exactly one text node, which the
// element owns once linked.
void SetText(TiXmlElement* element, const std::string& text) {
  element->Clear();
  element->LinkEndChild(new TiXmlText(text));
}

// The values of the wanted keys among a user's elements, in element order.
// A value that cannot be unprotected (another user's file, damage) is left
// out and logged.
cJSON* Values(const TiXmlElement* user, const std::vector<std::string>& keys) {
  cJSON* object = cJSON_CreateObject();
  for (const TiXmlElement* item = user->FirstChildElement(); item; item = item->NextSiblingElement()) {
    if (!IsKey(keys, item->Value())) continue;
    std::optional<std::string> value = SavedAccounts::UnprotectValue(Text(item));
    if (!value) {
      CLog::OutPutInfo(std::string("saved accounts: unreadable value ") + item->Value());
      continue;
    }
    // A key repeated among one entry's elements is appended again under the same name, because
    // cJSON_AddItemToObject does not replace members.
    cJSON_AddItemToObject(object, item->Value(), cJSON_CreateString(value->c_str()));
  }
  return object;
}

// Takes ownership of json: it prints the tree formatted and then frees both the printed buffer and
// the tree; a failed print yields empty text.
std::string PrintAndFree(cJSON* json) {
  char* printed = cJSON_Print(json);
  std::string out = printed ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(json);
  return out;
}

}  // namespace

std::wstring SavedAccounts::DefaultFile() {
  std::wstring folder = paths::RoamingData() + L"\\talvo\\";
  paths::CreateFolder(folder);
  return folder + L"talvouserinfo.xml";
}

SavedAccounts::SavedAccounts(std::wstring file) : file_(std::move(file)) {}

std::string SavedAccounts::ScrambleName(const std::string& name) {
  std::string bytes = name;
  // Byte i is XORed with table entry i % 5 (byte 7 uses entry 2); UnscrambleName undoes it by
  // applying the same XOR after decoding.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kScrambleTable[i % 5]);
  // Base64 keeps every scrambled byte, zero and white space included.
  return Base64Encode(bytes);
}

std::optional<std::string> SavedAccounts::UnscrambleName(const std::string& stored) {
  std::optional<std::string> bytes = Base64Decode(stored);
  // Invalid base64 yields nothing, which IsAccount treats as no match.
  if (!bytes) return std::nullopt;
  for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>((*bytes)[i] ^ kScrambleTable[i % 5]);
  return bytes;
}

// Encrypts under the current Windows user's data-protection key plus kEntropy.
// CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of prompting. The blob is copied out, its
// system buffer is released with LocalFree, and base64 then lets it sit as XML text.
std::optional<std::string> SavedAccounts::ProtectValue(const std::string& value) {
  DATA_BLOB in{static_cast<DWORD>(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
  DATA_BLOB entropy{sizeof kEntropy - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::string bytes(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return Base64Encode(bytes);
}

std::optional<std::string> SavedAccounts::UnprotectValue(const std::string& stored) {
  std::optional<std::string> bytes = Base64Decode(stored);
  // An empty blob is refused before CryptUnprotectData, so an empty element reads as unreadable.
  if (!bytes || bytes->empty()) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(bytes->size()), reinterpret_cast<BYTE*>(bytes->data())};
  DATA_BLOB entropy{sizeof kEntropy - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB out{};
  // Fails for a blob protected under another user's key or with other entropy, or for a damaged
  // blob.
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::string value(reinterpret_cast<char*>(out.pbData), out.cbData);
  // The system's plaintext buffer is wiped before it is freed; the copy returned in value is not
  // wiped.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return value;
}

// Accepts a subset of XML names: the first byte must be a letter, an underscore, a colon or any
// byte at or above 0x80 (so UTF-8 letters pass); later bytes may also be digits, hyphens or dots.
// Example: "pwd" and "_2" pass, while "2a", "a b" and "XmlKey" fail.
bool SavedAccounts::IsValidKey(const std::string& key) {
  if (key.empty()) return false;
  auto start = [](unsigned char c) { return c >= 0x80 || c == '_' || c == ':' || isalpha(c); };
  auto part = [&](unsigned char c) { return start(c) || c == '-' || c == '.' || isdigit(c); };
  if (!start(static_cast<unsigned char>(key[0]))) return false;
  for (unsigned char c : key) {
    if (!part(c)) return false;
  }
  // Names starting with "xml" are reserved in XML.
  return !(key.size() >= 3 && tolower(key[0]) == 'x' && tolower(key[1]) == 'm' && tolower(key[2]) == 'l');
}

bool SavedAccounts::Save(const std::string& account, const std::string& key, const std::string& value) {
  if (!IsValidKey(key)) {
    CLog::OutPutInfo("saved accounts: refused key " + key);
    return false;
  }
  TiXmlDocument doc;
  Load(file_, doc);

  // An empty value only removes the key and leaves the saved-last marks alone. The file is
  // rewritten only when something was removed, so an absent key returns true without writing.
  if (value.empty()) {
    TiXmlElement* root = doc.RootElement();
    if (!root) return true;
    bool changed = false;
    for (TiXmlElement* user = root->FirstChildElement(kUserInfo); user; user = user->NextSiblingElement(kUserInfo)) {
      if (!IsAccount(user, account)) continue;
      // Only the first element with that name is removed from each matching entry.
      if (TiXmlElement* item = user->FirstChildElement(key.c_str())) {
        user->RemoveChild(item);
        changed = true;
      }
    }
    return !changed || Store(file_, doc);
  }

  // The value is protected before any edit, so a failure returns with the file left as it was.
  std::optional<std::string> stored = ProtectValue(value);
  if (!stored) {
    CLog::OutPutInfo("saved accounts: cannot protect the value");
    return false;
  }
  TiXmlElement* root = doc.RootElement();
  // An empty or refused store gets a fresh root, and the whole file is then replaced by a document
  // holding this one entry.
  if (!root) root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(kRoot)));

  // Entries without an account (a damaged file) are kept as they are; the
  // valid entries around them survive.
  TiXmlElement* found = nullptr;
  for (TiXmlElement* user = root->FirstChildElement(kUserInfo); user; user = user->NextSiblingElement(kUserInfo)) {
    if (!user->Attribute(kAccount)) continue;
    user->SetAttribute(kLast, "0");
    if (!IsAccount(user, account)) continue;
    // When several entries carry the account, each one's existing key is updated and found ends on
    // the last of them; only that entry gains a missing key and the mark.
    if (TiXmlElement* item = user->FirstChildElement(key.c_str())) SetText(item, *stored);
    found = user;
  }
  if (found) {
    if (!found->FirstChildElement(key.c_str())) {
      TiXmlElement* item = new TiXmlElement(key);
      SetText(item, *stored);
      found->LinkEndChild(item);
    }
    found->SetAttribute(kLast, "1");
  } else {
    TiXmlElement* user = new TiXmlElement(kUserInfo);
    // An account not yet stored gets a new entry at the end of root, with its name scrambled.
    user->SetAttribute(kAccount, ScrambleName(account).c_str());
    user->SetAttribute(kLast, "1");
    TiXmlElement* item = new TiXmlElement(key);
    SetText(item, *stored);
    user->LinkEndChild(item);
    root->LinkEndChild(user);
  }
  return Store(file_, doc);
}

bool SavedAccounts::Delete(const std::string& account) {
  TiXmlDocument doc;
  Load(file_, doc);
  TiXmlElement* root = doc.RootElement();
  if (!root) return true;
  // Removes only the first matching entry and stores at once; no match, or no root, counts as
  // success without writing.
  for (TiXmlElement* user = root->FirstChildElement(kUserInfo); user; user = user->NextSiblingElement(kUserInfo)) {
    if (IsAccount(user, account)) {
      root->RemoveChild(user);
      return Store(file_, doc);
    }
  }
  return true;
}

std::optional<std::string> SavedAccounts::Info(const std::string& account, const std::string& keys) {
  TiXmlDocument doc;
  Load(file_, doc);
  const TiXmlElement* root = doc.RootElement();
  // No root (an empty or refused file) yields nothing rather than an empty JSON object.
  if (!root) return std::nullopt;
  std::vector<std::string> wanted = SplitKeys(keys);
  cJSON* result = cJSON_CreateObject();
  for (const TiXmlElement* user = root->FirstChildElement(kUserInfo); user;
       user = user->NextSiblingElement(kUserInfo)) {
    if (!IsAccount(user, account)) continue;
    cJSON* values = Values(user, wanted);
    // Only the first matching entry is read. If none of its wanted keys is readable, the account
    // is left out and the result is an empty object. Example: keys "pwd,auto" on an entry with
    // only pwd give an object whose one member, named after the account, holds pwd.
    if (values->child) {
      cJSON_AddItemToObject(result, account.c_str(), values);
    } else {
      cJSON_Delete(values);
    }
    break;
  }
  return PrintAndFree(result);
}

std::optional<std::string> SavedAccounts::List(const std::string& keys) {
  TiXmlDocument doc;
  Load(file_, doc);
  const TiXmlElement* root = doc.RootElement();
  if (!root) return std::nullopt;
  std::vector<std::string> wanted = SplitKeys(keys);
  cJSON* result = cJSON_CreateArray();
  auto add = [&](const TiXmlElement* user) {
    // Array items carry only the key values, not the account name; entries with no readable wanted
    // value are skipped.
    cJSON* values = Values(user, wanted);
    if (values->child) {
      cJSON_AddItemToArray(result, values);
    } else {
      cJSON_Delete(values);
    }
  };
  // The account saved last first (and any entry without a mark), then the others.
  for (int pass = 0; pass < 2; ++pass) {
    for (const TiXmlElement* user = root->FirstChildElement(kUserInfo); user;
         user = user->NextSiblingElement(kUserInfo)) {
      if (!user->Attribute(kAccount)) continue;
      const char* last = user->Attribute(kLast);
      // Within each pass the order is file order. Example: entries A (cl="0"), B (cl="1") and C
      // (no cl) come out as B, C, A.
      bool first = !last || std::string(last) == "1";
      if (first == (pass == 0)) add(user);
    }
  }
  return PrintAndFree(result);
}
