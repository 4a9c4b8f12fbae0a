// The drawing library, libkiv_drawing.so: what kiv needs Qt for, opened
// when a command that draws runs (drawn_commands.h). kiv itself links no Qt
// library, so a command that draws nothing (import, info, runs, prune, ...)
// starts without mapping Qt, Qt Charts and the libraries they bring, nor
// running their static initialisers: that start was most of the time of a
// short command.
//
// The library is opened from the lib folder beside the folder of the
// running program (bin/kiv, lib/libkiv_drawing.so), the program's own path
// read from /proc/self/exe, never from the working folder or the library
// search path: nobody can plant a library for kiv to run. It is opened
// with RTLD_NOW | RTLD_LOCAL, once, and never closed. The interface between
// the two is one C function (kDrawingRunSymbol); the program and the library
// are built together from one tree, and each carries its own copy of the
// command-line code they share (the library shows nothing else).
#ifndef TALLYSCOPE_KIV_CLI_DRAWING_LIBRARY_H_
#define TALLYSCOPE_KIV_CLI_DRAWING_LIBRARY_H_

#include <string>

#include "kiv/cli/command.h"

namespace kiv::cli {

// The run of every command that draws, in the program: opens the drawing
// library and runs the command's own function there. A library that cannot
// be opened fails the command (exit status 1) with an error naming the
// library's path and why.
int RunInDrawingLibrary(const Command& self, const Invocation& invocation, Io& io);

// The library's file name, and where kiv looks for it (an absolute path),
// or "" when the program's own path cannot be read.
inline constexpr char kDrawingLibraryName[] = "libkiv_drawing.so";
std::string DrawingLibraryPath();

// What the library shows kiv: the run of the command that draws named by
// self.name. It never throws: a failure is its exit status, with the
// message on io.err.
inline constexpr char kDrawingRunSymbol[] = "kiv_drawing_run";
using DrawingRunFunction = int (*)(const Command& self, const Invocation& invocation, Io& io);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_DRAWING_LIBRARY_H_
