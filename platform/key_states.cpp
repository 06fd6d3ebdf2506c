/*
 * Forwards each key query to the installed source through one atomic pointer, loaded once per call
 * so the null test and the use agree.
 */
#include "platform/key_states.h"

#include <atomic>

namespace facetor {

namespace {
std::atomic<KeyStateSource*> key_source{nullptr};
}

void set_key_state_source(KeyStateSource* source) { key_source.store(source); }

bool key_state_toggled(PlatformKey key) {
  KeyStateSource* source = key_source.load();
  return source != nullptr && source->is_toggled(key);
}

bool key_state_down(PlatformKey key) {
  KeyStateSource* source = key_source.load();
  return source != nullptr && source->is_down(key);
}

}  // namespace facetor
