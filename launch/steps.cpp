// The compiled step list. Trailing blanks belong to the stored texts; the
// receiving programs ignore them. Steps 6 to 14 act inside data and run only
// when step 5 entered it.
#include "launch/launch.h"

const LaunchStep kLaunchSteps[kLaunchStepCount] = {
    {StepKind::kShell, "/C CLS", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN morvika1.inc dz.exe     ", nullptr, "nul", false},
    {StepKind::kShell, "/C REN morvika1.dat mor.zok     ", nullptr, "nul", false},
    {StepKind::kProgram, " x mor.zok     ", "DZ", "nul", false},
    {StepKind::kShell, "/C CD data", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN im.dat im.exe", nullptr, nullptr, true},
    {StepKind::kShell, "/C REN menu.dat menu.exe", nullptr, nullptr, true},
    {StepKind::kProgram, " menu morvika -q", "IM", nullptr, true},
    {StepKind::kShell, "/C DEL *.hex", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.hog", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.exe", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.inh", nullptr, nullptr, true},
    {StepKind::kShell, "/C DEL *.mod", nullptr, nullptr, true},
    {StepKind::kShell, "/C CD..", nullptr, nullptr, true},
    {StepKind::kShell, "/C RD data", nullptr, nullptr, false},
    {StepKind::kShell, "/C REN dz.exe morvika1.inc     ", nullptr, "nul", false},
    {StepKind::kShell, "/C REN mor.zok morvika1.dat     ", nullptr, "nul", false},
    {StepKind::kEnd, nullptr, nullptr, nullptr, false},
};
