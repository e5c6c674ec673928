// Extractor control: start-up, the command line, dispatch of the command
// and the usage text; and the registration of the services base reaches
// above itself.
#ifndef ZOK_DEZOK_CONTROL_CONTROL_H
#define ZOK_DEZOK_CONTROL_CONTROL_H

// Reads the arguments (argv[0] is the program name) into commandOptions,
// exclusionList, archiveList and fileList. Prints the banner first. Ends the
// program through FatalError on a bad switch (7), "?" (0), a list file that
// cannot be opened (6) or exhausted memory (8). The text of a password switch
// is wiped from argv once it has been copied.
void ParseCommandLine(int argc, char** argv);
// One switch, the text after its "-" or "/".
void ParseSwitch(char* text);
// Completes archiveName with ".ZOK", derives archiveDrive, ends workDir with
// "\" and derives workDrive.
void SetArchiveName();
// A line break and the program's name and version line.
void ShowBanner();
// The 18 lines of the usage text.
void ShowUsage();

// Fills runRegistry with the name list's and the decoders' window's parts
// of the clean-up and the budget.
void RegisterRunServices();

// Start-up steps of main.
void CheckDosVersion();  // below DOS 3: the message and status 2 at once
void InitRunState();     // tracked handles 0, outputName empty, remembered answers cleared
void InstallBreakHandler();  // OnControlBreak for the user break
// The expanded-memory set-up after parsing: the window's EMS handle, then
// the budget again.
void ReserveWindowMemory();
// "Control-Break pressed", CleanUp with all flags, status 255.
[[noreturn]] void OnControlBreak();

// Runs the command over all archives; a missing or unknown command gives
// the usage text and status 7.
void DispatchCommand();

// Puts every subsystem of dezok back as a fresh process has it (the pool
// released, temporary files closed and deleted, the large window first) and
// registers the run services. The platform is not reset.
void ResetDezokForTests();

#endif
