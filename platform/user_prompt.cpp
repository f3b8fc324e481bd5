/*
 * Holds the message hook in a function-local static that ShowMessage and SetMessageHook share, so
 * an installed hook serves the whole process until replaced.
 */
#include "platform/user_prompt.h"

#include <cstdio>

namespace pellorin {
namespace {

MessageHook& Hook() {
  static MessageHook hook = nullptr;
  return hook;
}

}  // namespace

void ShowMessage(const std::string& text) {
  if (Hook() != nullptr) {
    Hook()(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

MessageHook SetMessageHook(MessageHook hook) {
  const MessageHook previous = Hook();
  Hook() = hook;
  return previous;
}

}  // namespace pellorin
