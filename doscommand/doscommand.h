// doscommand: a small command interpreter for the host, started as
// "doscommand /C command line". It knows the built-in commands CLS, REN, CD,
// DEL and RD with DOS's behaviour and messages; any other command word runs
// a .COM or .EXE program found as the launcher finds programs (a DOS
// program runs in the DOS emulator), or a .BAT file, whose lines it runs one
// by one as commands of its own. A .BAT file that names a DOS program or
// uses a command of DOS's interpreter that is not built in here (ECHO, IF,
// GOTO, SET, PAUSE, a label, ...) runs in one session of the DOS emulator
// instead, where DOS's own interpreter runs all of it.
//
// Names are DOS names (case is ignored); "*" and "?" follow DOS's rules,
// applied to the eight-letter name and the three-letter extension apart.
// Messages go to standard output, each ended by a carriage return and line
// feed.
#ifndef ZOK_DOSCOMMAND_DOSCOMMAND_H
#define ZOK_DOSCOMMAND_DOSCOMMAND_H

#include <cstdint>
#include <string>

#include "program_search/program_search.h"

// The interpreter's messages.
constexpr char kMsgBadCommand[] = "Bad command or file name";
constexpr char kMsgFileNotFound[] = "File not found";
constexpr char kMsgDuplicateOrNotFound[] = "Duplicate file name or file not found";
constexpr char kMsgInvalidDirectory[] = "Invalid directory";
constexpr char kMsgRdFailed[] = "Invalid path, not directory, or directory not empty";
constexpr char kMsgParameterMissing[] = "Required parameter missing";
constexpr char kMsgInvalidParameter[] = "Invalid parameter";
constexpr char kMsgTooManyParameters[] = "Too many parameters - ";
constexpr char kMsgAccessDenied[] = "Access denied";
constexpr char kMsgDeleteAll[] = "All files in directory will be deleted!";
constexpr char kMsgAreYouSure[] = "Are you sure (Y/N)?";

// How deep batch files may start batch files; a deeper one is not run.
constexpr int kMaxBatchDepth = 8;
// The part of a batch file that is read (bytes); lines beyond it are not
// run.
constexpr uint32_t kMaxBatchBytes = 1024 * 1024;

// Writes `text` and, when `lineEnd`, a carriage return and line feed.
void Say(const char* text, bool lineEnd = true);

// Runs one command line (no "/C"); `depth` counts the batch files around it.
void RunCommandLine(const char* line, int depth);

// True when `line` begins with a built-in command's word.
bool IsBuiltInCommand(const char* line);

// The program or batch file a command word names: with an extension only
// that file (COM, EXE or BAT), else the launcher's search. The path goes to
// `found` (kPathBytes).
ProgramFile FindCommandFile(const std::string& word, char* found);

// True when the batch file text `contents` needs DOS's own interpreter: a
// line names a DOS program, uses a command of DOS's interpreter that is not
// built in here, or is a label.
bool BatchNeedsEmulator(const std::string& contents);

// Built-in commands; `args` is the text after the command word.
void CommandCls(const char* args);
void CommandRen(const char* args);
void CommandCd(const char* args);
void CommandDel(const char* args);
void CommandRd(const char* args);

#endif
