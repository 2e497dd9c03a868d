// The command line's shared state, defined once.
#include "cmdline/invocation.h"
#include "cmdline/run_settings.h"
#include "cmdline/scanner.h"

RunSettings Settings;

// Static storage is zeroed before any code runs, so without an initialiser the length is 0 and the
// text empty.
TokenText Token;
char Terminator = '\n';
const char* ScanPosition = nullptr;
const char* ScanStart = nullptr;
bool FileNameMode = false;
bool PendingBlank = false;
char* InvocationEcho = nullptr;
size_t EchoLength = 0;

std::string CommandText;
