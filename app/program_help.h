// The program's answer to --help and --version, given instead of a run. It takes no settings; any
// other argument is ignored as it always was.
#pragma once

#include <string>
#include <vector>

// When `args` (those after the program's name) hold --help or --version, writes the help page or
// the version line to standard output (on Windows to the console of the shell that started it,
// where there is one) and returns true; the program then ends with exit code 0 without a run.
bool answerHelpOrVersion(const std::vector<std::string>& args);

// The program's help page, as --help writes it.
std::string programHelpText();
