// The managed-state registry: one object per type, shared by every thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace shell {

std::string demangled_type_name(const std::type_info& type);
[[noreturn]] void panic_missing_state(const std::type_info& type);

class StateRegistry {
 public:
  // Keeps the first object registered for a type; a later one is dropped.
  // Returns whether this object was kept.
  template <class T>
  bool register_state(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The reporting form: nullptr when nothing of that type was registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The aborting form: ends the calling thread with
  // "state() called before manage() for <type>" when it is missing.
  template <class T>
  std::shared_ptr<T> state() const {
    auto value = try_state<T>();
    if (!value) panic_missing_state(typeid(T));
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace shell
