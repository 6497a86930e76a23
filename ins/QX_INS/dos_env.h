// What a DOS program reads of its own start: the command tail in its PSP and the variables of
// its environment block.
#pragma once

#include <optional>
#include <string>

namespace ins {

// The command tail as DOS keeps it at PSP:81h (without the carriage return).
std::string dos_command_tail();
// The value of an environment variable (the name in upper case), or nothing when it is not set.
std::optional<std::string> dos_variable(const std::string& name);

}  // namespace ins
