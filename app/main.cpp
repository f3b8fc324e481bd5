/*
 * Stores the arguments after the program name, runs start-up, then returns RunCommandLine's result
 * as exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/run_param.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  pellorin::SetProcessArguments(arguments);
  pellorin::StartUp(std::cerr);
  return pellorin::RunCommandLine(arguments, std::cout, std::cerr);
}
