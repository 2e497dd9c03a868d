// The report subsystem's shared state, defined once.
#include "report/diagnostics.h"
#include "report/listing.h"

ListingWriter Listing;
int ExceptionCode = NoException;
