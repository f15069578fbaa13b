#include "sim/policy_scratch.h"

#include <pthread.h>

#include <stdexcept>

namespace varnstar::policy_detail {

namespace {

// A thread's scratch is owned through a thread key, not by a thread_local
// object: in the Windows build the runtime ran such an object's destructor
// at thread exit on memory that no longer held it (a tournament's worker
// crashed freeing a pointer that was none). The key's destructor is handed
// the scratch itself and reads no thread storage.
pthread_key_t ScratchKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (pthread_key_create(&made, [](void* scratch) { delete static_cast<PolicyScratch*>(scratch); }) != 0) {
      throw std::runtime_error("Very Hard scratch: no thread key available");
    }
    return made;
  }();
  return key;
}

}  // namespace

PolicyScratch& ThreadScratch() {
  // A plain pointer has no destructor to run; the key frees the scratch.
  thread_local PolicyScratch* mine = nullptr;
  if (mine) return *mine;
  const pthread_key_t key = ScratchKey();
  auto* made = new PolicyScratch;
  if (pthread_setspecific(key, made) != 0) {
    delete made;
    throw std::runtime_error("Very Hard scratch: the thread key cannot be set");
  }
  mine = made;
  return *mine;
}

}  // namespace varnstar::policy_detail
