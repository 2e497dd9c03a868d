// The report subsystem's shared state, defined once.
#include "report/diagnostics.h"
#include "report/listing.h"

ListingWriter Listing;
std::string ProgramTitle;
std::string CopyrightText;
int ExceptionCode = NoException;
