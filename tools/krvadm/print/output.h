// Where krvadm's text goes: results on standard output, diagnostics and
// progress on standard error. Writing never throws and never stops the
// tool: a diagnostic or progress text that cannot be written is dropped;
// results that cannot be written are remembered, and the tool then exits 1.
#pragma once

#include <string>
#include <string_view>

namespace krvadm {

// Run first: keeps descriptors 0, 1 and 2 taken (by /dev/null where one is
// closed), so that no file the tool or the library opens lands on them and
// receives results or diagnostics; a closed standard output counts as a
// failed write of the results. A closed pipe does not kill the process in
// the middle of its work (SIGPIPE is ignored, so an adapter write is never
// cut short): its write fails like any other, and endIfReaderGone ends
// the tool.
void secureStandardStreams();

// Appends results to standard output.
void writeResults(std::string_view text);
// Sends the results written so far on their way; false when any write of
// results failed.
bool flushResults();
// Why the results could not be written (the system's words), once
// flushResults has said they could not.
std::string resultsFailure();

// When the results could not be written because their reader went away (a
// closed pipe: krvadm list | head -1), the tool ends now, quietly, killed
// by SIGPIPE as coreutils are (status 141 in a shell); otherwise returns.
void endIfReaderGone();

// Text on standard error as it is (progress drawing); dropped when it
// cannot be written.
void writeDiagnostics(std::string_view text);
// One diagnostic line: "krvadm: " and the text, with control characters
// escaped.
void diagnostic(std::string_view text);

// The text with what a terminal would act on made visible: control
// characters (C0, DEL, C1) as \n, \r, \x1b or \u009b, a backslash as \\,
// and bytes that are no UTF-8 as \xNN. Printable text, UTF-8 included, is
// unchanged.
std::string terminalSafe(std::string_view text);

} // namespace krvadm
