// The banner and the usage text.
#include "dezok/console/console.h"
#include "dezok/control/control.h"

namespace {

// Each line begins with a line feed; the spaces are part of the layout.
constexpr const char* kUsageLines[] = {
    "\nUsage:     DEZOK <command> -<switch 1> -<switch N> <archive> <files...>",
    "\n                 <@listfiles...> <path_to_extract\\>",
    "\n<Commands>",
    "\n  x     Extract with full path        e    Extract to current directory",
    "\n  t     Test archive files            p    Print file to stdout",
    "\n  l     List contents of archive      v    Verbosely list contents of archive",
    "\n\n<Switches>",
    "\n  r     Recurse subdirectories        y     Assume Yes on all queries",
    "\n  o+    Overwrite existing files      o-    Do not overwrite existing files",
    "\n  f     Freshen files                 u     Update files",
    "\n  c-    Disable comments show         ems-  Disable expanded memory usage",
    "\n  v     List all volumes              av-   Disable AV check",
    "\n  x<file>       Exclude specified file",
    "\n  x@<list>      Exclude files in specified list file",
    "\n  p<password>   Set password",
    "\n  p-            Do not query password",
    "\n  kb            Keep broken extracted files",
    "\n  w<path>       Assign work directory",
};

}  // namespace

// ParseCommandLine calls this before it looks at any argument, so the banner stands above whatever
// a bad switch prints. It ends its own line, and the usage text begins with another line feed,
// which leaves an empty line between them.
void ShowBanner() { ShowMessage("\nDEZOK 2.04  Extractor for ZOK archives\n"); }

// Each line is passed as the format itself, so a percent sign in the table would be read as a
// conversion. No line feed follows the last line.
void ShowUsage() {
  for (const char* line : kUsageLines) ShowMessage(line);
}
