#pragma once

// Where a program of ours keeps its library. A program that may write beside its own file runs
// from there, so that a portable folder holds the programs and their library together. A program
// installed into a system folder (or one it may not write) keeps the library in the user's data
// folder instead. The decision takes the facts as values and the probes that gather them are
// separate, so both ways can be tested for any user, root included. Paths here are native
// (UTF-8, with the platform's separator), absolute and without a trailing separator. Nothing here
// throws.

#include <optional>
#include <string>
#include <string_view>

#include "core/byte_text.h"

namespace lumora {

// The name of our folder inside the user's data folder.
inline constexpr std::string_view kDataFolderName = "Lumora";

// The user's data folder below the home directory when nothing names it.
#ifdef _WIN32
inline constexpr const char* kUserDataFolder = "AppData\\Local";
#else
inline constexpr const char* kUserDataFolder = ".local/share";
#endif

// The path without "." or ".." steps and without a trailing separator (a root keeps its own).
std::string normalisedPath(std::string_view path);
// Absolute: "/..." on Linux; "C:\..." or "\\server\..." on Windows.
bool isAbsolutePath(std::string_view path);
// "/" on Linux; "C:\" on Windows.
bool isRootPath(std::string_view path);

struct RunLocationFacts {
    std::string programDirectory;           // the directory of the running program's file
    bool programDirectoryWritable = false;  // files may be created there
    // The directory this build installs its programs into: a program found there was installed
    // and never keeps its library beside itself, even for a user who may write there.
    std::string installDirectory;
    // XDG_DATA_HOME as set, perhaps empty or relative; on Windows, when it is not set, the
    // user's local application data folder.
    std::string dataHome;
    std::string home;  // the user's home directory (USERPROFILE on Windows), perhaps empty
};

// $XDG_DATA_HOME/Lumora when XDG_DATA_HOME is an absolute path, else home/.local/share/Lumora
// (home\AppData\Local\Lumora on Windows); empty when neither gives an absolute path.
std::string dataFolder(std::string_view dataHome, std::string_view home);

// Whether the program runs portable, from its own directory.
bool runsFromProgramDirectory(const RunLocationFacts& facts);

// The run directory the facts call for: the program directory when the program runs portable,
// else the data folder; empty when there is no data folder (the programs' folder is then not
// ours to write in).
std::string chooseRunDirectory(const RunLocationFacts& facts);

// The directory of the running program's file, symbolic links resolved (on Windows the folder of
// the module's file as the system names it); nothing when the system does not say.
std::optional<std::string> ownProgramDirectory();

// Whether this process may create files in the directory, judged with its effective user and
// capabilities as an open would be; false for anything that is not a directory.
bool isWritableDirectory(const std::string& directory);

// The facts for a program in programDirectory: its writability probed, XDG_DATA_HOME and HOME
// read (the password database's home when HOME is unset). On Windows the data folder is
// XDG_DATA_HOME when set, else the user's local application data folder, and the home is
// USERPROFILE.
RunLocationFacts gatherRunLocationFacts(const std::string& programDirectory,
                                        const std::string& installDirectory);

// Why a run directory cannot be had.
enum class RunDirectoryProblem {
    none,
    noDataFolder,  // not portable, and neither XDG_DATA_HOME nor the home gives a data folder
    unnamable,     // its path holds a character GBK cannot hold, or a name the path rules refuse
    cannotCreate,  // it is missing and cannot be created, or is no directory
};

// The one decision of every program of ours on where its library lives.
struct RunDirectoryDecision {
    std::string directory;                 // native; the run directory or the one that failed
    std::optional<ByteText> runDirectory;  // the same as GBK text, when it can be used
    RunDirectoryProblem problem = RunDirectoryProblem::none;
};

// Chooses the run directory and creates it, with its parents, when it is the data folder and
// missing. A directory that cannot be used is a problem, never a fall-back to the programs'
// folder.
RunDirectoryDecision decideRunDirectory(const RunLocationFacts& facts);

// What the programs tell the user when the decision found a problem (UTF-8, naming the
// directory); empty when there is none.
std::string runDirectoryProblemText(const RunDirectoryDecision& decision);

// The decided run directory; nothing when there is a problem.
std::optional<ByteText> settleRunDirectory(const RunLocationFacts& facts);

}  // namespace lumora
