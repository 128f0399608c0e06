// The plans moved to disk/plans.h; this header stays for the units that
// still include it here (tool/command_line.h), and goes with their rewrite.

#ifndef D88EXTRACT_TOOL_PLANS_H_
#define D88EXTRACT_TOOL_PLANS_H_

#include "disk/plans.h"

#endif  // D88EXTRACT_TOOL_PLANS_H_
