// The log file "client.log" beside the executable and the writer thread that fills it from the
// log ring. Logging never fails its caller: a log that cannot be opened leaves the client running.
#pragma once

#include <string_view>

#include "runtime/errors.h"

inline constexpr std::string_view kLogFileName = "client.log";
inline constexpr unsigned kLogWriterWaitMs = 100;  // the writer drains at least this often

// Opens the log file, starts the writer and logs the start lines. Called once by start-up; a
// failure leaves logging without a file (or without a writer) and is not reported.
void initLogging();

// Stops and joins the writer, drains the ring into the file, appends the drop report and closes
// the file. Called once, as the last step of the process. Nothing is logged after it.
void shutdownLogging();

// The steps of initLogging, each on its own.
// Opens path for appending, shared for reading; HandleCreationFailed when it cannot.
Status openLogFile(const char* path);
// Creates the wake event and the writer thread; HandleCreationFailed or ThreadCreationFailed.
Status startLogWriter();
// Logs where the log goes, "client started" and the three system lines.
void logStartLines(std::string_view path);
