#ifndef PELLORIN_PLATFORM_USER_PROMPT_H_
#define PELLORIN_PLATFORM_USER_PROMPT_H_

#include <string>

// Messages and questions for the user. The layers below the user interface call these; the
// wizard installs hooks that show message boxes, the console front end keeps the defaults.
namespace pellorin {

using MessageHook = void (*)(const std::string& text);

// Shows a message. Without a hook the text goes to standard error as one line.
void ShowMessage(const std::string& text);
// Installs a hook (nullptr restores the default); returns the previous one.
MessageHook SetMessageHook(MessageHook hook);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_USER_PROMPT_H_
