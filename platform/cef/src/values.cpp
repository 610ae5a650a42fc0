// Plain value objects.
#include "src/values_impl.h"

namespace cef_impl {

namespace {

// Two null handles count as equal, and a null against a non-null never does. Only when both are
// set does the comparison go to the value's own IsEqual, which the list and dictionary comparisons
// use for each element.
bool ValuesEqual(CefRefPtr<CefValue> a, CefRefPtr<CefValue> b) {
  if (!a || !b) return !a && !b;
  return a->IsEqual(b);
}

// Children are copied too, so the copy shares nothing with the original.
CefRefPtr<CefValue> DeepCopy(CefRefPtr<CefValue> v) { return v ? v->Copy() : nullptr; }

// Only ValueImpl objects are frozen; a value of any other CefValue class passes through unchanged.
// Freezing continues into the value's dictionary or list through ValueImpl::MakeReadOnly.
void MakeValueReadOnly(CefRefPtr<CefValue> v) {
  if (auto* impl = dynamic_cast<ValueImpl*>(v.get())) impl->MakeReadOnly();
}

}  // namespace

// ---- ValueImpl ----

bool ValueImpl::IsEqual(CefRefPtr<CefValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  // Types must match exactly, so an int 3 and a double 3.0 differ even though GetDouble gives 3
  // for both. Scalars compare with ==, so a double holding NaN equals only itself, through the
  // identity check above. Containers compare deeply. Null-type and other untyped values are equal
  // once their types agree.
  if (that->GetType() != type_) return false;
  switch (type_) {
    case VTYPE_BOOL: return that->GetBool() == bool_;
    case VTYPE_INT: return that->GetInt() == int_;
    case VTYPE_DOUBLE: return that->GetDouble() == double_;
    case VTYPE_STRING: return that->GetString() == string_;
    case VTYPE_DICTIONARY: return dict_->IsEqual(that->GetDictionary());
    case VTYPE_LIST: return list_->IsEqual(that->GetList());
    default: return true;
  }
}

// Every field is copied, not just the one the type selects. Containers are copied deeply, with
// empty dictionaries kept (false). read_only_ is not copied, so a copy of a frozen value is
// writable.
CefRefPtr<CefValue> ValueImpl::Copy() {
  CefRefPtr<ValueImpl> copy = new ValueImpl();
  copy->type_ = type_;
  copy->bool_ = bool_;
  copy->int_ = int_;
  copy->double_ = double_;
  copy->string_ = string_;
  if (dict_) copy->dict_ = dict_->Copy(false);
  if (list_) copy->list_ = list_->Copy();
  return copy.get();
}

// An int is widened, so a value holding int 7 gives 7.0; any other type gives 0.
double ValueImpl::GetDouble() {
  if (type_ == VTYPE_DOUBLE) return double_;
  if (type_ == VTYPE_INT) return int_;
  return 0;
}

// Every setter clears through here first, so no field from an earlier kind lingers: a value set to
// a string and then to an int keeps no string. A frozen value refuses, and the setter returns
// false with the value unchanged.
bool ValueImpl::Reset() {
  if (read_only_) return false;
  type_ = VTYPE_NULL;
  bool_ = false;
  int_ = 0;
  double_ = 0;
  string_.clear();
  dict_ = nullptr;
  list_ = nullptr;
  return true;
}

bool ValueImpl::SetNull() { return Reset(); }

bool ValueImpl::SetBool(bool value) {
  if (!Reset()) return false;
  type_ = VTYPE_BOOL;
  bool_ = value;
  return true;
}

bool ValueImpl::SetInt(int value) {
  if (!Reset()) return false;
  type_ = VTYPE_INT;
  int_ = value;
  return true;
}

bool ValueImpl::SetDouble(double value) {
  if (!Reset()) return false;
  type_ = VTYPE_DOUBLE;
  double_ = value;
  return true;
}

bool ValueImpl::SetString(const CefString& value) {
  if (!Reset()) return false;
  type_ = VTYPE_STRING;
  string_ = value;
  return true;
}

bool ValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  // A null container is refused before Reset, so a failed call leaves the previous contents
  // intact. The container is held by reference, not copied, so later changes through the caller's
  // handle show in this value.
  if (!value || !Reset()) return false;
  type_ = VTYPE_DICTIONARY;
  dict_ = value;
  return true;
}

bool ValueImpl::SetList(CefRefPtr<CefListValue> value) {
  if (!value || !Reset()) return false;
  type_ = VTYPE_LIST;
  list_ = value;
  return true;
}

// Freezing goes down through the children. Because children are shared by reference, a dictionary
// or list attached here becomes read-only for every other holder as well, and nothing here undoes
// it.
void ValueImpl::MakeReadOnly() {
  read_only_ = true;
  if (auto* d = dynamic_cast<DictionaryValueImpl*>(dict_.get())) d->MakeReadOnly();
  if (auto* l = dynamic_cast<ListValueImpl*>(list_.get())) l->MakeReadOnly();
}

