// Reference counting shared by every framework object and every handler the
// client gives the framework. Counts are atomic: references may move between
// threads, although the framework calls handlers on their documented thread.
#pragma once

#include <atomic>

#include "include/internal/cef_ptr.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"
#include "include/internal/cef_types_wrappers.h"

#ifndef DISALLOW_COPY_AND_ASSIGN
#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  TypeName& operator=(const TypeName&) = delete
#endif

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // Returns true when this was the last reference and the object is gone.
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() {}
};

// The counter behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
 public:
  CefRefCount() : count_(0) {}
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) >= 1; }

 private:
  mutable std::atomic<int> count_;
  DISALLOW_COPY_AND_ASSIGN(CefRefCount);
};

// Implements CefBaseRefCounted in a concrete class: the object deletes itself
// when its last reference goes.
#define IMPLEMENT_REFCOUNTING(ClassName)                                  \
 public:                                                                  \
  void AddRef() const override { ref_count_.AddRef(); }                   \
  bool Release() const override {                                         \
    if (ref_count_.Release()) {                                           \
      delete static_cast<const ClassName*>(this);                         \
      return true;                                                        \
    }                                                                     \
    return false;                                                         \
  }                                                                       \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }     \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                          \
 private:                                                                 \
  CefRefCount ref_count_
