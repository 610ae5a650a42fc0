// The saved log-in accounts of the current user: per account a set of named
// values and the mark of the account saved last, in one TinyXML file. Account
// names are scrambled; values are protected with the user's Windows data
// protection (CryptProtectData), so no value can be read from the file.
// No state between calls: every call loads the file and saves it when it
// changed something. Runs on the render thread of the page that asks.
#pragma once

#include <optional>
#include <string>
#include <vector>

class SavedAccounts {
 public:
  // Roaming data + "\talvo\talvouserinfo.xml" (the folder is created).
  static std::wstring DefaultFile();

  explicit SavedAccounts(std::wstring file = DefaultFile());

  // All texts are UTF-8. A non-empty value is saved under the key and the
  // account becomes the one saved last; an empty value removes the key.
  // False when the key is no valid element name or the file cannot be
  // written; the file is then left as it was.
  bool Save(const std::string& account, const std::string& key, const std::string& value);
  bool Delete(const std::string& account);

  // keys: the wanted keys joined with ",". JSON text (cJSON's formatted
  // form), or nothing when the file holds no document.
  std::optional<std::string> Info(const std::string& account, const std::string& keys);
  std::optional<std::string> List(const std::string& keys);

  // The stored forms (exposed for tests of the file format).
  static std::string ScrambleName(const std::string& name);
  static std::optional<std::string> UnscrambleName(const std::string& stored);
  static std::optional<std::string> ProtectValue(const std::string& value);
  static std::optional<std::string> UnprotectValue(const std::string& stored);

  // A key becomes an element name, so it must be one.
  static bool IsValidKey(const std::string& key);

 private:
  std::wstring file_;
};
