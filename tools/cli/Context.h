#pragma once

#include "Invocation.h"

#include <QString>
#include <cstdio>
#include <memory>

namespace t7k5 {
class ProcessSignals;
}

namespace t7k5::cli {

class Connection;
class RowWriter;

// What every command runs with: where the program's files are, the streams, the stop signals.
struct Context {
    QString
        settingsPath;   // the comm.set read: beside the program, or in the user's folder (FindSettingsPlace)
    QString portMapDir; // $T7K5_PORTS_DIR, else ports/ in the settings folder
    QString settingsFolder; // where comm.set and ports/ live
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    ProcessSignals* stop = nullptr;
};

// "t7k5-cli: message" on standard error.
void Complain(const Context& context, const QString& message);

// Chooses and opens the line the options name; nothing, with the exit status set and the message
// given, when that cannot be.
std::unique_ptr<Connection> OpenLine(const Invocation& invocation, const Context& context, int& exitCode);

// Ends the rows; when they could not all be written, says why and gives ExitOutput, else code.
int Finish(const Context& context, RowWriter& writer, int code);

// The commands, each giving the exit status.
int RunRead(const Invocation& invocation, const Context& context);
int RunPoll(const Invocation& invocation, const Context& context);
int RunParams(const Invocation& invocation, const Context& context);
int RunGet(const Invocation& invocation, const Context& context);
int RunSet(const Invocation& invocation, const Context& context);
int RunAddress(const Invocation& invocation, const Context& context);
int RunSetAddress(const Invocation& invocation, const Context& context);
int RunScan(const Invocation& invocation, const Context& context);
int RunPorts(const Invocation& invocation, const Context& context);
int RunLink(const Invocation& invocation, const Context& context);
int RunUnlink(const Invocation& invocation, const Context& context);

} // namespace t7k5::cli
