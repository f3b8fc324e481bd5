#ifndef PELLORIN_APP_EXIT_STATUS_H_
#define PELLORIN_APP_EXIT_STATUS_H_

// Exit status of every command and of unattended runs.
namespace pellorin {

constexpr int kExitOk = 0;          // everything done
constexpr int kExitFailed = 1;      // done, but errors were recorded, or an input was unreadable
constexpr int kExitUsage = 2;       // bad usage, or a run mode this build does not have
constexpr int kExitCannotRun = 3;   // could not run at all (no connection, unreadable setup)

}  // namespace pellorin

#endif  // PELLORIN_APP_EXIT_STATUS_H_