// ---- ListValueImpl ----

bool ListValueImpl::IsEqual(CefRefPtr<CefListValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  // Lengths are compared first, then elements pairwise in order, so the same items in a different
  // order compare unequal.
  if (that->GetSize() != items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!ValuesEqual(items_[i], that->GetValue(i))) return false;
  }
  return true;
}

CefRefPtr<CefListValue> ListValueImpl::Copy() {
  CefRefPtr<ListValueImpl> copy = new ListValueImpl();
  for (auto& item : items_) copy->items_.push_back(DeepCopy(item));
  return copy.get();
}

// Shrinking drops trailing items. Growing fills each new position with a fresh null-type value, so
// entries are never null: going from size 2 to 5 adds null values at 2, 3 and 4.
bool ListValueImpl::SetSize(size_t size) {
  if (read_only_) return false;
  size_t old = items_.size();
  items_.resize(size);
  for (size_t i = old; i < size; ++i) items_[i] = new ValueImpl();
  return true;
}

bool ListValueImpl::Clear() {
  if (read_only_) return false;
  items_.clear();
  return true;
}

bool ListValueImpl::Remove(size_t index) {
  if (read_only_ || index >= items_.size()) return false;
  items_.erase(items_.begin() + index);
  return true;
}

cef_value_type_t ListValueImpl::GetType(size_t index) {
  auto v = At(index);
  return v ? v->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> ListValueImpl::GetValue(size_t index) { return At(index); }
bool ListValueImpl::GetBool(size_t index) {
  auto v = At(index);
  return v && v->GetBool();
}
int ListValueImpl::GetInt(size_t index) {
  auto v = At(index);
  return v ? v->GetInt() : 0;
}
double ListValueImpl::GetDouble(size_t index) {
  auto v = At(index);
  return v ? v->GetDouble() : 0;
}
CefString ListValueImpl::GetString(size_t index) {
  auto v = At(index);
  return v ? v->GetString() : CefString();
}
CefRefPtr<CefDictionaryValue> ListValueImpl::GetDictionary(size_t index) {
  auto v = At(index);
  return v ? v->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> ListValueImpl::GetList(size_t index) {
  auto v = At(index);
  return v ? v->GetList() : nullptr;
}

// Setting past the end grows the list first. SetInt(4, 7) on a two-item list makes it five long,
// with null values at 2 and 3 and the int at 4. The new value is returned for the typed setter to
// fill.
CefRefPtr<CefValue> ListValueImpl::Slot(size_t index) {
  if (read_only_) return nullptr;
  if (index >= items_.size()) SetSize(index + 1);
  // A fresh value per set: a value read earlier keeps what it had.
  items_[index] = new ValueImpl();
  return items_[index];
}

// The value is stored by reference, so the caller and the list share it. A null value is refused,
// which keeps every entry non-null.
bool ListValueImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  if (read_only_ || !value) return false;
  if (index >= items_.size()) SetSize(index + 1);
  items_[index] = value;
  return true;
}
bool ListValueImpl::SetNull(size_t index) { return Slot(index) != nullptr; }
bool ListValueImpl::SetBool(size_t index, bool value) {
  auto v = Slot(index);
  return v && v->SetBool(value);
}
bool ListValueImpl::SetInt(size_t index, int value) {
  auto v = Slot(index);
  return v && v->SetInt(value);
}
bool ListValueImpl::SetDouble(size_t index, double value) {
  auto v = Slot(index);
  return v && v->SetDouble(value);
}
bool ListValueImpl::SetString(size_t index, const CefString& value) {
  auto v = Slot(index);
  return v && v->SetString(value);
}
bool ListValueImpl::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  if (!value) return false;
  auto v = Slot(index);
  return v && v->SetDictionary(value);
}
bool ListValueImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  auto v = Slot(index);
  return v && v->SetList(value);
}

void ListValueImpl::MakeReadOnly() {
  read_only_ = true;
  for (auto& item : items_) MakeValueReadOnly(item);
}

// ---- DictionaryValueImpl ----

bool DictionaryValueImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  // Sizes must match, and then every key here must exist there with an equal value. With equal
  // sizes, this also rules out extra keys on the other side.
  if (that->GetSize() != items_.size()) return false;
  for (auto& item : items_) {
    if (!that->HasKey(item.first) || !ValuesEqual(item.second, that->GetValue(item.first))) return false;
  }
  return true;
}

