#pragma once
// The command table and its dispatcher.

#include <string_view>
#include <vector>

#include "lib/invoke.h"

namespace kestran {

enum class CommandKind { Sync, Async };

// A command body reads its own arguments, in table order, from the invoke and returns its
// reply. It runs inline (Sync) or as a task on the worker pool (Async).
using CommandBody = Reply (*)(Invoke& invoke);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandBody body;
};

// The table; names are matched byte for byte.
const CommandEntry* find_command(std::string_view name);
// Every name of the table, in table order.
std::vector<std::string_view> command_names();

// True when the name is in the table: the invoke has been, or will be, settled. False: the
// invoke was dropped unanswered and the shell answers "Command NAME not found".
bool dispatch_command(Invoke invoke);

}  // namespace kestran
