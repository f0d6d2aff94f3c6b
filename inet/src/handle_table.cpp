/*
 * Maps HINTERNET values to the objects behind them in one process-wide table under a single lock.
 * Registration takes a key from a counter and stores a shared reference, which keeps the object
 * alive until UnregisterHandle moves it out. FindHandle returns another shared reference, so a
 * found object survives a concurrent close.
 */
#include "handle_table.h"

#include <cstdint>
#include <unordered_map>

#include "kernel/mutex.h"

namespace inet::detail {
namespace {

struct Table {
  kernel::Mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects OU_GUARDED_BY(lock);
  // Keys start at 0x10 and step by 0x10, so the first handles are 0x10, 0x20, 0x30, and none of
  // them is null.
  std::uintptr_t next_key OU_GUARDED_BY(lock) = 0x10;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

std::uintptr_t KeyOf(HINTERNET handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

HINTERNET RegisterHandle(const std::shared_ptr<HandleObject>& object) {
  Table& table = TheTable();
  kernel::MutexLock lock(table.lock);
  const std::uintptr_t key = table.next_key;
  table.next_key += 0x10;  // keeps values aligned like pointers, purely cosmetic
  table.objects.emplace(key, object);
  auto handle = reinterpret_cast<HINTERNET>(key);
  object->set_handle(handle);
  return handle;
}

std::shared_ptr<HandleObject> FindHandle(HINTERNET handle) {
  if (handle == nullptr) return nullptr;
  Table& table = TheTable();
  kernel::MutexLock lock(table.lock);
  auto it = table.objects.find(KeyOf(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> UnregisterHandle(HINTERNET handle) {
  if (handle == nullptr) return nullptr;
  Table& table = TheTable();
  kernel::MutexLock lock(table.lock);
  auto it = table.objects.find(KeyOf(handle));
  if (it == table.objects.end()) return nullptr;
  auto object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

}  // namespace inet::detail