// With exclude_empty_children set, entries whose dictionary or list has no items are left out.
// Only this level is filtered; nested dictionaries copied through ValueImpl::Copy keep their empty
// children.
CefRefPtr<CefDictionaryValue> DictionaryValueImpl::Copy(bool exclude_empty_children) {
  CefRefPtr<DictionaryValueImpl> copy = new DictionaryValueImpl();
  for (auto& item : items_) {
    CefRefPtr<CefValue> v = item.second;
    if (exclude_empty_children) {
      if (v->GetType() == VTYPE_DICTIONARY && v->GetDictionary()->GetSize() == 0) continue;
      if (v->GetType() == VTYPE_LIST && v->GetList()->GetSize() == 0) continue;
    }
    copy->items_[item.first] = DeepCopy(v);
  }
  return copy.get();
}

bool DictionaryValueImpl::Clear() {
  if (read_only_) return false;
  items_.clear();
  return true;
}

// Keys are appended to whatever the list already holds, in the map's key order, and the call
// always reports success.
bool DictionaryValueImpl::GetKeys(KeyList& keys) {
  for (auto& item : items_) keys.push_back(item.first);
  return true;
}

bool DictionaryValueImpl::Remove(const CefString& key) {
  if (read_only_) return false;
  return items_.erase(key) != 0;
}

CefRefPtr<CefValue> DictionaryValueImpl::At(const CefString& key) {
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

// A fresh value always goes under the key, replacing any earlier one. A value fetched before keeps
// its old content but is no longer in the dictionary.
CefRefPtr<CefValue> DictionaryValueImpl::Slot(const CefString& key) {
  if (read_only_) return nullptr;
  CefRefPtr<CefValue> v = new ValueImpl();
  items_[key] = v;
  return v;
}

cef_value_type_t DictionaryValueImpl::GetType(const CefString& key) {
  auto v = At(key);
  return v ? v->GetType() : VTYPE_INVALID;
}
CefRefPtr<CefValue> DictionaryValueImpl::GetValue(const CefString& key) { return At(key); }
bool DictionaryValueImpl::GetBool(const CefString& key) {
  auto v = At(key);
  return v && v->GetBool();
}
int DictionaryValueImpl::GetInt(const CefString& key) {
  auto v = At(key);
  return v ? v->GetInt() : 0;
}
double DictionaryValueImpl::GetDouble(const CefString& key) {
  auto v = At(key);
  return v ? v->GetDouble() : 0;
}
CefString DictionaryValueImpl::GetString(const CefString& key) {
  auto v = At(key);
  return v ? v->GetString() : CefString();
}
CefRefPtr<CefDictionaryValue> DictionaryValueImpl::GetDictionary(const CefString& key) {
  auto v = At(key);
  return v ? v->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> DictionaryValueImpl::GetList(const CefString& key) {
  auto v = At(key);
  return v ? v->GetList() : nullptr;
}

bool DictionaryValueImpl::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  if (read_only_ || !value) return false;
  items_[key] = value;
  return true;
}
bool DictionaryValueImpl::SetNull(const CefString& key) { return Slot(key) != nullptr; }
bool DictionaryValueImpl::SetBool(const CefString& key, bool value) {
  auto v = Slot(key);
  return v && v->SetBool(value);
}
bool DictionaryValueImpl::SetInt(const CefString& key, int value) {
  auto v = Slot(key);
  return v && v->SetInt(value);
}
bool DictionaryValueImpl::SetDouble(const CefString& key, double value) {
  auto v = Slot(key);
  return v && v->SetDouble(value);
}
bool DictionaryValueImpl::SetString(const CefString& key, const CefString& value) {
  auto v = Slot(key);
  return v && v->SetString(value);
}
bool DictionaryValueImpl::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  if (!value) return false;
  auto v = Slot(key);
  return v && v->SetDictionary(value);
}
bool DictionaryValueImpl::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  auto v = Slot(key);
  return v && v->SetList(value);
}

void DictionaryValueImpl::MakeReadOnly() {
  read_only_ = true;
  for (auto& item : items_) MakeValueReadOnly(item.second);
}

// ---- ProcessMessageImpl ----

CefRefPtr<CefProcessMessage> ProcessMessageImpl::Copy() {
  // ListValueImpl::Copy always builds a ListValueImpl, which is what makes this downcast hold. The
  // copy keeps the name and is writable even when this message is frozen, since read_only_ is not
  // copied.
  CefRefPtr<CefListValue> args = args_->Copy();
  return new ProcessMessageImpl(name_, static_cast<ListValueImpl*>(args.get()));
}

}  // namespace cef_impl

// Each factory returns a new, empty, writable object; a new message gets an empty argument list of
// its own.
CefRefPtr<CefValue> CefValue::Create() { return new cef_impl::ValueImpl(); }
CefRefPtr<CefListValue> CefListValue::Create() { return new cef_impl::ListValueImpl(); }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new cef_impl::DictionaryValueImpl(); }
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new cef_impl::ProcessMessageImpl(name, new cef_impl::ListValueImpl());
}
