/*
 * Keeps a process-wide list of payload pointers that were lent to a sent message and not yet
 * taken. One mutex guards the list, so senders and receivers on any thread can add and remove
 * entries.
 */
#include "app/owned_message.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace owned::detail {
namespace {

std::mutex lent_lock;
std::vector<const void*>& Lent() {
  static std::vector<const void*> records;  // few at a time: sends nest rarely
  return records;
}

}  // namespace

void Lend(const void* record) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(lent_lock);
  Lent().push_back(record);
}

bool Claim(const void* record) {
  std::lock_guard<std::mutex> lock(lent_lock);
  auto& records = Lent();
  auto it = std::find(records.begin(), records.end(), record);
  if (it == records.end()) return false;
  records.erase(it);
  return true;
}

}  // namespace owned::detail
