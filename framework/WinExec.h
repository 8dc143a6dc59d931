// The program launcher: starts a program from a command line written with
// the quoting rules of the original platform's command lines.
#pragma once

#include <string>
#include <vector>

// Splits a command line into arguments: blanks and tabs separate them outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote delimits, 2n+1 give n backslashes and a literal quote; "" inside a
// quoted part is a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The argument quoted so that SplitCommandLine gives it back unchanged:
// "text" for ordinary text, with quotes and the backslashes before them escaped.
std::string QuoteCommandLineArgument(const std::string& argument);

// Starts the program the command line names, found through PATH, detached
// and not waited for, with no shell. When the program is not on PATH, the
// remaining arguments are opened in the desktop's default viewer instead.
// Failures stay silent.
void StartProgram(const std::string& commandLine);

// The full path of `program` on PATH, or empty.
std::string FindOnPath(const std::string& program);
