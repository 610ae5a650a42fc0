// Plain value objects behind CefValue, CefListValue, CefDictionaryValue and
// CefProcessMessage. One thread at a time; children are held by reference.
#pragma once

#include <map>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cef_impl {

// One object serves every kind: type_ selects which field is meaningful. The getters return that
// field only when the type matches, and otherwise give false, 0, an empty string or null.
class ValueImpl : public CefValue {
 public:
  ValueImpl() = default;

  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return read_only_; }
  bool IsEqual(CefRefPtr<CefValue> that) override;
  CefRefPtr<CefValue> Copy() override;

  cef_value_type_t GetType() override { return type_; }
  bool GetBool() override { return type_ == VTYPE_BOOL && bool_; }
  int GetInt() override { return type_ == VTYPE_INT ? int_ : 0; }
  double GetDouble() override;
  CefString GetString() override { return type_ == VTYPE_STRING ? string_ : CefString(); }
  CefRefPtr<CefDictionaryValue> GetDictionary() override { return type_ == VTYPE_DICTIONARY ? dict_ : nullptr; }
  CefRefPtr<CefListValue> GetList() override { return type_ == VTYPE_LIST ? list_ : nullptr; }

  bool SetNull() override;
  bool SetBool(bool value) override;
  bool SetInt(int value) override;
  bool SetDouble(double value) override;
  bool SetString(const CefString& value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

  void MakeReadOnly();

 private:
  // Returns the value to null type with all fields cleared, or refuses when frozen; each typed
  // setter runs it first.
  bool Reset();

  cef_value_type_t type_ = VTYPE_NULL;
  // Set only by MakeReadOnly and never cleared; Copy does not carry it over.
  bool read_only_ = false;
  bool bool_ = false;
  int int_ = 0;
  double double_ = 0;
  CefString string_;
  // Containers are held by reference, so one dictionary or list can sit inside several values at
  // once, and a change shows in all of them.
  CefRefPtr<CefDictionaryValue> dict_;
  CefRefPtr<CefListValue> list_;
  IMPLEMENT_REFCOUNTING(ValueImpl);
};

// Items are held as shared references in a vector. Indexes past the end read as missing, and the
// setters grow the list to reach them.
class ListValueImpl : public CefListValue {
 public:
  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return read_only_; }
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override;

  bool SetSize(size_t size) override;
  size_t GetSize() override { return items_.size(); }
  bool Clear() override;
  bool Remove(size_t index) override;

  cef_value_type_t GetType(size_t index) override;
  CefRefPtr<CefValue> GetValue(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;

  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  void MakeReadOnly();

 private:
  // An out-of-range index gives null, which the typed getters turn into VTYPE_INVALID, false, 0,
  // an empty string or null.
  CefRefPtr<CefValue> At(size_t index) { return index < items_.size() ? items_[index] : nullptr; }
  CefRefPtr<CefValue> Slot(size_t index);  // grows the list; null when read-only

  // No entry is ever null: growth fills new positions with null-type values, and SetValue refuses
  // null.
  std::vector<CefRefPtr<CefValue>> items_;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

// Keys map to shared values, and setting a key replaces its value. Reading a missing key gives the
// same defaults as an out-of-range list index.
class DictionaryValueImpl : public CefDictionaryValue {
 public:
  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return read_only_; }
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;

  size_t GetSize() override { return items_.size(); }
  bool Clear() override;
  bool HasKey(const CefString& key) override { return items_.count(key) != 0; }
  bool GetKeys(KeyList& keys) override;
  bool Remove(const CefString& key) override;

  cef_value_type_t GetType(const CefString& key) override;
  CefRefPtr<CefValue> GetValue(const CefString& key) override;
  bool GetBool(const CefString& key) override;
  int GetInt(const CefString& key) override;
  double GetDouble(const CefString& key) override;
  CefString GetString(const CefString& key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
  CefRefPtr<CefListValue> GetList(const CefString& key) override;

  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  bool SetNull(const CefString& key) override;
  bool SetBool(const CefString& key, bool value) override;
  bool SetInt(const CefString& key, int value) override;
  bool SetDouble(const CefString& key, double value) override;
  bool SetString(const CefString& key, const CefString& value) override;
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

  void MakeReadOnly();

 private:
  CefRefPtr<CefValue> At(const CefString& key);
  CefRefPtr<CefValue> Slot(const CefString& key);

  // An ordered map, so GetKeys and the wire encoding list keys in CefString order, and each key
  // appears at most once.
  std::map<CefString, CefRefPtr<CefValue>> items_;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

class ProcessMessageImpl : public CefProcessMessage {
 public:
  // The argument list is held, not copied; CefProcessMessage::Create passes a fresh empty one.
  ProcessMessageImpl(const CefString& name, CefRefPtr<ListValueImpl> args) : name_(name), args_(args) {}

  bool IsValid() override { return true; }
  // A message counts as read-only exactly when its argument list is frozen.
  bool IsReadOnly() override { return args_->IsReadOnly(); }
  CefRefPtr<CefProcessMessage> Copy() override;
  CefString GetName() override { return name_; }
  // The live list is returned, so arguments set through it go straight into the message.
  CefRefPtr<CefListValue> GetArgumentList() override { return args_.get(); }

  // Received messages cannot be changed.
  void MakeReadOnly() { args_->MakeReadOnly(); }

 private:
  CefString name_;
  CefRefPtr<ListValueImpl> args_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace cef_impl
